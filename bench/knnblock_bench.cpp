// The nearest-neighbour kernel: its Gram tile beside OpenBLAS dgemm on one
// thread (the same inner products, C = X(:, panel)' * Y), each instruction
// set forced; and the whole kernel (N = 20000, K = 10) on 1 to 15 threads.
// OpenBLAS is loaded by path (Debian's libopenblas0-pthread) for this peer
// alone; without it the dgemm rows are skipped. Items are inner products
// (one per candidate and query point).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "bench/bench_data.h"
#include "knnblock/nearest_neighbours.h"

namespace {

using benchdata::uniformValues;

constexpr int32_t kQueries = 512;

// The panel the kernel packs for M coordinates: 32768 doubles of candidates.
int32_t panelPoints(int32_t m)
{
    const int32_t points = 32768 / m;
    return points - points % 24 < 24 ? 24 : points - points % 24;
}

struct GramData {
    int32_t m, count;
    std::vector<double> X, Y, numbers, panel, G;
    explicit GramData(int32_t dims)
            : m(dims), count(panelPoints(dims)), X(uniformValues(size_t(dims) * panelPoints(dims), 1)),
              Y(uniformValues(size_t(dims) * kQueries, 2)), numbers(kQueries),
              panel(size_t(panelPoints(dims) + 24) * dims), G(size_t(panelPoints(dims)) * kQueries)
    {
        for (int32_t q = 0; q < kQueries; ++q)
            numbers[q] = q + 1;
    }
};

// {M, set}
void BM_GramTileOn(benchmark::State& state)
{
    const InstructionSet set = kInstructionSets[state.range(1)];
    if (!instructionSetSupported(set)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    GramData d(static_cast<int32_t>(state.range(0)));
    state.SetLabel(instructionSetName(set));
    for (auto _ : state) {
        gramTileOn(set, d.X.data(), d.m, 0, d.count, d.Y.data(), d.numbers.data(), kQueries, d.panel.data(),
                   d.G.data());
        benchmark::DoNotOptimize(d.G.data());
    }
    state.SetItemsProcessed(int64_t(d.count) * kQueries * state.iterations());
}

typedef void (*Dgemm)(int order, int transA, int transB, int m, int n, int k, double alpha, const double* A,
                      int lda, const double* B, int ldb, double beta, double* C, int ldc);

Dgemm openBlasDgemm()
{
    static Dgemm dgemm = [] {
        void* library =
            dlopen("/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return Dgemm(nullptr);
        typedef void (*SetThreads)(int);
        if (auto setThreads = reinterpret_cast<SetThreads>(dlsym(library, "openblas_set_num_threads")))
            setThreads(1);
        return reinterpret_cast<Dgemm>(dlsym(library, "cblas_dgemm"));
    }();
    return dgemm;
}

// {M}: G = X' * Y, column-major (CblasColMajor 102, CblasTrans 112, CblasNoTrans 111).
void BM_OpenBlasDgemmOneThread(benchmark::State& state)
{
    const Dgemm dgemm = openBlasDgemm();
    if (dgemm == nullptr) {
        state.SkipWithError("OpenBLAS not found (apt-get install libopenblas0-pthread)");
        return;
    }
    GramData d(static_cast<int32_t>(state.range(0)));
    state.SetLabel("OpenBLAS, 1 thread");
    for (auto _ : state) {
        dgemm(102, 112, 111, d.count, kQueries, d.m, 1.0, d.X.data(), d.m, d.Y.data(), d.m, 0.0, d.G.data(),
              d.count);
        benchmark::DoNotOptimize(d.G.data());
    }
    state.SetItemsProcessed(int64_t(d.count) * kQueries * state.iterations());
}

// {M, threads}: the K = 10 nearest neighbours of all N = 20000 points.
void BM_NearestNeighbours(benchmark::State& state)
{
    const int32_t m = static_cast<int32_t>(state.range(0)), n = 20000, k = 10;
    const std::vector<double> X = uniformValues(size_t(m) * n, 3);
    std::vector<double> numbers(n), nb(size_t(k) * n), dist(size_t(k) * n);
    for (int32_t j = 0; j < n; ++j)
        numbers[j] = j + 1;
    for (auto _ : state) {
        nearestNeighbours(X.data(), m, n, X.data(), numbers.data(), n, true, k,
                          static_cast<int32_t>(state.range(1)), nb.data(), dist.data());
        benchmark::DoNotOptimize(dist.data());
    }
    state.SetItemsProcessed(int64_t(n) * n * state.iterations());
}

}  // namespace

BENCHMARK(BM_GramTileOn)->ArgsProduct({{3, 16, 128}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenBlasDgemmOneThread)->Arg(3)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NearestNeighbours)
    ->ArgsProduct({{3, 16, 128}, {1, 8, 15}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
