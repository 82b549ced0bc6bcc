// The nearest-neighbour kernel against the composition it replaces (the full
// Gram matrix, scaleshift's procedure, ksmallest's procedure), bit for bit,
// on every instruction set, for several thread counts and blocks of queries.
#include "knnblock/nearest_neighbours.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/worker_threads.h"
#include "support/bits.h"
#include "support/instruction_sets.h"
#include "support/knn_reference.h"

namespace {

using testsupport::AwkwardDoubles;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBitsVector;
using testsupport::supportedSets;

// Computes each expected result with the plain reference, runs the kernel on the same input and
// compares neighbours and distances by their bits, so one differently rounded sum or one
// differently ordered tie fails. Points are stored column by column, m coordinates to a point, and
// queries are picked by column numbers counted from 1 and held as doubles. Inputs come from
// pointSets(), whose order matters because later tests take entries 0 and 4 by index. Most
// comparisons pass through run(), which fills the outputs with a marker before the call; the last
// tests call the Gram tile and the workers' split directly.
struct PointSet {
    std::string what;
    int32_t m, n;
    std::vector<double> points;
};

// Numbers start at 1 and are doubles because that is the form in which the kernel takes its
// queries; for n = 3 the result is 1, 2, 3, and for n = 0 it is empty.
std::vector<double> allColumns(int32_t n)
{
    std::vector<double> numbers(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        numbers[static_cast<size_t>(j)] = j + 1;
    return numbers;
}

// The seed is fixed for each set, so repeated calls of pointSets() rebuild the same points and a
// failure can be reproduced from the set's name.
PointSet drawn(const std::string& what, int32_t m, int32_t n, uint32_t seed,
               const std::function<double(AwkwardDoubles&)>& value)
{
    AwkwardDoubles gen(seed);
    // The cast comes before the multiplication, so the element count is formed in size_t and not
    // in int32_t.
    PointSet set{what, m, n, std::vector<double>(static_cast<size_t>(m) * n)};
    for (double& x : set.points)
        x = value(gen);
    return set;
}

// Point sets that reach every path: tails of every tile and panel, ties,
// signed zeros, non-finite coordinates, distances that overflow, and the
// degenerate sizes.
std::vector<PointSet> pointSets()
{
    const auto normal = [](AwkwardDoubles& g) { return g.nextFinite() + g.uniform(); };
    const auto tied = [](AwkwardDoubles& g) { return static_cast<double>(g.integer(-1, 1)); };
    const auto zeros = [](AwkwardDoubles& g) { return g.integer(0, 1) ? 0.0 : -0.0; };
    const auto awkward = [](AwkwardDoubles& g) { return g.next(0.02); };
    const auto huge = [](AwkwardDoubles& g) { return (g.integer(0, 1) ? 1e154 : -1e154) * (1 + g.uniform()); };
    std::vector<PointSet> sets = {
        drawn("random 3 x 301", 3, 301, 1, normal),
        drawn("random 16 x 200", 16, 200, 2, normal),
        drawn("random 33 x 130", 33, 130, 3, normal),
        drawn("random 1 x 50", 1, 50, 4, normal),
        drawn("random 128 x 300 (several panels)", 128, 300, 5, normal),
        drawn("random 1500 x 40 (a tile per panel)", 1500, 40, 12, normal),
        drawn("random 17000 x 12 (a tile per panel on every set)", 17000, 12, 13, normal),
        drawn("tied 2 x 120", 2, 120, 6, tied),
        drawn("signed zeros 3 x 40", 3, 40, 7, zeros),
        drawn("NaN, Inf, huge and tiny 5 x 90", 5, 90, 8, awkward),
        drawn("overflowing 4 x 60", 4, 60, 9, huge),
        {"no coordinates 0 x 30", 0, 30, {}},
        {"one point 3 x 1", 3, 1, {1, -2, 0.5}},
        {"no points 3 x 0", 3, 0, {}},
    };
    PointSet same{"one point repeated 4 x 37", 4, 37, {}};
    for (int j = 0; j < 37; ++j)
        same.points.insert(same.points.end(), {1.5, -0.0, 2, 0});
    sets.push_back(same);
    return sets;
}

// The interrupt query the kernel is handed: false for the first
// answersBeforeStop queries (always, when negative), then true. It counts the
// queries, and whether any came from a thread other than the test's.
struct PendingQuery {
    int64_t answersBeforeStop = -1;
    std::atomic<int64_t> queries{0};
    std::thread::id thread = std::this_thread::get_id();
    std::atomic<bool> askedElsewhere{false};
};
PendingQuery pendingQuery;

bool pendingAsSet()
{
    if (std::this_thread::get_id() != pendingQuery.thread)
        pendingQuery.askedElsewhere = true;
    const int64_t asked = pendingQuery.queries++;
    return pendingQuery.answersBeforeStop >= 0 && asked >= pendingQuery.answersBeforeStop;
}

// Sets the answers of pendingAsSet from now on.
void setPending(int64_t answersBeforeStop)
{
    pendingQuery.answersBeforeStop = answersBeforeStop;
    pendingQuery.queries = 0;
    pendingQuery.askedElsewhere = false;
}

// The kernel on set `set`, with an interrupt query that never asks it to stop.
reference::Neighbours run(InstructionSet set, const PointSet& p, const std::vector<double>& queries,
                          const std::vector<double>& numbers, bool excludeSelf, int32_t k, int32_t workers,
                          NeighbourStatus expected = NeighbourStatus::done)
{
    reference::Neighbours out;
    out.neighbours.assign(static_cast<size_t>(k) * numbers.size(), -1.0);
    out.distances.assign(static_cast<size_t>(k) * numbers.size(), -1.0);
    Interruption interruption(pendingAsSet);
    const NeighbourStatus status = nearestNeighboursOn(
        set, p.points.data(), p.m, p.n, queries.data(), numbers.data(), static_cast<int32_t>(numbers.size()),
        excludeSelf, k, workers, out.neighbours.data(), out.distances.data(), &interruption);
    EXPECT_EQ(status, expected);
    EXPECT_FALSE(pendingQuery.askedElsewhere) << "the interrupt query was asked off the calling thread";
    return out;
}

TEST(NearestNeighboursKernel, SameBitsAsTheFullComposition)
{
    for (const PointSet& p : pointSets())
        for (int32_t k : {1, 3, 10, p.n + 2}) {
            if (k < 1)
                continue;
            for (bool excludeSelf : {true, false}) {
                const std::vector<double> numbers = allColumns(p.n);
                // The points are passed as their own queries, so query j is point j and the self
                // rule has something to leave out. The expected result is computed once and shared
                // by the instruction sets and thread counts below.
                const reference::Neighbours expected =
                    reference::nearestNeighbours(p.points, p.m, p.n, p.points, numbers, excludeSelf, k);
                for (InstructionSet set : supportedSets())
                    for (int32_t workers : {1, 3}) {
                        SCOPED_TRACE(p.what + ", k " + std::to_string(k) + (excludeSelf ? ", self left out" : "")
                                     + ", " + instructionSetName(set) + ", " + std::to_string(workers)
                                     + " threads");
                        const reference::Neighbours got = run(set, p, p.points, numbers, excludeSelf, k, workers);
                        EXPECT_TRUE(sameBitsVector(expected.neighbours, got.neighbours));
                        EXPECT_TRUE(sameBitsVector(expected.distances, got.distances));
                    }
            }
        }
}

// Blocks of 1, 97 and all queries, in any order and any subset, and thread
// counts 1, 2, 3, 8 and every core, give the columns of the single call.
TEST(NearestNeighboursKernel, BlocksAndThreadsDoNotChangeTheBits)
{
    // The first set has 301 points, so blocks of 97 leave a short last block: 97 + 97 + 97 + 10.
    const PointSet p = pointSets()[0];
    const int32_t k = 7;
    const std::vector<double> numbers = allColumns(p.n);
    const reference::Neighbours expected =
        reference::nearestNeighbours(p.points, p.m, p.n, p.points, numbers, true, k);
    for (InstructionSet set : supportedSets())
        for (int32_t workers : {1, 2, 3, 8, coresAvailable()})
            for (int32_t block : {1, 97, p.n}) {
                SCOPED_TRACE(std::string(instructionSetName(set)) + ", " + std::to_string(workers)
                             + " threads, blocks of " + std::to_string(block));
                reference::Neighbours joined;
                for (int32_t first = 0; first < p.n; first += block) {
                    const int32_t last = std::min(p.n, first + block);
                    // The part keeps its original column numbers. Point 98 opens the second block
                    // of 97 but is still number 98, so the self rule must go by the number and not
                    // by the place within the block.
                    const std::vector<double> part(numbers.begin() + first, numbers.begin() + last);
                    const reference::Neighbours got = run(set, p, p.points, part, true, k, workers);
                    // Results lie query after query, k entries each, so appending the blocks in
                    // order rebuilds the layout of the single call.
                    joined.neighbours.insert(joined.neighbours.end(), got.neighbours.begin(), got.neighbours.end());
                    joined.distances.insert(joined.distances.end(), got.distances.begin(), got.distances.end());
                }
                EXPECT_TRUE(sameBitsVector(expected.neighbours, joined.neighbours));
                EXPECT_TRUE(sameBitsVector(expected.distances, joined.distances));
            }
}

// A stop asked for after `after` answers ends the call as interrupted, the
// query asked on the calling thread only and no more once it said stop; a
// query that never says stop leaves the bits of the plain procedure, with the
// query asked at least once per panel (six panels of 64 coordinates).
TEST(NearestNeighboursKernel, StopsWhenAskedAndOnlyThen)
{
    const PointSet p = drawn("random 64 x 3000", 64, 3000, 14, [](AwkwardDoubles& g) { return g.uniform(); });
    const std::vector<double> numbers = allColumns(p.n);
    const reference::Neighbours expected =
        reference::nearestNeighbours(p.points, p.m, p.n, p.points, numbers, true, 5);
    const struct {
        int64_t after;
        int32_t workers;
    } stops[] = {{0, 1}, {0, 3}, {0, 8}, {1, 1}, {7, 1}, {20, 1}};
    for (InstructionSet set : supportedSets()) {
        for (const auto& stop : stops) {
            SCOPED_TRACE(std::string(instructionSetName(set)) + ", stop after " + std::to_string(stop.after)
                         + " answers, " + std::to_string(stop.workers) + " threads");
            setPending(stop.after);
            run(set, p, p.points, numbers, true, 5, stop.workers, NeighbourStatus::interrupted);
            EXPECT_EQ(pendingQuery.queries, stop.after + 1);
        }
        for (int32_t workers : {1, 4}) {
            setPending(-1);
            const reference::Neighbours got = run(set, p, p.points, numbers, true, 5, workers);
            EXPECT_TRUE(sameBitsVector(expected.neighbours, got.neighbours)) << workers << " threads";
            EXPECT_TRUE(sameBitsVector(expected.distances, got.distances)) << workers << " threads";
            EXPECT_GE(pendingQuery.queries, 6);
        }
    }
    setPending(-1);
}

// Query points of their own (not columns of the points), repeated and in any
// order, with the self rule off.
TEST(NearestNeighboursKernel, SeparateQueryPoints)
{
    for (const PointSet& p : pointSets()) {
        if (p.n == 0)
            continue;
        AwkwardDoubles gen(11);
        // For the set without coordinates this vector is empty, yet the numbers 1 to 25 still name
        // valid query points with no coordinates.
        std::vector<double> queries(static_cast<size_t>(p.m) * 25);
        for (double& x : queries)
            x = gen.next(0.02);
        // The numbers 25 and 3 occur twice and the order is mixed. A number may also exceed p.n,
        // as with the set of one point, because it selects a column of the queries.
        const std::vector<double> numbers = {25, 1, 3, 3, 12, 7, 25, 2, 9, 19, 20, 21, 22, 5};
        const reference::Neighbours expected =
            reference::nearestNeighbours(p.points, p.m, p.n, queries, numbers, false, 4);
        for (InstructionSet set : supportedSets()) {
            SCOPED_TRACE(p.what + ", " + instructionSetName(set));
            const reference::Neighbours got = run(set, p, queries, numbers, false, 4, 2);
            EXPECT_TRUE(sameBitsVector(expected.neighbours, got.neighbours));
            EXPECT_TRUE(sameBitsVector(expected.distances, got.distances));
        }
    }
}

// ksmallest's worked cases, through distances on a line: point 1 at 0 and
// the others placed so that their squared distances to it are the column.
TEST(NearestNeighboursKernel, KsmallestOrderAmongTies)
{
    struct Case {
        std::vector<double> line;  // coordinates of points 2, 3, ...
        int32_t k;
        std::vector<double> neighbours, distances;
    };
    // In the third case the squared distances of points 2 to 7 are 4, 1, 9, 1, 9, 0.25. After
    // point 4 the held points are 3, 2, 4; point 5 ties with point 3, goes in front and pushes 4
    // out; point 6 is too large; point 7 goes first and pushes 2 out, leaving 7, 5, 3.
    const std::vector<Case> cases = {
        {{2, 2, -2}, 2, {3, 2}, {4, 4}},     // 4, 4, 4: the later first, the third not taken
        {{2, 2, -2, 1}, 2, {5, 3}, {1, 4}},  // the 4 of point 2 pushed out
        {{2, -1, 3, 1, 3, 0.5}, 3, {7, 5, 3}, {0.25, 1, 1}},
        {{1, 2}, 4, {2, 3, 0, 0}, {1, 4, kInf, kInf}},     // fewer than k
        {{kNaN, kInf, 1}, 3, {4, 0, 0}, {1, kInf, kInf}},  // NaN and Inf never taken
    };
    for (const Case& c : cases)
        for (InstructionSet set : supportedSets()) {
            // Point 1 is the leading 0.0, hence one more point than the line lists, and the listed
            // coordinates begin at number 2.
            PointSet p{"line", 1, static_cast<int32_t>(c.line.size() + 1), {0.0}};
            p.points.insert(p.points.end(), c.line.begin(), c.line.end());
            // Leaving out the query itself is needed here: its own distance of 0 would otherwise
            // take the first place in each expected list.
            const reference::Neighbours got = run(set, p, p.points, {1}, true, c.k, 1);
            EXPECT_TRUE(sameBitsVector(c.neighbours, got.neighbours)) << instructionSetName(set);
            EXPECT_TRUE(sameBitsVector(c.distances, got.distances)) << instructionSetName(set);
        }
}

// With a query count of 0 the column numbers may be a null pointer, and the call still reports
// done although k is 3.
TEST(NearestNeighboursKernel, NoQueriesWriteNothing)
{
    const PointSet p = pointSets()[0];
    double sentinel = 5;
    EXPECT_EQ(
        nearestNeighbours(p.points.data(), p.m, p.n, p.points.data(), nullptr, 0, true, 3, 4, &sentinel, &sentinel),
        NeighbourStatus::done);
    EXPECT_EQ(sentinel, 5);
}

// 301 candidates end in a part of a vector on every set; 300 in a whole
// vector on some.
TEST(NearestNeighboursKernel, GramTileIsTheOrderedSum)
{
    const std::vector<PointSet> sets = pointSets();
    for (const PointSet& p : {sets[0], sets[4]}) {
        const std::vector<double> numbers = {1, 7, 300, 2, 2, 99, 150, 40, 41};
        std::vector<double> expected(static_cast<size_t>(p.n) * numbers.size(), 0.0);
        for (size_t q = 0; q < numbers.size(); ++q)
            for (int32_t i = 0; i < p.n; ++i)
                for (int32_t r = 0; r < p.m; ++r)
                    expected[i + q * p.n] = expected[i + q * p.n]
                        + p.points[r + i * p.m] * p.points[r + (static_cast<size_t>(numbers[q]) - 1) * p.m];
        std::vector<double> panel(static_cast<size_t>(p.m) * (p.n + 24));
        for (InstructionSet set : supportedSets()) {
            std::vector<double> gram(expected.size());
            gramTileOn(set, p.points.data(), p.m, 0, p.n, p.points.data(), numbers.data(),
                       static_cast<int32_t>(numbers.size()), panel.data(), gram.data());
            EXPECT_TRUE(sameBitsVector(expected, gram)) << p.what << ", " << instructionSetName(set);
        }
    }
}

TEST(WorkerThreads, SharesCoverTheItemsOnce)
{
    for (int64_t count : {0, 1, 7, 100})
        for (int32_t workers : {1, 2, 3, 8}) {
            int64_t next = 0;
            for (int32_t w = 0; w < workers; ++w) {
                int64_t first, last;
                // Shares are half-open ranges, first to last, and each must start where the
                // previous worker's ended; together with the final check against count this rules
                // out gaps and overlaps.
                workerShare(count, w, workers, &first, &last);
                EXPECT_EQ(first, next);
                // Bounds the largest share: 7 items among 3 workers allow at most 7 / 3 + 1 = 3
                // each. With fewer items than workers the bound is 1, and some shares are empty.
                EXPECT_LE(last - first, count / workers + 1);
                next = last;
            }
            EXPECT_EQ(next, count);
        }
    EXPECT_GE(coresAvailable(), 1);
}

}  // namespace
