// nnsearch's k-d tree against its exhaustive kernel, bit for bit (NaN
// payloads included): every tree distance and kind of search over random,
// tied, duplicated, far-off, non-finite and degenerate point sets, at leaf
// sizes from 1 to beyond the points, several thread counts and blocks of
// queries, both layouts and both classes, the queries as the points
// themselves (with and without SELF) or apart; a deeper tree on many
// threads; a stop asked for.
#include "nnsearch/kd_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nnsearch/exhaustive_search.h"
#include "support/bits.h"

namespace {

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBitsOfPaths;

// n points of m coordinates in both layouts and both classes.
struct Matrix {
    int64_t n = 0, m = 0;
    std::vector<double> rows, columns;  // n x m and m x n, column-major
    std::vector<float> singleRows, singleColumns;

    PointSet set(bool byColumns, bool single) const
    {
        const void* data = single ? (byColumns ? static_cast<const void*>(singleColumns.data()) : singleRows.data())
                                  : (byColumns ? static_cast<const void*>(columns.data()) : rows.data());
        return PointSet{data, single ? ValueClass::float32 : ValueClass::float64, n, byColumns ? m : 1,
                        byColumns ? 1 : n};
    }
};

Matrix matrix(int64_t n, int64_t m, const std::function<double(int64_t, int64_t)>& value)
{
    Matrix a;
    a.n = n;
    a.m = m;
    a.rows.resize(static_cast<size_t>(n * m));
    a.columns.resize(a.rows.size());
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j) {
            const double x = value(i, j);
            a.rows[static_cast<size_t>(i + j * n)] = x;
            a.columns[static_cast<size_t>(j + i * m)] = x;
        }
    a.singleRows.assign(a.rows.begin(), a.rows.end());
    a.singleColumns.assign(a.columns.begin(), a.columns.end());
    return a;
}

// The points, and the queries: apart, or the points themselves (the same
// array, which the tree takes in its own order, or an equal copy).
struct Data {
    std::string what;
    Matrix points, queries;
    enum Queries { apart, samePoints, copyOfPoints } queriesAre;
};

using Draw = std::function<double(AwkwardDoubles&)>;

Data drawn(const std::string& what, int64_t n, int64_t ny, int64_t m, uint32_t seed, const Draw& value,
           Data::Queries queriesAre = Data::apart)
{
    AwkwardDoubles gen(seed);
    Data d{what, matrix(n, m, [&](int64_t, int64_t) { return value(gen); }), {}, queriesAre};
    d.queries = queriesAre == Data::apart ? matrix(ny, m, [&](int64_t, int64_t) { return value(gen); }) : d.points;
    return d;
}

std::vector<Data> dataSets()
{
    const Draw uniform = [](AwkwardDoubles& g) { return g.uniform(); };
    const Draw normal = [](AwkwardDoubles& g) { return g.nextFinite() + g.uniform(); };
    const Draw grid = [](AwkwardDoubles& g) { return static_cast<double>(g.integer(-2, 2)); };
    const Draw zeros = [](AwkwardDoubles& g) { return g.integer(0, 1) ? 0.0 : -0.0; };
    const Draw awkward = [](AwkwardDoubles& g) { return g.next(0.04); };
    const Draw nans = [](AwkwardDoubles& g) { return g.nextWithNaNs(0.03); };
    const Draw far6 = [](AwkwardDoubles& g) { return 1e6 + g.uniform(); };
    const Draw far8 = [](AwkwardDoubles& g) { return -1e8 + g.integer(0, 3) + g.uniform(); };
    const Draw huge = [](AwkwardDoubles& g) { return (g.integer(0, 1) ? 1e154 : -1e154) * (1 + g.uniform()); };
    const Draw same = [](AwkwardDoubles&) { return 0.75; };
    std::vector<Data> sets = {
        drawn("uniform 300 points, 40 queries, 3-D", 300, 40, 3, 1, uniform),
        drawn("uniform 300 points as queries, 3-D", 300, 0, 3, 2, uniform, Data::samePoints),
        drawn("normal 250 points, a copy as queries, 3-D", 250, 0, 3, 3, normal, Data::copyOfPoints),
        drawn("integer grid 400 points as queries, 2-D", 400, 0, 2, 4, grid, Data::samePoints),
        drawn("integer grid 250 points, 30 queries, 3-D", 250, 30, 3, 5, grid),
        drawn("signed zeros 60 points as queries, 3-D", 60, 0, 3, 6, zeros, Data::samePoints),
        drawn("NaN, Inf, huge and tiny 150 points as queries, 4-D", 150, 0, 4, 7, awkward, Data::samePoints),
        drawn("NaNs of every kind 120 points, 25 queries, 3-D", 120, 25, 3, 8, nans),
        drawn("offset 1e6, 200 points as queries, 3-D", 200, 0, 3, 9, far6, Data::samePoints),
        drawn("offset 1e8, 200 points, 30 queries, 2-D", 200, 30, 2, 10, far8),
        drawn("overflowing 80 points, 20 queries, 3-D", 80, 20, 3, 11, huge),
        drawn("one value 64 points, 10 queries, 3-D", 64, 10, 3, 12, same),
        drawn("normal 200 points as queries, 1-D", 200, 0, 1, 13, normal, Data::samePoints),
        drawn("uniform 300 points, 20 queries, 8-D", 300, 20, 8, 14, uniform),
        drawn("uniform 150 points as queries, 12-D", 150, 0, 12, 15, uniform, Data::samePoints),
        drawn("no coordinates, 9 points as queries", 9, 0, 0, 16, uniform, Data::samePoints),
        drawn("no points, 4 queries, 3-D", 0, 4, 3, 17, uniform),
        drawn("one point as query, 2-D", 1, 0, 2, 18, uniform, Data::samePoints),
        drawn("no queries, 20 points, 3-D", 20, 0, 3, 19, uniform),
    };
    Data dup{"5 points repeated, 100 points as queries, 3-D", {}, {}, Data::samePoints};
    const double five[5][3] = {{1, 2, 3}, {-1, 0.5, 2}, {1, 2, 3.0000000000000004}, {0, 0, 0}, {-0.0, 0, 0}};
    dup.points = matrix(100, 3, [&](int64_t i, int64_t j) { return five[i % 5][j]; });
    dup.queries = dup.points;
    sets.push_back(dup);
    return sets;
}

struct DistanceCase {
    std::string name;
    Distance distance;
    double exponent;
};

const std::vector<DistanceCase>& distanceCases()
{
    static const std::vector<DistanceCase> cases = {
        {"euclidean", Distance::euclidean, 0},
        {"squaredeuclidean", Distance::squaredEuclidean, 0},
        {"seuclidean", Distance::standardisedEuclidean, 0},
        {"cityblock", Distance::cityblock, 0},
        {"chebychev", Distance::chebychev, 0},
        {"minkowski 3", Distance::minkowski, 3},
        {"minkowski 0.5", Distance::minkowski, 0.5},
        {"minkowski Inf", Distance::minkowski, kInf},
    };
    return cases;
}

struct KindCase {
    std::string name;
    SearchKind kind;
    int64_t k;
    double radius;
};

std::vector<KindCase> kindCases(int64_t n)
{
    return {{"k 1", SearchKind::nearest, 1, 0},
            {"k 4", SearchKind::nearest, 4, 0},
            {"k beyond the points", SearchKind::nearest, n + 2, 0},
            {"ties k 1", SearchKind::ties, 1, 0},
            {"ties k 3", SearchKind::ties, 3, 0},
            {"range 0", SearchKind::range, 1, 0},
            {"range 0.3", SearchKind::range, 1, 0.3},
            {"range 1.5", SearchKind::range, 1, 1.5},
            {"range Inf", SearchKind::range, 1, kInf},
            {"range NaN", SearchKind::range, 1, kNaN}};
}

// SELF: none, each query its own point, or a point drawn for each query.
enum class Self { none, own, drawn };

struct Parameters {
    std::vector<double> scales, own, drawn;
};

Parameters parametersFor(int64_t m, int64_t n, int64_t ny)
{
    Parameters p;
    for (int64_t j = 0; j < m; ++j)
        p.scales.push_back(0.5 + 0.25 * static_cast<double>(j % 5));
    AwkwardDoubles gen(99);
    for (int64_t q = 0; q < ny; ++q) {
        p.own.push_back(static_cast<double>(q + 1));
        p.drawn.push_back(static_cast<double>(gen.integer(1, static_cast<int>(n > 0 ? n : 1))));
    }
    return p;
}

struct TreeRun {
    bool byColumns = false, single = false;
    int64_t leafSize = 1, blockQueries = 0;
    int32_t workers = 1;
};

SearchProblem problemOf(const Data& d, const DistanceCase& dc, const KindCase& kc, const Parameters& par, Self self,
                        const TreeRun& run)
{
    SearchProblem p{};
    p.points = d.points.set(run.byColumns, run.single);
    p.queries = d.queriesAre == Data::samePoints ? p.points : d.queries.set(run.byColumns, run.single);
    p.m = d.points.m;
    p.distance = dc.distance;
    p.scales = par.scales.data();
    p.exponent = dc.exponent;
    p.metric = nullptr;
    p.kind = kc.kind;
    p.k = kc.k;
    p.radius = kc.radius;
    p.self = self == Self::own ? par.own.data() : self == Self::drawn ? par.drawn.data() : nullptr;
    p.workers = run.workers;
    p.blockQueries = run.blockQueries;
    p.leafSize = run.leafSize;
    p.interruption = nullptr;
    return p;
}

// Every query's list: 1-based point numbers and D (as the output holds it).
struct Lists {
    std::vector<std::vector<double>> index, distance;
};

using Kernel = SearchStatus (*)(const SearchProblem&, const NearestOutput*, NeighbourLists*);

// A kernel's answers, and how the call ended; nearest written in the layout
// of the run (row q, or column q).
Lists answers(Kernel kernel, const SearchProblem& p, const TreeRun& run, SearchStatus* status)
{
    Lists out;
    const int64_t ny = p.queries.count;
    out.index.resize(static_cast<size_t>(ny));
    out.distance.resize(static_cast<size_t>(ny));
    if (p.kind == SearchKind::nearest) {
        const int64_t kept = keptNeighbours(p);
        std::vector<double> index(static_cast<size_t>(ny * kept), -1), distance(index.size(), -1);
        std::vector<float> singleDistance(index.size(), -1);
        const NearestOutput nearest{index.data(), run.single ? nullptr : distance.data(),
                                    run.single ? singleDistance.data() : nullptr, run.byColumns ? kept : 1,
                                    run.byColumns ? 1 : ny};
        *status = kernel(p, &nearest, nullptr);
        for (int64_t q = 0; q < ny; ++q)
            for (int64_t r = 0; r < kept; ++r) {
                const size_t place = static_cast<size_t>(q * nearest.queryStride + r * nearest.rankStride);
                out.index[q].push_back(index[place]);
                out.distance[q].push_back(run.single ? singleDistance[place] : distance[place]);
            }
        return out;
    }
    NeighbourLists lists;
    *status = kernel(p, nullptr, &lists);
    if (*status != SearchStatus::done)
        return out;
    std::vector<double> index(static_cast<size_t>(lists.total())), distance(index.size()),
        counts(static_cast<size_t>(ny));
    std::vector<float> singleDistance(index.size());
    lists.copyTo(index.data(), run.single ? nullptr : distance.data(), run.single ? singleDistance.data() : nullptr,
                 counts.data());
    size_t at = 0;
    for (int64_t q = 0; q < ny; ++q)
        for (int64_t r = 0; r < static_cast<int64_t>(counts[q]); ++r, ++at) {
            out.index[q].push_back(index[at]);
            out.distance[q].push_back(run.single ? singleDistance[at] : distance[at]);
        }
    return out;
}

Lists answers(Kernel kernel, const SearchProblem& p, const TreeRun& run)
{
    SearchStatus status;
    Lists out = answers(kernel, p, run, &status);
    EXPECT_EQ(status, SearchStatus::done);
    return out;
}

::testing::AssertionResult sameLists(const Lists& expected, const Lists& got)
{
    if (expected.index.size() != got.index.size())
        return ::testing::AssertionFailure() << "query counts differ";
    for (size_t q = 0; q < expected.index.size(); ++q) {
        if (expected.index[q].size() != got.index[q].size())
            return ::testing::AssertionFailure() << "query " << q << ": " << got.index[q].size()
                                                 << " neighbours, expected " << expected.index[q].size();
        for (size_t r = 0; r < expected.index[q].size(); ++r) {
            const double a = expected.distance[q][r], b = got.distance[q][r];
            if (expected.index[q][r] != got.index[q][r] || !sameBitsOfPaths(a, b))
                return ::testing::AssertionFailure()
                    << "query " << q << ", rank " << r << ": point " << got.index[q][r] << " at " << b
                    << ", expected point " << expected.index[q][r] << " at " << a;
        }
    }
    return ::testing::AssertionSuccess();
}

// The runs each case is searched with: every leaf size, the layouts taking
// turns, and for one case in four one run on several threads (starting
// threads is slow on a loaded machine; the deep trees below take more).
// In the coverage build, whose counters every thread updates atomically (so
// that a loop on many threads runs tens of times slower than in a release
// build), each case takes one of these runs in turn instead, which still
// reaches every leaf size, layout and block over the cases.
#if defined(NBKERNELS_COVERAGE_BUILD)
constexpr bool kEveryLineCounted = true;
#else
constexpr bool kEveryLineCounted = false;
#endif

std::vector<TreeRun> runsFor(int64_t n, int64_t caseNumber)
{
    std::vector<TreeRun> runs;
    const int64_t leafSizes[] = {1, 2, 7, 64, n + 5};
    for (int64_t i = 0; i < 5; ++i) {
        TreeRun run;
        run.leafSize = leafSizes[i];
        run.byColumns = (i + caseNumber) % 2 == 1;
        run.blockQueries = i == 2 ? 1 : i == 3 ? 7 : 0;
        run.workers = caseNumber % 4 == 0 && i == caseNumber / 4 % 5 ? 3 : 1;
        runs.push_back(run);
    }
    if (kEveryLineCounted)
        return {runs[caseNumber % 5]};
    return runs;
}

std::string described(const TreeRun& run)
{
    return std::string(run.byColumns ? "columns" : "rows") + (run.single ? ", single" : "") + ", leaf "
        + std::to_string(run.leafSize) + ", " + std::to_string(run.workers) + " threads, block "
        + std::to_string(run.blockQueries);
}

TEST(NnsearchTree, EveryDistanceAndKindGivesTheExhaustiveBits)
{
    int64_t caseNumber = 0;
    for (const Data& d : dataSets()) {
        const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
        for (const DistanceCase& dc : distanceCases())
            for (const KindCase& kc : kindCases(d.points.n))
                for (Self self : {Self::none, Self::own, Self::drawn}) {
                    if (self == Self::own && d.queriesAre == Data::apart)
                        continue;
                    if (self != Self::none && d.points.n == 0)
                        continue;
                    if (self == Self::drawn && kc.name != "k 4" && kc.name != "ties k 3" && kc.name != "range 0.3")
                        continue;
                    const Lists expected =
                        answers(exhaustiveSearch, problemOf(d, dc, kc, par, self, TreeRun{}), TreeRun{});
                    for (const TreeRun& run : runsFor(d.points.n, caseNumber++)) {
                        SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name
                                     + (self == Self::own         ? ", own self"
                                            : self == Self::drawn ? ", drawn self"
                                                                  : "")
                                     + ", " + described(run));
                        const SearchProblem p = problemOf(d, dc, kc, par, self, run);
                        EXPECT_TRUE(sameLists(expected, answers(kdTreeSearch, p, run)));
                    }
                }
    }
}

TEST(NnsearchTree, SingleInputsGiveTheExhaustiveBits)
{
    for (const Data& d : dataSets()) {
        const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
        for (const DistanceCase& dc : distanceCases())
            for (const KindCase& kc :
                 {kindCases(d.points.n)[1], kindCases(d.points.n)[4], kindCases(d.points.n)[7]})
                for (bool byColumns : {false, true}) {
                    TreeRun run;
                    run.single = true;
                    run.byColumns = byColumns;
                    run.leafSize = byColumns ? 3 : 16;
                    SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name + ", " + described(run));
                    const SearchProblem p = problemOf(d, dc, kc, par, Self::none, run);
                    EXPECT_TRUE(sameLists(answers(exhaustiveSearch, p, run), answers(kdTreeSearch, p, run)));
                }
    }
}

// A deep tree built and searched on many threads, with enough points for the
// build's phases: the upper levels node by node, the subtrees whole, the
// queries in blocks.
TEST(NnsearchTree, DeepTreesOnManyThreadsGiveTheExhaustiveBits)
{
    const Draw uniform = [](AwkwardDoubles& g) { return g.uniform(); };
    const Draw grid = [](AwkwardDoubles& g) { return static_cast<double>(g.integer(0, 9)); };
    const std::vector<Data> sets = {
        drawn("uniform 9000 points as queries, 3-D", 9000, 0, 3, 21, uniform, Data::samePoints),
        drawn("grid 12000 points, 500 queries, 2-D", 12000, 500, 2, 22, grid)};
    for (const Data& d : sets) {
        const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
        for (const KindCase& kc :
             {KindCase{"k 10", SearchKind::nearest, 10, 0}, KindCase{"ties k 5", SearchKind::ties, 5, 0},
              KindCase{"range 0.02", SearchKind::range, 1, 0.02}})
            for (const DistanceCase& dc : {distanceCases()[0], distanceCases()[4]}) {
                const Self self = d.queriesAre == Data::samePoints ? Self::own : Self::none;
                const Lists expected =
                    answers(exhaustiveSearch, problemOf(d, dc, kc, par, self, TreeRun{}), TreeRun{});
                for (int64_t leafSize : {4, 16})
                    for (int32_t workers : {8, 16}) {
                        // One run a case where every line is counted (above).
                        if (kEveryLineCounted && (leafSize != 4 || workers != 8))
                            continue;
                        TreeRun run;
                        run.leafSize = leafSize;
                        run.workers = workers;
                        run.blockQueries = 64;
                        SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name + ", " + described(run));
                        EXPECT_TRUE(
                            sameLists(expected, answers(kdTreeSearch, problemOf(d, dc, kc, par, self, run), run)));
                    }
            }
    }
}

// Every coordinate count the tree has a loop of its own for, and beyond.
TEST(NnsearchTree, EveryCoordinateCountGivesTheExhaustiveBits)
{
    for (int64_t m = 1; m <= 10; ++m) {
        const Data d = drawn(
            "grid 150 points as queries, " + std::to_string(m) + "-D", 150, 0, m, 51,
            [](AwkwardDoubles& g) { return static_cast<double>(g.integer(0, 2)); }, Data::samePoints);
        const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
        for (const DistanceCase& dc : {distanceCases()[0], distanceCases()[3]}) {
            TreeRun run;
            run.leafSize = 4;
            SCOPED_TRACE(d.what + ", " + dc.name);
            const SearchProblem p = problemOf(d, dc, kindCases(d.points.n)[1], par, Self::own, run);
            EXPECT_TRUE(sameLists(answers(exhaustiveSearch, p, run), answers(kdTreeSearch, p, run)));
        }
    }
}

// The memory the entry checks covers what the help states the tree takes:
// 8*M+16 bytes a point, 16*M a node and 12 more an inner one, 16 a query
// apart from the points, 16 a neighbour kept per thread.
TEST(NnsearchTree, WorkingMemoryCoversWhatTheHelpStates)
{
    const Data d = drawn("uniform 1000 points, 300 queries, 3-D", 1000, 300, 3, 61,
                         [](AwkwardDoubles& g) { return g.uniform(); });
    const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
    for (int64_t leafSize : {1, 7, 2000})
        for (int32_t workers : {1, 4}) {
            TreeRun run;
            run.leafSize = leafSize;
            run.workers = workers;
            const SearchProblem p =
                problemOf(d, distanceCases()[0], kindCases(d.points.n)[1], par, Self::none, run);
            int64_t leaves = 1;
            while ((d.points.n + leaves - 1) / leaves > leafSize)
                leaves *= 2;
            const int64_t stated = d.points.n * (8 * 3 + 16) + (2 * leaves - 1) * 16 * 3 + (leaves - 1) * 12
                + 300 * 16 + workers * 16 * p.k;
            EXPECT_GE(kdTreeWorkingBytes(p), stated) << "leaf size " << leafSize << ", " << workers << " threads";
        }
}

struct PendingQuery {
    std::atomic<int64_t> asked{0};
    int64_t answersBeforeStop = -1;  // -1: never stop
    std::thread::id thread;
    std::atomic<bool> askedElsewhere{false};
};
PendingQuery pending;

bool pendingNow()
{
    if (std::this_thread::get_id() != pending.thread)
        pending.askedElsewhere = true;
    const int64_t n = pending.asked++;
    return pending.answersBeforeStop >= 0 && n >= pending.answersBeforeStop;
}

// A stop asked for, while the tree is built or searched, ends the call as
// interrupted with every thread joined, and no question follows; a query
// that never says stop leaves the exhaustive bits; the host is asked on the
// calling thread alone, once before the threads start and before each task
// it takes. (On several threads the others may take every task before the
// calling thread has asked often enough: the call then ends as done, with
// the bits; a stop at the first question always ends it.)
TEST(NnsearchTree, StopsWhenAskedAndOnlyThen)
{
    const Data d = drawn(
        "uniform 3000 points as queries, 3-D", 3000, 0, 3, 31, [](AwkwardDoubles& g) { return g.uniform(); },
        Data::samePoints);
    const Parameters par = parametersFor(d.points.m, d.points.n, d.queries.n);
    for (const KindCase& kc : {KindCase{"k 5", SearchKind::nearest, 5, 0}, KindCase{"ties", SearchKind::ties, 2, 0},
                               KindCase{"range", SearchKind::range, 1, 0.05}}) {
        const Lists expected =
            answers(exhaustiveSearch, problemOf(d, distanceCases()[0], kc, par, Self::own, TreeRun{}), TreeRun{});
        for (int32_t workers : {1, 3, 8})
            for (int64_t after : {-1, 0, 1, 3, 40}) {
                SCOPED_TRACE(kc.name + ", " + std::to_string(workers) + " threads, stop after "
                             + std::to_string(after));
                Interruption interruption(pendingNow);
                TreeRun run;
                run.workers = workers;
                run.blockQueries = 7;
                run.leafSize = 8;
                SearchProblem p = problemOf(d, distanceCases()[0], kc, par, Self::own, run);
                p.interruption = &interruption;
                pending.thread = std::this_thread::get_id();
                pending.asked = 0;
                pending.askedElsewhere = false;
                pending.answersBeforeStop = after;
                SearchStatus status;
                const Lists got = answers(kdTreeSearch, p, run, &status);
                EXPECT_FALSE(pending.askedElsewhere);
                if (after >= 0 && (workers == 1 || after == 0 || pending.asked > after)) {
                    EXPECT_EQ(status, SearchStatus::interrupted);
                    EXPECT_EQ(pending.asked, after + 1);
                } else {
                    EXPECT_EQ(status, SearchStatus::done);
                    EXPECT_TRUE(sameLists(expected, got));
                }
            }
    }
}

}  // namespace
