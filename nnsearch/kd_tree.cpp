#include "nnsearch/kd_tree.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <type_traits>

#include "common/worker_threads.h"
#include "nnsearch/pair_distance.h"

// The tree is implicit: levels 0 .. depth, node (l, p) (p = 0 .. 2^l - 1)
// has the heap number 2^l - 1 + p, children 2i + 1 and 2i + 2, and holds the
// tree positions first(l, p) .. first(l, p + 1) - 1, first(l, p) =
// floor(p * count / 2^l): the leaves differ by at most one point, and no
// node needs more than its box and its split. A point is a row of m + 1
// doubles, its coordinates and its 1-based point number.
//
// The work of a call is one sequence of tasks taken from a shared counter,
// in phases: the points sorted into the tree's and the left-out ones, the
// upper levels node by node, the subtrees below them whole, the queries'
// leaves and their order, the searches of blocks of queries (for fewer than
// kSerialBuildBelow points, one task builds everything before the searches).
// A task waits until every task of the phase before it is done, spinning a
// little and then asleep; since the tasks are taken in order, whichever
// workers run always finish every task (a worker that did not start cannot
// hold one up).

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Coordinates up to this many have code of their own (the loops unrolled).
constexpr int kMostFixedCoordinates = 8;
constexpr int64_t kPointBlock = 16384;  // points per task of the first phases
// Below this many points the tree is built in one task: its phases would
// cost more in waiting than they save.
constexpr int64_t kSerialBuildBelow = 8192;
constexpr int64_t kQueryLeafBlock = 8192;  // queries per task finding their leaves
constexpr int64_t kDefaultBlockQueries = 256;

// ---------------------------------------------------------------- the tree

struct Tree {
    int64_t m, width;  // coordinates; doubles per row (m + 1)
    int64_t count;     // points in the tree (every coordinate finite)
    int32_t depth;
    double* rows;        // count rows in tree order
    double* boxes;       // per node: the least of each coordinate, then the greatest
    double* splits;      // per inner node: the split coordinate's value at the middle
    int32_t* splitDims;  // per inner node: the split coordinate (-1 without coordinates)
    int64_t* loose;      // the 0-based numbers of the points left out, ascending
    int64_t looseCount;
};

// The least depth whose leaves hold at most leafSize of count points.
int32_t depthFor(int64_t count, int64_t leafSize)
{
    int32_t depth = 0;
    while (depth < 62 && ((count + (int64_t{1} << depth) - 1) >> depth) > leafSize)
        ++depth;
    return depth;
}

int64_t nodesFor(int32_t depth)
{
    return (int64_t{2} << depth) - 1;
}

NBKERNELS_ALWAYS_INLINE int64_t firstOf(const Tree& t, int32_t level, int64_t place)
{
    return (place * t.count) >> level;
}

NBKERNELS_ALWAYS_INLINE int64_t firstLeaf(const Tree& t)
{
    return (int64_t{1} << t.depth) - 1;
}

// The leaf (its place p) that holds tree position s: the largest p with first(depth, p) <= s.
NBKERNELS_ALWAYS_INLINE int64_t leafOfPosition(const Tree& t, int64_t s)
{
    return (((s + 1) << t.depth) + t.count - 1) / t.count - 1;
}

template <int FixedM> NBKERNELS_ALWAYS_INLINE int64_t coordinatesOf(const Tree& t)
{
    return FixedM > 0 ? FixedM : t.m;
}

// The box of tree positions first .. last-1 (lo = +Inf, hi = -Inf when empty).
template <int FixedM> void boxOfRows(const Tree& t, int64_t first, int64_t last, double* box)
{
    const int64_t m = coordinatesOf<FixedM>(t), w = m + 1;
    double* lo = box;
    double* hi = box + m;
    for (int64_t j = 0; j < m; ++j) {
        lo[j] = kInfinity;
        hi[j] = -kInfinity;
    }
    for (int64_t i = first; i < last; ++i) {
        const double* row = t.rows + i * w;
        for (int64_t j = 0; j < m; ++j) {
            lo[j] = row[j] < lo[j] ? row[j] : lo[j];
            hi[j] = row[j] > hi[j] ? row[j] : hi[j];
        }
    }
}

template <int FixedM> NBKERNELS_ALWAYS_INLINE void swapRows(double* a, double* b, int64_t w)
{
    for (int64_t k = 0; k < (FixedM > 0 ? FixedM + 1 : w); ++k) {
        const double x = a[k];
        a[k] = b[k];
        b[k] = x;
    }
}

uint64_t mixed(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Reorders the rows first .. last-1 so that row nth holds the value it would
// hold sorted by coordinate dim, with no greater value before it and no
// lesser one after it (quickselect, Hoare's partition about the median of
// three rows at places drawn from a fixed sequence).
template <int FixedM>
void selectRows(double* rows, int64_t w, int64_t first, int64_t last, int64_t nth, int64_t dim)
{
    if (FixedM > 0)
        w = FixedM + 1;
    const auto value = [&](int64_t i) { return rows[i * w + dim]; };
    int64_t lo = first, hi = last - 1;
    uint64_t state = mixed(static_cast<uint64_t>(first) * 31 + static_cast<uint64_t>(last));
    while (hi - lo > 16) {
        const uint64_t span = static_cast<uint64_t>(hi - lo + 1);
        int64_t a = lo + static_cast<int64_t>((state = mixed(state)) % span);
        int64_t b = lo + static_cast<int64_t>((state = mixed(state)) % span);
        int64_t c = lo + static_cast<int64_t>((state = mixed(state)) % span);
        if (value(b) < value(a))
            std::swap(a, b);
        if (value(c) < value(b))
            std::swap(b, c);
        if (value(b) < value(a))
            std::swap(a, b);
        swapRows<FixedM>(rows + lo * w, rows + b * w, w);
        const double pivot = value(lo);
        int64_t i = lo - 1, j = hi + 1;
        for (;;) {
            do
                ++i;
            while (value(i) < pivot);
            do
                --j;
            while (value(j) > pivot);
            if (i >= j)
                break;
            swapRows<FixedM>(rows + i * w, rows + j * w, w);
        }
        // lo .. j hold values <= pivot, j+1 .. hi values >= pivot, lo <= j < hi
        if (nth <= j)
            hi = j;
        else
            lo = j + 1;
    }
    for (int64_t i = lo + 1; i <= hi; ++i)
        for (int64_t r = i; r > lo && value(r) < value(r - 1); --r)
            swapRows<FixedM>(rows + r * w, rows + (r - 1) * w, w);
}

// Node (level, place): its box, and unless it is a leaf its split at the
// middle of its points by the coordinate its box is widest in.
template <int FixedM> void buildNode(Tree& t, int32_t level, int64_t place)
{
    const int64_t m = coordinatesOf<FixedM>(t);
    const int64_t node = (int64_t{1} << level) - 1 + place;
    const int64_t first = firstOf(t, level, place), last = firstOf(t, level, place + 1);
    double* box = t.boxes + node * 2 * m;
    boxOfRows<FixedM>(t, first, last, box);
    if (level == t.depth)
        return;
    int64_t dim = m > 0 ? 0 : -1;
    for (int64_t j = 1; j < m; ++j)
        if (box[m + j] - box[j] > box[m + dim] - box[dim])
            dim = j;
    const int64_t middle = firstOf(t, level + 1, 2 * place + 1);
    if (dim >= 0 && last - first >= 2)
        selectRows<FixedM>(t.rows, t.width, first, last, middle, dim);
    t.splitDims[node] = static_cast<int32_t>(dim);
    t.splits[node] = dim >= 0 && middle < last ? t.rows[middle * t.width + dim] : 0.0;
}

template <int FixedM> void buildSubtree(Tree& t, int32_t level, int64_t place)
{
    buildNode<FixedM>(t, level, place);
    if (level < t.depth) {
        buildSubtree<FixedM>(t, level + 1, 2 * place);
        buildSubtree<FixedM>(t, level + 1, 2 * place + 1);
    }
}

// The leaf (its place) a query's coordinates fall in, by the splits.
int64_t leafOfQuery(const Tree& t, const double* y)
{
    int64_t node = 0;
    for (int32_t level = 0; level < t.depth; ++level) {
        const int32_t dim = t.splitDims[node];
        node = 2 * node + (dim >= 0 && !(y[dim] < t.splits[node]) ? 2 : 1);
    }
    return node - firstLeaf(t);
}

// ------------------------------------------------- the keys and the bounds

// A rule with the distance and, where fixed, the coordinate count as
// constants, so that pair_distance.h's loops fold for them.
template <int FixedM, Distance Dist> NBKERNELS_ALWAYS_INLINE DistanceRule fixedRule(const DistanceRule& rule)
{
    DistanceRule r = rule;
    r.distance = Dist;
    if (FixedM > 0)
        r.m = FixedM;
    return r;
}

// The lower bound of the keys of the points in a box for query y: the key's
// operations, in its order, on the gaps g_j = max(lo_j - y_j, y_j - hi_j, 0).
// For a point x in the box, g_j <= |x_j - y_j| as computed (subtraction is
// rounded monotonically, and |x - y| is y - x rounded), and squaring,
// dividing by s_j > 0, adding terms >= 0 and taking the greater are monotone
// in every operand: so the bound is <= the point's computed key. No NaN
// arises: y and the points are finite, an empty box has lo = +Inf, hi = -Inf.
//
// minkowski: pow is not known to be monotone, only to be within a few ulps
// of the exact power (glibc's is within one), and the exact powers of the
// gaps are at most those of the differences. Allowing 4 ulps per pow and
// the summation's rounding of m terms on both sides, each term of the bound
// exceeds the point's by at most a factor 1 + 4 eps, and the sums differ
// by at most (1 + 4 eps)(1 + m eps/2)/(1 - m eps/2) < 1 + (m + 5) eps; the
// bound is lowered by (2m + 16) eps relatively, more than that with its own
// rounding. An infinite sum is taken as the largest double first (pow then
// overflowed for a term whose exact value is within a few ulps of it, and
// so is the point's), and below 2^-960, where terms could carry the
// absolute errors of subnormal results, the bound is 0.
template <int FixedM, Distance Dist>
NBKERNELS_ALWAYS_INLINE double boxBound(const DistanceRule& rule, const double* box, const double* y)
{
    const int64_t m = FixedM > 0 ? FixedM : rule.m;
    const double* lo = box;
    const double* hi = box + m;
    double acc = 0.0;
    for (int64_t j = 0; j < m; ++j) {
        const double below = lo[j] - y[j], above = y[j] - hi[j];
        double g = below > above ? below : above;
        g = g > 0.0 ? g : 0.0;
        if constexpr (Dist == Distance::euclidean || Dist == Distance::squaredEuclidean) {
            acc = acc + g * g;
        } else if constexpr (Dist == Distance::standardisedEuclidean) {
            const double e = g / rule.scales[j];
            acc = acc + e * e;
        } else if constexpr (Dist == Distance::cityblock) {
            acc = acc + g;
        } else if constexpr (Dist == Distance::chebychev) {
            acc = g > acc ? g : acc;
        } else {
            acc = acc + std::pow(g, rule.exponent);
        }
    }
    if constexpr (Dist == Distance::minkowski) {
        const double eps = std::numeric_limits<double>::epsilon();
        if (acc < 0x1p-960)
            return 0.0;
        if (acc > std::numeric_limits<double>::max())
            acc = std::numeric_limits<double>::max();
        return acc * (1.0 - static_cast<double>(2 * m + 16) * eps);
    }
    return acc;
}

// ------------------------------------------------------- the query's lists

// What the search asks of a list: the key a candidate or a node must not
// exceed (a NaN threshold keeps everything), and the offer.
struct NearestSink {
    BoundedNeighbours list;
    NBKERNELS_ALWAYS_INLINE double threshold() const { return list.full() ? list.last().key : kInfinity; }
    NBKERNELS_ALWAYS_INLINE void offer(double key, int64_t number) { list.offer(key, number); }
    void clear() { list.clear(); }
};

struct TiesSink {
    NeighboursWithTies list;
    bool grown = true;
    NBKERNELS_ALWAYS_INLINE double threshold() const
    {
        return list.first().full() ? list.first().last().key : kInfinity;
    }
    NBKERNELS_ALWAYS_INLINE void offer(double key, int64_t number)
    {
        if (!list.offer(key, number))
            grown = false;  // coverage: allocation failure
    }
    void clear() { list.clear(); }
};

// The key bound (rangeKeyBound) is above every key whose D can be <= radius.
struct RangeSink {
    RangeNeighbours list;
    DistanceRule rule;
    double radius, keyBound;
    bool grown = true;
    NBKERNELS_ALWAYS_INLINE double threshold() const { return keyBound; }
    NBKERNELS_ALWAYS_INLINE void offer(double key, int64_t number)
    {
        if (keyDistance(rule, key) <= radius && !list.offer(key, number))
            grown = false;  // coverage: allocation failure
    }
    void clear() { list.clear(); }
};

// ------------------------------------------------------------ the search

// One query's search through the tree, for query coordinates y (finite).
template <int FixedM, Distance Dist, class Sink> struct TreeSearch {
    const Tree& tree;
    const DistanceRule rule;  // fixedRule
    const double* y;
    double selfNumber;  // 1-based; 0: none
    Sink& sink;

    NBKERNELS_ALWAYS_INLINE int64_t m() const { return FixedM > 0 ? FixedM : tree.m; }

    NBKERNELS_ALWAYS_INLINE double bound(int64_t node) const
    {
        return boxBound<FixedM, Dist>(rule, tree.boxes + node * 2 * m(), y);
    }

    NBKERNELS_ALWAYS_INLINE void scanRows(int64_t first, int64_t last)
    {
        const int64_t w = m() + 1;
        const double* yy = y;
        const DistanceRule r = fixedRule<FixedM, Dist>(rule);  // constants the loop folds
        for (int64_t i = first; i < last; ++i) {
            const double* row = tree.rows + i * w;
            const double key = pairKeyOf(
                r, [row](int64_t j) { return row[j]; }, [yy](int64_t j) { return yy[j]; });
            if (key > sink.threshold() || row[w - 1] == selfNumber)
                continue;
            sink.offer(key, static_cast<int64_t>(row[w - 1]) - 1);
        }
    }

    NBKERNELS_ALWAYS_INLINE void scanLeaf(int64_t node)
    {
        const int64_t place = node - firstLeaf(tree);
        scanRows(firstOf(tree, tree.depth, place), firstOf(tree, tree.depth, place + 1));
    }

    // Every point of the subtree of `node` that its bounds do not rule out.
    void descend(int64_t node, int32_t level)
    {
        if (level == tree.depth) {
            scanLeaf(node);
            return;
        }
        int64_t nearer = 2 * node + 1, farther = 2 * node + 2;
        double nearBound = bound(nearer), farBound = bound(farther);
        if (farBound < nearBound) {
            std::swap(nearer, farther);
            std::swap(nearBound, farBound);
        }
        if (!(nearBound > sink.threshold()))
            descend(nearer, level + 1);
        if (!(farBound > sink.threshold()))
            descend(farther, level + 1);
    }

    // From leaf `place` up to the root, each sibling's subtree on the way.
    void fromLeaf(int64_t place)
    {
        int64_t node = firstLeaf(tree) + place;
        scanLeaf(node);
        for (int32_t level = tree.depth; level > 0; --level) {
            const int64_t sibling = (node & 1) ? node + 1 : node - 1;
            if (!(bound(sibling) > sink.threshold()))
                descend(sibling, level);
            node = (node - 1) / 2;
        }
    }
};

// ------------------------------------------------------------- the call

enum Phase {
    kCountPoints,  // per block of points: how many have finite coordinates
    kPlacePoints,  // one task: where each block's points go, the tree's size
    kCopyPoints,   // per block of points: the rows and the numbers left out
    kUpperLevels,  // per node of the levels 0 .. upper-1 (one phase per level)
};

struct Call;

// A worker's own memory and list.
struct WorkerState {
    Neighbour* slots;
    double* query;  // m doubles
};

struct Call {
    const SearchProblem* problem;
    DistanceRule rule;
    const NearestOutput* nearest;
    NeighbourLists* lists;
    bool queriesArePoints;
    int64_t n, queryCount, slotCount, blockQueries;
    double keyBound;
    int64_t pointBlocks;
    int64_t* blockFinite;  // per block of points: finite ones, then (kPlacePoints) the tree positions before it
    int64_t* blockLoose;   // per block: the left-out points before it
    Tree tree;
    int64_t* queryLeaf;  // per query: its leaf's place, the leaf count when it has a non-finite coordinate
    int64_t* order;      // the queries by leaf
    int64_t* leafStart;  // per leaf + 2: the place in order of its first query
    WorkerState* workers;

    // Phases: their first task, set once the tree's size is known.
    int32_t upperLevels;  // levels built node by node
    int32_t phaseCount;
    int64_t phaseFirst[72];
    std::atomic<int64_t> phaseDone[72];
    bool serialBuild;
    std::mutex mutex;
    std::condition_variable phaseEnded;
    std::atomic<int64_t> nextTask{0};
    std::atomic<bool> failed{false};
    int32_t searchPhase, queryLeafPhase, sortPhase, subtreePhase;
};

bool allFinite(const PointSet& set, int64_t i, int64_t m)
{
    for (int64_t j = 0; j < m; ++j)
        if (!std::isfinite(set.at(i, j)))
            return false;
    return true;
}

void countPoints(Call& c, int64_t block)
{
    const int64_t first = block * kPointBlock, last = std::min(c.n, first + kPointBlock);
    int64_t finite = 0;
    for (int64_t i = first; i < last; ++i)
        finite += allFinite(c.problem->points, i, c.problem->m) ? 1 : 0;
    c.blockFinite[block] = finite;
}

void copyPoints(Call& c, int64_t block)
{
    const PointSet& points = c.problem->points;
    const int64_t m = c.problem->m, w = m + 1;
    const int64_t first = block * kPointBlock, last = std::min(c.n, first + kPointBlock);
    int64_t placed = c.blockFinite[block], left = c.blockLoose[block];
    for (int64_t i = first; i < last; ++i) {
        if (allFinite(points, i, m)) {
            double* row = c.tree.rows + placed++ * w;
            for (int64_t j = 0; j < m; ++j)
                row[j] = points.at(i, j);
            row[m] = static_cast<double>(i + 1);
        } else {
            c.tree.loose[left++] = i;
        }
    }
}

// The phases after kPlacePoints, once the tree's size is known.
void findQueryLeaves(Call& c, int64_t block, double* y);
void sortQueries(Call& c);
using NodeBuild = void (*)(Tree&, int32_t, int64_t);
NodeBuild nodeBuildFor(int64_t m, bool whole);

void placePoints(Call& c, int32_t workers, bool stopped, double* y)
{
    if (stopped) {
        c.phaseCount = kCopyPoints;  // no task after this one
        return;
    }
    if (c.serialBuild)
        for (int64_t b = 0; b < c.pointBlocks; ++b)
            countPoints(c, b);
    int64_t finite = 0, loose = 0;
    for (int64_t b = 0; b < c.pointBlocks; ++b) {
        const int64_t here = c.blockFinite[b], span = std::min(c.n, (b + 1) * kPointBlock) - b * kPointBlock;
        c.blockFinite[b] = finite;
        c.blockLoose[b] = loose;
        finite += here;
        loose += span - here;
    }
    Tree& t = c.tree;
    t.count = finite;
    t.looseCount = loose;
    t.depth = depthFor(finite, c.problem->leafSize);
    int32_t upper = 0;
    while ((int64_t{1} << upper) < 4 * static_cast<int64_t>(workers))
        ++upper;
    c.upperLevels = upper < t.depth ? upper : t.depth;

    if (c.serialBuild) {
        for (int64_t b = 0; b < c.pointBlocks; ++b)
            copyPoints(c, b);
        nodeBuildFor(t.m, true)(t, 0, 0);
        if (!c.queriesArePoints) {
            for (int64_t b = 0; b * kQueryLeafBlock < c.queryCount; ++b)
                findQueryLeaves(c, b, y);
            sortQueries(c);
        }
        c.subtreePhase = c.queryLeafPhase = c.sortPhase = -1;
        c.searchPhase = kCopyPoints;
        c.phaseCount = kCopyPoints + 1;
        c.phaseFirst[c.phaseCount] =
            c.phaseFirst[kCopyPoints] + (c.queryCount + c.blockQueries - 1) / c.blockQueries;
        return;
    }

    int32_t phase = kCopyPoints;
    int64_t first = c.phaseFirst[kCopyPoints] + c.pointBlocks;
    ++phase;
    for (int32_t level = 0; level < c.upperLevels; ++level, ++phase) {
        c.phaseFirst[phase] = first;
        first += int64_t{1} << level;
    }
    c.subtreePhase = phase++;
    c.phaseFirst[c.subtreePhase] = first;
    first += int64_t{1} << c.upperLevels;
    if (!c.queriesArePoints) {
        c.queryLeafPhase = phase++;
        c.phaseFirst[c.queryLeafPhase] = first;
        first += (c.queryCount + kQueryLeafBlock - 1) / kQueryLeafBlock;
        c.sortPhase = phase++;
        c.phaseFirst[c.sortPhase] = first;
        first += 1;
    } else {
        c.queryLeafPhase = c.sortPhase = -1;
    }
    c.searchPhase = phase++;
    c.phaseFirst[c.searchPhase] = first;
    first += (c.queryCount + c.blockQueries - 1) / c.blockQueries;
    c.phaseCount = phase;
    c.phaseFirst[phase] = first;  // the end
}

void findQueryLeaves(Call& c, int64_t block, double* y)
{
    const PointSet& queries = c.problem->queries;
    const int64_t m = c.problem->m, leaves = int64_t{1} << c.tree.depth;
    const int64_t first = block * kQueryLeafBlock, last = std::min(c.queryCount, first + kQueryLeafBlock);
    for (int64_t q = first; q < last; ++q) {
        bool finite = true;
        for (int64_t j = 0; j < m; ++j) {
            y[j] = queries.at(q, j);
            finite = finite && std::isfinite(y[j]);
        }
        c.queryLeaf[q] = finite ? leafOfQuery(c.tree, y) : leaves;
    }
}

void sortQueries(Call& c)
{
    const int64_t leaves = int64_t{1} << c.tree.depth;
    for (int64_t l = 0; l <= leaves + 1; ++l)
        c.leafStart[l] = 0;
    for (int64_t q = 0; q < c.queryCount; ++q)
        ++c.leafStart[c.queryLeaf[q] + 1];
    for (int64_t l = 1; l <= leaves + 1; ++l)
        c.leafStart[l] += c.leafStart[l - 1];
    for (int64_t q = 0; q < c.queryCount; ++q)
        c.order[c.leafStart[c.queryLeaf[q]]++] = q;
}

// Every candidate of a query, the tree's rows and the points left out.
template <int FixedM, Distance Dist, class Sink>
void searchEverything(const Call& c, TreeSearch<FixedM, Dist, Sink>& search)
{
    search.scanRows(0, c.tree.count);
}

template <int FixedM, Distance Dist, class Sink>
void scanLoose(const Call& c, const DistanceRule& rule, const double* y, int64_t self, Sink& sink)
{
    const PointSet& points = c.problem->points;
    for (int64_t k = 0; k < c.tree.looseCount; ++k) {
        const int64_t i = c.tree.loose[k];
        if (i == self)
            continue;
        const double key = pairKeyOf(
            rule, [&](int64_t j) { return points.at(i, j); }, [y](int64_t j) { return y[j]; });
        sink.offer(key, i);
    }
}

void writeNearest(const Call& c, int64_t q, const BoundedNeighbours& list)
{
    const NearestOutput& out = *c.nearest;
    for (int64_t r = 0; r < list.size(); ++r) {
        const int64_t place = q * out.queryStride + r * out.rankStride;
        const double d = keyDistance(c.rule, list[r].key);
        out.index[place] = static_cast<double>(list[r].number + 1);
        if (out.distance != nullptr)
            out.distance[place] = d;
        else
            out.singleDistance[place] = static_cast<float>(d);
    }
}

template <class List> bool writeList(const Call& c, int32_t worker, int64_t q, List& list)
{
    list.finish();
    Answer* answers;
    if (!c.lists->place(worker, q, list.size(), &answers))
        return false;  // coverage: allocation failure
    for (int64_t r = 0; r < list.size(); ++r)
        answers[r] = Answer{keyDistance(c.rule, list[r].key), list[r].number};
    return true;
}

inline void finishQuery(const Call& c, int32_t, int64_t q, NearestSink& sink)
{
    writeNearest(c, q, sink.list);
}
inline bool finishQuery(const Call& c, int32_t worker, int64_t q, TiesSink& sink)
{
    return sink.grown && writeList(c, worker, q, sink.list);
}
inline bool finishQuery(const Call& c, int32_t worker, int64_t q, RangeSink& sink)
{
    return sink.grown && writeList(c, worker, q, sink.list);
}

// The queries at places first .. last-1 of the order.
template <int FixedM, Distance Dist, class Sink>
void searchBlock(Call& c, int32_t worker, Sink& sink, int64_t first, int64_t last)
{
    const Tree& t = c.tree;
    const int64_t m = FixedM > 0 ? FixedM : t.m;
    const DistanceRule rule = fixedRule<FixedM, Dist>(c.rule);
    const double* self = c.problem->self;
    const PointSet& queries = c.problem->queries;
    double fixedQuery[FixedM > 0 ? FixedM : 1];
    double* y = FixedM > 0 ? fixedQuery : c.workers[worker].query;
    const int64_t leaves = int64_t{1} << t.depth;
    for (int64_t s = first; s < last; ++s) {
        int64_t q, leaf;
        if (c.queriesArePoints) {
            if (s < t.count) {
                const double* row = t.rows + s * (m + 1);
                for (int64_t j = 0; j < m; ++j)
                    y[j] = row[j];
                q = static_cast<int64_t>(row[m]) - 1;
                leaf = leafOfPosition(t, s);
            } else {
                q = t.loose[s - t.count];
                leaf = leaves;
            }
        } else {
            q = c.order[s];
            leaf = c.queryLeaf[q];
        }
        if (!c.queriesArePoints || leaf == leaves)
            for (int64_t j = 0; j < m; ++j)
                y[j] = queries.at(q, j);
        const double selfNumber = self != nullptr ? self[q] : 0.0;
        sink.clear();
        TreeSearch<FixedM, Dist, Sink> search{t, rule, y, selfNumber, sink};
        scanLoose<FixedM, Dist>(c, rule, y, static_cast<int64_t>(selfNumber) - 1, sink);
        if (leaf == leaves)
            searchEverything(c, search);
        else if (t.count > 0)
            search.fromLeaf(leaf);
        if constexpr (std::is_same<Sink, NearestSink>::value) {
            finishQuery(c, worker, q, sink);
        } else if (!finishQuery(c, worker, q, sink)) {
            c.failed.store(true, std::memory_order_relaxed);  // coverage: allocation failure
            return;                                           // coverage: allocation failure
        }
    }
}

using BlockSearch = void (*)(Call&, int32_t, void*, int64_t, int64_t);

template <int FixedM, Distance Dist, class Sink>
void searchBlockOf(Call& c, int32_t w, void* sink, int64_t first, int64_t last)
{
    searchBlock<FixedM, Dist, Sink>(c, w, *static_cast<Sink*>(sink), first, last);
}

template <int FixedM, class Sink> BlockSearch blockSearchFor(Distance distance)
{
    switch (distance) {
    case Distance::euclidean:
    case Distance::squaredEuclidean:
        return searchBlockOf<FixedM, Distance::euclidean, Sink>;
    case Distance::standardisedEuclidean:
        return searchBlockOf<FixedM, Distance::standardisedEuclidean, Sink>;
    case Distance::cityblock:
        return searchBlockOf<FixedM, Distance::cityblock, Sink>;
    case Distance::chebychev:
        return searchBlockOf<FixedM, Distance::chebychev, Sink>;
    default:
        return searchBlockOf<FixedM, Distance::minkowski, Sink>;
    }
}

// Fixed coordinate counts for 'nearest' alone: 'ties' and 'range' take the
// general loop (their lists cost more than its loop overhead, and the
// instances would double the module's compile time).
template <class Sink> BlockSearch blockSearchFor(int64_t m, Distance distance)
{
    if constexpr (!std::is_same<Sink, NearestSink>::value) {
        return blockSearchFor<0, Sink>(distance);
    } else {
        switch (m) {
        case 1:
            return blockSearchFor<1, Sink>(distance);
        case 2:
            return blockSearchFor<2, Sink>(distance);
        case 3:
            return blockSearchFor<3, Sink>(distance);
        case 4:
            return blockSearchFor<4, Sink>(distance);
        case 5:
            return blockSearchFor<5, Sink>(distance);
        case 6:
            return blockSearchFor<6, Sink>(distance);
        case 7:
            return blockSearchFor<7, Sink>(distance);
        case 8:
            return blockSearchFor<8, Sink>(distance);
        default:
            return blockSearchFor<0, Sink>(distance);
        }
    }
}
static_assert(kMostFixedCoordinates == 8, "blockSearchFor and buildFor name every fixed count");

NodeBuild nodeBuildFor(int64_t m, bool whole)
{
    switch (m) {
    case 1:
        return whole ? buildSubtree<1> : buildNode<1>;
    case 2:
        return whole ? buildSubtree<2> : buildNode<2>;
    case 3:
        return whole ? buildSubtree<3> : buildNode<3>;
    case 4:
        return whole ? buildSubtree<4> : buildNode<4>;
    case 5:
        return whole ? buildSubtree<5> : buildNode<5>;
    case 6:
        return whole ? buildSubtree<6> : buildNode<6>;
    case 7:
        return whole ? buildSubtree<7> : buildNode<7>;
    case 8:
        return whole ? buildSubtree<8> : buildNode<8>;
    default:
        return whole ? buildSubtree<0> : buildNode<0>;
    }
}

// Until every task of `phase` is done: a short spin, then asleep until a
// phase ends. tasks: the phase's task count (known to the caller).
void waitForPhaseEnd(Call& c, int32_t phase, int64_t tasks)
{
    const auto ended = [&]() { return c.phaseDone[phase].load(std::memory_order_acquire) >= tasks; };
    for (int spin = 0; spin < 256; ++spin)
        if (ended())
            return;
    std::unique_lock<std::mutex> lock(c.mutex);
    c.phaseEnded.wait(lock, ended);
}

void endTask(Call& c, int32_t phase)
{
    const int64_t tasks = c.phaseFirst[phase + 1] - c.phaseFirst[phase];
    if (c.phaseDone[phase].fetch_add(1, std::memory_order_acq_rel) + 1 == tasks) {
        {
            std::lock_guard<std::mutex> lock(c.mutex);
        }
        c.phaseEnded.notify_all();
    }
}

int32_t phaseOf(const Call& c, int64_t task)
{
    int32_t phase = 0;
    while (task >= c.phaseFirst[phase + 1])
        ++phase;
    return phase;
}

template <class Sink> void runTasks(Call& c, int32_t worker, int32_t workers, Sink& sink)
{
    Interruption* stop = c.problem->interruption;
    const BlockSearch search = blockSearchFor<Sink>(c.problem->m, c.rule.distance);
    const NodeBuild node = nodeBuildFor(c.problem->m, false), subtree = nodeBuildFor(c.problem->m, true);
    const int64_t placeTask = c.phaseFirst[kPlacePoints];
    for (;;) {
        const int64_t task = c.nextTask.fetch_add(1, std::memory_order_relaxed);
        int32_t phase = task < placeTask ? kCountPoints : kPlacePoints;
        if (task > placeTask) {
            // the phases after kPlacePoints are known once it is done
            waitForPhaseEnd(c, kPlacePoints, 1);
            if (task >= c.phaseFirst[c.phaseCount])
                return;
            phase = phaseOf(c, task);
        }
        const int64_t index = task - c.phaseFirst[phase];
        if (phase > 0)
            waitForPhaseEnd(c, phase - 1, c.phaseFirst[phase] - c.phaseFirst[phase - 1]);
        // Once a stop is asked for (or a list could not grow), every later
        // task is left undone; kPlacePoints then ends the work.
        const bool skip =
            (stop != nullptr && stop->stopRequested(worker)) || c.failed.load(std::memory_order_relaxed);
        if (phase == kPlacePoints) {
            placePoints(c, workers, skip, c.workers[worker].query);
        } else if (skip) {
        } else if (phase == c.searchPhase) {
            const int64_t first = index * c.blockQueries;
            search(c, worker, &sink, first, std::min(c.queryCount, first + c.blockQueries));
        } else if (phase == kCountPoints) {
            countPoints(c, index);
        } else if (phase == kCopyPoints) {
            copyPoints(c, index);
        } else if (phase < c.subtreePhase) {
            node(c.tree, phase - kUpperLevels, index);
        } else if (phase == c.subtreePhase) {
            subtree(c.tree, c.upperLevels, index);
        } else if (phase == c.queryLeafPhase) {
            findQueryLeaves(c, index, c.workers[worker].query);
        } else if (phase == c.sortPhase) {
            sortQueries(c);
        }
        endTask(c, phase);
    }
}

void runWorker(void* context, int32_t worker, int32_t workers)
{
    Call& c = *static_cast<Call*>(context);
    WorkerState& state = c.workers[worker];
    switch (c.problem->kind) {
    case SearchKind::nearest: {
        NearestSink sink{BoundedNeighbours(state.slots, c.slotCount)};
        runTasks(c, worker, workers, sink);
        break;
    }
    case SearchKind::ties: {
        TiesSink sink{NeighboursWithTies(state.slots, c.slotCount)};
        runTasks(c, worker, workers, sink);
        sink.list.release();
        break;
    }
    case SearchKind::range: {
        RangeSink sink{RangeNeighbours(), c.rule, c.problem->radius, c.keyBound};
        runTasks(c, worker, workers, sink);
        sink.list.release();
        break;
    }
    }
}

bool queriesArePoints(const SearchProblem& p)
{
    return p.queries.data == p.points.data && p.queries.valueClass == p.points.valueClass
        && p.queries.count == p.points.count && p.queries.pointStride == p.points.pointStride
        && p.queries.coordinateStride == p.points.coordinateStride;
}

int64_t blockQueriesOf(const SearchProblem& p)
{
    return p.blockQueries > 0 ? p.blockQueries : kDefaultBlockQueries;
}

int64_t slotCountOf(const SearchProblem& p)
{
    const int64_t n = p.points.count;
    const int64_t slots = p.k < n ? p.k : n;
    return slots > 0 ? slots : 1;
}

// The sizes of the working memory, for the largest tree n points can make.
struct Sizes {
    int64_t rowDoubles, boxDoubles, innerNodes, looseNumbers, pointBlocks, queryNumbers, leafStarts, slots,
        queryDoubles;
    int32_t workers;
};

Sizes sizesOf(const SearchProblem& p)
{
    Sizes s{};
    const int64_t n = p.points.count, m = p.m;
    const int32_t depth = depthFor(n, p.leafSize);
    s.rowDoubles = n * (m + 1);
    s.boxDoubles = nodesFor(depth) * 2 * m;
    s.innerNodes = (int64_t{1} << depth) - 1;
    s.looseNumbers = n;
    s.pointBlocks = (n + kPointBlock - 1) / kPointBlock;
    s.queryNumbers = queriesArePoints(p) ? 0 : 2 * p.queries.count;
    s.leafStarts = queriesArePoints(p) ? 0 : (int64_t{1} << depth) + 2;
    s.workers = p.workers > 0 ? p.workers : 1;
    s.slots = slotCountOf(p);
    s.queryDoubles = m > 0 ? m : 1;
    return s;
}

}  // namespace

int64_t kdTreeWorkingBytes(const SearchProblem& problem)
{
    const Sizes s = sizesOf(problem);
    const int64_t d = static_cast<int64_t>(sizeof(double)), i = static_cast<int64_t>(sizeof(int64_t));
    return d * (s.rowDoubles + s.boxDoubles + s.innerNodes) + static_cast<int64_t>(sizeof(int32_t)) * s.innerNodes
        + i * (s.looseNumbers + 2 * s.pointBlocks + s.queryNumbers + s.leafStarts)
        + s.workers
        * (static_cast<int64_t>(sizeof(WorkerState)) + static_cast<int64_t>(sizeof(Neighbour)) * s.slots
           + d * s.queryDoubles)
        + static_cast<int64_t>(sizeof(Call));
}

SearchStatus kdTreeSearch(const SearchProblem& problem, const NearestOutput* nearest, NeighbourLists* lists)
{
    const int64_t queryCount = problem.queries.count;
    const int64_t block = blockQueriesOf(problem);
    const int64_t blocks = (queryCount + block - 1) / block;
    int32_t workers = problem.workers > 0 ? problem.workers : 1;
    if (workers > blocks)
        workers = blocks > 0 ? static_cast<int32_t>(blocks) : 1;
    if (lists != nullptr && !lists->prepare(queryCount, workers))
        return SearchStatus::outOfMemory;  // coverage: allocation failure
    if (queryCount == 0 || (problem.kind == SearchKind::nearest && keptNeighbours(problem) == 0))
        return SearchStatus::done;

    // A stop already pending ends the call here, whichever workers would take the tasks first.
    if (problem.interruption != nullptr && problem.interruption->stopRequested(0))
        return SearchStatus::interrupted;

    const Sizes s = sizesOf(problem);
    Call* c = new (std::nothrow) Call;
    if (c == nullptr)
        return SearchStatus::outOfMemory;  // coverage: allocation failure
    const auto obtain = [](int64_t count, size_t size) {
        return std::malloc(static_cast<size_t>(count > 0 ? count : 1) * size);
    };
    double* rows = static_cast<double*>(obtain(s.rowDoubles, sizeof(double)));
    double* boxes = static_cast<double*>(obtain(s.boxDoubles, sizeof(double)));
    double* splits = static_cast<double*>(obtain(s.innerNodes, sizeof(double)));
    int32_t* splitDims = static_cast<int32_t*>(obtain(s.innerNodes, sizeof(int32_t)));
    int64_t* numbers = static_cast<int64_t*>(
        obtain(s.looseNumbers + 2 * s.pointBlocks + s.queryNumbers + s.leafStarts, sizeof(int64_t)));
    WorkerState* states = static_cast<WorkerState*>(obtain(workers, sizeof(WorkerState)));
    Neighbour* slots = static_cast<Neighbour*>(obtain(workers * s.slots, sizeof(Neighbour)));
    double* queryDoubles = static_cast<double*>(obtain(workers * s.queryDoubles, sizeof(double)));
    const auto release = [&]() {
        std::free(rows);
        std::free(boxes);
        std::free(splits);
        std::free(splitDims);
        std::free(numbers);
        std::free(states);
        std::free(slots);
        std::free(queryDoubles);
        delete c;
    };
    if (rows == nullptr || boxes == nullptr || splits == nullptr || splitDims == nullptr || numbers == nullptr
        || states == nullptr || slots == nullptr || queryDoubles == nullptr) {
        release();                         // coverage: allocation failure
        return SearchStatus::outOfMemory;  // coverage: allocation failure
    }

    c->problem = &problem;
    c->rule = distanceRule(problem);
    c->nearest = nearest;
    c->lists = lists;
    c->queriesArePoints = queriesArePoints(problem);
    c->n = problem.points.count;
    c->queryCount = queryCount;
    c->slotCount = s.slots;
    c->blockQueries = block;
    c->keyBound = rangeKeyBound(c->rule, problem.radius);
    c->pointBlocks = s.pointBlocks;
    c->blockFinite = numbers + s.looseNumbers;
    c->blockLoose = c->blockFinite + s.pointBlocks;
    c->tree = Tree{problem.m, problem.m + 1, 0, 0, rows, boxes, splits, splitDims, numbers, 0};
    c->queryLeaf = c->blockLoose + s.pointBlocks;
    c->order = c->queryLeaf + queryCount;
    c->leafStart = c->order + queryCount;
    c->workers = states;
    for (int32_t w = 0; w < workers; ++w)
        states[w] = WorkerState{slots + w * s.slots, queryDoubles + w * s.queryDoubles};
    for (auto& done : c->phaseDone)
        done.store(0, std::memory_order_relaxed);
    c->serialBuild = c->n < kSerialBuildBelow;
    const int64_t countTasks = c->serialBuild ? 0 : s.pointBlocks;
    c->phaseFirst[kCountPoints] = 0;
    c->phaseFirst[kPlacePoints] = countTasks;
    c->phaseFirst[kCopyPoints] = countTasks + 1;
    c->phaseCount = kCopyPoints;  // set in full by placePoints
    c->subtreePhase = c->searchPhase = c->queryLeafPhase = c->sortPhase = -1;

    const bool ran = runOnWorkers(workers, runWorker, c);
    const bool failed = c->failed.load();
    release();
    if (!ran)
        return SearchStatus::threadsNotStarted;  // coverage: allocation failure (of a thread)
    if (problem.interruption != nullptr && problem.interruption->raised())
        return SearchStatus::interrupted;
    if (failed)
        return SearchStatus::outOfMemory;  // coverage: allocation failure
    return SearchStatus::done;
}
