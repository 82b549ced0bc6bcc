// The knnblock entry through the stand-in host: results, refusals in their
// order, and output slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "knnblock/nearest_neighbours.h"
#include "standin/standin.h"
#include "support/refused.h"
#include "support/bits.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::Arg;
using standin::ClassId;
using standin::matrix;
using standin::scalar;
using standin::shapeOnly;
using testsupport::kInf;
using testsupport::sameBitsVector;

namespace {

using testsupport::Refused;

// The argument is taken by value and only its class tag changes, so its shape and elements stay
// those of an otherwise valid input.
Arg ofClass(ClassId classId, Arg arg)
{
    arg.classId = classId;
    return arg;
}

// Four points in the plane: (0,0), (1,0), (0,2), (3,0).
Arg points()
{
    // Values are listed column by column. The squared distances between the points are 1-2: 1,
    // 1-3: 4, 1-4: 9, 2-3: 5, 2-4: 4 and 3-4: 13, from which the expected tables below can be
    // checked by hand.
    return matrix(2, 4, {0, 0, 1, 0, 0, 2, 3, 0});
}

// The same array as the host holds one of three dimensions (2 x 2 x 2 for
// the four points), whose columns count the second and third together.
Arg threeDimensional(Arg arg)
{
    arg.dimensions = 3;
    return arg;
}

// X and Y are the same points, so SELF decides whether a query may find its own column: 0 leaves
// it out and 1 keeps it at distance 0.
std::vector<Arg> call(Arg J, Arg K, Arg self, Arg threads)
{
    return {points(), points(), J, K, self, threads};
}

TEST(Knnblock, GivesTheNeighbours)
{
    struct Case {
        const char* what;
        std::vector<Arg> inputs;
        // The outputs have K rows and one column per query, so without queries they are K x 0.
        size_t rows, cols;
        std::vector<double> neighbours, distances;
    };
    // Lists run query after query. In the first case query 1 gives points 2 and 3 at 1 and 4, then
    // query 4 gives points 2 and 1 at 4 and 9. The separate query (3,1) is at 1 from point 4 and
    // at 4 + 1 = 5 from point 2. Where K exceeds the points available, the rest holds number 0 and
    // distance +Inf.
    const std::vector<Case> cases = {
        {"points 1 and 4, self left out",
         call(standin::column({1, 4}), scalar(2), scalar(0), scalar(1)),
         2,
         2,
         {2, 3, 2, 1},
         {1, 4, 4, 9}},
        {"the point itself kept, more than N",
         call(scalar(2), scalar(5), scalar(1), scalar(3)),
         5,
         1,
         {2, 1, 4, 3, 0},
         {0, 1, 4, 5, kInf}},
        {"every core",
         call(matrix(1, 4, {1, 2, 3, 4}), scalar(1), scalar(0), scalar(0)),
         1,
         4,
         {2, 1, 1, 2},
         {1, 1, 4, 4}},
        {"no queries", call(matrix(1, 0, {}), scalar(3), scalar(0), scalar(2)), 3, 0, {}, {}},
        {"a query of its own",
         {points(), standin::column({3, 1}), scalar(1), scalar(2), scalar(1), scalar(1)},
         2,
         1,
         {4, 2},
         {1, 5}},
        {"no points",
         {matrix(2, 0, {}), standin::column({3, 1}), scalar(1), scalar(2), scalar(1), scalar(1)},
         2,
         1,
         {0, 0},
         {kInf, kInf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const standin::CallResult result = standin::call(mexFunction, 2, c.inputs);
        // An ASSERT leaves the test at once, so the outputs are not indexed after a failed call or
        // when fewer than two came back.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        ASSERT_EQ(result.outputs.size(), 2u);
        EXPECT_EQ(result.outputs[0].rows, c.rows);
        EXPECT_EQ(result.outputs[0].cols, c.cols);
        EXPECT_TRUE(sameBitsVector(c.neighbours, result.outputs[0].values));
        EXPECT_TRUE(sameBitsVector(c.distances, result.outputs[1].values));
    }
}

TEST(Knnblock, FewerOutputsLeaveNothingBehind)
{
    // A call that asks for no outputs must still fill the first one, as the host uses it for the
    // value of an unassigned call. The distances are not asked for in either round, yet the
    // neighbours must be the same as with both outputs.
    for (int nlhs : {0, 1}) {
        const standin::CallResult result =
            standin::call(mexFunction, nlhs, call(standin::column({1, 4}), scalar(2), scalar(0), scalar(2)));
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        EXPECT_TRUE(sameBitsVector({2, 3, 2, 1}, result.outputs[0].values));
    }
}

// A Ctrl-C (the stand-in's interrupt query saying stop from its first or a
// later answer) ends the call in nbkernels:interrupted with every array it
// made released; one that never comes leaves the call as it was.
TEST(Knnblock, InterruptEndsTheCallWithNothingHeld)
{
    // The stop at the first answer, asked before any thread starts, on three
    // threads; at the second, asked before the only panel, on one.
    const struct {
        int64_t after;
        double threads;
    } stops[] = {{0, 3}, {1, 1}};
    for (const auto& stop : stops)
        for (int nlhs : {0, 2}) {
            const int64_t after = stop.after;
            SCOPED_TRACE(::testing::Message() << "stop after " << after << " answers, " << nlhs << " outputs");
            const std::vector<Arg> inputs =
                call(standin::column({1, 2, 3, 4}), scalar(2), scalar(0), scalar(stop.threads));
            standin::setInterruptAfter(after);
            const standin::CallResult result = standin::call(mexFunction, nlhs, inputs);
            EXPECT_EQ(standin::setInterruptAfter(-1), after + 1);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.identifier, "nbkernels:interrupted");
            EXPECT_EQ(result.arraysUnaccounted, 0);
            EXPECT_TRUE(result.misuse.empty()) << result.misuse;
        }
    standin::setInterruptAfter(1000000);
    const standin::CallResult result =
        standin::call(mexFunction, 2, call(standin::column({1, 2, 3, 4}), scalar(2), scalar(0), scalar(3)));
    EXPECT_GE(standin::setInterruptAfter(-1), 1);
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({2, 3, 1, 4, 1, 2, 2, 1}, result.outputs[0].values));
}

TEST(Knnblock, RefusesBadCallsInOrder)
{
    const Arg one = scalar(1);
    struct Case {
        const char* what;
        int nlhs;
        std::vector<Arg> inputs;
        Refused refused;
    };
    const std::vector<Case> cases = {
        {"five inputs", 2, {points(), points(), one, one, one}, {"nargin", "Six input arguments required."}},
        {"three outputs, X single", 3, call(one, one, one, one), {"nargout", "Too many output arguments."}},
        {"X single",
         2,
         {ofClass(ClassId::Single, points()), points(), one, one, one, one},
         {"X", "Input 1 (X) must be a real, full double matrix."}},
        {"Y sparse, J single",
         2,
         {points(), standin::asSparse(points()), ofClass(ClassId::Single, one), one, one, one},
         {"Y", "Input 2 (Y) must be a real, full double matrix."}},
        {"K complex",
         2,
         call(one, standin::asComplex(one), one, one),
         {"K", "Input 4 (K) must be a real, full double array."}},
        {"THREADS int32",
         2,
         call(one, one, one, standin::int32Column({1})),
         {"THREADS", "Input 6 (THREADS) must be a real, full double array."}},
        {"X with 2^31 elements",
         2,
         {shapeOnly(ClassId::Double, 2, size_t(1) << 30), points(), one, one, one, one},
         {"X", "Input 1 (X) must have fewer than 2^31 rows, columns and elements."}},
        {"X of three dimensions",
         2,
         {threeDimensional(points()), points(), one, one, one, one},
         {"X", "Input 1 (X) must be a real, full double matrix."}},
        {"Y of three dimensions, J 9",
         2,
         {points(), threeDimensional(points()), scalar(9), one, one, one},
         {"Y", "Input 2 (Y) must be a real, full double matrix."}},
        {"rows of Y",
         2,
         {points(), matrix(1, 2, {1, 2}), one, one, one, one},
         {"Y", "Input 2 (Y) must have as many rows as input 1 (X)."}},
        {"J beyond Y",
         2,
         call(standin::column({1, 5}), one, one, one),
         {"J", "Input 3 (J) must hold column numbers of input 2 (Y), whole numbers from 1 to 4."}},
        {"J of 1.5",
         2,
         call(scalar(1.5), one, one, one),
         {"J", "Input 3 (J) must hold column numbers of input 2 (Y), whole numbers from 1 to 4."}},
        {"K 0, J NaN",
         2,
         call(scalar(testsupport::kNaN), scalar(0), one, one),
         {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"K two elements",
         2,
         call(one, standin::column({1, 2}), one, one),
         {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"K 2^31",
         2,
         call(one, scalar(2147483648.0), one, one),
         {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"SELF 0.5", 2, call(one, one, scalar(0.5), one), {"SELF", "Input 5 (SELF) must be 0 or 1."}},
        {"THREADS -1",
         2,
         call(one, one, one, scalar(-1)),
         {"THREADS", "Input 6 (THREADS) must be a whole number from 0 to 1024."}},
        {"THREADS 1025",
         2,
         call(one, one, one, scalar(1025)),
         {"THREADS", "Input 6 (THREADS) must be a whole number from 0 to 1024."}},
        {"K times the queries, J beyond Y",
         2,
         call(standin::column({1, 9}), scalar(1073741824.0), one, one),
         {"K", "Input 4 (K) times the number of query points must be below 2^31."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const standin::CallResult result = standin::call(mexFunction, c.nlhs, c.inputs);
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ(testsupport::identifierOf("knnblock", c.refused), result.identifier);
        EXPECT_EQ(c.refused.message, result.message);
    }
}

// A call is refused before it creates an output when its peak is more than
// the machine has available: NB and DIST with the kernel's working memory
// (the norms and a panel per thread used) while it runs, or NB and DIST
// twice as the host copies them on return. One byte less than the peak is
// refused, the peak itself accepted.
TEST(Knnblock, RefusesACallBeyondTheAvailableMemory)
{
    struct Case {
        const char* what;
        std::vector<double> queries;
        int32_t threads;
    };
    const std::vector<Case> cases = {
        {"two queries, one thread", {1, 4}, 1},
        {"four queries, three threads", {1, 2, 3, 4}, 3},
        {"one query, more threads than queries", {2}, 8},
    };
    const int32_t k = 2;
    for (const Case& c : cases) {
        const int32_t queryCount = static_cast<int32_t>(c.queries.size());
        const uint64_t outputs = 2 * 8 * static_cast<uint64_t>(k) * queryCount;
        // J's data too, which a range J becomes when it is read.
        const uint64_t working =
            8 * static_cast<uint64_t>(nearestNeighboursWorkingDoubles(2, 4, queryCount, c.threads) + queryCount);
        const uint64_t need = std::max(outputs + working, 2 * outputs);
        for (uint64_t available : {need, need - 1, uint64_t(0)}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << available << " of " << need << " bytes");
            const uint64_t usual = standin::setAvailableMemory(available);
            const standin::CallResult result = standin::call(
                mexFunction, 2, call(matrix(1, queryCount, c.queries), scalar(k), scalar(0), scalar(c.threads)));
            standin::setAvailableMemory(usual);
            if (available == need) {
                EXPECT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
                continue;
            }
            EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
            EXPECT_EQ("nbkernels:knnblock:outOfMemory", result.identifier);
            const std::string outputsText =
                std::to_string(outputs) + " bytes of outputs, which the host copies when the call returns, and ";
            EXPECT_EQ(result.message.rfind("Out of memory: This call needs ", 0), 0u) << result.message;
            EXPECT_NE(result.message.find(outputsText), std::string::npos) << result.message;
            EXPECT_NE(result.message.find(" of working space) and "), std::string::npos) << result.message;
        }
    }

    // J = 1:2^31-1 as a range, its data never stored: the outputs' 34 GB are
    // refused before J's data is asked for, which would make it a full array
    // of 16 GB (and here read past the stored elements).
    const uint64_t usual = standin::setAvailableMemory(uint64_t(20000000000));
    const standin::CallResult range = standin::call(
        mexFunction, 2,
        call(standin::asCompact(shapeOnly(ClassId::Double, 1, 2147483647)), scalar(1), scalar(0), scalar(1)));
    standin::setAvailableMemory(usual);
    EXPECT_TRUE(standin::refusedCleanly(range)) << range.misuse;
    EXPECT_EQ("nbkernels:knnblock:outOfMemory", range.identifier) << range.message;
}

}  // namespace
