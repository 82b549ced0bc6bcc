// accumulateNeighbourPairs beside the plain loop a skilled user would write
// for the same procedure (the distinct products of each outer product, added
// to a packed accumulator entry by entry; built, like this whole file, with
// -O3 -march=native), and beside the machine's rate of separate multiplies and
// adds. The problem is the Octave benchmark's: N points in M dimensions with
// 10 neighbours each, other than the point itself, and targets in [0, 1).
// Items are the multiply-adds into the packed accumulator, M(M+1)/2 *
// (M(M+1)/2 + 1) / 2 per entry, so that items per second compare directly
// with the multiply-add rate. The packed sweep alone is measured too, on each
// instruction set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_data.h"
#include "quadgather/accumulate_neighbour_pairs.h"
#include "quadgather/packed_symmetric.h"
#include "support/packed_reference.h"

namespace {

using benchdata::uniformValues;

// The plain loop, absolute mode: per entry the M(M+1)/2 distinct products
// u[lo + hi(hi+1)/2] = delta[hi] * delta[lo], the column of B over them, and
// every element (X, Y), X <= Y, of the packed accumulator taking u[Y] * u[X];
// then both expanded to the M^2 indices. The same bits as the module.
void plainDistinctProducts(const double* points, const int32_t* neighbours, const int32_t* offsets,
                           const double* targets, int32_t M, int32_t N, double* A, double* B, double* c)
{
    const int32_t n = M * M, q = M * (M + 1) / 2;
    std::vector<double> delta(M), u(q), Bq(q), packed(size_t(q) * (q + 1) / 2, 0.0);
    std::memset(A, 0, sizeof(double) * n * n);
    std::memset(B, 0, sizeof(double) * n * size_t(N));
    std::memset(c, 0, sizeof(double) * N);
    auto pairClass = [](int32_t a, int32_t b) { return a < b ? a + b * (b + 1) / 2 : b + a * (a + 1) / 2; };
    for (int32_t i = 0; i < N; ++i) {
        const int32_t s = offsets[i], e = offsets[i + 1] - 1;
        if (e <= s)
            continue;
        std::fill(Bq.begin(), Bq.end(), 0.0);
        const double* xi = points + size_t(i) * M;
        for (int32_t j = s; j <= e; ++j) {
            const double* xb = points + size_t(neighbours[j]) * M;
            const double d = targets[j];
            for (int32_t a = 0; a < M; ++a)
                delta[a] = xi[a] - xb[a];
            for (int32_t hi = 0, index = 0; hi < M; ++hi)
                for (int32_t lo = 0; lo <= hi; ++lo, ++index)
                    u[index] = delta[hi] * delta[lo];
            for (int32_t k = 0; k < q; ++k)
                Bq[k] = Bq[k] + d * u[k];
            double* column = packed.data();
            for (int32_t t = 0; t < q; ++t) {
                const double ut = u[t];
                for (int32_t k = 0; k <= t; ++k)
                    column[k] = column[k] + ut * u[k];
                column += t + 1;
            }
            c[i] = c[i] + d * d;
        }
        for (int32_t b = 0; b < M; ++b)
            for (int32_t a = 0; a < M; ++a)
                B[size_t(i) * n + a + b * M] = Bq[pairClass(a, b)];
    }
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = 0; k < n; ++k) {
            const int32_t ck = pairClass(k % M, k / M), ct = pairClass(t % M, t / M);
            const int32_t lo = ck < ct ? ck : ct, hi = ck < ct ? ct : ck;
            A[k + size_t(t) * n] = packed[lo + size_t(hi) * (hi + 1) / 2];
        }
}

struct GatherData {
    int32_t M, N, per = 10, mode;
    std::vector<double> points, targets, A, B, c;
    std::vector<int32_t> neighbours, offsets;
    GatherData(int32_t dimension, int32_t points_, int32_t mode_)
            : M(dimension), N(points_), mode(mode_), points(uniformValues(size_t(M) * N, 8)),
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
    void count(benchmark::State& state) const
    {
        const double q = M * (M + 1) / 2;
        state.SetItemsProcessed(int64_t(double(N) * per * q * (q + 1) / 2) * state.iterations());
    }
};

// Stops the run when the plain loop and the module disagree in a single bit.
void checkSameBits(GatherData& d)
{
    if (d.mode != 0)
        return;
    const std::vector<double> A = d.A, B = d.B, c = d.c;
    std::vector<double> pA(A.size()), pB(B.size()), pc(c.size());
    plainDistinctProducts(d.points.data(), d.neighbours.data(), d.offsets.data(), d.targets.data(), d.M, d.N,
                          pA.data(), pB.data(), pc.data());
    if (std::memcmp(A.data(), pA.data(), 8 * A.size()) != 0 || std::memcmp(B.data(), pB.data(), 8 * B.size()) != 0
        || std::memcmp(c.data(), pc.data(), 8 * c.size()) != 0) {
        std::fprintf(stderr, "the plain loop and the module disagree (M = %d)\n", d.M);
        std::exit(1);
    }
}

// {M, N, mode, set}: mode 0 absolute, 1 relative; set 3 is the public entry
// point (the widest set), 0 to 2 force portable, AVX2 and AVX-512.
void BM_AccumulateNeighbourPairs(benchmark::State& state)
{
    GatherData d(int32_t(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    const int64_t setIndex = state.range(3);
    if (setIndex < 3 && !instructionSetSupported(kInstructionSets[setIndex])) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    if (setIndex < 3)
        state.SetLabel(instructionSetName(kInstructionSets[setIndex]));
    auto call = [&] {
        return setIndex < 3
            ? accumulateNeighbourPairsOn(kInstructionSets[setIndex], d.points.data(), d.neighbours.data(),
                                         d.offsets.data(), d.targets.data(), &d.mode, d.M, d.N, d.A.data(),
                                         d.B.data(), d.c.data())
            : accumulateNeighbourPairs(d.points.data(), d.neighbours.data(), d.offsets.data(), d.targets.data(),
                                       &d.mode, d.M, d.N, d.A.data(), d.B.data(), d.c.data());
    };
    call();
    checkSameBits(d);
    for (auto _ : state) {
        benchmark::DoNotOptimize(call());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

// {M, N}: the plain loop, absolute mode.
void BM_PlainDistinctProducts(benchmark::State& state)
{
    GatherData d(int32_t(state.range(0)), int32_t(state.range(1)), 0);
    for (auto _ : state) {
        plainDistinctProducts(d.points.data(), d.neighbours.data(), d.offsets.data(), d.targets.data(), d.M, d.N,
                              d.A.data(), d.B.data(), d.c.data());
        benchmark::DoNotOptimize(d.A.data());
        benchmark::ClobberMemory();
    }
    d.count(state);
}

// The packed sweep alone: 64 vectors (one sweep of the gathering) applied to
// a packed array of order n, on each set ({n, set}: 0 portable, 1 AVX2,
// 2 AVX-512), beside the plain procedure of one rank-one update per vector.
// Items are packed multiply-adds.
struct PackedData {
    int32_t n, count = 64;
    std::vector<double> ap, vectors;
    explicit PackedData(int32_t order)
            : n(order), ap(size_t(order) * (order + 1) / 2, 0.0), vectors(uniformValues(size_t(64) * order, 4))
    {
    }
    void count_(benchmark::State& state) const
    {
        state.SetItemsProcessed(int64_t(double(count) * n * (n + 1) / 2) * state.iterations());
    }
};

void BM_PackedBlockUpdate(benchmark::State& state)
{
    const InstructionSet set = kInstructionSets[state.range(1)];
    if (!instructionSetSupported(set)) {
        state.SkipWithError("instruction set not supported here");
        return;
    }
    state.SetLabel(instructionSetName(set));
    PackedData d(int32_t(state.range(0)));
    for (auto _ : state) {
        packedBlockUpdateOn(set, d.ap.data(), d.vectors.data(), d.vectors.data(), d.n, d.count, d.n);
        benchmark::DoNotOptimize(d.ap.data());
        benchmark::ClobberMemory();
    }
    d.count_(state);
}

void BM_PackedRankOneUpdateEach(benchmark::State& state)
{
    PackedData d(int32_t(state.range(0)));
    for (auto _ : state) {
        for (int32_t b = 0; b < d.count; ++b)
            reference::packedRankOneUpdate(d.ap.data(), d.vectors.data() + size_t(b) * d.n, 1.0, d.n);
        benchmark::DoNotOptimize(d.ap.data());
        benchmark::ClobberMemory();
    }
    d.count_(state);
}

// The physical limit: separate multiplies and adds, x = x * w + c, over 16
// independent chains of 8 doubles, all in registers. One item is one multiply
// and one add on one double.
typedef double Lanes __attribute__((vector_size(64)));
constexpr int kChains = 16;
constexpr int kLoopSteps = 1 << 14;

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
    double w = 0.999999, c = 1e-6;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(multiplyAddLoop(w, c));
    }
    state.SetItemsProcessed(int64_t(kLoopSteps) * kChains * 8 * state.iterations());
}

}  // namespace

// N = 2000 (the Octave benchmark's), 20000 and 200000 (X and the lists far
// out of L2); M = 3, 6, 10 absolute, M = 6 relative.
BENCHMARK(BM_AccumulateNeighbourPairs)
    ->Args({3, 2000, 0, 3})
    ->Args({6, 2000, 0, 3})
    ->Args({10, 2000, 0, 3})
    ->Args({6, 2000, 1, 3})
    ->Args({6, 20000, 0, 3})
    ->Args({10, 20000, 0, 3})
    ->Args({6, 20000, 1, 3})
    ->Args({6, 20000, 0, 0})
    ->Args({6, 20000, 0, 1})
    ->Args({10, 20000, 0, 1})
    ->Args({6, 200000, 0, 3})
    ->Args({10, 200000, 0, 3})
    ->Args({6, 200000, 1, 3});
BENCHMARK(BM_PlainDistinctProducts)
    ->Args({3, 2000})
    ->Args({6, 2000})
    ->Args({10, 2000})
    ->Args({6, 20000})
    ->Args({10, 20000})
    ->Args({6, 200000})
    ->Args({10, 200000});
// Orders 21 and 55 are those of M = 6 and M = 10 over distinct products; 1024 leaves the L2 cache.
BENCHMARK(BM_PackedBlockUpdate)
    ->Args({21, 0})
    ->Args({21, 1})
    ->Args({21, 2})
    ->Args({55, 0})
    ->Args({55, 1})
    ->Args({55, 2})
    ->Args({1024, 2});
BENCHMARK(BM_PackedRankOneUpdateEach)->Arg(21)->Arg(55)->Arg(1024);
BENCHMARK(BM_MultiplyAddRate);

BENCHMARK_MAIN();
