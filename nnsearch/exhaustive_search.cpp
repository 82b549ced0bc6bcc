#include "exhaustive_search.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "common/lanes.h"
#include "common/worker_threads.h"
#include "nnsearch/pair_distance.h"

// One body per set (runOn), per kind of search (a policy: the list a query
// keeps and how a candidate is offered to it) and per distance: euclidean
// and squaredEuclidean over the lane layer, a register tile of vectors of
// candidates by queries, acc = acc + (x - y) * (x - y) in coordinate order
// as the scalar procedure does; every other distance by the scalar
// procedure of pair_distance.h on the packed coordinates, compiled for the
// set too. A vector of keys none of whose lanes can enter any list is passed
// over at the cost of one comparison (the lists' bounds, neighbour_list.h,
// which hold because each query sees its candidates in ascending order).

namespace {

constexpr int64_t kPanelBudget = 32768;  // doubles of a worker's panel of candidates
constexpr int64_t kSlotBudget = 65536;   // list slots of a worker's block of queries
constexpr int64_t kLargestBlock = 64;    // queries per block, at most, when the kernel chooses

// The register tile of each set: vectors of candidates by queries. Each step
// holds the accumulators, the candidate vectors, a query's broadcast and a
// difference.
template <InstructionSet Set> struct DifferenceTile;
template <> struct DifferenceTile<InstructionSet::portable> {
    static constexpr int kVectors = 2, kQueries = 4;
};
template <> struct DifferenceTile<InstructionSet::avx2> {
    static constexpr int kVectors = 2, kQueries = 4;
};
template <> struct DifferenceTile<InstructionSet::avx512> {
    static constexpr int kVectors = 3, kQueries = 8;
};

template <InstructionSet Set> struct Tile {
    static constexpr int kVectors = DifferenceTile<Set>::kVectors;
    static constexpr int kQueries = DifferenceTile<Set>::kQueries;
    static constexpr int64_t kPoints = static_cast<int64_t>(SetTraits<Set>::kWidth) * kVectors;
    static_assert(kVectors * kQueries + kVectors + 2 <= SetTraits<Set>::kRegisters,
                  "a step's accumulators, candidates, broadcast and difference fit in the registers");
};

template <InstructionSet Set> struct TilePointsFact {
    static constexpr int64_t value = Tile<Set>::kPoints;
};
constexpr int64_t kLargestTilePoints = largestOverSets<TilePointsFact>();

// The doubles of the spread queries of a register tile, per coordinate.
template <InstructionSet Set> struct SpreadFact {
    static constexpr int64_t value = static_cast<int64_t>(SetTraits<Set>::kWidth) * Tile<Set>::kQueries;
};
constexpr int64_t kLargestSpread = largestOverSets<SpreadFact>();

template <InstructionSet Set> struct TileQueriesFact {
    static constexpr int64_t value = Tile<Set>::kQueries;
};

template <InstructionSet Set> struct TilePointsOf {
    static NBKERNELS_ALWAYS_INLINE int64_t run() { return Tile<Set>::kPoints; }
};

// What one worker owns: its panel, its block's queries, their lists.
struct WorkerState {
    double* panel;
    double* queryPack;
    double* spread;  // the queries of a register tile, each coordinate in every lane
    Neighbour* slots;
    BoundedNeighbours* nearest;
    NeighboursWithTies* ties;
    RangeNeighbours* range;
};

// What the workers of one call share.
struct Work {
    InstructionSet set;
    const SearchProblem* problem;
    DistanceRule rule;
    const NearestOutput* nearest;
    NeighbourLists* lists;
    const double* pointStats;  // cosine, correlation: centre and norm of each point
    const double* queryStats;  // the same of each query
    int64_t n, m, kept, blockQueries, blocks, panelPoints;
    double rangeBound;  // range: a key at or above it has D > radius (see rangeKeyBound)
    bool rangeAdmitsAll;
    WorkerState* workers;
    std::atomic<int64_t>* nextBlock;
    std::atomic<bool>* failed;
};

// Packs points first .. first+count-1 into panel, tile by tile: for tile t
// and coordinate r, the `tile` values of the tile's points side by side;
// lanes past the last point hold 0.
template <class T>
void packPanelOf(const T* data, const PointSet& points, int64_t m, int64_t first, int64_t count, int64_t tile,
                 double* panel)
{
    const int64_t tiles = (count + tile - 1) / tile;
    const int64_t lanes = tiles * tile;
    if (points.pointStride == 1) {
        for (int64_t r = 0; r < m; ++r) {
            const T* column = data + first + r * points.coordinateStride;
            for (int64_t i = 0; i < lanes; ++i)
                panel[(i / tile) * m * tile + r * tile + i % tile] =
                    i < count ? static_cast<double>(column[i]) : 0.0;
        }
        return;
    }
    for (int64_t i = 0; i < lanes; ++i) {
        double* out = panel + (i / tile) * m * tile + i % tile;
        if (i < count) {
            const T* x = data + (first + i) * points.pointStride;
            for (int64_t r = 0; r < m; ++r)
                out[r * tile] = static_cast<double>(x[r * points.coordinateStride]);
        } else {
            for (int64_t r = 0; r < m; ++r)
                out[r * tile] = 0.0;
        }
    }
}

void packPanel(const PointSet& points, int64_t m, int64_t first, int64_t count, int64_t tile, double* panel)
{
    if (points.valueClass == ValueClass::float32)
        packPanelOf(static_cast<const float*>(points.data), points, m, first, count, tile, panel);
    else
        packPanelOf(static_cast<const double*>(points.data), points, m, first, count, tile, panel);
}

// Queries first .. last-1, one after another, m doubles each.
void packQueries(const PointSet& queries, int64_t m, int64_t first, int64_t last, double* pack)
{
    for (int64_t q = first; q < last; ++q)
        for (int64_t j = 0; j < m; ++j)
            pack[(q - first) * m + j] = queries.at(q, j);
}

// The kinds of search, each a list per query and the offer of a candidate.
struct NearestPolicy {
    using List = BoundedNeighbours;
    static List* lists(const WorkerState& s) { return s.nearest; }
    static NBKERNELS_ALWAYS_INLINE void start(List& list, Neighbour* slots, const Work& w)
    {
        list.reset(slots, w.kept);
    }
    static NBKERNELS_ALWAYS_INLINE bool admitsAll(const List& list, const Work&) { return list.admitsAll(); }
    static NBKERNELS_ALWAYS_INLINE double bound(const List& list, const Work&) { return list.bound(); }
    static NBKERNELS_ALWAYS_INLINE bool offer(List& list, double key, int64_t i, const Work&)
    {
        list.offer(key, i);
        return true;
    }
};

struct TiesPolicy {
    using List = NeighboursWithTies;
    static List* lists(const WorkerState& s) { return s.ties; }
    static NBKERNELS_ALWAYS_INLINE void start(List& list, Neighbour* slots, const Work& w)
    {
        list.reset(slots, w.kept);
    }
    static NBKERNELS_ALWAYS_INLINE bool admitsAll(const List& list, const Work&) { return list.admitsAll(); }
    static NBKERNELS_ALWAYS_INLINE double bound(const List& list, const Work&) { return list.bound(); }
    static NBKERNELS_ALWAYS_INLINE bool offer(List& list, double key, int64_t i, const Work&)
    {
        return list.offer(key, i);
    }
};

struct RangePolicy {
    using List = RangeNeighbours;
    static List* lists(const WorkerState& s) { return s.range; }
    static NBKERNELS_ALWAYS_INLINE void start(List& list, Neighbour*, const Work&) { list.clear(); }
    static NBKERNELS_ALWAYS_INLINE bool admitsAll(const List&, const Work& w) { return w.rangeAdmitsAll; }
    static NBKERNELS_ALWAYS_INLINE double bound(const List&, const Work& w) { return w.rangeBound; }
    static NBKERNELS_ALWAYS_INLINE bool offer(List& list, double key, int64_t i, const Work& w)
    {
        if (keyDistance(w.rule, key) <= w.problem->radius)
            return list.offer(key, i);
        return true;
    }
};

// The answers of query q from its finished list.
bool writeAnswers(const Work& w, int32_t worker, int64_t q, BoundedNeighbours& list)
{
    const NearestOutput& out = *w.nearest;
    for (int64_t r = 0; r < list.size(); ++r) {
        const int64_t place = q * out.queryStride + r * out.rankStride;
        out.index[place] = static_cast<double>(list[r].number + 1);
        const double d = keyDistance(w.rule, list[r].key);
        if (out.distance != nullptr)
            out.distance[place] = d;
        else
            out.singleDistance[place] = static_cast<float>(d);
    }
    (void)worker;
    return true;
}

template <class List> bool writeListAnswers(const Work& w, int32_t worker, int64_t q, List& list)
{
    if (list.failed())
        return false;  // coverage: allocation failure
    list.finish();
    Answer* answers;
    if (!w.lists->place(worker, q, list.size(), &answers))
        return false;  // coverage: allocation failure
    for (int64_t r = 0; r < list.size(); ++r)
        answers[r] = Answer{keyDistance(w.rule, list[r].key), list[r].number};
    return true;
}

bool writeAnswers(const Work& w, int32_t worker, int64_t q, NeighboursWithTies& list)
{
    return writeListAnswers(w, worker, q, list);
}

bool writeAnswers(const Work& w, int32_t worker, int64_t q, RangeNeighbours& list)
{
    return writeListAnswers(w, worker, q, list);
}

// The queries first .. last-1 of one block over every candidate, on one set,
// for one kind of search.
template <InstructionSet Set, class Policy> struct SearchBlockOf {
    using L = Lanes<Set>;
    using V = typename L::Vector;
    using List = typename Policy::List;
    static constexpr int kVectors = Tile<Set>::kVectors, kQueries = Tile<Set>::kQueries;
    static constexpr int64_t kTile = Tile<Set>::kPoints;

    // Offers candidate i with key `key` to a list, unless it is the query's
    // own point; false when the list could not grow.
    static NBKERNELS_ALWAYS_INLINE bool consider(List& list, double key, int64_t i, int64_t self, const Work& w)
    {
        if (i == self)
            return true;
        if (!Policy::admitsAll(list, w) && !(key < Policy::bound(list, w)))
            return true;
        return Policy::offer(list, key, i, w);
    }

    // acc[v][c] = sum over r of (x - y_c(r)) * (x - y_c(r)), x the lanes of
    // vector v of the tile at coordinate r, from 0, coordinates in order;
    // y_c(r) read as a whole vector from spread, where the tile's queries
    // stand coordinate by coordinate, each value in every lane
    // (spreadQueries), so that the subtraction takes it from memory.
    static NBKERNELS_ALWAYS_INLINE void squares(const double* tile, const double* spread, int64_t m,
                                                V acc[][kQueries])
    {
        for (int v = 0; v < kVectors; ++v)
            for (int c = 0; c < kQueries; ++c)
                acc[v][c] = L::zero();
        for (int64_t r = 0; r < m; ++r) {
            V x[kVectors];
            for (int v = 0; v < kVectors; ++v)
                x[v] = L::load(tile + r * kTile + v * L::kWidth);
            for (int c = 0; c < kQueries; ++c) {
                const double* b = spread + (r * kQueries + c) * L::kWidth;
                for (int v = 0; v < kVectors; ++v) {
                    const V d = L::sub(x[v], L::load(b));
                    acc[v][c] = L::add(acc[v][c], L::mul(d, d));
                }
            }
        }
    }

    // The coordinates of the tile's queries y, each in every lane: the
    // vector of query c at coordinate r at spread + (r * kQueries + c) * kWidth.
    static NBKERNELS_ALWAYS_INLINE void spreadQueries(const double* const y[], int64_t m, double* spread)
    {
        for (int64_t r = 0; r < m; ++r)
            for (int c = 0; c < kQueries; ++c)
                L::store(spread + (r * kQueries + c) * L::kWidth, L::set(y[c][r]));
    }

    // One tile of candidates (base .. base+kTile-1, those below n) against
    // the queries of y, here of them, by the lane layer.
    static NBKERNELS_ALWAYS_INLINE bool vectorTile(const Work& w, const double* tile, int64_t base,
                                                   const double* spread, const int64_t self[], int here,
                                                   List* lists)
    {
        V acc[kVectors][kQueries];
        squares(tile, spread, w.m, acc);
        bool fine = true;
        for (int c = 0; c < here; ++c) {
            List& list = lists[c];
            for (int v = 0; v < kVectors; ++v) {
                uint32_t bits = (1u << L::kWidth) - 1u;
                if (!Policy::admitsAll(list, w))
                    bits = L::laneBits(L::less(acc[v][c], L::set(Policy::bound(list, w))));
                if (bits == 0)
                    continue;
                double keys[L::kWidth];
                L::store(keys, acc[v][c]);
                for (int l = 0; l < L::kWidth; ++l) {
                    const int64_t i = base + v * L::kWidth + l;
                    if ((bits >> l & 1u) != 0 && i < w.n)
                        fine = consider(list, keys[l], i, self[c], w) && fine;
                }
            }
        }
        return fine;
    }

    // The same by the scalar procedure of pair_distance.h.
    static NBKERNELS_ALWAYS_INLINE bool scalarTile(const Work& w, const double* tile, int64_t base,
                                                   const double* const y[], const int64_t q[], const int64_t self[],
                                                   int here, List* lists)
    {
        bool fine = true;
        const bool angular = w.rule.distance == Distance::cosine || w.rule.distance == Distance::correlation;
        for (int c = 0; c < here; ++c) {
            const double* yc = y[c];
            const auto yAt = [yc](int64_t j) { return yc[j]; };
            for (int64_t l = 0; l < kTile && base + l < w.n; ++l) {
                const double* xl = tile + l;
                const auto xAt = [xl](int64_t j) { return xl[j * kTile]; };
                const int64_t i = base + l;
                double key;
                if (angular)
                    key = angularKey<Set>(w.rule, xAt, yAt, w.pointStats[2 * i], w.queryStats[2 * q[c]],
                                          w.pointStats[2 * i + 1], w.queryStats[2 * q[c] + 1]);
                else
                    key = pairKeyOf<Set>(w.rule, xAt, yAt);
                fine = consider(lists[c], key, i, self[c], w) && fine;
            }
        }
        return fine;
    }

    static NBKERNELS_ALWAYS_INLINE bool run(const Work& w, int32_t worker, int64_t first, int64_t last)
    {
        const WorkerState& s = w.workers[worker];
        List* lists = Policy::lists(s);
        for (int64_t q = first; q < last; ++q)
            Policy::start(lists[q - first], s.slots + (q - first) * w.kept, w);
        packQueries(w.problem->queries, w.m, first, last, s.queryPack);
        const bool vector = w.rule.distance == Distance::euclidean || w.rule.distance == Distance::squaredEuclidean;
        bool fine = true;
        for (int64_t c0 = 0; c0 < w.n; c0 += w.panelPoints) {
            const int64_t count = w.n - c0 < w.panelPoints ? w.n - c0 : w.panelPoints;
            packPanel(w.problem->points, w.m, c0, count, kTile, s.panel);
            const int64_t tiles = (count + kTile - 1) / kTile;
            for (int64_t q0 = first; q0 < last; q0 += kQueries) {
                const int here = static_cast<int>(last - q0 < kQueries ? last - q0 : kQueries);
                const double* y[kQueries];
                int64_t q[kQueries], self[kQueries];
                for (int c = 0; c < kQueries; ++c) {
                    q[c] = q0 + (c < here ? c : here - 1);
                    y[c] = s.queryPack + (q[c] - first) * w.m;
                    self[c] = w.problem->self != nullptr ? static_cast<int64_t>(w.problem->self[q[c]]) - 1 : -1;
                }
                if (vector)
                    spreadQueries(y, w.m, s.spread);
                for (int64_t t = 0; t < tiles; ++t) {
                    const double* tile = s.panel + t * w.m * kTile;
                    const int64_t base = c0 + t * kTile;
                    if (vector)
                        fine = vectorTile(w, tile, base, s.spread, self, here, lists + (q0 - first)) && fine;
                    else
                        fine = scalarTile(w, tile, base, y, q, self, here, lists + (q0 - first)) && fine;
                }
            }
        }
        for (int64_t q = first; q < last; ++q)
            fine = writeAnswers(w, worker, q, lists[q - first]) && fine;
        return fine;
    }
};

template <InstructionSet Set> struct SearchBlock {
    static NBKERNELS_ALWAYS_INLINE bool run(const Work& w, int32_t worker, int64_t first, int64_t last)
    {
        if (w.problem->kind == SearchKind::nearest)
            return SearchBlockOf<Set, NearestPolicy>::run(w, worker, first, last);
        if (w.problem->kind == SearchKind::ties)
            return SearchBlockOf<Set, TiesPolicy>::run(w, worker, first, last);
        return SearchBlockOf<Set, RangePolicy>::run(w, worker, first, last);
    }
};

// One worker: blocks from the shared counter until none is left, a stop is
// asked for or a list could not grow.
void runWorker(void* context, int32_t worker, int32_t)
{
    const Work& w = *static_cast<const Work*>(context);
    Interruption* interruption = w.problem->interruption;
    for (;;) {
        if (interruption != nullptr && interruption->stopRequested(worker))
            return;
        if (w.failed->load(std::memory_order_relaxed))
            return;  // coverage: allocation failure
        const int64_t block = w.nextBlock->fetch_add(1, std::memory_order_relaxed);
        if (block >= w.blocks)
            return;
        const int64_t first = block * w.blockQueries;
        const int64_t last =
            first + w.blockQueries < w.problem->queries.count ? first + w.blockQueries : w.problem->queries.count;
        if (!runOn<SearchBlock>(w.set, w, worker, first, last))
            w.failed->store(true, std::memory_order_relaxed);  // coverage: allocation failure
    }
}

int64_t panelPointsFor(int64_t m, int64_t n, int64_t tile)
{
    int64_t points = m > 0 ? kPanelBudget / m : kPanelBudget;
    points -= points % tile;
    if (points < tile)
        points = tile;
    const int64_t needed = (n + tile - 1) / tile * tile;
    return needed < points ? needed : points;
}

int64_t slotsPerQuery(const SearchProblem& problem)
{
    return problem.kind == SearchKind::range ? 0 : keptNeighbours(problem);
}

int64_t blockQueriesOf(const SearchProblem& problem)
{
    return problem.blockQueries > 0 ? problem.blockQueries : exhaustiveBlockQueries(problem);
}

int32_t workersOf(const SearchProblem& problem, int64_t blocks)
{
    return problem.workers < blocks ? problem.workers : static_cast<int32_t>(blocks > 0 ? blocks : 1);
}

// Centre and norm of each point of a set, for cosine and correlation.
void angularStats(const DistanceRule& rule, const PointSet& set, double* stats)
{
    for (int64_t i = 0; i < set.count; ++i) {
        const auto x = [&set, i](int64_t j) { return set.at(i, j); };
        const double c = centreOf(rule, x);
        stats[2 * i] = c;
        stats[2 * i + 1] = normAbout(rule, x, c);
    }
}

// The memory of one call, obtained at once and released by the destructor.
struct CallMemory {
    double* doubles = nullptr;
    Neighbour* slots = nullptr;
    WorkerState* workers = nullptr;
    BoundedNeighbours* nearest = nullptr;
    NeighboursWithTies* ties = nullptr;
    RangeNeighbours* range = nullptr;
    ~CallMemory()
    {
        std::free(doubles);
        std::free(slots);
        std::free(workers);
        delete[] nearest;
        delete[] ties;
        delete[] range;
    }
};

}  // namespace

int64_t exhaustiveBlockQueries(const SearchProblem& problem)
{
    const int64_t queries = problem.queries.count;
    const int64_t workers = problem.workers > 0 ? problem.workers : 1;
    int64_t block = (queries + 4 * workers - 1) / (4 * workers);
    const int64_t fewest = largestOverSets<TileQueriesFact>();
    if (block < fewest)
        block = fewest;
    if (block > kLargestBlock)
        block = kLargestBlock;
    const int64_t slots = slotsPerQuery(problem);
    if (slots > 0 && block * slots > kSlotBudget)
        block = kSlotBudget / slots > 1 ? kSlotBudget / slots : 1;
    return block;
}

int64_t exhaustiveWorkingBytes(const SearchProblem& problem)
{
    const int64_t m = problem.m, n = problem.points.count, queries = problem.queries.count;
    const int64_t block = blockQueriesOf(problem);
    const int64_t blocks = (queries + block - 1) / block;
    const int64_t workers = workersOf(problem, blocks);
    const int64_t budgetPoints = m > 0 ? kPanelBudget / m : kPanelBudget;
    const int64_t widest = budgetPoints > kLargestTilePoints ? budgetPoints : kLargestTilePoints;
    const int64_t panelPoints = widest < n + kLargestTilePoints - 1 ? widest : n + kLargestTilePoints - 1;
    const int64_t perWorker = (panelPoints * m + block * m + kLargestSpread * m + 1) * 8
        + block * slotsPerQuery(problem) * 16 + static_cast<int64_t>(sizeof(WorkerState)) + block * 64;
    const bool angular = problem.distance == Distance::cosine || problem.distance == Distance::correlation;
    return workers * perWorker + (angular ? 2 * (n + queries) * 8 : 0) + (queries + 1) * 24 + workers * 32;
}

SearchStatus exhaustiveSearchOn(InstructionSet set, const SearchProblem& problem, const NearestOutput* nearest,
                                NeighbourLists* lists)
{
    const int64_t queries = problem.queries.count, n = problem.points.count, m = problem.m;
    const int64_t block = blockQueriesOf(problem);
    const int64_t blocks = (queries + block - 1) / block;
    const int32_t workers = workersOf(problem, blocks);
    if (lists != nullptr && !lists->prepare(queries, workers))
        return SearchStatus::outOfMemory;
    const int64_t kept = keptNeighbours(problem);
    if (queries == 0 || n == 0 || (problem.kind != SearchKind::range && kept == 0))
        return SearchStatus::done;  // every list empty

    const int64_t tile = runOn<TilePointsOf>(set);
    const int64_t panelPoints = panelPointsFor(m, n, tile);
    const int64_t panelDoubles = panelPoints * m > 0 ? panelPoints * m : 1;
    const int64_t packDoubles = block * m + kLargestSpread * m + 1;
    const int64_t slots = slotsPerQuery(problem);
    const bool angular = problem.distance == Distance::cosine || problem.distance == Distance::correlation;
    const int64_t statDoubles = angular ? 2 * (n + queries) : 0;

    CallMemory memory;
    memory.doubles = static_cast<double*>(
        std::calloc(static_cast<size_t>(workers * (panelDoubles + packDoubles) + statDoubles), sizeof(double)));
    memory.slots = static_cast<Neighbour*>(
        std::calloc(static_cast<size_t>(workers * block * (slots > 0 ? slots : 1)), sizeof(Neighbour)));
    memory.workers = static_cast<WorkerState*>(std::calloc(static_cast<size_t>(workers), sizeof(WorkerState)));
    const size_t listCount = static_cast<size_t>(workers * block);
    bool listsMade = true;
    switch (problem.kind) {
    case SearchKind::nearest:
        listsMade = (memory.nearest = new (std::nothrow) BoundedNeighbours[listCount]) != nullptr;
        break;
    case SearchKind::ties:
        listsMade = (memory.ties = new (std::nothrow) NeighboursWithTies[listCount]) != nullptr;
        break;
    case SearchKind::range:
        listsMade = (memory.range = new (std::nothrow) RangeNeighbours[listCount]) != nullptr;
        break;
    }
    if (memory.doubles == nullptr || memory.slots == nullptr || memory.workers == nullptr || !listsMade)
        return SearchStatus::outOfMemory;
    for (int32_t k = 0; k < workers; ++k) {
        WorkerState& s = memory.workers[k];
        s.panel = memory.doubles + k * (panelDoubles + packDoubles);
        s.queryPack = s.panel + panelDoubles;
        s.spread = s.queryPack + block * m;
        s.slots = memory.slots + k * block * (slots > 0 ? slots : 1);
        s.nearest = memory.nearest != nullptr ? memory.nearest + k * block : nullptr;
        s.ties = memory.ties != nullptr ? memory.ties + k * block : nullptr;
        s.range = memory.range != nullptr ? memory.range + k * block : nullptr;
    }
    const DistanceRule rule = distanceRule(problem);
    double* pointStats = memory.doubles + workers * (panelDoubles + packDoubles);
    double* queryStats = pointStats + 2 * n;
    if (angular) {
        angularStats(rule, problem.points, pointStats);
        angularStats(rule, problem.queries, queryStats);
    }
    const double keyBound = rangeKeyBound(rule, problem.radius);
    const double infinity = std::numeric_limits<double>::infinity();
    std::atomic<int64_t> nextBlock{0};
    std::atomic<bool> failed{false};
    const Work work{set,
                    &problem,
                    rule,
                    nearest,
                    lists,
                    pointStats,
                    queryStats,
                    n,
                    m,
                    kept,
                    block,
                    blocks,
                    panelPoints,
                    std::nextafter(keyBound, infinity),
                    keyBound == infinity,
                    memory.workers,
                    &nextBlock,
                    &failed};
    // Asked once before any thread starts, so that a stop pending by then ends
    // the call whatever blocks the other threads would take first.
    if (problem.interruption != nullptr && problem.interruption->stopRequested(0))
        return SearchStatus::interrupted;
    if (!runOnWorkers(workers, runWorker, const_cast<Work*>(&work)))
        return SearchStatus::threadsNotStarted;  // coverage: allocation failure (of a thread)
    if (problem.interruption != nullptr && problem.interruption->raised())
        return SearchStatus::interrupted;
    return failed.load() ? SearchStatus::outOfMemory : SearchStatus::done;
}

SearchStatus exhaustiveSearch(const SearchProblem& problem, const NearestOutput* nearest, NeighbourLists* lists)
{
    return exhaustiveSearchOn(widestInstructionSet(), problem, nearest, lists);
}
