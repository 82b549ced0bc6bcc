// The scaleshift entry through the stand-in host: results, refusals and the
// order of the checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/bits.h"
#include "support/refused.h"

// Drives the module's entry point as a host would: a test builds argument descriptions, hands them
// to standin::call with a number of outputs, and judges the CallResult that comes back. One table
// pairs accepted inputs with R(i,j) = ((k * A(i,j)) + u(j)) + v(i), where k is the multiplier cut
// to an int32; a second pairs faulty inputs with the single refusal that must win. The remaining
// tests cover NaN results, output counts, the memory limit, sizes next to 2^31 and compactly held
// inputs. The simulated amount of available memory is state outside a single call, so the test
// that lowers it puts the old value back before it checks anything.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using testsupport::Refused;

namespace {

using standin::Arg;
using standin::ClassId;
using standin::column;
using standin::matrix;
using standin::scalar;
using standin::shapeOnly;
using standin::zeros;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBitsVector;

// -2^31, the result expected when the multiplier is NaN, infinite or at least 2^31. Those cases
// use A = 1 and zero offsets, so R is the converted multiplier itself.
constexpr double kLowest = -2147483648.0;
// The first count that is refused; k2to31 - 1 is the largest accepted. The shift is done in size_t
// because 2^31 does not fit a 32-bit int.
constexpr size_t k2to31 = size_t(1) << 31;

// Each pair holds the short name used to build the identifier and the full message. Several
// refusals of one input share a short name, "A" for instance standing for class, storage and size,
// so only the message tells them apart.
const Refused kInputCount = {"nargin", "Four input arguments required."};
const Refused kTooManyOutputs = {"nargout", "Too many output arguments."};
// Input 1 has a sentence of its own for a wrong class, while a sparse or complex double A gets
// kMatrixStorage. For inputs 2 to 4 one sentence covers both class and storage.
const Refused kNotDouble = {"A", "Input array must be of type double."};
const Refused kMatrixStorage = {"A", "Input 1 (A) must be a real, full double matrix."};
const Refused kMultiplierStorage = {"k", "Input 2 (k) must be a real, full double array."};
const Refused kColumnOffsetsStorage = {"u", "Input 3 (u) must be a real, full double array."};
const Refused kRowOffsetsStorage = {"v", "Input 4 (v) must be a real, full double array."};
// A is limited in rows, columns and elements separately, so 2^31 x 0 is refused although it has no
// elements. The other inputs are limited by element count alone.
const Refused kMatrixSize = {"A", "Input 1 (A) must have fewer than 2^31 rows, columns and elements."};
const Refused kMultiplierSize = {"k", "Input 2 (k) must have fewer than 2^31 elements."};
const Refused kColumnOffsetsSize = {"u", "Input 3 (u) must have fewer than 2^31 elements."};
const Refused kRowOffsetsSize = {"v", "Input 4 (v) must have fewer than 2^31 elements."};
const Refused kEmptyMultiplier = {"k", "Input 2 (k) must have at least one element."};
// u has one element per column of A and v one per row. Both counts are wrong when the two are
// swapped on a 2 x 3 matrix, and this message is the one expected, as columns are checked first.
const Refused kColumnOffsetsCount = {"u", "Input 3 (u) must have as many elements as input 1 (A) has columns."};
const Refused kRowOffsetsCount = {"v", "Input 4 (v) must have as many elements as input 1 (A) has rows."};

// A = [1 2 3; 4 5 6], u = (10, 20, 30) as a row, v = (100, 200) as a column.
Arg A23()
{
    // Values are listed column by column, so 1 and 4 form the first column.
    return matrix(2, 3, {1, 4, 2, 5, 3, 6});
}
Arg uRow()
{
    return matrix(1, 3, {10, 20, 30});
}
Arg v2()
{
    return column({100, 200});
}

// Relabels a copy of the argument and leaves its shape and values alone, so that the class is the
// only thing wrong with it. The caller's argument is unchanged because it is passed by value.
Arg ofClass(ClassId classId, Arg arg)
{
    arg.classId = classId;
    return arg;
}

// One accepted call: inputs are in the order A, k, u, v, and expected holds rows * cols values.
struct ResultCase {
    const char* name;
    std::vector<Arg> inputs;
    // Kept apart from the values because an empty list cannot tell a 0 x 3 result from a 2 x 0
    // one.
    size_t rows, cols;
    std::vector<double> expected;  // column-major
};

TEST(ScaleShift, GivesTheTabulatedResults)
{
    // Truncating 2.7 gives 2, so the first column is 2*1 + 10 + 100 = 112 and 2*4 + 10 + 200 =
    // 218. A multiplier list (2, 7) gives the same, since only its first element counts.
    const std::vector<double> times2 = {112, 218, 124, 230, 136, 242};
    // Some rows rule out a near miss. -2.7 must become -2 (first value -2 + 110 = 108), where
    // rounding down would give 107. 2147483647.75 must become 2147483647, where rounding to
    // nearest would leave the int32 range. Square matrices accept swapped offsets without a count
    // error, so only the values 213 and 123 show which vector goes with the columns. With 1e16,
    // adding 1 twice leaves 1e16, but adding 1 + 1 at once would give 1e16 + 2.
    const ResultCase cases[] = {
        {"multiplier 2", {A23(), scalar(2), uRow(), v2()}, 2, 3, times2},
        {"multiplier 2.7", {A23(), scalar(2.7), uRow(), v2()}, 2, 3, times2},
        {"multiplier -2.7", {A23(), scalar(-2.7), uRow(), v2()}, 2, 3, {108, 202, 116, 210, 124, 218}},
        {"multiplier 0.9", {A23(), scalar(0.9), uRow(), v2()}, 2, 3, {110, 210, 120, 220, 130, 230}},
        {"multiplier (2, 7)", {A23(), matrix(1, 2, {2, 7}), uRow(), v2()}, 2, 3, times2},
        {"u as a column, v as a row",
         {A23(), scalar(2), column({10, 20, 30}), matrix(1, 2, {100, 200})},
         2,
         3,
         times2},
        {"offsets of any shape",
         {A23(), scalar(2), matrix(3, 1, {10, 20, 30}), matrix(2, 1, {100, 200})},
         2,
         3,
         times2},
        {"square",
         {matrix(2, 2, {1, 3, 2, 4}), scalar(1), column({10, 20}), column({100, 200})},
         2,
         2,
         {111, 213, 122, 224}},
        {"square, offsets swapped",
         {matrix(2, 2, {1, 3, 2, 4}), scalar(1), column({100, 200}), column({10, 20})},
         2,
         2,
         {111, 123, 212, 224}},
        {"column offset added before row offset", {scalar(1e16), scalar(1), scalar(1), scalar(1)}, 1, 1, {1e16}},
        {"multiplier NaN", {scalar(1), scalar(kNaN), scalar(0), scalar(0)}, 1, 1, {kLowest}},
        {"multiplier +Inf", {scalar(1), scalar(kInf), scalar(0), scalar(0)}, 1, 1, {kLowest}},
        {"multiplier -Inf", {scalar(1), scalar(-kInf), scalar(0), scalar(0)}, 1, 1, {kLowest}},
        {"multiplier 3e9", {scalar(1), scalar(3e9), scalar(0), scalar(0)}, 1, 1, {kLowest}},
        {"multiplier 2^31", {scalar(1), scalar(2147483648.0), scalar(0), scalar(0)}, 1, 1, {kLowest}},
        {"multiplier just below 2^31",
         {scalar(1), scalar(2147483647.75), scalar(0), scalar(0)},
         1,
         1,
         {2147483647.0}},
        {"multiplier just above -2^31-1",
         {scalar(1), scalar(-2147483648.75), scalar(0), scalar(0)},
         1,
         1,
         {kLowest}},
        {"multiplier 0.9 keeps a negative zero",
         {scalar(-1), scalar(0.9), scalar(-0.0), scalar(-0.0)},
         1,
         1,
         {-0.0}},
        {"0 x 3", {zeros(ClassId::Double, 0, 3), scalar(2), uRow(), zeros(ClassId::Double, 0, 0)}, 0, 3, {}},
        {"2 x 0", {zeros(ClassId::Double, 2, 0), scalar(2), zeros(ClassId::Double, 1, 0), v2()}, 2, 0, {}},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        const standin::CallResult result = standin::call(mexFunction, 1, c.inputs);
        // Fatal on failure, because the lines below read outputs[0], which a refused call need not
        // have filled.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        const standin::Matrix& R = result.outputs[0];
        EXPECT_TRUE(R.isDouble);
        EXPECT_EQ(R.rows, c.rows);
        EXPECT_EQ(R.cols, c.cols);
        // Compared by bits because == treats -0.0 and 0.0 as equal, and the negative zero row
        // depends on the difference: 0 * -1 = -0, and adding -0 twice keeps it.
        EXPECT_TRUE(sameBitsVector(c.expected, R.values));
    }
}

// The multiplier 0.5 becomes 0 before the product is taken, so 0 * Inf is NaN and stays NaN
// through both additions, while 0 * 3 + 1 + 1 is 2. Multiplying by 0.5 itself would give Inf and
// 3.5.
TEST(ScaleShift, TruncatedZeroTimesInfinityIsNaN)
{
    const standin::CallResult result =
        standin::call(mexFunction, 1, {matrix(1, 2, {kInf, 3}), scalar(0.5), matrix(1, 2, {1, 1}), scalar(1)});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
    const std::vector<double>& R = result.outputs[0].values;
    // NaN is the one value that differs from itself, so this holds whatever sign or payload the
    // NaN carries.
    EXPECT_NE(R[0], R[0]);
    EXPECT_EQ(R[1], 2.0);
}

TEST(ScaleShift, ZeroAndOneOutputsGiveTheResult)
{
    for (int nlhs : {0, 1}) {
        SCOPED_TRACE(nlhs);
        const standin::CallResult result = standin::call(mexFunction, nlhs, {A23(), scalar(2), uRow(), v2()});
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
        // With nlhs = 0 the result is still created and returned in the first slot, as the host
        // does for a call whose value is not assigned.
        EXPECT_EQ(result.arraysCreated, 1);
        EXPECT_TRUE(sameBitsVector({112, 218, 124, 230, 136, 242}, result.outputs[0].values));
    }
}

// One refused call. Where the inputs have more than one fault, refused names the fault whose check
// comes first.
struct RefusalCase {
    const char* name;
    int nlhs;
    std::vector<Arg> inputs;
    Refused refused;
};

// Fixes the order of the checks: input count, output count, class of A, storage of A, class and
// storage of k, u and v, the four sizes, an empty multiplier, the count of u, the count of v.
// Moving a check in the module changes which message a doubly faulty call gets, and a row here
// then fails.
TEST(ScaleShift, RefusesBadCallsInOrder)
{
    const Arg single = ofClass(ClassId::Single, A23());
    const Arg int32 = ofClass(ClassId::Int32, A23());
    // Rows with two faults pin down neighbouring checks: a single and empty k is refused for its
    // class, and an empty k beside a u of 2^31 elements is refused for u's size. The size rows
    // include products that narrow arithmetic would lose: 65536 x 65536 is 2^32, which wraps to 0
    // in 32 bits, and 2 x 2^30 reaches 2^31 although both dimensions are within the limit.
    const RefusalCase cases[] = {
        // Input count first, whatever else is wrong.
        {"no input", 1, {}, kInputCount},
        {"three inputs", 1, {A23(), scalar(2), uRow()}, kInputCount},
        {"five inputs", 1, {A23(), scalar(2), uRow(), v2(), scalar(0)}, kInputCount},
        {"three inputs, input 1 single", 1, {single, scalar(2), uRow()}, kInputCount},
        {"five inputs, input 1 int32", 1, {int32, scalar(2), uRow(), v2(), v2()}, kInputCount},
        {"three inputs, two outputs", 2, {A23(), scalar(2), uRow()}, kInputCount},
        // Then the output count.
        {"two outputs", 2, {A23(), scalar(2), uRow(), v2()}, kTooManyOutputs},
        {"two outputs, input 1 single", 2, {single, scalar(2), uRow(), v2()}, kTooManyOutputs},
        // Then the class of input 1, before any size is looked at.
        {"input 1 single", 1, {single, scalar(2), uRow(), v2()}, kNotDouble},
        {"input 1 int32", 1, {int32, scalar(2), uRow(), v2()}, kNotDouble},
        {"input 1 logical", 1, {ofClass(ClassId::Logical, A23()), scalar(2), uRow(), v2()}, kNotDouble},
        {"input 1 char", 1, {ofClass(ClassId::Char, A23()), scalar(2), uRow(), v2()}, kNotDouble},
        {"input 1 single, offsets swapped", 1, {single, scalar(2), v2(), uRow()}, kNotDouble},
        {"input 1 single, huge",
         1,
         {shapeOnly(ClassId::Single, k2to31, k2to31), scalar(2), uRow(), v2()},
         kNotDouble},
        // Storage of input 1, then class and storage of inputs 2, 3, 4.
        {"input 1 sparse", 1, {standin::asSparse(A23()), scalar(2), uRow(), v2()}, kMatrixStorage},
        {"input 1 complex", 1, {standin::asComplex(A23()), scalar(2), uRow(), v2()}, kMatrixStorage},
        {"input 1 complex, input 2 single",
         1,
         {standin::asComplex(A23()), ofClass(ClassId::Single, scalar(2)), uRow(), v2()},
         kMatrixStorage},
        {"input 2 single", 1, {A23(), ofClass(ClassId::Single, scalar(2)), uRow(), v2()}, kMultiplierStorage},
        {"input 2 int32", 1, {A23(), standin::int32Column({2}), uRow(), v2()}, kMultiplierStorage},
        {"input 2 sparse", 1, {A23(), standin::asSparse(scalar(2)), uRow(), v2()}, kMultiplierStorage},
        {"input 2 complex", 1, {A23(), standin::asComplex(scalar(2)), uRow(), v2()}, kMultiplierStorage},
        {"input 2 single and empty", 1, {A23(), zeros(ClassId::Single, 0, 0), uRow(), v2()}, kMultiplierStorage},
        {"input 2 single, input 3 single",
         1,
         {A23(), ofClass(ClassId::Single, scalar(2)), ofClass(ClassId::Single, uRow()), v2()},
         kMultiplierStorage},
        {"input 3 single", 1, {A23(), scalar(2), ofClass(ClassId::Single, uRow()), v2()}, kColumnOffsetsStorage},
        {"input 3 sparse", 1, {A23(), scalar(2), standin::asSparse(uRow()), v2()}, kColumnOffsetsStorage},
        {"input 3 complex", 1, {A23(), scalar(2), standin::asComplex(uRow()), v2()}, kColumnOffsetsStorage},
        {"input 3 int32, input 4 single",
         1,
         {A23(), scalar(2), ofClass(ClassId::Int32, uRow()), ofClass(ClassId::Single, v2())},
         kColumnOffsetsStorage},
        {"input 3 single with a wrong count",
         1,
         {A23(), scalar(2), ofClass(ClassId::Single, column({1, 2})), v2()},
         kColumnOffsetsStorage},
        {"input 4 logical", 1, {A23(), scalar(2), uRow(), ofClass(ClassId::Logical, v2())}, kRowOffsetsStorage},
        {"input 4 sparse", 1, {A23(), scalar(2), uRow(), standin::asSparse(v2())}, kRowOffsetsStorage},
        {"input 4 complex", 1, {A23(), scalar(2), uRow(), standin::asComplex(v2())}, kRowOffsetsStorage},
        // Sizes of inputs 1 to 4, after every class and storage test.
        {"input 1 with 2^32 elements",
         1,
         {shapeOnly(ClassId::Double, 65536, 65536), scalar(2), uRow(), v2()},
         kMatrixSize},
        {"input 1 with 2^31 elements",
         1,
         {shapeOnly(ClassId::Double, 2, size_t(1) << 30), scalar(2), uRow(), v2()},
         kMatrixSize},
        {"input 1 with 2^31 rows and no column",
         1,
         {shapeOnly(ClassId::Double, k2to31, 0), scalar(2), uRow(), v2()},
         kMatrixSize},
        {"input 1 huge, input 2 single",
         1,
         {shapeOnly(ClassId::Double, 65536, 65536), ofClass(ClassId::Single, scalar(2)), uRow(), v2()},
         kMultiplierStorage},
        {"input 2 with 2^31 elements",
         1,
         {A23(), shapeOnly(ClassId::Double, k2to31, 1), uRow(), v2()},
         kMultiplierSize},
        {"input 3 with 2^31 elements",
         1,
         {A23(), scalar(2), shapeOnly(ClassId::Double, 1, k2to31), v2()},
         kColumnOffsetsSize},
        {"input 3 with 2^31 elements, input 2 empty",
         1,
         {A23(), zeros(ClassId::Double, 0, 0), shapeOnly(ClassId::Double, 1, k2to31), v2()},
         kColumnOffsetsSize},
        {"input 4 with 2^32 elements",
         1,
         {A23(), scalar(2), uRow(), shapeOnly(ClassId::Double, 65536, 65536)},
         kRowOffsetsSize},
        // An offset vector is read by its element count alone, whatever its
        // shape: 2^31 rows and no column are no elements.
        {"input 4 with 2^31 rows and no column",
         1,
         {A23(), scalar(2), uRow(), shapeOnly(ClassId::Double, k2to31, 0)},
         kRowOffsetsCount},
        // An empty multiplier, before the offset counts.
        {"input 2 empty", 1, {A23(), zeros(ClassId::Double, 0, 0), uRow(), v2()}, kEmptyMultiplier},
        {"input 2 of 1 x 0", 1, {A23(), zeros(ClassId::Double, 1, 0), uRow(), v2()}, kEmptyMultiplier},
        {"input 2 empty, offsets swapped",
         1,
         {A23(), zeros(ClassId::Double, 0, 0), v2(), uRow()},
         kEmptyMultiplier},
        // The offset counts: columns first, then rows.
        {"offsets swapped", 1, {A23(), scalar(2), v2(), matrix(1, 3, {10, 20, 30})}, kColumnOffsetsCount},
        {"input 3 too long", 1, {A23(), scalar(2), column({1, 2, 3, 4}), v2()}, kColumnOffsetsCount},
        {"input 3 empty", 1, {A23(), scalar(2), zeros(ClassId::Double, 0, 0), v2()}, kColumnOffsetsCount},
        {"input 4 too short", 1, {A23(), scalar(2), uRow(), scalar(100)}, kRowOffsetsCount},
        {"input 4 counts the columns", 1, {A23(), scalar(2), uRow(), uRow()}, kRowOffsetsCount},
        {"0 x 3 with one row offset",
         1,
         {zeros(ClassId::Double, 0, 3), scalar(2), uRow(), scalar(1)},
         kRowOffsetsCount},
        {"2 x 0 with one column offset",
         1,
         {zeros(ClassId::Double, 2, 0), scalar(2), scalar(1), v2()},
         kColumnOffsetsCount},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const standin::CallResult result = standin::call(mexFunction, c.nlhs, c.inputs);
        // Not fatal, so the identifier and message are still compared and a failure shows which
        // refusal came instead.
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ(result.identifier, testsupport::identifierOf("scaleshift", c.refused));
        EXPECT_EQ(result.message, c.refused.message);
    }
}

// An output beyond the memory available is refused before it is created:
// R of 2 x 3 is 48 bytes, 96 as the host copies it on return.
TEST(ScaleShift, RefusesAnOutputBeyondTheAvailableMemory)
{
    // The need is 2 * 3 * 8 = 48 bytes, doubled to 96. Exactly 96 must pass and 95 must fail,
    // which fixes the comparison at its boundary.
    for (uint64_t available : {uint64_t(96), uint64_t(95)}) {
        SCOPED_TRACE(available);
        const uint64_t usual = standin::setAvailableMemory(available);
        const standin::CallResult result = standin::call(mexFunction, 1, {A23(), scalar(2), uRow(), v2()});
        // Restored straight after the call, before any check, so that neither a failure nor the
        // continue below leaves the small limit in force for later tests.
        standin::setAvailableMemory(usual);
        if (available == 96) {
            EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
            continue;
        }
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ("nbkernels:scaleshift:outOfMemory", result.identifier);
        EXPECT_EQ("Out of memory: This call needs 96 bytes at its peak (48 bytes of outputs, which the host copies "
                  "when the call returns) and 95 bytes are available.",
                  result.message);
    }
}

// m*n = 2^31 - 1 is the largest result the module accepts: the checks pass and
// the call goes on to ask the host for the output (which the stand-in host,
// with its 1 GiB limit, declines).
TEST(ScaleShift, AcceptsTheLargestSizes)
{
    // A is 1 x (2^31 - 1), so u needs n elements and v needs one. The arguments carry only a
    // shape, which suffices because the call ends before any element is needed.
    const size_t n = k2to31 - 1;
    const standin::CallResult result = standin::call(
        mexFunction, 1, {shapeOnly(ClassId::Double, 1, n), scalar(2), shapeOnly(ClassId::Double, n, 1), scalar(1)});
    EXPECT_TRUE(result.failed);
    EXPECT_NE(result.message.find("stand-in host"), std::string::npos) << result.message;
}

// The largest column count with no rows: every check passes on the sizes
// alone, and nothing of u (which has no stored elements) is read.
TEST(ScaleShift, NoRowsAndTheLargestColumnCount)
{
    const size_t n = k2to31 - 1;
    // v is 0 x 7: its seven columns do not matter, as its element count of 0 matches the 0 rows of
    // A.
    const standin::CallResult result =
        standin::call(mexFunction, 1,
                      {shapeOnly(ClassId::Double, 0, n), scalar(2), shapeOnly(ClassId::Double, n, 1),
                       shapeOnly(ClassId::Double, 0, 7)});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_EQ(result.outputs[0].rows, 0u);
    // The full column count must survive in the empty result, although rows * columns is 0.
    EXPECT_EQ(result.outputs[0].cols, n);
}

// Compact inputs must give the same values as ordinary ones, here the multiplier 2 results of the
// table above.
TEST(ScaleShift, CompactDoubleInputsAreReadWithoutLosingMemory)
{
    // Every input as the host holds a range, eye(n) or a permutation matrix,
    // and an empty A so held, whose columns the host is asked for.
    const standin::CallResult result = standin::call(mexFunction, 1,
                                                     {standin::asCompact(A23()), standin::asCompact(scalar(2)),
                                                      standin::asCompact(uRow()), standin::asCompact(v2())});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({112, 218, 124, 230, 136, 242}, result.outputs[0].values));
    // With no elements in A, its column count is the only thing u's three elements can be checked
    // against, and it must also reach the 0 x 3 result.
    const standin::CallResult empty = standin::call(mexFunction, 1,
                                                    {standin::asCompact(zeros(ClassId::Double, 0, 3)), scalar(2),
                                                     standin::asCompact(uRow()), zeros(ClassId::Double, 0, 0)});
    ASSERT_TRUE(standin::succeededCleanly(empty)) << empty.message << empty.misuse;
    EXPECT_EQ(empty.outputs[0].cols, 3u);
}

}  // namespace
