// nnsearch's exhaustive kernel against the plain procedure
// (support/nnsearch_reference.h): every distance and kind of search, both
// layouts and classes, awkward values, on every instruction set, thread count
// and block of queries; the accuracy of distances far from the origin; a stop
// asked for.
#include "nnsearch/exhaustive_search.h"
#include "nnsearch/pair_distance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "support/bits.h"
#include "support/instruction_sets.h"
#include "support/nnsearch_reference.h"

namespace {

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::supportedSets;

// Points or queries: n of them, m coordinates, stored in both layouts and
// both classes.
struct Matrix {
    // Coordinate j of point i sits at rows[i + j * n] and at columns[j + i * m]. The zero defaults
    // make an empty matrix, which a Data holds until its queries are filled in.
    int64_t n = 0, m = 0;
    std::vector<double> rows;     // n x m, column-major: one point per row
    std::vector<double> columns;  // m x n: one point per column
    // Float copies of the two arrays above, so a single search starts from coordinates already
    // rounded and its expected answer has to be computed from them too, not from the doubles.
    std::vector<float> singleRows, singleColumns;

    // Gives a view, not a copy: the PointSet keeps a pointer into this matrix, which must outlive
    // it and not be resized meanwhile.
    PointSet set(bool byColumns, bool single) const
    {
        // float* and double* have no common pointer type, so one arm of each inner choice is cast
        // to const void* and the other converts to match.
        const void* data = single ? (byColumns ? static_cast<const void*>(singleColumns.data()) : singleRows.data())
                                  : (byColumns ? static_cast<const void*>(columns.data()) : rows.data());
        // The last two values are the step from point to point and the step from coordinate to
        // coordinate. For 45 points in 3-D they are 1 and 45 by rows, 3 and 1 by columns.
        return PointSet{data, single ? ValueClass::float32 : ValueClass::float64, n, byColumns ? m : 1,
                        byColumns ? 1 : n};
    }
};

// Calls value once per coordinate, point by point. Generators draw in that order, so swapping the
// loops would change the data that each seed stands for.
Matrix matrix(int64_t n, int64_t m, const std::function<double(int64_t, int64_t)>& value)
{
    Matrix a;
    a.n = n;
    a.m = m;
    a.rows.resize(static_cast<size_t>(n * m));
    a.columns.resize(static_cast<size_t>(n * m));
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < m; ++j) {
            // Kept in a local because value may draw from a generator: a second call for the other
            // layout would give a different number.
            const double x = value(i, j);
            a.rows[i + j * n] = x;
            a.columns[j + i * m] = x;
        }
    // Appending in storage order keeps each float at the index of the double it came from, so the
    // same strides serve both classes.
    for (double x : a.rows)
        a.singleRows.push_back(static_cast<float>(x));
    for (double x : a.columns)
        a.singleColumns.push_back(static_cast<float>(x));
    return a;
}

// One problem's points and queries, with the label that failure traces print.
struct Data {
    std::string what;
    Matrix points, queries;
    bool queriesArePoints;  // so that SELF (query q is point q) applies
};

// A negative ny means that the points serve as queries, while ny = 0 is a genuine empty set of
// queries. The same arguments and seed rebuild the same data.
Data drawn(const std::string& what, int64_t n, int64_t ny, int64_t m, uint32_t seed,
           const std::function<double(AwkwardDoubles&)>& value)
{
    AwkwardDoubles gen(seed);
    // The lambda holds gen by reference, so the queries drawn on the next line carry on from where
    // the points ended; a copy of the generator would repeat the points' values.
    Data d{what, matrix(n, m, [&](int64_t, int64_t) { return value(gen); }), {}, ny < 0};
    d.queries = ny < 0 ? d.points : matrix(ny, m, [&](int64_t, int64_t) { return value(gen); });
    return d;
}

// Point sets that reach every path: tails of tiles, ties, duplicates, large
// offsets, signed zeros, non-finite coordinates of every NaN, degenerate sizes.
std::vector<Data> dataSets()
{
    const auto normal = [](AwkwardDoubles& g) { return g.nextFinite() + g.uniform(); };
    // In 2-D this leaves at most nine different points for the 60 drawn, so duplicates and tied
    // distances are certain.
    const auto grid = [](AwkwardDoubles& g) { return static_cast<double>(g.integer(-1, 1)); };
    // Every difference is then a zero of one sign or the other, so distances made of differences
    // all tie and the order rests on the rule for ties alone.
    const auto zeros = [](AwkwardDoubles& g) { return g.integer(0, 1) ? 0.0 : -0.0; };
    const auto awkward = [](AwkwardDoubles& g) { return g.next(0.04); };
    const auto nans = [](AwkwardDoubles& g) { return g.nextWithNaNs(0.05); };
    const auto far6 = [](AwkwardDoubles& g) { return 1e6 + g.uniform(); };
    const auto far8 = [](AwkwardDoubles& g) { return -1e8 + g.integer(0, 3) + g.uniform(); };
    std::vector<Data> sets = {
        drawn("random 45 points, 11 queries, 3-D", 45, 11, 3, 1, normal),
        drawn("random 37 points as queries, 5-D", 37, -1, 5, 2, normal),
        drawn("integer grid 60 points as queries, 2-D", 60, -1, 2, 3, grid),
        drawn("signed zeros 20 points, 7 queries, 3-D", 20, 7, 3, 4, zeros),
        drawn("NaN, Inf, huge and tiny 50 points as queries, 4-D", 50, -1, 4, 5, awkward),
        drawn("NaNs of every kind 30 points, 9 queries, 3-D", 30, 9, 3, 6, nans),
        drawn("offset 1e6, 40 points as queries, 3-D", 40, -1, 3, 7, far6),
        drawn("offset 1e8, 40 points, 10 queries, 2-D", 40, 10, 2, 8, far8),
        drawn("random 70 points, 6 queries, 17-D", 70, 6, 17, 9, normal),
        drawn("random 25 points, 5 queries, 1-D", 25, 5, 1, 10, normal),
        drawn("no coordinates, 9 points as queries", 9, -1, 0, 11, normal),
        drawn("no points, 4 queries, 3-D", 0, 4, 3, 12, normal),
        drawn("no queries, 8 points, 3-D", 8, 0, 3, 13, normal),
        drawn("one point as query, 2-D", 1, -1, 2, 14, normal),
    };
    // Seven copies of five points. Rows 3 and 4 differ only in the sign of a zero, so 14 of the 35
    // points lie at the origin; row 2 differs from row 0 by the last bit of one coordinate, a tiny
    // distance that must not count as a tie.
    Data dup{"5 points repeated, 35 points as queries, 3-D", {}, {}, true};
    const double five[5][3] = {{1, 2, 3}, {-1, 0.5, 2}, {1, 2, 3.0000000000000004}, {0, 0, 0}, {-0.0, 0, 0}};
    dup.points = matrix(35, 3, [&](int64_t i, int64_t j) { return five[i % 5][j]; });
    // Copied only after the points are filled, since queriesArePoints promises that query q is
    // point q.
    dup.queries = dup.points;
    sets.push_back(dup);
    return sets;
}

// A distance with its parameters.
struct DistanceCase {
    std::string name;
    Distance distance;
    // Read as the Minkowski power; the other distances carry a 0 here.
    double exponent;
};

// Tests pick cases by position (0 euclidean, 3 cityblock, 11 cosine), so a new distance belongs at
// the end of the list. The static makes the returned reference outlast the call.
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
        {"minkowski 1", Distance::minkowski, 1},
        {"minkowski 2", Distance::minkowski, 2},
        {"minkowski Inf", Distance::minkowski, kInf},
        {"metric", Distance::metric, 0},
        {"cosine", Distance::cosine, 0},
        {"correlation", Distance::correlation, 0},
    };
    return cases;
}

// The kinds of search: nearest with several k, ties, range with several radii.
struct KindCase {
    // Nearest and ties are set by k and carry radius 0; range is set by radius and carries k = 1.
    std::string name;
    SearchKind kind;
    int64_t k;
    double radius;
};

// The single-input test takes entries 1, 4 and 7 as its nearest, ties and range cases, so the
// order matters. Only the third entry depends on n: its k exceeds the number of points, and the
// lists come out shorter than k.
std::vector<KindCase> kindCases(int64_t n)
{
    return {{"k 1", SearchKind::nearest, 1, 0},
            {"k 4", SearchKind::nearest, 4, 0},
            {"k beyond the points", SearchKind::nearest, n + 2, 0},
            {"ties k 1", SearchKind::ties, 1, 0},
            {"ties k 3", SearchKind::ties, 3, 0},
            {"range 0", SearchKind::range, 1, 0},
            {"range 1", SearchKind::range, 1, 1},
            {"range 2.5", SearchKind::range, 1, 2.5},
            {"range Inf", SearchKind::range, 1, kInf},
            {"range NaN", SearchKind::range, 1, kNaN}};
}

// The parameters a problem points to.
struct Parameters {
    // A SearchProblem holds bare pointers into these vectors, so the Parameters must stay alive
    // and unresized as long as any problem built from them is in use.
    std::vector<double> scales, metric, self;
};

Parameters parametersFor(int64_t m, int64_t ny)
{
    Parameters p;
    // The scales cycle through 0.5, 0.75, 1, 1.25 and 1.5, so none is zero and neighbouring
    // coordinates are weighted differently.
    for (int64_t j = 0; j < m; ++j)
        p.scales.push_back(0.5 + 0.25 * static_cast<double>(j % 5));
    // A NaN read by mistake would spread into the distance and fail the comparison. The matrix is
    // m by m: at 5000 coordinates it takes 25 million doubles, about 200 MB.
    p.metric.assign(static_cast<size_t>(m * m), kNaN);  // below the diagonal: never read
    // Fills the diagonal and what lies above it, column by column. Off the diagonal the entries
    // run from -0.5 to 0.5: (0, 1) gives 0.25 * 2 - 0.5 = 0, (1, 2) gives 0.25 * 0 - 0.5 = -0.5.
    for (int64_t j = 0; j < m; ++j)
        for (int64_t i = 0; i <= j; ++i)
            p.metric[i + j * m] = i == j ? 1.5 : 0.25 * static_cast<double>((i + 2 * j) % 5) - 0.5;
    // Point numbers count from 1, as in the results, so query 0 names point 1 as itself.
    for (int64_t q = 0; q < ny; ++q)
        p.self.push_back(static_cast<double>(q + 1));
    return p;
}

// Joins one data set, distance and kind into a problem for one thread. It borrows from d and par,
// so neither may be a temporary that dies before the search.
SearchProblem problemOf(const Data& d, const DistanceCase& dc, const KindCase& kc, const Parameters& par, bool self,
                        bool byColumns, bool single)
{
    SearchProblem p{};
    p.points = d.points.set(byColumns, single);
    p.queries = d.queries.set(byColumns, single);
    p.m = d.points.m;
    p.distance = dc.distance;
    p.scales = par.scales.data();
    p.exponent = dc.exponent;
    p.metric = par.metric.data();
    p.kind = kc.kind;
    p.k = kc.k;
    p.radius = kc.radius;
    // A null pointer turns the exclusion off. Callers pass self = true only where the queries are
    // the points, since otherwise point q + 1 has no tie to query q.
    p.self = self ? par.self.data() : nullptr;
    p.workers = 1;
    // Zero leaves the block size to the kernel; tests that need a certain size overwrite this and
    // workers afterwards.
    p.blockQueries = 0;
    p.leafSize = 1;
    p.interruption = nullptr;
    return p;
}

// The kernel's answers in the reference's form; nearest written in the
// layout of the problem's queries (row q, or column q).
reference::NeighbourLists run(InstructionSet set, const SearchProblem& p, bool byColumns, bool single,
                              SearchStatus expected = SearchStatus::done)
{
    reference::NeighbourLists out;
    const int64_t ny = p.queries.count;
    out.index.resize(static_cast<size_t>(ny));
    out.distance.resize(static_cast<size_t>(ny));
    // Nearest lists all have the same length and go straight into the arrays given; ties and range
    // lists vary in length, so the kernel collects them in its own NeighbourLists, copied out
    // below.
    if (p.kind == SearchKind::nearest) {
        // The arrays are sized by the number really kept, not by k, which may exceed the number of
        // points.
        const int64_t kept = keptNeighbours(p);
        // Filled with -1, which is no point number, so a slot the kernel failed to write shows up
        // as a mismatch.
        std::vector<double> index(static_cast<size_t>(ny * kept), -1), distance(index.size(), -1);
        std::vector<float> singleDistance(index.size(), -1);
        // Exactly one of the two distance pointers is set. The strides follow the queries' layout:
        // with 11 queries and 4 kept, query 2 at rank 3 lands at 2 + 3 * 11 = 35 by rows and at 2
        // * 4 + 3 = 11 by columns.
        const NearestOutput nearest{index.data(), single ? nullptr : distance.data(),
                                    single ? singleDistance.data() : nullptr, byColumns ? kept : 1,
                                    byColumns ? 1 : ny};
        // EXPECT rather than ASSERT, because googletest's fatal assertions need a function that
        // returns void. After an interrupted search the lists are still read from the arrays, but
        // callers must not compare them.
        EXPECT_EQ(exhaustiveSearchOn(set, p, &nearest, nullptr), expected);
        for (int64_t q = 0; q < ny; ++q)
            for (int64_t r = 0; r < kept; ++r) {
                const size_t place = static_cast<size_t>(q * nearest.queryStride + r * nearest.rankStride);
                out.index[q].push_back(index[place]);
                out.distance[q].push_back(single ? singleDistance[place] : distance[place]);
            }
        return out;
    }
    NeighbourLists lists;
    EXPECT_EQ(exhaustiveSearchOn(set, p, nullptr, &lists), expected);
    // No lists are read after an interrupted search; the caller gets one empty list per query.
    if (expected != SearchStatus::done)
        return out;
    const int64_t total = lists.total();
    std::vector<double> index(static_cast<size_t>(total)), distance(index.size()), counts(static_cast<size_t>(ny));
    std::vector<float> singleDistance(index.size());
    lists.copyTo(index.data(), single ? nullptr : distance.data(), single ? singleDistance.data() : nullptr,
                 counts.data());
    // Runs on across queries, because the lists lie end to end: with counts 2, 0 and 3, the list
    // of query 2 starts at position 2.
    size_t at = 0;
    for (int64_t q = 0; q < ny; ++q)
        for (int64_t r = 0; r < static_cast<int64_t>(counts[q]); ++r, ++at) {
            out.index[q].push_back(index[at]);
            out.distance[q].push_back(single ? singleDistance[at] : distance[at]);
        }
    return out;
}

// The reference's distances rounded as a single output holds them.
reference::NeighbourLists roundedToSingle(reference::NeighbourLists lists)
{
    // The lists came in by value, so the caller's stay in double. Each float widens back exactly,
    // which lets sameLists compare the rounded numbers as doubles.
    for (std::vector<double>& d : lists.distance)
        for (double& x : d)
            x = static_cast<float>(x);
    return lists;
}

::testing::AssertionResult sameLists(const reference::NeighbourLists& expected,
                                     const reference::NeighbourLists& got, bool identical)
{
    // The sizes are checked first, here and per query, because the loops index both sides by the
    // expected lengths.
    if (expected.index.size() != got.index.size())
        return ::testing::AssertionFailure() << "query counts differ";
    for (size_t q = 0; q < expected.index.size(); ++q) {
        if (expected.index[q].size() != got.index[q].size())
            return ::testing::AssertionFailure() << "query " << q << ": " << got.index[q].size()
                                                 << " neighbours, expected " << expected.index[q].size();
        for (size_t r = 0; r < expected.index[q].size(); ++r) {
            // The point number must match as well as the distance, so tied points given in the
            // wrong order fail even though their distances agree.
            const double a = expected.distance[q][r], b = got.distance[q][r];
            const bool same =
                identical ? testsupport::sameBitsOfPaths(a, b) : testsupport::sameBits(a, b);
            if (expected.index[q][r] != got.index[q][r] || !same)
                return ::testing::AssertionFailure()
                    << "query " << q << ", rank " << r << ": point " << got.index[q][r] << " at " << b
                    << ", expected point " << expected.index[q][r] << " at " << a;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(NnsearchExhaustiveKernel, EveryDistanceAndKindGivesThePlainProcedure)
{
    for (const Data& d : dataSets()) {
        // Built once per data set and shared by every problem below, which point into it.
        const Parameters par = parametersFor(d.points.m, d.queries.n);
        for (const DistanceCase& dc : distanceCases())
            for (const KindCase& kc : kindCases(d.points.n))
                for (bool self : {false, true}) {
                    if (self && !d.queriesArePoints)
                        continue;
                    // Computed once, from the row layout in double, and used for every instruction
                    // set and both layouts, since none of these may change the answer.
                    const reference::NeighbourLists expected =
                        reference::search(problemOf(d, dc, kc, par, self, false, false));
                    reference::NeighbourLists first;
                    bool haveFirst = false;
                    for (InstructionSet set : supportedSets())
                        for (bool byColumns : {false, true}) {
                            SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name + (self ? ", self" : "") + ", "
                                         + instructionSetName(set) + (byColumns ? ", columns" : ", rows"));
                            const SearchProblem p = problemOf(d, dc, kc, par, self, byColumns, false);
                            const reference::NeighbourLists got = run(set, p, byColumns, false);
                            EXPECT_TRUE(sameLists(expected, got, false));
                            // Every set and layout: the same bits, NaN payloads included.
                            if (haveFirst) {
                                EXPECT_TRUE(sameLists(first, got, true));
                            }
                            // Replaced after each run, so each result is compared with the one
                            // just before it; bitwise equality carries along that chain to all of
                            // them.
                            first = got;
                            haveFirst = true;
                        }
                }
    }
}

// The scalar key and distance of pair_distance.h, which the k-d tree takes
// and the scalar body is built from, are the plain procedure's for every
// distance and pair.
TEST(NnsearchExhaustiveKernel, PairKeysAreThePlainProcedure)
{
    for (const Data& d : dataSets()) {
        const Parameters par = parametersFor(d.points.m, d.queries.n);
        for (const DistanceCase& dc : distanceCases()) {
            SCOPED_TRACE(d.what + ", " + dc.name);
            // No search is run here, so the kind is arbitrary; the first one fills the field.
            const SearchProblem p = problemOf(d, dc, kindCases(1)[0], par, false, false, false);
            const DistanceRule rule = distanceRule(p);
            for (int64_t q = 0; q < d.queries.n; ++q)
                for (int64_t i = 0; i < d.points.n; ++i) {
                    double key, distance;
                    reference::keyAndDistance(p, i, q, &key, &distance);
                    const double got = pairKey(rule, p.points, i, p.queries, q);
                    // ASSERT leaves the test at the first pair that differs, instead of reporting
                    // every later pair as well.
                    ASSERT_TRUE(testsupport::sameBits(key, got)) << "point " << i << ", query " << q;
                    // The distance is made from the kernel's own key, just shown equal to the
                    // reference's, so a failure here points at keyDistance and not at pairKey.
                    ASSERT_TRUE(testsupport::sameBits(distance, keyDistance(rule, got)));
                }
        }
    }
}

// Single inputs are read exactly as doubles; D is rounded once at the end.
TEST(NnsearchExhaustiveKernel, SingleInputsAreSearchedInDouble)
{
    for (const Data& d : dataSets()) {
        const Parameters par = parametersFor(d.points.m, d.queries.n);
        // One case of each kind is enough here: k 4, ties k 3 and range 2.5.
        for (const DistanceCase& dc : distanceCases())
            for (const KindCase& kc :
                 {kindCases(d.points.n)[1], kindCases(d.points.n)[4], kindCases(d.points.n)[7]})
                for (InstructionSet set : supportedSets())
                    for (bool byColumns : {false, true}) {
                        SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name + ", single, "
                                     + instructionSetName(set) + (byColumns ? ", columns" : ", rows"));
                        const SearchProblem p = problemOf(d, dc, kc, par, false, byColumns, true);
                        // The reference is given the same float problem, so both sides start from
                        // the rounded coordinates; only its distances are rounded afterwards, to
                        // match the float output.
                        EXPECT_TRUE(
                            sameLists(roundedToSingle(reference::search(p)), run(set, p, byColumns, true), false));
                    }
    }
}

// Thread counts and blocks of queries change nothing; several panels of
// candidates (40 coordinates, 1700 points) neither, nor panels of one tile
// (5000 coordinates).
TEST(NnsearchExhaustiveKernel, ThreadsBlocksAndPanelsDoNotChangeTheBits)
{
    const auto normal = [](AwkwardDoubles& g) { return g.nextFinite() + g.uniform(); };
    const std::vector<Data> sets = {drawn("random 300 points, 100 queries, 5-D", 300, 100, 5, 21, normal),
                                    drawn("random 1700 points, 9 queries, 40-D", 1700, 9, 40, 22, normal),
                                    drawn("random 12 points, 3 queries, 5000-D", 12, 3, 5000, 23, normal)};
    const DistanceCase distances[] = {distanceCases()[0], distanceCases()[3], distanceCases()[11]};
    for (const Data& d : sets) {
        const Parameters par = parametersFor(d.points.m, d.queries.n);
        // Cosine distances do not exceed 2 by more than rounding, so radius 4 would take in every
        // point; that case uses 0.5 instead.
        for (const DistanceCase& dc : distances)
            for (const KindCase& kc :
                 {KindCase{"k 7", SearchKind::nearest, 7, 0}, KindCase{"ties k 2", SearchKind::ties, 2, 0},
                  KindCase{"range", SearchKind::range, 1, dc.name == "cosine" ? 0.5 : 4}}) {
                const SearchProblem plain = problemOf(d, dc, kc, par, false, false, false);
                const reference::NeighbourLists expected = reference::search(plain);
                // Some combinations have more threads than work: 3 queries in blocks of 5 make a
                // single block, even with 8 workers asked for.
                for (InstructionSet set : supportedSets())
                    for (int32_t workers : {1, 2, 3, 8})
                        for (int64_t block : {1, 5, 64, 0}) {
                            SCOPED_TRACE(d.what + ", " + dc.name + ", " + kc.name + ", " + instructionSetName(set)
                                         + ", " + std::to_string(workers) + " threads, blocks of "
                                         + std::to_string(block));
                            SearchProblem p = plain;
                            p.workers = workers;
                            p.blockQueries = block;
                            EXPECT_TRUE(sameLists(expected, run(set, p, false, false), false));
                        }
            }
    }
}

// Lists so long that the block of queries the kernel chooses is cut down to
// the slots it keeps for them.
TEST(NnsearchExhaustiveKernel, LongListsShortenTheBlocks)
{
    // The grid has at most 31 * 31 = 961 places for 1100 points, so at least 139 points repeat
    // another and the long lists are full of ties.
    const Data d = drawn("grid 1100 points, 300 queries, 2-D", 1100, 300, 2, 24,
                         [](AwkwardDoubles& g) { return static_cast<double>(g.integer(0, 30)); });
    const Parameters par = parametersFor(d.points.m, d.queries.n);
    for (const KindCase& kc :
         {KindCase{"k 1090", SearchKind::nearest, 1090, 0}, KindCase{"ties k 1090", SearchKind::ties, 1090, 0}}) {
        SearchProblem p = problemOf(d, distanceCases()[0], kc, par, false, false, false);
        // Guards the test's purpose: blockQueries is 0, so this is the kernel's own choice, and at
        // 64 or more the shortened blocks would no longer be exercised.
        EXPECT_LT(exhaustiveBlockQueries(p), 64);
        const reference::NeighbourLists expected = reference::search(p);
        for (InstructionSet set : supportedSets())
            for (int32_t workers : {1, 3}) {
                SCOPED_TRACE(kc.name + ", " + instructionSetName(set) + ", " + std::to_string(workers)
                             + " threads");
                p.workers = workers;
                EXPECT_TRUE(sameLists(expected, run(set, p, false, false), false));
            }
    }
}

// Euclidean distances from differences stay within (m + 2) eps of the exact
// value (long double) however far the points lie from the origin; the Gram
// form loses every digit at 1e8.
TEST(NnsearchExhaustiveKernel, EuclideanDistancesAreAccurateAtAnyOffset)
{
    // At offset 1e8 in 3-D the squared norms are near 3e16, where doubles lie 4 apart, so a
    // squared distance of about 1 would vanish in their difference.
    for (int64_t m : {3, 16})
        for (double offset : {0.0, 1e6, 1e8}) {
            const Data d =
                drawn("offset", 400, 30, m, 31, [offset](AwkwardDoubles& g) { return offset + g.uniform(); });
            const Parameters par = parametersFor(m, d.queries.n);
            const KindCase kc{"k 10", SearchKind::nearest, 10, 0};
            for (InstructionSet set : supportedSets()) {
                SCOPED_TRACE(std::to_string(m) + "-D, offset " + std::to_string(offset) + ", "
                             + instructionSetName(set));
                const SearchProblem p = problemOf(d, distanceCases()[0], kc, par, false, false, false);
                const reference::NeighbourLists got = run(set, p, false, false);
                // For m = 3 this is 5 eps, about 1.1e-15; for m = 16 it is 18 eps, about 4.0e-15.
                const double bound = static_cast<double>(m + 2) * std::numeric_limits<double>::epsilon();
                double worst = 0;
                for (int64_t q = 0; q < d.queries.n; ++q)
                    for (size_t r = 0; r < got.index[q].size(); ++r) {
                        // Back from the one-based point number to a row of the matrix.
                        const int64_t i = static_cast<int64_t>(got.index[q][r]) - 1;
                        long double s = 0;
                        for (int64_t j = 0; j < m; ++j) {
                            // Starts from the stored doubles, so the rounding made when the offset
                            // was added is part of the input and not counted as an error of the
                            // kernel.
                            const long double diff = static_cast<long double>(d.points.rows[i + j * d.points.n])
                                - static_cast<long double>(d.queries.rows[q + j * d.queries.n]);
                            s += diff * diff;
                        }
                        const long double exact = std::sqrt(s);
                        // The error is relative to the exact distance. Only the worst is kept,
                        // which gives one check per instruction set instead of one per neighbour.
                        worst = std::max(worst, static_cast<double>(std::fabs(got.distance[q][r] - exact) / exact));
                    }
                EXPECT_LE(worst, bound);
            }
        }
}

// The interrupt query handed to the kernel: false for its first
// answersBeforeStop questions (always, when negative), then true; it counts
// them and notes any asked off the test's thread.
struct PendingQuery {
    // Atomic, like the other counters, because a kernel that asked from its own threads would
    // touch them at the same time.
    std::atomic<int64_t> answersBeforeStop{-1};
    std::atomic<int64_t> asked{0};
    // Not atomic: the test writes it before the search starts and nothing changes it while threads
    // may be running.
    std::thread::id thread;
    std::atomic<bool> askedElsewhere{false};
};
// The query function takes no arguments, so its state has to be global. It outlives each run, and
// the test must reset it before the next.
PendingQuery pending;

bool pendingNow()
{
    // Only noted here; the test checks the flag once the search has returned, on its own thread.
    if (std::this_thread::get_id() != pending.thread)
        pending.askedElsewhere = true;
    // The increment hands each question its own number from 0. With answersBeforeStop = 3,
    // questions 0, 1 and 2 get false and question 3 gets true, so asked ends at 4.
    const int64_t n = pending.asked++;
    return pending.answersBeforeStop >= 0 && n >= pending.answersBeforeStop;
}

// A stop asked for ends the call as interrupted, every thread joined before
// it returns; a query that never says stop leaves the plain bits, asked on the
// calling thread alone, once before the threads start and once per block it
// takes.
TEST(NnsearchExhaustiveKernel, StopsWhenAskedAndOnlyThen)
{
    const Data d =
        drawn("random 500 points as queries, 8-D", 500, -1, 8, 41, [](AwkwardDoubles& g) { return g.uniform(); });
    const Parameters par = parametersFor(d.points.m, d.queries.n);
    for (const KindCase& kc : {KindCase{"k 5", SearchKind::nearest, 5, 0}, KindCase{"ties", SearchKind::ties, 2, 0},
                               KindCase{"range", SearchKind::range, 1, 0.3}}) {
        // Self is on, as the queries are the points: otherwise each query would find itself at
        // distance 0.
        const reference::NeighbourLists expected =
            reference::search(problemOf(d, distanceCases()[0], kc, par, true, false, false));
        for (InstructionSet set : supportedSets())
            for (int32_t workers : {1, 3, 8})
                for (int64_t after : {-1, 0, 3}) {
                    // A stop after some answers depends on which thread takes
                    // the blocks unless there is one.
                    if (after > 0 && workers > 1)
                        continue;
                    SCOPED_TRACE(kc.name + ", " + instructionSetName(set) + ", " + std::to_string(workers)
                                 + " threads, stop after " + std::to_string(after));
                    // The problem stores its address, so it is declared in the same scope and
                    // lives until the run has ended.
                    Interruption interruption(pendingNow);
                    SearchProblem p = problemOf(d, distanceCases()[0], kc, par, true, false, false);
                    p.workers = workers;
                    // Blocks of 7 split the 500 queries into 72, so a single thread has many
                    // places to ask at and a stop after three answers falls well before the end.
                    p.blockQueries = 7;
                    p.interruption = &interruption;
                    // These four must be set before run, which starts asking at once; counts left
                    // from the previous combination would shift the moment of the stop.
                    pending.thread = std::this_thread::get_id();
                    pending.asked = 0;
                    pending.askedElsewhere = false;
                    pending.answersBeforeStop = after;
                    const reference::NeighbourLists got =
                        run(set, p, false, false, after < 0 ? SearchStatus::done : SearchStatus::interrupted);
                    EXPECT_FALSE(pending.askedElsewhere);
                    if (after < 0) {
                        EXPECT_TRUE(sameLists(expected, got, false));
                        // A single worker takes all (500 + 6) / 7 = 72 blocks itself and asks at
                        // each. With more workers the others may take every block, so only the
                        // question before the start is certain.
                        EXPECT_GE(pending.asked, workers == 1 ? (d.queries.n + 6) / 7 : 1);
                    } else {
                        // With after = 0 the first question, asked before the threads start,
                        // already stops the search, so the count is exactly 1 for any number of
                        // workers.
                        EXPECT_EQ(pending.asked, after + 1);  // no question once it said stop
                    }
                }
    }
}

}  // namespace
