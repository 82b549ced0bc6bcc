// The nnsearch entry through the stand-in host: results of each kind and
// layout, classes of the outputs, refusals in their order, memory, Ctrl-C and
// output slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/bits.h"
#include "support/refused.h"

// The entry is declared by hand because the tests need only its address, which they hand to
// standin::call along with the number of outputs and the inputs.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::Arg;
using standin::ClassId;
using standin::matrix;
using standin::scalar;
using standin::text;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::Refused;
using testsupport::sameBitsVector;

namespace {

// Takes the argument by value and changes only its class tag, so the caller's argument, its shape
// and its values stay as they were. This is how the tests turn an ordinary double input into a
// single, int32 or logical one.
Arg ofClass(ClassId classId, Arg arg)
{
    arg.classId = classId;
    return arg;
}

// A 0-by-0 matrix stands for an input that is not given; PARAMETER and SELF start out this way in
// Call.
Arg empty()
{
    return matrix(0, 0, {});
}

// Four points in the plane, one per row: (0,0), (1,0), (0,2), (3,0).
Arg points()
{
    // Values are listed column by column: the first four numbers are the first coordinates of the
    // four points, the last four their second coordinates. Point numbers in the expected results
    // count these rows from 1.
    return matrix(4, 2, {0, 1, 0, 3, 0, 0, 2, 0});
}

// Two queries, one per row: (0,0) and (3,1).
Arg queries()
{
    // Also column by column: 0 and 3 are the first coordinates, 0 and 1 the second.
    return matrix(2, 2, {0, 3, 0, 1});
}

// The eleven inputs, with the usual ones where not given.
struct Call {
    // With these defaults the call is valid as it stands, so a test changes only the fields it is
    // about. For kind 'range' the field k carries the radius instead of a number of neighbours.
    Arg x = points(), y = queries(), kind = text("knn"), k = scalar(2), distance = text("euclidean"),
        parameter = empty(), method = text("exhaustive"), leafSize = scalar(10), threads = scalar(1),
        layout = text("rows"), self = empty();
    // The order here is the positional order of the entry's inputs, which the refusal messages
    // count from 1. Moving an element would shift the positions used by the refusal cases as well.
    std::vector<Arg> inputs() const
    {
        return {x, y, kind, k, distance, parameter, method, leafSize, threads, layout, self};
    }
};

// Runs a table of small searches whose answers can be worked out by hand, and compares indexes,
// distances and, where asked for, counts with them.
TEST(Nnsearch, GivesEachKindInEachLayout)
{
    // A case with nlhs 2 leaves count empty, since the third output is then not looked at. The
    // checks read the first two outputs of every case, so nlhs must be at least 2.
    struct Case {
        const char* what;
        Call call;
        int nlhs;
        size_t rows, cols;
        std::vector<double> index, distance, count;
    };
    // The same points and queries as the defaults, but with one point per column, so the numbers
    // are listed point by point. The results are transposed too: with one query per column, the
    // indexes read 1, 2 for the first query and then 4, 2 for the second.
    Call columns;
    columns.x = matrix(2, 4, {0, 0, 1, 0, 0, 2, 3, 0});
    columns.y = matrix(2, 2, {0, 0, 3, 1});
    columns.layout = text("columns");
    columns.distance = text("cityblock");
    Call knn;
    knn.distance = text("cityblock");
    // Nine neighbours are asked for, but leaving out each query's own SELF point leaves three
    // candidates, so the output has three columns. For query (3,1) without point 4, points 1 and 3
    // both lie at sqrt(10), and the lower number comes first: 2, 1, 3.
    Call beyond;
    beyond.k = scalar(9);
    beyond.self = matrix(1, 2, {1, 4});
    beyond.threads = scalar(0);
    // K is 1, yet four points share the smallest distance, so all four are expected, in order of
    // their numbers, with a count of 4. The fifth point, at distance 2, stays out.
    Call ties;
    ties.kind = text("ties");
    ties.k = scalar(1);
    ties.x = matrix(5, 2, {1, 0, -1, 0, 2, 0, 1, 0, -1, 0});  // four points at distance 1 from (0,0)
    ties.y = matrix(1, 2, {0, 0});
    // Each point searches among the others within radius 2, its own number being left out through
    // SELF. A distance of exactly 2 counts as inside: point 1 finds point 2 at 1 and point 3 at 2,
    // but not point 4 at 3. The lists follow one another in a single column, and the counts 2, 2,
    // 1, 1 tell where each ends.
    Call range;
    range.kind = text("range");
    range.k = scalar(2);
    range.x = points();
    range.y = points();
    range.self = matrix(4, 1, {1, 2, 3, 4});
    range.threads = scalar(3);
    // An infinite exponent gives the largest coordinate difference: from (3,1) to point 2 at (1,0)
    // that is 2, where cityblock gives 3.
    Call minkowski;
    minkowski.distance = text("minkowski");
    minkowski.parameter = scalar(kInf);
    const std::vector<Case> cases = {
        {"knn, rows", knn, 3, 2, 2, {1, 4, 2, 2}, {0, 1, 1, 3}, {2, 2}},
        {"knn, columns", columns, 2, 2, 2, {1, 2, 4, 2}, {0, 1, 1, 3}, {}},
        {"knn beyond the candidates, self left out",
         beyond,
         2,
         2,
         3,
         {2, 2, 3, 1, 4, 3},
         {1, std::sqrt(5.0), 2, std::sqrt(10.0), 3, std::sqrt(10.0)},
         {}},
        {"ties", ties, 3, 4, 1, {1, 2, 3, 4}, {1, 1, 1, 1}, {4}},
        {"range", range, 3, 6, 1, {2, 3, 1, 4, 1, 2}, {1, 2, 1, 2, 2, 2}, {2, 2, 1, 1}},
        {"minkowski Inf is chebychev", minkowski, 2, 2, 2, {1, 4, 2, 2}, {0, 1, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const standin::CallResult result = standin::call(mexFunction, c.nlhs, c.call.inputs());
        // ASSERT rather than EXPECT, as the lines below index into the outputs, which a failed
        // call may not have filled.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        ASSERT_EQ(result.outputs.size(), static_cast<size_t>(c.nlhs));
        EXPECT_EQ(result.outputs[0].rows, c.rows);
        EXPECT_EQ(result.outputs[0].cols, c.cols);
        EXPECT_TRUE(result.outputs[1].isDouble);
        EXPECT_TRUE(sameBitsVector(c.index, result.outputs[0].values));
        EXPECT_TRUE(sameBitsVector(c.distance, result.outputs[1].values));
        if (c.nlhs == 3) {
            EXPECT_TRUE(sameBitsVector(c.count, result.outputs[2].values));
        }
    }
}

// A single X or Y makes D single, each value rounded once from the double;
// IDX stays double.
TEST(Nnsearch, SingleInputsGiveSingleDistances)
{
    for (int which : {0, 1})
        for (const char* kind : {"knn", "range"}) {
            SCOPED_TRACE(std::string(which == 0 ? "X" : "Y") + " single, " + kind);
            Call c;
            c.kind = text(kind);
            // One neighbour for 'knn', a radius of 0.5 for 'range'. The query lies about 0.316
            // from (0,0) and about 0.949 from the next nearest point, so both kinds find just
            // point 1.
            c.k = scalar(kind[0] == 'k' ? 1 : 0.5);
            c.y = matrix(1, 2, {0.1, 0.3});
            if (which == 0)
                c.x = ofClass(ClassId::Single, c.x);
            else
                c.y = ofClass(ClassId::Single, c.y);
            const standin::CallResult result = standin::call(mexFunction, 2, c.inputs());
            ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
            EXPECT_TRUE(result.outputs[0].isDouble);
            EXPECT_TRUE(result.outputs[1].isSingle);
            // When Y is single its coordinates are already rounded before the search, so the
            // expected distance starts from the rounded 0.1 and 0.3. X needs no such step, because
            // its small whole coordinates are exact in single.
            const double y0 = which == 1 ? static_cast<float>(0.1) : 0.1,
                         y1 = which == 1 ? static_cast<float>(0.3) : 0.3;
            // The sum and the root are taken in double and rounded to single only here. Working in
            // single throughout could round several times and differ in the last bit.
            const float expected = static_cast<float>(std::sqrt(y0 * y0 + y1 * y1));
            EXPECT_TRUE(sameBitsVector({1}, result.outputs[0].values));
            EXPECT_TRUE(sameBitsVector({expected}, result.outputs[1].values));
        }
}

// Calls each kind with fewer than three outputs and checks that it still ends cleanly.
TEST(Nnsearch, FewerOutputsLeaveNothingBehind)
{
    for (const char* kind : {"knn", "ties", "range"})
        for (int nlhs : {0, 1, 2}) {
            SCOPED_TRACE(std::string(kind) + ", " + std::to_string(nlhs) + " outputs");
            Call c;
            c.kind = text(kind);
            const standin::CallResult result = standin::call(mexFunction, nlhs, c.inputs());
            ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
            // The first output is there even when nlhs is 0. Each kind happens to give four
            // entries for the default inputs: two per query for 'knn' and for 'ties', where no
            // further point ties with the second, and 3 + 1 within radius 2 for 'range'.
            EXPECT_EQ(result.outputs[0].values.size(), 4u);
        }
}

// A Ctrl-C ends the call in nbkernels:interrupted with nothing held; one that
// never comes leaves the answers.
TEST(Nnsearch, InterruptEndsTheCallWithNothingHeld)
{
    for (const char* kind : {"knn", "range"})
        for (int nlhs : {0, 3}) {
            SCOPED_TRACE(std::string(kind) + ", " + std::to_string(nlhs) + " outputs");
            Call c;
            c.kind = text(kind);
            c.threads = scalar(3);
            // Zero makes the interrupt pending from the start, so the first time the call looks
            // for it, it must stop.
            standin::setInterruptAfter(0);
            const standin::CallResult result = standin::call(mexFunction, nlhs, c.inputs());
            // Switches the interrupt off again before the next call and reads the count: exactly 1
            // means that the search stopped at its first look and did not go on asking.
            EXPECT_EQ(standin::setInterruptAfter(-1), 1);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.identifier, "nbkernels:interrupted");
            EXPECT_EQ(result.arraysUnaccounted, 0);
            EXPECT_TRUE(result.misuse.empty()) << result.misuse;
        }
    // A limit this small search does not reach. The count of at least 1 below shows that the call
    // did look for an interrupt, and the usual indexes show that looking changed nothing.
    standin::setInterruptAfter(1000000);
    const standin::CallResult result = standin::call(mexFunction, 2, Call().inputs());
    EXPECT_GE(standin::setInterruptAfter(-1), 1);
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({1, 4, 2, 2}, result.outputs[0].values));
}

// 'knn' is refused before any output is made when its outputs and working
// memory do not fit; 'range' after the search, its lists released first.
TEST(Nnsearch, RefusesWhatDoesNotFitInMemory)
{
    for (const char* kind : {"knn", "range"}) {
        SCOPED_TRACE(kind);
        Call c;
        c.kind = text(kind);
        // An infinite radius takes in every point, so 'range' would return 200 times 200, that is
        // 40000 pairs, far beyond its limit. For 'knn' with K 2 the 400 indexes alone take 3200
        // bytes as doubles.
        c.k = scalar(kind[0] == 'k' ? 2 : kInf);
        c.y = points();
        // The limit is tighter for 'knn', which is to be refused up front; 'range' gets more room,
        // as the size of its result is known only once the search has run.
        const uint64_t previous = standin::setAvailableMemory(kind[0] == 'k' ? 1000 : 20000);
        std::vector<double> many;
        for (int i = 0; i < 400; ++i)
            many.push_back(i % 7);
        c.x = matrix(200, 2, many);
        c.y = c.x;
        const standin::CallResult result = standin::call(mexFunction, 3, c.inputs());
        // The former limit is put back before the checks, so that neither the next kind nor a
        // later test runs under the small one.
        standin::setAvailableMemory(previous);
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.message << result.misuse;
        EXPECT_EQ(result.identifier, "nbkernels:nnsearch:outOfMemory");
        EXPECT_EQ(result.arraysUnaccounted, 0);
    }
}

// Each case breaks a valid call in one or two places and expects one particular refusal. Where two
// inputs are wrong at once, the case fixes which of them is reported first.
TEST(Nnsearch, RefusesBadCallsInOrder)
{
    struct Case {
        const char* what;
        int nlhs;
        std::vector<Arg> inputs;
        Refused refused;
    };
    // Positions count from 0 here, while the messages count from 1: with(3, ...) replaces what is
    // reported as input 4 (K). Every call starts from fresh defaults, so cases do not affect one
    // another.
    const auto with = [](int position, Arg arg) {
        std::vector<Arg> inputs = Call().inputs();
        inputs[static_cast<size_t>(position)] = arg;
        return inputs;
    };
    // Replaces two inputs, either to set two faults against each other or to choose a kind or
    // distance under which the second value becomes wrong, such as a radius of -1 once KIND is
    // 'range'.
    const auto with2 = [](int p1, Arg a1, int p2, Arg a2) {
        std::vector<Arg> inputs = Call().inputs();
        inputs[static_cast<size_t>(p1)] = a1;
        inputs[static_cast<size_t>(p2)] = a2;
        return inputs;
    };
    std::vector<Arg> ten = Call().inputs();
    ten.pop_back();
    // Some cases rest on the default shapes. Switching only LAYOUT to 'columns' makes X four
    // coordinates high and Y two, hence the complaint about rows. SELF 5 is one beyond the four
    // points. In the metric case the matrix is listed by columns, so NaN lies below the diagonal
    // and Inf above it. The last case multiplies 2147483647 by 600000000 queries, a product far
    // beyond 32 bits.
    const std::vector<Case> cases = {
        {"ten inputs", 2, ten, {"nargin", "Eleven input arguments required."}},
        {"four outputs", 4, Call().inputs(), {"nargout", "Too many output arguments."}},
        {"X int32",
         2,
         with(0, ofClass(ClassId::Int32, points())),
         {"X", "Input 1 (X) must be a real, full double or single matrix."}},
        {"Y complex before X's kind is looked at",
         2,
         with2(1, standin::asComplex(queries()), 2, scalar(1)),
         {"Y", "Input 2 (Y) must be a real, full double or single matrix."}},
        {"KIND a number", 2, with(2, scalar(1)), {"KIND", "Input 3 (KIND) must be 'knn', 'ties' or 'range'."}},
        {"K single",
         2,
         with(3, ofClass(ClassId::Single, scalar(1))),
         {"K", "Input 4 (K) must be a real, full double array."}},
        {"PARAMETER sparse",
         2,
         with(5, standin::asSparse(scalar(1))),
         {"PARAMETER", "Input 6 (PARAMETER) must be a real, full double matrix."}},
        {"SELF logical",
         2,
         with(10, ofClass(ClassId::Logical, scalar(1))),
         {"SELF", "Input 11 (SELF) must be a real, full double array."}},
        {"KIND unknown", 2, with(2, text("nearest")), {"KIND", "Input 3 (KIND) must be 'knn', 'ties' or 'range'."}},
        {"KIND in capitals", 2, with(2, text("KNN")), {"KIND", "Input 3 (KIND) must be 'knn', 'ties' or 'range'."}},
        {"DISTANCE unknown before METHOD",
         2,
         with2(4, text("hamming"), 6, text("tree")),
         {"DISTANCE",
          "Input 5 (DISTANCE) must be 'euclidean', 'squaredeuclidean', 'seuclidean', 'cityblock', 'chebychev', "
          "'minkowski', 'metric', 'cosine' or 'correlation'."}},
        {"METHOD unknown",
         2,
         with(6, text("tree")),
         {"METHOD", "Input 7 (METHOD) must be 'exhaustive' or 'kdtree'."}},
        {"LAYOUT unknown", 2, with(9, text("row")), {"LAYOUT", "Input 10 (LAYOUT) must be 'rows' or 'columns'."}},
        {"Y of other coordinates",
         2,
         with(1, matrix(2, 3, {0, 0, 0, 0, 0, 0})),
         {"Y", "Input 2 (Y) must have as many columns as input 1 (X)."}},
        {"Y of other coordinates, columns",
         2,
         with(9, text("columns")),
         {"Y", "Input 2 (Y) must have as many rows as input 1 (X)."}},
        {"K zero", 2, with(3, scalar(0)), {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"K not whole", 2, with(3, scalar(1.5)), {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"K two values",
         2,
         with(3, matrix(1, 2, {1, 2})),
         {"K", "Input 4 (K) must be a whole number from 1 to 2^31-1."}},
        {"R negative",
         2,
         with2(2, text("range"), 3, scalar(-1)),
         {"K", "Input 4 (K) must be a number from 0 to Inf."}},
        {"R NaN",
         2,
         with2(2, text("range"), 3, scalar(kNaN)),
         {"K", "Input 4 (K) must be a number from 0 to Inf."}},
        {"PARAMETER for euclidean",
         2,
         with(5, scalar(2)),
         {"PARAMETER", "Input 6 (PARAMETER) must be empty for this distance."}},
        {"seuclidean scale 0",
         2,
         with2(4, text("seuclidean"), 5, matrix(1, 2, {1, 0})),
         {"PARAMETER", "Input 6 (PARAMETER) must hold a scale for each coordinate, each above 0 and finite."}},
        {"seuclidean one scale",
         2,
         with2(4, text("seuclidean"), 5, scalar(1)),
         {"PARAMETER", "Input 6 (PARAMETER) must hold a scale for each coordinate, each above 0 and finite."}},
        {"minkowski NaN",
         2,
         with2(4, text("minkowski"), 5, scalar(kNaN)),
         {"PARAMETER", "Input 6 (PARAMETER) must be the exponent of the distance, a number above 0."}},
        {"metric of other size",
         2,
         with2(4, text("metric"), 5, scalar(1)),
         {"PARAMETER",
          "Input 6 (PARAMETER) must be a square matrix of the size of the coordinates, finite on and "
          "above the diagonal."}},
        {"metric with Inf above the diagonal",
         2,
         with2(4, text("metric"), 5, matrix(2, 2, {1, kNaN, kInf, 1})),
         {"PARAMETER",
          "Input 6 (PARAMETER) must be a square matrix of the size of the coordinates, finite on and "
          "above the diagonal."}},
        {"kdtree for cosine",
         2,
         with2(4, text("cosine"), 6, text("kdtree")),
         {"METHOD",
          "Input 7 (METHOD) must be 'exhaustive' for the distances 'metric', 'cosine' and 'correlation'."}},
        {"LEAFSIZE zero",
         2,
         with(7, scalar(0)),
         {"LEAFSIZE", "Input 8 (LEAFSIZE) must be a whole number from 1 to 2^31-1."}},
        {"THREADS too many",
         2,
         with(8, scalar(1025)),
         {"THREADS", "Input 9 (THREADS) must be a whole number from 0 to 1024."}},
        {"SELF one number",
         2,
         with(10, scalar(1)),
         {"SELF", "Input 11 (SELF) must be empty or hold a point number for each query."}},
        {"SELF beyond the points",
         2,
         with(10, matrix(1, 2, {1, 5})),
         {"SELF", "Input 11 (SELF) must hold point numbers, whole numbers from 1 to 4."}},
        {"K times the queries too many",
         2,
         with2(3, scalar(2147483647), 1, standin::shapeOnly(ClassId::Double, 600000000, 2)),
         {"K", "Input 4 (K) times the number of queries must be below 2^31."}},
    };
    // EXPECT is used throughout, so one wrong refusal does not hide the cases after it. The whole
    // message is compared, which means that any change of wording in the entry has to be made in
    // this table too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const standin::CallResult result = standin::call(mexFunction, c.nlhs, c.inputs);
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.message << result.misuse;
        EXPECT_EQ(result.identifier, testsupport::identifierOf("nnsearch", c.refused));
        EXPECT_EQ(result.message, c.refused.message);
    }
}

}  // namespace
