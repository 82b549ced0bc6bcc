#include "nearest_neighbours.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/lanes.h"
#include "common/worker_threads.h"
#include "ksmallest/ksmallest_order.h"

// One body over the lane layer (common/lanes.h), run on the call's set by
// runOn. Every lane does to one candidate what the plain procedure does, in
// the same order: acc = acc + x*y for each coordinate (acc from 0), then
// ((-2 * acc) + sqy) + sqx; a candidate below the current last kept value
// goes through ksmallest's insertion step, in ascending candidate order.
// Candidates are packed panel by panel, each panel's tiles of kTilePoints
// points side by side per coordinate, so that a register tile loads whole
// vectors of candidates and broadcasts one coordinate of each query.

namespace {

// Working memory per worker: a panel of candidate points that stays in the
// core's second-level cache while the worker's queries pass over it.
constexpr int64_t kPanelBudget = 32768;  // doubles
// Blocks of queries that the workers take from the shared counter: four a
// worker, so that they finish together, but of at least kLeastBlockQueries
// queries where an even share has as many, since each block packs every
// panel again. How soon a stop takes effect does not depend on them: it is
// asked before each panel.
constexpr int64_t kBlocksPerWorker = 4;
constexpr int64_t kLeastBlockQueries = 256;
// The register tile of a set (common/set_traits.h): vectors of candidates by
// query points. The sets differ only in how many registers they have. Each
// step holds the accumulators, the candidate vectors, a query's broadcast
// and a product: the candidate is the multiplication's first source, so it
// cannot be read from memory there. kBroadcastEachProduct: a query's
// coordinate is broadcast for each product (mulBroadcast) rather than once
// for the tile's vectors.
template <InstructionSet Set> struct Tile {
    static constexpr int kVectors = SetTraits<Set>::kGramTileVectors;
    static constexpr int kQueries = SetTraits<Set>::kGramTileQueries;
    static constexpr bool kBroadcastEachProduct = SetTraits<Set>::kGramBroadcastEachProduct;
    static constexpr int64_t kPoints = static_cast<int64_t>(SetTraits<Set>::kWidth) * kVectors;
    static_assert(kVectors * kQueries + kVectors + 2 <= SetTraits<Set>::kRegisters,
                  "a step's accumulators, candidates, broadcast and product fit in the registers");
};

template <InstructionSet Set> constexpr int64_t tilePoints()
{
    return Tile<Set>::kPoints;
}

template <InstructionSet Set> struct TilePointsFact {
    static constexpr int64_t value = Tile<Set>::kPoints;
};

// The widest tile of any set: the zeros past the points' norms and the
// panels are sized by it, whichever set a call runs.
constexpr int64_t kLargestTilePoints = largestOverSets<TilePointsFact>();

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
    int64_t panelPoints;         // candidate points per panel, a multiple of the set's tile
    Interruption* interruption;  // asked before each panel; may be null
};

// Packs candidate points first .. first+count-1 into panel, tile by tile: for
// tile t and coordinate r, the `tile` values x(r) of the tile's points side
// by side; lanes past the last point hold 0.
NBKERNELS_ALWAYS_INLINE void packPanel(const double* points, int64_t m, int64_t first, int64_t count, int64_t tile,
                                       double* panel)
{
    const int64_t tiles = (count + tile - 1) / tile;
    for (int64_t t = 0; t < tiles; ++t) {
        double* out = panel + t * m * tile;
        for (int64_t l = 0; l < tile; ++l) {
            const int64_t i = t * tile + l;
            const double* x = points + (first + i) * m;
            for (int64_t r = 0; r < m; ++r)
                out[r * tile + l] = i < count ? x[r] : 0.0;
        }
    }
}

// ksmallest's step (ksmallest/ksmallest_order.h) for one entry x of row `row`
// (0-based) in a column of `kept` values and row numbers, sorted, with the
// fill behind the entries.
NBKERNELS_ALWAYS_INLINE void insertCandidate(double x, int64_t row, double* values, double* rows, int64_t kept)
{
    ksmallestorder::offer(values, rows, kept, x, static_cast<double>(row + 1));
}

// The register tile: acc[v][c] = sum over r of tile(r, v) * y_c(r), from 0,
// coordinates in order, the candidate's coordinate the first operand.
template <InstructionSet Set> struct GramTile {
    using L = Lanes<Set>;
    static constexpr int kVectors = Tile<Set>::kVectors, kQueries = Tile<Set>::kQueries;
    static NBKERNELS_ALWAYS_INLINE void run(const double* tile, const double* const y[], int64_t m,
                                            typename L::Vector acc[][Tile<Set>::kQueries])
    {
        for (int v = 0; v < kVectors; ++v)
            for (int c = 0; c < kQueries; ++c)
                acc[v][c] = L::zero();
        for (int64_t r = 0; r < m; ++r) {
            typename L::Vector x[kVectors];
            for (int v = 0; v < kVectors; ++v)
                x[v] = L::load(tile + (r * kVectors + v) * L::kWidth);
            for (int c = 0; c < kQueries; ++c) {
                if constexpr (Tile<Set>::kBroadcastEachProduct) {
                    // coverage: avx2 paths begin
                    for (int v = 0; v < kVectors; ++v)
                        acc[v][c] = L::add(acc[v][c], L::mulBroadcast(x[v], y[c] + r));
                    // coverage: avx2 paths end
                } else {
                    const typename L::Vector b = L::set(y[c][r]);
                    for (int v = 0; v < kVectors; ++v)
                        acc[v][c] = L::add(acc[v][c], L::mul(x[v], b));
                }
            }
        }
    }
};

// The queries first .. last-1 over the panels of candidates that start at
// begin, begin + panelPoints, ... before end, in ascending order; the caller
// takes the panels in ascending order too, so that each query sees its
// candidates in order, and asks between them whether to stop. (With the loop
// over panels here, even where it runs once, the compiled body measured
// faster than without it: by 5 to 10 % on one core at M = 3 and 16.)
template <InstructionSet Set> struct NeighboursOfQueries {
    using L = Lanes<Set>;
    static constexpr int kVectors = Tile<Set>::kVectors, kQueries = Tile<Set>::kQueries;
    static constexpr int64_t kTile = tilePoints<Set>();

    static NBKERNELS_ALWAYS_INLINE void run(const Work& w, int64_t first, int64_t last, int64_t begin, int64_t end,
                                            double* panel)
    {
        typedef typename L::Vector V;
        const V minusTwo = L::set(-2.0);
        for (int64_t c0 = begin; c0 < end; c0 += w.panelPoints) {
            const int64_t count = w.n - c0 < w.panelPoints ? w.n - c0 : w.panelPoints;
            packPanel(w.points, w.m, c0, count, kTile, panel);
            const int64_t tiles = (count + kTile - 1) / kTile;
            for (int64_t q0 = first; q0 < last; q0 += kQueries) {
                const int64_t here = last - q0 < kQueries ? last - q0 : kQueries;
                const double* y[kQueries];
                int64_t self[kQueries];
                V sqy[kQueries];
                for (int c = 0; c < kQueries; ++c) {
                    const int64_t q = q0 + (c < here ? c : here - 1);
                    const int64_t column = static_cast<int64_t>(w.queryNumbers[q]) - 1;
                    y[c] = w.queries + column * w.m;
                    self[c] = w.excludeSelf ? column : -1;
                    sqy[c] = L::set(w.queryNorms[q]);
                }
                for (int64_t t = 0; t < tiles; ++t) {
                    V acc[kVectors][kQueries];
                    GramTile<Set>::run(panel + t * w.m * kTile, y, w.m, acc);
                    const int64_t base = c0 + t * kTile;
                    V sqx[kVectors];
                    for (int v = 0; v < kVectors; ++v)
                        sqx[v] = L::load(w.pointNorms + base + v * L::kWidth);
                    for (int c = 0; c < here; ++c) {
                        double* values = w.distances + (q0 + c) * w.k;
                        double* rows = w.neighbours + (q0 + c) * w.k;
                        const V threshold = L::set(values[w.kept - 1]);
                        for (int v = 0; v < kVectors; ++v) {
                            const V d = L::add(L::add(L::mul(minusTwo, acc[v][c]), sqy[c]), sqx[v]);
                            if (!L::anyLane(L::less(d, threshold)))
                                continue;
                            double lane[L::kWidth];
                            L::store(lane, d);
                            for (int l = 0; l < L::kWidth; ++l) {
                                const int64_t i = base + v * L::kWidth + l;
                                if (i < w.n && i != self[c])
                                    insertCandidate(lane[l], i, values, rows, w.kept);
                            }
                        }
                    }
                }
            }
        }
    }
};

// G of candidates first .. first+count-1 and every query, for the benchmark.
template <InstructionSet Set> struct GramOnly {
    using L = Lanes<Set>;
    static constexpr int kVectors = Tile<Set>::kVectors, kQueries = Tile<Set>::kQueries;
    static constexpr int64_t kTile = tilePoints<Set>();

    static NBKERNELS_ALWAYS_INLINE void run(const double* points, int64_t m, int64_t first, int64_t count,
                                            const double* queries, const double* queryNumbers, int64_t queryCount,
                                            double* panel, double* gram)
    {
        packPanel(points, m, first, count, kTile, panel);
        const int64_t tiles = (count + kTile - 1) / kTile;
        for (int64_t q0 = 0; q0 < queryCount; q0 += kQueries) {
            const int64_t here = queryCount - q0 < kQueries ? queryCount - q0 : kQueries;
            const double* y[kQueries];
            for (int c = 0; c < kQueries; ++c) {
                const int64_t q = q0 + (c < here ? c : here - 1);
                y[c] = queries + (static_cast<int64_t>(queryNumbers[q]) - 1) * m;
            }
            for (int64_t t = 0; t < tiles; ++t) {
                typename L::Vector acc[kVectors][kQueries];
                GramTile<Set>::run(panel + t * m * kTile, y, m, acc);
                for (int c = 0; c < here; ++c)
                    for (int v = 0; v < kVectors; ++v) {
                        const int64_t i = t * kTile + v * L::kWidth;
                        double* out = gram + (q0 + c) * count + i;
                        if (count - i >= L::kWidth)
                            L::store(out, acc[v][c]);
                        else if (count > i)
                            L::storeFirst(out, L::firstLanes(static_cast<int32_t>(count - i)), acc[v][c]);
                    }
            }
        }
    }
};

template <InstructionSet Set> struct TilePointsOf {
    static NBKERNELS_ALWAYS_INLINE int64_t run() { return tilePoints<Set>(); }
};

int64_t panelPointsFor(int64_t m, int64_t n, int64_t tile)
{
    int64_t points = m > 0 ? kPanelBudget / m : kPanelBudget;
    points -= points % tile;
    if (points < tile)
        points = tile;
    const int64_t needed = (n + tile - 1) / tile * tile;
    return needed < points ? needed : points;
}

// The norms' block: the points' norms, zeros for a tile's worth of lanes
// past them, then the queries' norms.
int64_t normDoublesFor(int64_t n, int64_t queryCount)
{
    return n + kLargestTilePoints + queryCount;
}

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

struct Call {
    InstructionSet set;
    Work work;
    double* panels;
    int64_t panelDoubles;
    int64_t blockQueries;               // queries per block, >= 1
    std::atomic<int64_t> nextBlock{0};  // the block the next worker takes
    std::atomic<int32_t> finished{0};   // workers other than 0 that have finished
};

// Queries per block: kBlocksPerWorker blocks a worker, each of at least
// kLeastBlockQueries queries or an even share of them over the workers,
// whichever is less, so that every worker gets some.
int64_t blockQueriesFor(int64_t queryCount, int32_t workers)
{
    const int64_t share = (queryCount + workers - 1) / workers;
    const int64_t balanced = (queryCount + kBlocksPerWorker * workers - 1) / (kBlocksPerWorker * workers);
    const int64_t least = share < kLeastBlockQueries ? share : kLeastBlockQueries;
    return balanced > least ? balanced : least;
}

// Worker 0, once no block is left: asks on the others' behalf, since only it
// may ask the host, every 0.1 ms until every other worker has finished.
void askUntilOthersFinish(Call& call, int32_t workers)
{
    while (call.finished.load(std::memory_order_acquire) < workers - 1) {
        call.work.interruption->stopRequested(0);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// One worker: blocks of queries from the shared counter until none is left
// or a stop is asked for, on the call's set.
void runWorker(void* context, int32_t worker, int32_t workers)
{
    Call& call = *static_cast<Call*>(context);
    double* panel = call.panels + worker * call.panelDoubles;
    for (;;) {
        const int64_t first = call.nextBlock.fetch_add(1, std::memory_order_relaxed) * call.blockQueries;
        if (first >= call.work.queryCount)
            break;
        const int64_t rest = call.work.queryCount - first;
        const int64_t last = first + (rest < call.blockQueries ? rest : call.blockQueries);
        bool stopped = false;
        for (int64_t c0 = 0; c0 < call.work.n && !stopped; c0 += call.work.panelPoints) {
            stopped = call.work.interruption != nullptr && call.work.interruption->stopRequested(worker);
            if (!stopped)
                runOn<NeighboursOfQueries>(call.set, call.work, first, last, c0, c0 + 1, panel);
        }
        if (stopped)
            break;
    }
    if (worker != 0)
        call.finished.fetch_add(1, std::memory_order_release);
    else if (call.work.interruption != nullptr)
        askUntilOthersFinish(call, workers);
}

}  // namespace

int64_t nearestNeighboursWorkingDoubles(int32_t m, int32_t n, int32_t queryCount, int32_t workers)
{
    // panelPointsFor for any tile up to the largest: at most the budget's
    // points (or one tile), and at most n rounded up to a whole tile.
    const int64_t budgetPoints = m > 0 ? kPanelBudget / m : kPanelBudget;
    const int64_t widest = budgetPoints > kLargestTilePoints ? budgetPoints : kLargestTilePoints;
    const int64_t panelPoints = widest < n + kLargestTilePoints - 1 ? widest : n + kLargestTilePoints - 1;
    const int64_t panelDoubles = panelPoints * m > 0 ? panelPoints * m : 1;
    const int64_t used = workers < queryCount ? workers : queryCount;
    return normDoublesFor(n, queryCount) + panelDoubles * used;
}

NeighbourStatus nearestNeighboursOn(InstructionSet set, const double* points, int32_t m, int32_t n,
                                    const double* queries, const double* queryNumbers, int32_t queryCount,
                                    bool excludeSelf, int32_t k, int32_t workers, double* neighbours,
                                    double* distances, Interruption* interruption)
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

    const int64_t panelPoints = panelPointsFor(m, n, runOn<TilePointsOf>(set));
    const int64_t panelDoubles = panelPoints * m > 0 ? panelPoints * m : 1;
    const int64_t normDoubles = normDoublesFor(n, queryCount);
    double* norms = static_cast<double*>(std::calloc(static_cast<size_t>(normDoubles), sizeof(double)));
    double* panels = static_cast<double*>(std::calloc(static_cast<size_t>(panelDoubles * workers), sizeof(double)));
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
              Work{points, m, n, norms, queries, queryNumbers, queryNorms, queryCount, excludeSelf, k, kept,
                   neighbours, distances, panelPoints, interruption},
              panels, panelDoubles, blockQueriesFor(queryCount, workers)};
    // Asked once before any thread starts, so that a stop asked for by then
    // ends the call whatever the other threads would have done before the
    // calling one first asks.
    const bool ran =
        (interruption != nullptr && interruption->stopRequested(0)) || runOnWorkers(workers, runWorker, &call);
    std::free(norms);
    std::free(panels);
    if (!ran)
        return NeighbourStatus::threadsNotStarted;
    return interruption != nullptr && interruption->raised() ? NeighbourStatus::interrupted : NeighbourStatus::done;
}

NeighbourStatus nearestNeighbours(const double* points, int32_t m, int32_t n, const double* queries,
                                  const double* queryNumbers, int32_t queryCount, bool excludeSelf, int32_t k,
                                  int32_t workers, double* neighbours, double* distances,
                                  Interruption* interruption)
{
    return nearestNeighboursOn(widestInstructionSet(), points, m, n, queries, queryNumbers, queryCount, excludeSelf,
                               k, workers, neighbours, distances, interruption);
}

void gramTileOn(InstructionSet set, const double* points, int32_t m, int32_t first, int32_t count,
                const double* queries, const double* queryNumbers, int32_t queryCount, double* panel, double* gram)
{
    const int64_t rows = m, start = first, points64 = count, queries64 = queryCount;
    runOn<GramOnly>(set, points, rows, start, points64, queries, queryNumbers, queries64, panel, gram);
}
