#include "nearest_neighbours.h"

#include <cstdlib>

#include "common/worker_threads.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

// One body (neighbour_body.h) compiled once per instruction set, each in a
// namespace of its own with that set's lane operations and register tile. The
// sets differ only in the width of a lane vector and the size of the tile
// that fits their registers: portable 4 points by 4 queries in scalars, AVX2
// 12 by 4 (12 accumulators of 16 registers), AVX-512 24 by 8 (24 of 32).

namespace {

// Working memory per worker: a panel of candidate points that stays in the
// core's second-level cache while the worker's queries pass over it.
constexpr int64_t kPanelBudget = 32768;  // doubles
constexpr int64_t kLargestTilePoints = 24;

int64_t panelPointsFor(int64_t m, int64_t n, int64_t tilePoints)
{
    int64_t points = m > 0 ? kPanelBudget / m : kPanelBudget;
    points -= points % tilePoints;
    if (points < tilePoints)
        points = tilePoints;
    const int64_t needed = (n + tilePoints - 1) / tilePoints * tilePoints;
    return needed < points ? needed : points;
}

// What the workers of one call share; each writes the columns of its own queries only.
struct Work {
    const double* points;
    int64_t m, n;
    const double* pointNorms;  // n doubles, then zeros for a tile's worth of lanes
    const double* queries;
    const double* queryNumbers;
    const double* queryNorms;  // one per query
    int64_t queryCount;
    bool excludeSelf;
    int64_t k, kept;
    double* neighbours;
    double* distances;
    int64_t panelPoints;  // candidate points per panel, a multiple of the set's tile
};

namespace portable {

struct Lanes {
    typedef double V;
    static constexpr int kWidth = 1;
    static V zero() { return 0.0; }
    static V load(const double* p) { return *p; }
    static V broadcast(double x) { return x; }
    static V mul(V a, V b) { return a * b; }
    static V add(V a, V b) { return a + b; }
    static void store(double* p, V a) { *p = a; }
    static unsigned lessMask(V a, V b) { return a < b ? 1u : 0u; }
};
constexpr int kTileVectors = 4;
constexpr int kTileQueries = 4;
#include "neighbour_body.h"

}  // namespace portable

#if NBKERNELS_X86_PATHS

#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#endif
namespace avx2 {

struct Lanes {
    typedef __m256d V;
    static constexpr int kWidth = 4;
    static V zero() { return _mm256_setzero_pd(); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static V broadcast(double x) { return _mm256_set1_pd(x); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static void store(double* p, V a) { _mm256_storeu_pd(p, a); }
    static unsigned lessMask(V a, V b)
    {
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ)));
    }
};
constexpr int kTileVectors = 3;
constexpr int kTileQueries = 4;
#include "neighbour_body.h"

}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512bw,avx512dq,avx2,bmi,bmi2,popcnt")
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,bmi,bmi2,popcnt"))), \
                             apply_to = function)
#endif
namespace avx512 {

struct Lanes {
    typedef __m512d V;
    static constexpr int kWidth = 8;
    static V zero() { return _mm512_setzero_pd(); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static V broadcast(double x) { return _mm512_set1_pd(x); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static void store(double* p, V a) { _mm512_storeu_pd(p, a); }
    static unsigned lessMask(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
};
constexpr int kTileVectors = 3;
constexpr int kTileQueries = 8;
#include "neighbour_body.h"

}  // namespace avx512
#if defined(__clang__)
#pragma clang attribute pop
#endif
#pragma GCC pop_options

#endif  // NBKERNELS_X86_PATHS

// sums[i] = ((0 + x(0)*x(0)) + x(1)*x(1)) + ... for column i of points.
void squaredNorms(const double* points, int64_t m, int64_t n, double* sums)
{
    for (int64_t i = 0; i < n; ++i) {
        const double* x = points + i * m;
        double s = 0.0;
        for (int64_t r = 0; r < m; ++r)
            s = s + x[r] * x[r];
        sums[i] = s;
    }
}

int64_t tilePointsOf(InstructionSet set)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx2:
        return avx2::kTilePoints;
    case InstructionSet::avx512:
        return avx512::kTilePoints;
#endif
    default:
        return portable::kTilePoints;
    }
}

// One worker's share of the queries, on the call's set.
struct Call {
    InstructionSet set;
    Work work;
    double* panels;
    int64_t panelDoubles;
};

void runWorker(void* context, int32_t worker, int32_t workers)
{
    const Call& call = *static_cast<const Call*>(context);
    int64_t first, last;
    workerShare(call.work.queryCount, worker, workers, &first, &last);
    if (first >= last)
        return;
    double* panel = call.panels + worker * call.panelDoubles;
    switch (call.set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx2:
        avx2::neighboursOfQueries(call.work, first, last, panel);
        return;
    case InstructionSet::avx512:
        avx512::neighboursOfQueries(call.work, first, last, panel);
        return;
#endif
    default:
        portable::neighboursOfQueries(call.work, first, last, panel);
        return;
    }
}

}  // namespace

int64_t knnPanelDoubles(int32_t m)
{
    const int64_t tile = kLargestTilePoints * static_cast<int64_t>(m);
    return tile > kPanelBudget ? tile : kPanelBudget;
}

NeighbourStatus nearestNeighboursOn(InstructionSet set, const double* points, int32_t m, int32_t n,
                                    const double* queries, const double* queryNumbers, int32_t queryCount,
                                    bool excludeSelf, int32_t k, int32_t workers, double* neighbours,
                                    double* distances)
{
    const int64_t total = static_cast<int64_t>(k) * queryCount;
    for (int64_t p = 0; p < total; ++p) {
        distances[p] = __builtin_inf();
        neighbours[p] = 0.0;
    }
    const int64_t kept = k < n ? k : n;
    if (kept <= 0 || queryCount <= 0)
        return NeighbourStatus::done;
    if (workers > queryCount)
        workers = queryCount;
    if (workers < 1)
        workers = 1;

    const int64_t tilePoints = tilePointsOf(set);
    const int64_t panelPoints = panelPointsFor(m, n, tilePoints);
    const int64_t panelDoubles = panelPoints * m > 0 ? panelPoints * m : 1;
    const int64_t normDoubles = static_cast<int64_t>(n) + kLargestTilePoints + queryCount;
    double* norms = static_cast<double*>(std::calloc(static_cast<size_t>(normDoubles), sizeof(double)));
    double* panels = static_cast<double*>(std::malloc(static_cast<size_t>(panelDoubles * workers) * sizeof(double)));
    if (norms == nullptr || panels == nullptr) {
        std::free(norms);
        std::free(panels);
        return NeighbourStatus::outOfMemory;
    }
    double* queryNorms = norms + n + kLargestTilePoints;
    squaredNorms(points, m, n, norms);
    for (int64_t q = 0; q < queryCount; ++q)
        squaredNorms(queries + (static_cast<int64_t>(queryNumbers[q]) - 1) * m, m, 1, queryNorms + q);

    Call call{set,
              Work{points, m, n, norms, queries, queryNumbers, queryNorms, queryCount, excludeSelf, k,
                             kept, neighbours, distances, panelPoints},
              panels, panelDoubles};
    const bool ran = runOnWorkers(workers, runWorker, &call);
    std::free(norms);
    std::free(panels);
    return ran ? NeighbourStatus::done : NeighbourStatus::threadsNotStarted;
}

NeighbourStatus nearestNeighbours(const double* points, int32_t m, int32_t n, const double* queries,
                                  const double* queryNumbers, int32_t queryCount, bool excludeSelf, int32_t k,
                                  int32_t workers, double* neighbours, double* distances)
{
    return nearestNeighboursOn(widestInstructionSet(), points, m, n, queries, queryNumbers, queryCount,
                               excludeSelf, k, workers, neighbours, distances);
}

void gramTileOn(InstructionSet set, const double* points, int32_t m, int32_t first, int32_t count,
                const double* queries, const double* queryNumbers, int32_t queryCount, double* panel,
                double* gram)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx2:
        avx2::gramTile(points, m, first, count, queries, queryNumbers, queryCount, panel, gram);
        return;
    case InstructionSet::avx512:
        avx512::gramTile(points, m, first, count, queries, queryNumbers, queryCount, panel, gram);
        return;
#endif
    default:
        portable::gramTile(points, m, first, count, queries, queryNumbers, queryCount, panel, gram);
        return;
    }
}
