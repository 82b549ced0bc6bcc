// Kernel benchmarks: every kernel at a size that fits in cache and at one that
// does not, beside the plain procedure that the tests compare it with and a
// physical limit of the machine:
//   scaleAndShift        beside a streaming copy of the same bytes (memcpy)
//   packedBlockUpdate    beside the machine's rate of separate multiplies and
//                        adds, measured by a register loop below
//   pairStressGradient   beside its plain procedure (selectSmallestPerColumn:
//                        ksmallest_bench)
//   accumulateNeighbourPairs  the whole gathering, as the Octave benchmark
//                        calls it (N = 2000, 10 neighbours per point)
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

#include "pairstress/pair_stress_gradient.h"
#include "quadgather/accumulate_neighbour_pairs.h"
#include "quadgather/packed_symmetric.h"
#include "scaleshift/scale_and_shift.h"
#include "support/pairstress_reference.h"
#include "support/scaleshift_reference.h"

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

// ---- scaleAndShift -----------------------------------------------------------

struct ScaleShiftData {
    int32_t m;
    std::vector<double> A, u, v, R;
    explicit ScaleShiftData(int32_t size)
        : m(size), A(uniformValues(size_t(size) * size, 1)), u(uniformValues(size, 2)), v(uniformValues(size, 3)),
          R(size_t(size) * size)
    {
    }
};

void BM_ScaleAndShift(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        scaleAndShift(d.A.data(), d.m, d.m, -2, d.u.data(), d.v.data(), d.R.data());
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, double(d.m) * d.m, 16.0 * d.m * d.m);
}

void BM_ScaleAndShiftPlain(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        reference::scaleAndShift(d.A.data(), d.m, d.m, -2, d.u.data(), d.v.data(), d.R.data());
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, double(d.m) * d.m, 16.0 * d.m * d.m);
}

// The physical limit: read the same bytes and write as many.
void BM_StreamingCopy(benchmark::State& state)
{
    ScaleShiftData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.R.data(), d.A.data(), d.A.size() * sizeof(double));
        benchmark::DoNotOptimize(d.R.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, double(d.m) * d.m, 16.0 * d.m * d.m);
}

// ---- packedBlockUpdate ---------------------------------------------------------

struct PackedData {
    int32_t n;
    std::vector<double> ap, vectors, alphas;
    explicit PackedData(int32_t order)
        : n(order), ap(size_t(order) * (order + 1) / 2, 0.0), vectors(uniformValues(size_t(kPackedBlockSize) * order, 4)),
          alphas(kPackedBlockSize, 1.0)
    {
    }
    double multiplyAdds() const { return double(kPackedBlockSize) * n * (n + 1) / 2; }
    double bytes() const { return 16.0 * n * (n + 1) / 2; }  // the accumulator read and written once
};

void BM_PackedBlockUpdate(benchmark::State& state)
{
    PackedData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        packedBlockUpdate(d.ap.data(), d.vectors.data(), d.alphas.data(), kPackedBlockSize, d.n);
        benchmark::DoNotOptimize(d.ap.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d.multiplyAdds(), d.bytes());
}

// The same sweep forced onto one path (0 portable, 1 AVX2, 2 AVX-512), as it
// runs on processors without the wider instructions.
void BM_PackedBlockUpdateOnPath(benchmark::State& state)
{
    const PackedSweepPath path = static_cast<PackedSweepPath>(state.range(1));
    if (!packedSweepPathSupported(path)) {
        state.SkipWithError("path not supported on this processor");
        return;
    }
    PackedData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        packedBlockUpdateOn(path, d.ap.data(), d.vectors.data(), d.alphas.data(), kPackedBlockSize, d.n);
        benchmark::DoNotOptimize(d.ap.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d.multiplyAdds(), d.bytes());
}

// The plain procedure: one rank-one update per vector.
void BM_PackedRankOneUpdateEach(benchmark::State& state)
{
    PackedData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        for (int32_t b = 0; b < kPackedBlockSize; ++b)
            packedRankOneUpdate(d.ap.data(), d.vectors.data() + size_t(b) * d.n, d.alphas[b], d.n);
        benchmark::DoNotOptimize(d.ap.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d.multiplyAdds(), d.bytes());
}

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

// ---- accumulateNeighbourPairs ----------------------------------------------------

// N points in M dimensions, each with `per` neighbours other than itself and
// targets in [0, 1), as bench/octave_bench.m builds them.
struct GatherData {
    int32_t M, N, per, mode;
    std::vector<double> points, targets, A, B, c;
    std::vector<int32_t> neighbours, offsets;
    GatherData(int32_t dimension, int32_t mode_)
        : M(dimension), N(2000), per(10), mode(mode_), points(uniformValues(size_t(M) * N, 8)),
          targets(uniformValues(size_t(N) * per, 9)), A(size_t(M) * M * M * M), B(size_t(M) * M * N), c(N)
    {
        std::mt19937 engine(10);
        std::uniform_int_distribution<int32_t> other(0, N - 2);
        for (int32_t i = 0; i < N; ++i) {
            offsets.push_back(i * per);
            for (int32_t r = 0; r < per; ++r) {
                const int32_t b = other(engine);
                neighbours.push_back(b >= i ? b + 1 : b);
            }
        }
        offsets.push_back(N * per);
    }
    double entries() const { return double(N) * per; }
    double bytes() const { return 16.0 * N * per + 8.0 * (A.size() + B.size() + c.size() + points.size()); }
};

// {M, mode}: mode 0 absolute (the Octave benchmark's case), 1 relative.
void BM_AccumulateNeighbourPairs(benchmark::State& state)
{
    GatherData d(int32_t(state.range(0)), int32_t(state.range(1)));
    for (auto _ : state) {
        const bool ok = accumulateNeighbourPairs(d.points.data(), d.neighbours.data(), d.offsets.data(),
                                                 d.targets.data(), &d.mode, d.M, d.N, d.A.data(), d.B.data(),
                                                 d.c.data());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    setCounters(state, d.entries(), d.bytes());
}

// ---- pairStressGradient --------------------------------------------------------------

struct PairData {
    int32_t d = 3, N;
    std::vector<double> X, I, J, T, G;
    explicit PairData(int32_t points) : N(points), X(uniformValues(size_t(3) * points, 6)), G(size_t(3) * points)
    {
        std::mt19937 engine(7);
        std::uniform_int_distribution<int> point(1, N);
        for (int32_t p = 1; p <= N; ++p)
            for (int r = 0; r < 20; ++r) {
                I.push_back(p);
                J.push_back(point(engine));
                T.push_back(6.0 * (engine() / 4294967296.0));
            }
    }
    double pairs() const { return double(T.size()); }
    double bytes() const { return 24.0 * T.size() + 16.0 * X.size(); }
};

void BM_PairStress(benchmark::State& state)
{
    PairData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        std::fill(d.G.begin(), d.G.end(), 0.0);
        double stress;
        pairStressGradient(d.X.data(), d.d, d.N, int32_t(d.T.size()), d.I.data(), d.J.data(), d.T.data(),
                           d.G.data(), &stress);
        benchmark::DoNotOptimize(stress);
        benchmark::ClobberMemory();
    }
    setCounters(state, d.pairs(), d.bytes());
}

void BM_PairStressPlain(benchmark::State& state)
{
    PairData d(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        reference::PairStress s = reference::pairStressGradient(d.X, d.d, d.N, d.I, d.J, d.T);
        benchmark::DoNotOptimize(s.stress);
    }
    setCounters(state, d.pairs(), d.bytes());
}

}  // namespace

// In cache: 300 x 300 (720 KB per matrix, within L2); out of cache: 3000 x 3000 (72 MB).
BENCHMARK(BM_ScaleAndShift)->Arg(300)->Arg(3000);
BENCHMARK(BM_ScaleAndShiftPlain)->Arg(300)->Arg(3000);
BENCHMARK(BM_StreamingCopy)->Arg(300)->Arg(3000);

// In cache: order 36 (M = 6, 5 KB packed); out of cache: order 1024 (4 MB packed).
BENCHMARK(BM_PackedBlockUpdate)->Arg(36)->Arg(100)->Arg(1024);
BENCHMARK(BM_PackedBlockUpdateOnPath)->Args({36, 0})->Args({36, 1})->Args({100, 0})->Args({100, 1});
BENCHMARK(BM_PackedRankOneUpdateEach)->Arg(36)->Arg(100)->Arg(1024);
BENCHMARK(BM_MultiplyAddRate);

// The whole gathering, N = 2000 points with 10 neighbours: M = 3, 6, 10 absolute, M = 6 relative.
BENCHMARK(BM_AccumulateNeighbourPairs)->Args({3, 0})->Args({6, 0})->Args({10, 0})->Args({6, 1});

// d = 3, 20 pairs per point: 1000 points (lists of 480 KB) fit in L2, 200000 (96 MB) do not.
BENCHMARK(BM_PairStress)->Arg(1000)->Arg(20000)->Arg(200000);
BENCHMARK(BM_PairStressPlain)->Arg(1000)->Arg(20000)->Arg(200000);

BENCHMARK_MAIN();
