// pairStressGradient beside the plain loop a skilled user would write for the
// same procedure (this file is compiled -O3 -march=native) and beside two
// limits of the machine: one streaming read of the inputs (the three lists
// and X), and the prefetching gather loop, which streams the lists and reads
// each pair's second point's column, prefetched kGatherAhead pairs ahead,
// with no arithmetic beyond integer sums: what any pass that reads the
// second points at random costs at least.
//
// Cases: d = 1 to 16 at N = 20000 (lists of 9.6 MB) and N = 200000 (96 MB),
// d = 3 and 16 at N = 2000000 (960 MB), 20 pairs per point, grouped by first
// point, second points drawn at random. After the runs a table gives, per
// case, peer time / module time and module time / each limit's time, all
// from this one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/instruction_set.h"
#include "pairstress/pair_stress_gradient.h"

namespace {

struct PairData {
    int32_t d, N;
    std::vector<double> X, I, J, T, G;
    PairData(int32_t dimension, int32_t points) : d(dimension), N(points), G(size_t(dimension) * points)
    {
        std::mt19937_64 engine(6);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        X.resize(size_t(d) * N);
        for (double& x : X)
            x = uniform(engine);
        std::uniform_int_distribution<int> point(1, N);
        const double scale = 2.0 * d / 3.0;  // targets near the mean squared distance
        for (int32_t p = 1; p <= N; ++p)
            for (int r = 0; r < 20; ++r) {
                I.push_back(p);
                J.push_back(point(engine));
                T.push_back(scale * uniform(engine));
            }
    }
    int32_t P() const { return int32_t(T.size()); }
    double bytesRead() const { return 24.0 * T.size() + 8.0 * X.size(); }
};

// The plain procedure as one loop over the pairs, with the accumulator in a
// vector: what a user writes from the definition. Like a module's entry it
// takes G zero-filled from its host, and writes only the columns of runs.
double plainPairStress(const double* X, int d, int P, const double* I, const double* J, const double* T, double* G)
{
    std::vector<double> acc(d);
    double stress = 0.0, tot = 0.0;
    int run = -1;
    for (int k = 0; k < P; ++k) {
        const int t = int(I[k]) - 1, s = int(J[k]) - 1;
        if (t != run) {
            if (run >= 0)
                for (int j = 0; j < d; ++j)
                    G[size_t(run) * d + j] = tot * X[size_t(run) * d + j] - acc[j];
            run = t;
            tot = 0.0;
            for (int j = 0; j < d; ++j)
                acc[j] = 0.0;
        }
        const double* xt = X + size_t(t) * d;
        const double* xs = X + size_t(s) * d;
        double dsq = 0.0;
        for (int j = 0; j < d; ++j) {
            const double delta = xt[j] - xs[j];
            dsq = dsq + delta * delta;
        }
        const double e = dsq - T[k];
        stress = stress + e * e;
        for (int j = 0; j < d; ++j)
            acc[j] = acc[j] + e * xs[j];
        tot = tot + e;
    }
    if (run >= 0)
        for (int j = 0; j < d; ++j)
            G[size_t(run) * d + j] = tot * X[size_t(run) * d + j] - acc[j];
    return stress;
}

// One streaming read of the same bytes: the lists and X, summed as integers
// in independent lanes so that the read alone sets the pace.
uint64_t streamingRead(const std::vector<const std::vector<double>*>& arrays)
{
    uint64_t lanes[8] = {};
    for (const std::vector<double>* a : arrays) {
        const size_t n = a->size();
        const uint64_t* bits = reinterpret_cast<const uint64_t*>(a->data());
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (int l = 0; l < 8; ++l)
                lanes[l] += bits[i + l];
        for (; i < n; ++i)
            lanes[0] += bits[i];
    }
    uint64_t sum = 0;
    for (uint64_t l : lanes)
        sum += l;
    return sum;
}

// The prefetching gather loop: per pair the three list values and the
// second point's column, summed as integers in independent lanes, with the
// column kGatherAhead pairs on prefetched (every cache line of it).
constexpr int kGatherAhead = 24;

uint64_t prefetchingGather(const double* X, int d, int P, const double* I, const double* J, const double* T)
{
    uint64_t lists = 0, columns = 0;
    for (int k = 0; k < P; ++k) {
        if (k + kGatherAhead < P) {
            const double* ahead = X + size_t(int(J[k + kGatherAhead]) - 1) * d;
            for (int j = 0; j < d; j += 8)
                __builtin_prefetch(ahead + j);
            __builtin_prefetch(ahead + d - 1);
        }
        const uint64_t* xs = reinterpret_cast<const uint64_t*>(X + size_t(int(J[k]) - 1) * d);
        uint64_t i, t;
        std::memcpy(&i, I + k, sizeof i);
        std::memcpy(&t, T + k, sizeof t);
        lists += i ^ t;
        for (int j = 0; j < d; ++j)
            columns += xs[j];
    }
    return lists + columns;
}

void checkSameBits(PairData& data, double moduleStress)
{
    std::vector<double> moduleG = data.G;
    const double plain = plainPairStress(data.X.data(), data.d, data.P(), data.I.data(), data.J.data(),
                                         data.T.data(), data.G.data());
    if (std::memcmp(&plain, &moduleStress, sizeof plain) != 0 || moduleG != data.G) {
        std::fprintf(stderr, "pairStressGradient differs from the plain loop at d = %d, N = %d\n", data.d, data.N);
        std::abort();
    }
}

void BM_PairStressModule(benchmark::State& state)
{
    PairData data(int32_t(state.range(0)), int32_t(state.range(1)));
    double stress = 0.0;
    for (auto _ : state) {
        pairStressGradient(data.X.data(), data.d, data.N, data.P(), data.I.data(), data.J.data(), data.T.data(),
                           data.G.data(), &stress);
        benchmark::DoNotOptimize(stress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(data.P()) * state.iterations());
    checkSameBits(data, stress);
}

void BM_PairStressPeer(benchmark::State& state)
{
    PairData data(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        double stress = plainPairStress(data.X.data(), data.d, data.P(), data.I.data(), data.J.data(),
                                        data.T.data(), data.G.data());
        benchmark::DoNotOptimize(stress);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(data.P()) * state.iterations());
}

void BM_PairStressLimit(benchmark::State& state)
{
    PairData data(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        uint64_t sum = streamingRead({&data.I, &data.J, &data.T, &data.X});
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(data.bytesRead()) * state.iterations());
}

void BM_PairStressGather(benchmark::State& state)
{
    PairData data(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        uint64_t sum =
            prefetchingGather(data.X.data(), data.d, data.P(), data.I.data(), data.J.data(), data.T.data());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(data.P()) * state.iterations());
}

// {d, N}, in the order of the table.
std::vector<std::pair<int, int>> caseList()
{
    std::vector<std::pair<int, int>> cases;
    for (int N : {20000, 200000})
        for (int d = 1; d <= 16; ++d)
            cases.push_back({d, N});
    cases.push_back({3, 2000000});
    cases.push_back({16, 2000000});
    return cases;
}

// Side by side: each case's contenders one after another.
void registerCases()
{
    for (const auto& c : caseList()) {
        benchmark::RegisterBenchmark("BM_PairStressModule", BM_PairStressModule)->Args({c.first, c.second});
        benchmark::RegisterBenchmark("BM_PairStressPeer", BM_PairStressPeer)->Args({c.first, c.second});
        benchmark::RegisterBenchmark("BM_PairStressLimit", BM_PairStressLimit)->Args({c.first, c.second});
        benchmark::RegisterBenchmark("BM_PairStressGather", BM_PairStressGather)->Args({c.first, c.second});
    }
}

// Console output as usual, and each run's time per iteration kept by name,
// the least over repetitions (the machine's noise only ever adds time).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                const double time = run.real_accumulated_time / double(run.iterations);
                const auto known = seconds.find(run.benchmark_name());
                if (known == seconds.end() || time < known->second)
                    seconds[run.benchmark_name()] = time;
            }
    }
};

void printRatios(const RatioReporter& reporter)
{
    std::printf("\npairStressGradient (%s), 20 pairs per point\n", instructionSetName(widestInstructionSet()));
    std::printf("%8s %4s %14s %14s %14s %14s\n", "N", "d", "ns per pair", "peer/module", "module/stream",
                "module/gather");
    for (const auto& c : caseList()) {
        const int d = c.first, N = c.second;
        const std::string args = "/" + std::to_string(d) + "/" + std::to_string(N);
        const auto module = reporter.seconds.find("BM_PairStressModule" + args);
        const auto peer = reporter.seconds.find("BM_PairStressPeer" + args);
        const auto limit = reporter.seconds.find("BM_PairStressLimit" + args);
        const auto gather = reporter.seconds.find("BM_PairStressGather" + args);
        if (module == reporter.seconds.end() || peer == reporter.seconds.end() || limit == reporter.seconds.end()
            || gather == reporter.seconds.end())
            continue;
        std::printf("%8d %4d %14.2f %14.2f %14.2f %14.2f\n", N, d, 1e9 * module->second / (20.0 * N),
                    peer->second / module->second, module->second / limit->second, module->second / gather->second);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerCases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
