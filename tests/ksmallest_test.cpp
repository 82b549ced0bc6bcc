// ksmallest through the stand-in host: results, refusals and output slots.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/bits.h"
#include "support/refused.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::Arg;
using standin::ClassId;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBitsVector;

using testsupport::Refused;

namespace {

// Two outputs are asked for by default, so a test can read both the values and the row numbers;
// tests about the output count pass their own nlhs.
standin::CallResult run(const std::vector<Arg>& inputs, int nlhs = 2)
{
    return standin::call(mexFunction, nlhs, inputs);
}

// One accepted call with its full expected answer. Both outputs share one shape, rows by cols,
// which is the truncated k by the number of columns of A, and both vectors list their elements
// column by column.
struct CallCase {
    const char* what;
    Arg A;
    Arg k;
    size_t rows, cols;
    std::vector<double> values;
    // Row numbers count from 1 and restart in each column of A. A 0 marks a slot for which the
    // column had no value to give, and the value beside it is then +Inf.
    std::vector<double> rowNumbers;
};

TEST(Ksmallest, WorkedCases)
{
    // The tie rows pin down an order that is easy to change by accident. An equal value goes in
    // front of those already held, but a value equal to the largest of a full set is not taken.
    // With {5, 5, 5} and k = 2, row 2 goes before row 1 and row 3 stays out, giving {2, 1}.
    // Appending a 1 puts row 4 in front and pushes out row 1, giving {4, 2}.
    const std::vector<CallCase> cases = {
        {"ties, k = 2", standin::column({5, 5, 5}), standin::scalar(2), 2, 1, {5, 5}, {2, 1}},
        {"ties pushed out, k = 2", standin::column({5, 5, 5, 1}), standin::scalar(2), 2, 1, {1, 5}, {4, 2}},
        {"ties, k = 3", standin::column({4, 2, 7, 2, 9, 1}), standin::scalar(3), 3, 1, {1, 2, 2}, {6, 4, 2}},
        {"k beyond m", standin::column({3, 1}), standin::scalar(4), 4, 1, {1, 3, kInf, kInf}, {2, 1, 0, 0}},
        {"no rows", standin::matrix(0, 2, {}), standin::scalar(2), 2, 2, {kInf, kInf, kInf, kInf}, {0, 0, 0, 0}},
        {"no columns", standin::matrix(3, 0, {}), standin::scalar(2), 2, 0, {}, {}},
        {"empty A", standin::matrix(0, 0, {}), standin::scalar(1), 1, 0, {}, {}},
        {"NaN and +Inf never taken",
         standin::column({3, kNaN, kInf, 2}),
         standin::scalar(3),
         3,
         1,
         {2, 3, kInf},
         {4, 1, 0}},
        {"-Inf first",
         standin::column({1, -kInf, 0, -kInf}),
         standin::scalar(3),
         3,
         1,
         {-kInf, -kInf, 0},
         {4, 2, 3}},
        {"signed zeros", standin::column({0.0, -0.0}), standin::scalar(2), 2, 1, {-0.0, 0.0}, {2, 1}},
        {"rows within each column",
         standin::matrix(3, 2, {3, 1, 2, 9, 8, 7}),
         standin::scalar(2),
         2,
         2,
         {1, 2, 7, 8},
         {2, 3, 3, 2}},
        {"k of 2.9", standin::column({3, 1, 2}), standin::scalar(2.9), 2, 1, {1, 2}, {2, 3}},
        {"k of (2, 5)", standin::column({3, 1, 2}), standin::matrix(1, 2, {2, 5}), 2, 1, {1, 2}, {2, 3}},
        {"k of 1", standin::matrix(2, 2, {2, 1, -1, 4}), standin::scalar(1), 1, 2, {1, -1}, {2, 1}},
    };
    // In the last rows k is cut toward zero and only its first element counts: 2.9 and (2, 5) both
    // act as 2.
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run({c.A, c.k});
        // This has to be an ASSERT, because the lines below index the outputs, which a failed call
        // need not have supplied.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        // The one host call is the request for inf. It is expected even when no slot stays
        // unfilled, and also when A has no columns.
        EXPECT_EQ(result.hostCalls, 1);
        for (const standin::Matrix& output : result.outputs) {
            EXPECT_TRUE(output.isDouble);
            EXPECT_EQ(output.rows, c.rows);
            EXPECT_EQ(output.cols, c.cols);
        }
        // Signed zeros need a comparison of bits: 0.0 == -0.0 is true, so == would accept the two
        // zeros in either order.
        EXPECT_TRUE(sameBitsVector(c.values, result.outputs[0].values));
        EXPECT_TRUE(sameBitsVector(c.rowNumbers, result.outputs[1].values));
    }
}

// With nlhs of 0 a MEX function may still set its first output, which the host shows as ans, so
// the values are checked for all three counts.
TEST(Ksmallest, FewerOutputsAskedForGiveTheSameValues)
{
    const std::vector<Arg> inputs = {standin::matrix(3, 2, {3, 1, 2, 9, 8, 7}), standin::scalar(2)};
    for (int nlhs : {0, 1, 2}) {
        SCOPED_TRACE(nlhs);
        const auto result = run(inputs, nlhs);
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        // Both arrays are made whatever nlhs is, so the row numbers exist even when the caller
        // does not ask for them.
        EXPECT_EQ(result.arraysCreated, 2);
        EXPECT_EQ(result.hostCalls, 1);
        EXPECT_TRUE(sameBitsVector({1, 2, 7, 8}, result.outputs[0].values));
        // The second output is looked at only when it was asked for.
        if (nlhs == 2) {
            EXPECT_TRUE(sameBitsVector({2, 3, 3, 2}, result.outputs[1].values));
        }
    }
}

struct Refusal {
    const char* what;
    int nlhs;
    std::vector<Arg> inputs;
    Refused refused;
};

// Besides each single rule, rows that break two rules fix which refusal wins: input count, output
// count, class of A, storage of A, class of k, then sizes of A. Reordering the checks in the
// gateway changes the message a caller sees and fails here.
TEST(Ksmallest, RefusesBadCallsBeforeCreatingAnything)
{
    const Arg A = standin::column({3, 1, 2});
    const Arg two = standin::scalar(2);
    const Refused inputs = {"nargin", "Two input arguments required."};
    const Refused outputs = {"nargout", "Too many output arguments."};
    const Refused classA = {"A", "Input array must be of type double."};
    const Refused classK = {"k", "Input 2 (k) must be a real, full double array."};
    const Refused emptyK = {"k", "Input 2 (k) must have at least one element."};
    const Refused belowOne = {"k", "Input 2 (k) must be at least 1 once truncated toward zero, and not NaN."};
    const Refused beyond = {"k", "Input 2 (k) must be finite and below 2^31."};
    const Refused storageA = {"A", "Input 1 (A) must be a real, full double matrix."};
    const Refused sizesA = {"A", "Input 1 (A) must have fewer than 2^31 rows, columns and elements."};
    const Refused product = {"k", "Input 2 (k) times the number of columns of input 1 (A) must be below 2^31."};

    // Shapes without data reach the limits cheaply. Zero rows keep m * n at 0, so that a single
    // other limit is met: 0 x 65536 with k = 32768 passes the size checks on A, yet k * n is 32768
    // * 65536 = 2^31, the first product refused. Likewise a 0 x 2^31 k has no elements and counts
    // as empty, not as too long. Negative k such as -3e9 or -Inf is reported as below one, not as
    // out of range.
    const std::vector<Refusal> cases = {
        {"no input", 2, {}, inputs},
        {"one input", 2, {A}, inputs},
        {"three inputs", 2, {A, two, two}, inputs},
        {"three inputs and three outputs", 3, {A, two, two}, inputs},
        {"three outputs", 3, {A, two}, outputs},
        {"three outputs and an int32 A", 3, {standin::int32Column({1}), two}, outputs},
        {"int32 A", 2, {standin::int32Column({3, 1}), two}, classA},
        {"single A", 2, {standin::zeros(ClassId::Single, 2, 2), two}, classA},
        {"char A and a bad k", 2, {standin::zeros(ClassId::Char, 1, 3), standin::scalar(0)}, classA},
        {"int32 k", 2, {A, standin::int32Column({2})}, classK},
        {"logical k", 2, {A, standin::zeros(ClassId::Logical, 1, 1)}, classK},
        {"single k", 2, {A, standin::zeros(ClassId::Single, 1, 1)}, classK},
        {"sparse k", 2, {A, standin::asSparse(two)}, classK},
        {"complex k", 2, {A, standin::asComplex(two)}, classK},
        {"k of 2^31 elements",
         2,
         {A, standin::shapeOnly(ClassId::Double, 1, size_t(1) << 31)},
         {"k", "Input 2 (k) must have fewer than 2^31 elements."}},
        {"k of 2^31 columns and no row", 2, {A, standin::shapeOnly(ClassId::Double, 0, size_t(1) << 31)}, emptyK},
        {"empty k", 2, {A, standin::matrix(0, 0, {})}, emptyK},
        {"1 x 0 k", 2, {A, standin::matrix(1, 0, {})}, emptyK},
        {"k of 0.5", 2, {A, standin::scalar(0.5)}, belowOne},
        {"k of 0.99", 2, {A, standin::scalar(0.99)}, belowOne},
        {"k of 0", 2, {A, standin::scalar(0)}, belowOne},
        {"k of -0", 2, {A, standin::scalar(-0.0)}, belowOne},
        {"k of -1", 2, {A, standin::scalar(-1)}, belowOne},
        {"k of -1.5", 2, {A, standin::scalar(-1.5)}, belowOne},
        {"k of -3e9", 2, {A, standin::scalar(-3e9)}, belowOne},
        {"k of NaN", 2, {A, standin::scalar(kNaN)}, belowOne},
        {"k of -Inf", 2, {A, standin::scalar(-kInf)}, belowOne},
        {"k of 2^31", 2, {A, standin::scalar(2147483648.0)}, beyond},
        {"k of 1e300", 2, {A, standin::scalar(1e300)}, beyond},
        {"k of +Inf", 2, {A, standin::scalar(kInf)}, beyond},
        {"a sparse A before a k of +Inf", 2, {standin::asSparse(A), standin::scalar(kInf)}, storageA},
        {"a sparse A before an int32 k", 2, {standin::asSparse(A), standin::int32Column({2})}, storageA},
        {"the class of k before the sizes of A",
         2,
         {standin::shapeOnly(ClassId::Double, 65536, 65536), standin::int32Column({2})},
         classK},
        {"sparse A", 2, {standin::asSparse(A), two}, storageA},
        {"complex A", 2, {standin::asComplex(A), two}, storageA},
        {"2^31 rows", 2, {standin::shapeOnly(ClassId::Double, size_t(1) << 31, 1), two}, sizesA},
        {"2^31 columns", 2, {standin::shapeOnly(ClassId::Double, 0, size_t(1) << 31), two}, sizesA},
        {"m * n of 2^32", 2, {standin::shapeOnly(ClassId::Double, 65536, 65536), two}, sizesA},
        {"k * n of 2^31", 2, {standin::shapeOnly(ClassId::Double, 0, 65536), standin::scalar(32768)}, product},
        {"k * n just past the limit",
         2,
         {standin::shapeOnly(ClassId::Double, 1, 2), standin::scalar(1073741824.0)},
         product},
        {"k of 2^31 - 1 with two columns",
         2,
         {standin::shapeOnly(ClassId::Double, 0, 2), standin::scalar(2147483647.0)},
         product},
    };
    for (const Refusal& c : cases)
        for (int nlhs : {c.nlhs, 0}) {
            if (c.nlhs == 3 && nlhs == 0)
                continue;  // the output count is the fault
            SCOPED_TRACE(::testing::Message() << c.what << ", nlhs " << nlhs);
            const auto result = run(c.inputs, nlhs);
            EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
            EXPECT_EQ(testsupport::identifierOf("ksmallest", c.refused), result.identifier);
            EXPECT_EQ(c.refused.message, result.message);
            // Zero host calls shows that the refusal came before inf was asked for.
            EXPECT_EQ(result.hostCalls, 0);
        }
}

// The answer of the host function "inf" is taken only when it is a real, full
// double array with at least one element; the outputs made before it was
// asked for are left to the host (stored) or released (not offered).
TEST(Ksmallest, RefusesAnAnswerOfInfThatIsNoRealFullDouble)
{
    const std::string refusal = "The function inf did not return a real, full double array with at least one "
                                "element; an inf of your own on the path most likely shadows the built-in one.";
    // Both columns have at least two usable values, so the right answer holds no +Inf: column one
    // gives 2 and 3 from rows 2 and 1, and column two skips the NaN and gives -4 and 1 from rows 3
    // and 1. The answer of inf is still checked.
    const std::vector<Arg> inputs = {standin::matrix(3, 2, {3, 2, 7, 1, kNaN, -4}), standin::scalar(2)};
    const struct {
        const char* what;
        std::optional<Arg> answer;
    } refused[] = {
        {"sparse(1,1)", standin::asSparse(standin::scalar(0))},
        {"complex", standin::asComplex(standin::scalar(kInf))},
        {"empty", standin::matrix(0, 0, {})},
        {"char", standin::zeros(ClassId::Char, 1, 3)},
        {"int32", standin::int32Column({2147483647})},
        {"single", standin::zeros(ClassId::Single, 1, 1)},
        {"nothing", std::nullopt},
    };
    for (const auto& c : refused)
        for (int nlhs : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", nlhs " << nlhs);
            standin::setInfAnswer(c.answer);
            const auto result = run(inputs, nlhs);
            // Restored before the checks, and before the ASSERT further down that can leave the
            // test, so that later tests get the usual inf.
            standin::restoreInfAnswer();
            EXPECT_TRUE(result.failed);
            EXPECT_EQ("nbkernels:ksmallest:inf", result.identifier);
            EXPECT_EQ(refusal, result.message);
            // The answer can be judged only after asking, so one host call is expected here,
            // unlike in the other refusals.
            EXPECT_EQ(result.hostCalls, 1);
            // The outputs already exist at this point, so this is the check that none of them is
            // lost on the error path.
            EXPECT_EQ(result.arraysUnaccounted, 0);
            EXPECT_TRUE(result.misuse.empty()) << result.misuse;
        }
    // A double answer of more than one element, held compactly, gives its first.
    standin::setInfAnswer(standin::asCompact(standin::matrix(1, 3, {kInf, 0, 0})));
    const auto result = run(inputs);
    standin::restoreInfAnswer();
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({2, 3, -4, 1}, result.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({2, 1, 3, 1}, result.outputs[1].values));
}

TEST(Ksmallest, CompactDoubleInputsAreReadWithoutLosingMemory)
{
    // A and k as the host holds a range, eye(n) or a permutation matrix.
    const auto result = run(
        {standin::asCompact(standin::matrix(3, 2, {3, 1, 2, 9, 8, 7})), standin::asCompact(standin::scalar(2))});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBitsVector({1, 2, 7, 8}, result.outputs[0].values));
    // An empty compact A must still pass on its column count: 0 x 3 with k = 1 gives three
    // columns.
    const auto empty = run({standin::asCompact(standin::matrix(0, 3, {})), standin::scalar(1)});
    ASSERT_TRUE(standin::succeededCleanly(empty)) << empty.message << empty.misuse;
    EXPECT_EQ(empty.outputs[0].cols, 3u);
}

// Outputs beyond the memory available are refused before any is created and
// before inf is asked for: V and I of 2 x 1 are 32 bytes, 64 as the host
// copies them on return.
TEST(Ksmallest, RefusesOutputsBeyondTheAvailableMemory)
{
    // The two amounts sit on either side of the limit: a need equal to what is available is
    // accepted, and one byte less is refused.
    for (uint64_t available : {uint64_t(64), uint64_t(63)}) {
        SCOPED_TRACE(available);
        const uint64_t usual = standin::setAvailableMemory(available);
        const auto result = run({standin::column({3, 1, 2}), standin::scalar(2)});
        // The setter hands back the former amount, which is put back before any check.
        standin::setAvailableMemory(usual);
        if (available == 64) {
            EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
            continue;
        }
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ(result.hostCalls, 0);
        EXPECT_EQ("nbkernels:ksmallest:outOfMemory", result.identifier);
        EXPECT_EQ("Out of memory: This call needs 64 bytes at its peak (32 bytes of outputs, which the host copies "
                  "when the call returns) and 63 bytes are available.",
                  result.message);
    }
}

// k read from a compact k (a range) without its conversion.
TEST(Ksmallest, ReadsKFromACompactArray)
{
    const auto result = run({standin::column({3, 1, 2}), standin::asCompact(standin::matrix(1, 3, {2, 3, 4}))});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    // Two rows mean that the first element, 2, was used; reading 3 or 4 would give that many rows.
    EXPECT_EQ(result.outputs[0].rows, 2u);
}

// k * n of 2^31 - 1 is accepted: the checks pass and the host is asked for
// the outputs, which the stand-in host, with its 1 GiB limit, declines.
TEST(Ksmallest, AcceptsTheLargestOutputs)
{
    // A has no rows, so only k is large. Each output would take 2147483647 * 8 bytes, about 16
    // GiB, far over the limit of the host.
    const auto result = run({standin::shapeOnly(ClassId::Double, 0, 1), standin::scalar(2147483647.0)});
    EXPECT_TRUE(result.failed);
    // The text has to come from the host itself: a refusal by the gateway's own checks would also
    // set failed, so that flag alone proves nothing.
    EXPECT_NE(result.message.find("stand-in host"), std::string::npos) << result.message;
    EXPECT_EQ(result.hostCalls, 0);
}

}  // namespace
