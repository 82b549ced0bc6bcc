// Kernel benchmarks: every kernel at a size that fits in cache and at one that
// does not, beside the plain procedure that the tests compare it with and a
// physical limit of the machine:
//   selectSmallestPerColumn  beside its plain procedure
//   the machine's rate of separate multiplies and adds, measured by a register
//   loop below
// (pairstress_bench, quadgather_bench and scaleshift_bench hold those modules' kernels.)
// Items are elements, packed multiply-adds, matrix entries or pairs; bytes are
// those the kernel must read and write at least once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "ksmallest/select_smallest_per_column.h"
#include "support/ksmallest_reference.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> uniformValues(size_t count, uint32_t seed)
{
    std::mt19937_64 engine(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<double> values(count);
    for (double& x : values)
        x = uniform(engine);
    return values;
}

void setCounters(benchmark::State& state, double items, double bytes)
{
    state.SetItemsProcessed(static_cast<int64_t>(items) * state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// ---- The machine ----------------------------------------------------------------

// The physical limit: separate multiplies and adds, x = x * w + c, over
// 16 independent chains of the widest vectors the machine offers, all in
// registers. One item is one multiply and one add on one double.
typedef double Lanes __attribute__((vector_size(64)));
constexpr int kChains = 16;
constexpr int kLoopSteps = 1 << 14;

#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
double multiplyAddLoop(double w, double c)
{
    Lanes x[kChains];
    for (int i = 0; i < kChains; ++i)
        for (int l = 0; l < 8; ++l)
            x[i][l] = 1.0 + 0.01 * i + 0.001 * l;
    for (int step = 0; step < kLoopSteps; ++step)
        for (int i = 0; i < kChains; ++i) {
            const Lanes product = x[i] * w;  // not fused: built with -ffp-contract=off
            x[i] = product + c;
        }
    double sum = 0.0;
    for (int i = 0; i < kChains; ++i)
        for (int l = 0; l < 8; ++l)
            sum += x[i][l];
    return sum;
}

void BM_MultiplyAddRate(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(multiplyAddLoop(0.999999, 1e-6));
    setCounters(state, double(kLoopSteps) * kChains * 8, 0.0);
}

// ---- selectSmallestPerColumn ------------------------------------------------------

struct SelectData {
    int32_t m, n, k;
    std::vector<double> A, values, rowNumbers;
    SelectData(const benchmark::State& state)
        : m(int32_t(state.range(0))), n(int32_t(state.range(1))), k(int32_t(state.range(2))),
          A(uniformValues(size_t(m) * n, 5)), values(size_t(k) * n), rowNumbers(size_t(k) * n)
    {
        if (state.range(3) != 0)  // every column descending
            for (int32_t j = 0; j < n; ++j)
                std::sort(A.begin() + size_t(j) * m, A.begin() + size_t(j + 1) * m, std::greater<double>());
    }
};

void BM_SelectSmallest(benchmark::State& state)
{
    SelectData d(state);
    for (auto _ : state) {
        std::fill(d.rowNumbers.begin(), d.rowNumbers.end(), 0.0);
        selectSmallestPerColumn(d.A.data(), d.m, d.n, d.k, kInf, d.values.data(), d.rowNumbers.data());
        benchmark::DoNotOptimize(d.values.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, double(d.m) * d.n, 8.0 * d.m * d.n);
}

void BM_SelectSmallestPlain(benchmark::State& state)
{
    SelectData d(state);
    for (auto _ : state) {
        reference::Selection s = reference::selectSmallestPerColumn(d.A.data(), d.m, d.n, d.k, kInf);
        benchmark::DoNotOptimize(s.values.data());
    }
    setCounters(state, double(d.m) * d.n, 8.0 * d.m * d.n);
}

}  // namespace

BENCHMARK(BM_MultiplyAddRate);

// {m, n, k, descending}: 4000 x 16 fits in L2, 4000 x 2000 (64 MB) does not.
BENCHMARK(BM_SelectSmallest)
    ->Args({4000, 16, 10, 0})->Args({4000, 16, 100, 0})->Args({4000, 16, 2000, 0})
    ->Args({4000, 2000, 10, 0})->Args({4000, 2000, 100, 0})->Args({4000, 2000, 2000, 0})
    ->Args({4000, 200, 100, 1});
BENCHMARK(BM_SelectSmallestPlain)
    ->Args({4000, 16, 10, 0})->Args({4000, 16, 100, 0})->Args({4000, 16, 2000, 0})
    ->Args({4000, 2000, 10, 0})->Args({4000, 2000, 100, 0})->Args({4000, 200, 100, 1});


BENCHMARK_MAIN();
