// selectSmallestPerColumn beside what a C++ programmer would write instead,
// every one giving the same values and row numbers on these inputs (uniform
// random columns have no ties, so the peers' tie order does not show):
//   module      the kernel on the widest instruction set of the machine
//   portable    the kernel forced onto its portable paths
//   insertion   the insertion procedure written plainly, in the outputs
//   partialSort std::partial_sort of the column's row indices by value
//   nthElement  std::nth_element of the row indices, then std::sort of the k
// Each peer is checked against the module before it is timed. The table at
// the end gives, per case, each peer's time over the module's, and the
// module's time over the limit of one streaming read of A (the entries summed
// as integers in independent lanes), from this run (the least time of each
// when the run repeats them).
// Items are matrix entries; bytes are those of A.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/instruction_set.h"
#include "ksmallest/ksmallest_order.h"
#include "ksmallest/select_smallest_per_column.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- The peers ---------------------------------------------------------------------

// The insertion procedure, plainly, into the outputs: the step of
// ksmallest_order.h row by row. Its test and its insertion stand in the loop
// itself: through ksmallestorder::offer GCC lays the peer out otherwise, and
// it runs some 6% slower at k = 10.
void insertionPeer(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                   double* rowNumbers)
{
    for (int32_t j = 0; j < n; ++j) {
        const double* column = A + static_cast<size_t>(j) * m;
        double* v = values + static_cast<size_t>(j) * k;
        double* rows = rowNumbers + static_cast<size_t>(j) * k;
        std::fill(v, v + k, fill);
        std::fill(rows, rows + k, 0.0);
        for (int32_t r = 0; r < m; ++r) {
            const double x = column[r];
            if (!ksmallestorder::takes(v[k - 1], x))
                continue;
            ksmallestorder::insertAt(v, rows, k, ksmallestorder::position<int32_t>(v, x), x, r + 1.0);
        }
    }
}

// Row indices of the entries below the fill, ordered by value, later rows
// first among equal values.
struct ByValue {
    const double* column;
    bool operator()(int32_t a, int32_t b) const
    {
        return column[a] < column[b] || (column[a] == column[b] && a > b);
    }
};

template <typename Order>
void sortPeer(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values, double* rowNumbers,
              Order order)
{
    std::vector<int32_t> index;
    index.reserve(m);
    for (int32_t j = 0; j < n; ++j) {
        const double* column = A + static_cast<size_t>(j) * m;
        index.clear();
        for (int32_t r = 0; r < m; ++r)
            if (column[r] < fill)
                index.push_back(r);
        const int32_t taken = std::min<int32_t>(k, static_cast<int32_t>(index.size()));
        order(index, taken, ByValue{column});
        for (int32_t i = 0; i < k; ++i) {
            values[static_cast<size_t>(j) * k + i] = i < taken ? column[index[i]] : fill;
            rowNumbers[static_cast<size_t>(j) * k + i] = i < taken ? index[i] + 1.0 : 0.0;
        }
    }
}

void partialSortPeer(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                     double* rowNumbers)
{
    sortPeer(A, m, n, k, fill, values, rowNumbers, [](std::vector<int32_t>& index, int32_t taken, ByValue by) {
        std::partial_sort(index.begin(), index.begin() + taken, index.end(), by);
    });
}

void nthElementPeer(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                    double* rowNumbers)
{
    sortPeer(A, m, n, k, fill, values, rowNumbers, [](std::vector<int32_t>& index, int32_t taken, ByValue by) {
        if (taken < static_cast<int32_t>(index.size()))
            std::nth_element(index.begin(), index.begin() + taken, index.end(), by);
        std::sort(index.begin(), index.begin() + taken, by);
    });
}

void portableModule(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                    double* rowNumbers)
{
    selectSmallestPerColumnOn(InstructionSet::portable, A, m, n, k, fill, values, rowNumbers);
}

using Selector = void (*)(const double*, int32_t, int32_t, int32_t, double, double*, double*);

struct Contender {
    const char* name;
    Selector select;
};

const Contender kContenders[] = {
    {"module", selectSmallestPerColumn}, {"portable", portableModule},   {"insertion", insertionPeer},
    {"partialSort", partialSortPeer},    {"nthElement", nthElementPeer},
};

// ---- Cases -----------------------------------------------------------------------

struct Case {
    int32_t m, n, k;
    bool descending;
};

// 1000 x 20000 k = 10: short columns, the k-nearest-neighbour case; 4000 x 16
// fits in L2, 4000 x 2000 (64 MB) does not, 4000 x 20000 (640 MB) is ten
// times that.
const Case kCases[] = {
    {1000, 20000, 10, false}, {4000, 2000, 10, false},   {4000, 2000, 100, false}, {4000, 2000, 2000, false},
    {4000, 20000, 10, false}, {4000, 20000, 100, false}, {4000, 16, 10, false},    {4000, 16, 100, false},
    {4000, 16, 2000, false},  {4000, 200, 100, true},
};

std::string caseName(const Case& c)
{
    return std::to_string(c.m) + "x" + std::to_string(c.n) + " k=" + std::to_string(c.k)
        + (c.descending ? " descending" : "");
}

std::vector<double> caseMatrix(const Case& c)
{
    std::mt19937_64 engine(5);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> A(static_cast<size_t>(c.m) * c.n);
    for (double& x : A)
        x = uniform(engine);
    if (c.descending)
        for (int32_t j = 0; j < c.n; ++j)
            std::sort(A.begin() + static_cast<size_t>(j) * c.m, A.begin() + static_cast<size_t>(j + 1) * c.m,
                      std::greater<double>());
    return A;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void runCase(benchmark::State& state, Case c, Contender who)
{
    const std::vector<double> A = caseMatrix(c);
    const size_t outputs = static_cast<size_t>(c.k) * c.n;
    std::vector<double> values(outputs), rowNumbers(outputs);
    std::vector<double> expectedValues(outputs), expectedRows(outputs);
    selectSmallestPerColumn(A.data(), c.m, c.n, c.k, kInf, expectedValues.data(), expectedRows.data());
    who.select(A.data(), c.m, c.n, c.k, kInf, values.data(), rowNumbers.data());
    if (!sameBits(expectedValues, values) || !sameBits(expectedRows, rowNumbers)) {
        state.SkipWithError("the result differs from the module's");
        return;
    }
    for (auto _ : state) {
        who.select(A.data(), c.m, c.n, c.k, kInf, values.data(), rowNumbers.data());
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(c.m) * c.n * state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(c.m) * c.n * 8 * state.iterations());
}

// The limit: one streaming read of A, summed as integers in 8 independent
// lanes so that the read alone sets the pace.
void streamRead(benchmark::State& state, Case c)
{
    const std::vector<double> A = caseMatrix(c);
    for (auto _ : state) {
        uint64_t lanes[8] = {};
        const uint64_t* bits = reinterpret_cast<const uint64_t*>(A.data());
        const size_t count = A.size() / 8 * 8;
        for (size_t i = 0; i < count; i += 8)
            for (int l = 0; l < 8; ++l)
                lanes[l] += bits[i + l];
        uint64_t sum = 0;
        for (uint64_t l : lanes)
            sum += l;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(c.m) * c.n * 8 * state.iterations());
}

// Keeps each run's time per iteration, for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The least of the repetitions (--benchmark_repetitions): the
        // machine's noise only ever adds time.
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + run.run_name.args;
            const auto known = seconds_.find(name);
            const double seconds = run.GetAdjustedRealTime();
            if (known == seconds_.end() || seconds < known->second)
                seconds_[name] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nTime over the module's (%s), from this run:\n", instructionSetName(widestInstructionSet()));
        std::printf("%-26s", "case");
        for (const Contender& who : kContenders)
            if (std::strcmp(who.name, "module") != 0)
                std::printf(" %12s", who.name);
        std::printf(" %14s\n", "module/stream");
        for (const Case& c : kCases) {
            const auto module = seconds_.find(caseName(c) + "/module");
            if (module == seconds_.end())
                continue;
            std::printf("%-26s", caseName(c).c_str());
            for (const Contender& who : kContenders) {
                if (std::strcmp(who.name, "module") == 0)
                    continue;
                const auto peer = seconds_.find(caseName(c) + "/" + who.name);
                if (peer == seconds_.end())
                    std::printf(" %12s", "-");
                else
                    std::printf(" %12.2f", peer->second / module->second);
            }
            const auto limit = seconds_.find(caseName(c) + "/streamRead");
            if (limit == seconds_.end())
                std::printf(" %14s\n", "-");
            else
                std::printf(" %14.2f\n", module->second / limit->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    for (const Case& c : kCases) {
        for (const Contender& who : kContenders)
            benchmark::RegisterBenchmark((caseName(c) + "/" + who.name).c_str(), runCase, c, who)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((caseName(c) + "/streamRead").c_str(), streamRead, c)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
