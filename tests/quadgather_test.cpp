// quadgather through the stand-in host: results, refusals and output slots.
#include <gtest/gtest.h>

#include <cmath>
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
using testsupport::Refused;
using testsupport::sameBitsVector;

namespace {

// Two points in the plane at squared distance 25, each the other's neighbour
// twice: point 0 owns entries 0 and 1, point 1 owns entries 2 and 3.
std::vector<Arg> twoPoints(std::vector<double> targets = {25, 25, 25, 25}, int32_t mode = 0)
{
    // The points are the columns (0,0) and (3,4) of a 2 x 2 matrix stored by columns. Offsets are
    // 0-based: point i owns entries OFFS[i] to OFFS[i+1]-1, so {0, 2, 4} gives 0..1 and 2..3.
    // Tests replace inputs by their position in this list, so the order must stay X, NB, OFFS, D,
    // MODE.
    return {standin::matrix(2, 2, {0, 0, 3, 4}), standin::int32Column({1, 1, 0, 0}),
            standin::int32Column({0, 2, 4}), standin::column(targets), standin::int32Column({mode})};
}

// Three outputs is the default, so tests can read A, B and c without asking; the slot test passes
// other counts.
standin::CallResult gather(const std::vector<Arg>& inputs, int nlhs = 3)
{
    return standin::call(mexFunction, nlhs, inputs);
}

// Mode 0 weights with the targets themselves: B sums D*p and c sums D^2 over a point's entries. A
// non-zero mode divides by the target instead, so A sums p*p'/D^2, B sums p/D, and c is left
// counting entries.
TEST(Quadgather, TwoPointsInBothModes)
{
    // delta = (-3,-4) or (3,4): p = (9, 12, 12, 16) for every entry.
    const std::vector<double> p = {9, 12, 12, 16};
    // Each of the four entries adds the same p*p', because the sign of delta cancels in p. The
    // first element is 4 * 9 * 9 = 324. A is M^2 x M^2, here 4 x 4, stored by columns.
    std::vector<double> A(16);
    for (int r = 0; r < 4; ++r)
        for (int t = 0; t < 4; ++t)
            A[r + 4 * t] = 4 * p[r] * p[t];

    // The two points get different targets so that a mix-up between them shows. For point 0, B
    // starts with (5+5)*9 = 90 and c is 25+25 = 50; for point 1 they are (2+2)*9 = 36 and 4+4 = 8.
    // A does not depend on the targets in this mode.
    const auto absolute = gather(twoPoints({5, 5, 2, 2}, 0));
    ASSERT_TRUE(standin::succeededCleanly(absolute)) << absolute.message;
    EXPECT_TRUE(sameBitsVector(A, absolute.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({90, 120, 120, 160, 36, 48, 48, 64}, absolute.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({50, 8}, absolute.outputs[2].values));
    EXPECT_EQ(absolute.outputs[1].rows, 4u);
    EXPECT_EQ(absolute.outputs[1].cols, 2u);
    EXPECT_EQ(absolute.outputs[2].rows, 2u);
    EXPECT_EQ(absolute.outputs[2].cols, 1u);

    // Mode 7 stands for any non-zero mode. With each target 2, an entry adds p/2 to B, so two
    // entries give p again, and c is the entry count, 2.
    const auto relative = gather(twoPoints({2, 2, 2, 2}, 7));
    ASSERT_TRUE(standin::succeededCleanly(relative)) << relative.message;
    // Each product p*p' is divided by 2^2, so 324 becomes 81. Dividing by a power of two is exact
    // here, which keeps the comparison by bits valid.
    for (double& a : A)
        a /= 4;
    EXPECT_TRUE(sameBitsVector(A, relative.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({9, 12, 12, 16, 9, 12, 12, 16}, relative.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({2, 2}, relative.outputs[2].values));
}

// The one-entry range counts for nothing even in c: its target 3 would otherwise give 9. The
// faulty values must also pass without a refusal, since range and neighbour checks apply only to
// ranges that contribute.
TEST(Quadgather, RangesOfFewerThanTwoEntriesContributeNothing)
{
    // Point 0 has one entry, point 1 an empty range, point 2 a reversed one
    // whose positions (and neighbour numbers) would be out of range if read.
    const std::vector<Arg> inputs = {standin::matrix(1, 3, {0, 1, 5}), standin::int32Column({2, 99}),
                                     standin::int32Column({0, 1, 1, -40}), standin::column({3, 4}),
                                     standin::int32Column({0})};
    const auto result = gather(inputs);
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_TRUE(sameBitsVector({0}, result.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({0, 0, 0}, result.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({0, 0, 0}, result.outputs[2].values));
}

TEST(Quadgather, SelfNeighboursOnlyCountInC)
{
    // Each point now names itself, so delta and p are zero and both A and B stay zero. The targets
    // still enter c: 9+16 = 25 for point 0 and 25+36 = 61 for point 1.
    auto inputs = twoPoints({3, 4, 5, 6}, 0);
    inputs[1] = standin::int32Column({0, 0, 1, 1});
    const auto result = gather(inputs);
    ASSERT_TRUE(standin::succeededCleanly(result));
    EXPECT_TRUE(sameBitsVector(std::vector<double>(16, 0.0), result.outputs[0].values));
    EXPECT_TRUE(sameBitsVector(std::vector<double>(8, 0.0), result.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({25, 61}, result.outputs[2].values));
}

TEST(Quadgather, ZeroTargetInRelativeModeGivesNonFiniteCoefficients)
{
    // Only entry 0 has target 0, and mode -1 shows that negative modes are relative too. No
    // component of p is zero, so the division by zero reaches every element of A and every row of
    // point 0's column of B. Point 1's column is not examined. c divides the target out and stays
    // a count of 2.
    const auto result = gather(twoPoints({0, 1, 1, 1}, -1));
    ASSERT_TRUE(standin::succeededCleanly(result));
    for (double a : result.outputs[0].values)
        EXPECT_FALSE(std::isfinite(a));
    for (int r = 0; r < 4; ++r)
        EXPECT_FALSE(std::isfinite(result.outputs[1].at(r, 0)));
    EXPECT_TRUE(sameBitsVector({2, 2}, result.outputs[2].values));
}

TEST(Quadgather, ModeIsReadFromItsFirstElementOnly)
{
    // Targets 2, 2, 3, 3 make c reveal the mode used: absolute gives 4+4 = 8 and 9+9 = 18,
    // relative gives the counts 2 and 2. Each MODE list holds later elements that would select the
    // other mode if they were read.
    auto zeroFirst = twoPoints({2, 2, 3, 3});
    zeroFirst[4] = standin::int32Column({0, 1, 1});
    auto zeroLater = twoPoints({2, 2, 3, 3});
    zeroLater[4] = standin::int32Column({-2, 0});
    EXPECT_TRUE(sameBitsVector({8, 18}, gather(zeroFirst).outputs[2].values));
    EXPECT_TRUE(sameBitsVector({2, 2}, gather(zeroLater).outputs[2].values));
}

TEST(Quadgather, DegenerateSizes)
{
    // No points: A is zero, B is 1 x 0, c is 0 x 1, and offsets are not read.
    const auto none = gather({standin::matrix(1, 0, {}), standin::int32Column({}), standin::int32Column({0}),
                              standin::column({}), standin::int32Column({0})});
    ASSERT_TRUE(standin::succeededCleanly(none)) << none.message;
    EXPECT_TRUE(sameBitsVector({0}, none.outputs[0].values));
    EXPECT_EQ(none.outputs[1].rows, 1u);
    EXPECT_EQ(none.outputs[1].cols, 0u);
    EXPECT_EQ(none.outputs[2].rows, 0u);

    // Zero dimensions: empty working blocks still count as obtained, c counts.
    auto flat = twoPoints();
    // With M = 0 both A and B have no rows, but B keeps one column per point. c does not need the
    // coordinates, so it is still 2 * 25^2 = 1250 for each point.
    flat[0] = standin::matrix(0, 2, {});
    const auto result = gather(flat);
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_EQ(result.outputs[0].rows, 0u);
    EXPECT_EQ(result.outputs[1].rows, 0u);
    EXPECT_EQ(result.outputs[1].cols, 2u);
    EXPECT_TRUE(sameBitsVector({1250, 1250}, result.outputs[2].values));
}

// Only the outputs asked for are created (A always has its slot), and each
// has the bits of the three-output call.
TEST(Quadgather, CreatesAndStoresOnlyOfferedOutputs)
{
    const auto full = gather(twoPoints(), 3);
    // With nlhs 0 the host still offers one slot, for a result the caller did not assign, so both
    // counts are expected to be max(nlhs, 1). Requiring arraysCreated to match as well shows that
    // B and c are not built and then dropped when nobody asked for them.
    for (int nlhs : {0, 1, 2, 3}) {
        const auto result = gather(twoPoints(), nlhs);
        ASSERT_TRUE(standin::succeededCleanly(result)) << "nlhs " << nlhs << ": " << result.message;
        EXPECT_EQ(result.slotsOffered, std::max(nlhs, 1));
        EXPECT_EQ(result.arraysCreated, std::max(nlhs, 1));
        for (int i = 0; i < result.slotsOffered; ++i)
            EXPECT_TRUE(sameBitsVector(full.outputs[i].values, result.outputs[i].values));
    }
}

// One row of a refusal table: a label for the failure trace, the call to make, and the identifier
// part and message it must be refused with.
struct Refusal {
    const char* what;
    std::vector<Arg> inputs;
    int nlhs;
    Refused refused;
};

// Takes the list by value and returns the changed copy, so the caller's valid inputs stay intact
// for the next row and calls can be nested to change two inputs. The position is 0-based, one less
// than the input number in the messages.
std::vector<Arg> with(std::vector<Arg> inputs, size_t position, Arg replacement)
{
    inputs[position] = std::move(replacement);
    return inputs;
}

// These refusals are shared by several rows. The first string is the last part of the identifier
// and the second is the whole message, which is compared exactly, so rewording a message in the
// module means changing it here too.
const Refused kInputCount = {"nargin", "Five input arguments required."};
const Refused kXClass = {"X", "Input 1 (X) must be a real, full double matrix."};
const Refused kNBClass = {"NB", "Input 2 (NB) must be a real, full int32 array."};
const Refused kOFFSClass = {"OFFS", "Input 3 (OFFS) must be a real, full int32 array."};
const Refused kDClass = {"D", "Input 4 (D) must be a real, full double array."};
const Refused kMODEClass = {"MODE", "Input 5 (MODE) must be a real, full int32 array."};
const Refused kXSizes = {"X", "Input 1 (X) must have fewer than 2^31 rows, columns and elements."};
// For scale, M = 100 with N = 300000 gives M^2*N = 3*10^9, above 2^31 = 2147483648, although M^4 =
// 10^8 is well below it.
const Refused kXTooLarge = {"X",
                            "Input 1 (X) is too large: with M rows and N columns, M^4, M^2*N and "
                            "M^2*(M^2+1)/2 must each be below 2^31."};
const Refused kFewOffsets = {
    "OFFS", "Input 3 (OFFS) must have at least N+1 elements, N being the number of columns of input 1 (X)."};
const Refused kEmptyMode = {"MODE", "Input 5 (MODE) must have at least one element."};

// Each row is run with its own output count and must be refused cleanly as well as with the right
// identifier and text. The checks are EXPECTs, so one wrong row does not hide the rows after it.
void expectRefusals(const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = gather(c.inputs, c.nlhs);
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ(testsupport::identifierOf("quadgather", c.refused), result.identifier);
        EXPECT_EQ(c.refused.message, result.message);
    }
}

TEST(Quadgather, RefusesBadCallsBeforeCreatingAnything)
{
    const auto good = twoPoints();
    auto fourInputs = good;
    fourInputs.pop_back();
    auto sixInputs = good;
    sixInputs.push_back(standin::scalar(1));
    // The same numbers as the valid offsets but stored as doubles, so the class alone is the
    // reason for the refusal.
    const Arg doubleOffsets = standin::column({0, 2, 4});

    // Rows with two faults pin the order of the checks: a wrong class in the last input is
    // reported before an excessive size in the first. The size rows reach their limits in
    // different ways: 0 x 2^31 has no elements but too many columns, while 65536 x 65536 has
    // modest dimensions but 2^32 elements.
    expectRefusals({
        {"four inputs", fourInputs, 3, kInputCount},
        {"six inputs", sixInputs, 3, kInputCount},
        {"four outputs", good, 4, {"nargout", "Too many output arguments."}},
        {"single points", with(good, 0, standin::zeros(ClassId::Single, 2, 2)), 3, kXClass},
        {"int32 points", with(good, 0, standin::zeros(ClassId::Int32, 2, 2)), 3, kXClass},
        {"complex points", with(good, 0, standin::asComplex(standin::matrix(2, 2, {0, 0, 3, 4}))), 3, kXClass},
        {"sparse points", with(good, 0, standin::asSparse(standin::matrix(2, 2, {0, 0, 3, 4}))), 3, kXClass},
        {"double neighbours", with(good, 1, standin::column({1, 1, 0, 0})), 3, kNBClass},
        {"double offsets", with(good, 2, doubleOffsets), 3, kOFFSClass},
        {"int32 targets", with(good, 3, standin::int32Column({25, 25, 25, 25})), 3, kDClass},
        {"double mode", with(good, 4, standin::scalar(0)), 3, kMODEClass},
        {"uint8 mode", with(good, 4, standin::zeros(ClassId::Uint8, 1, 1)), 3, kMODEClass},
        {"sparse targets", with(good, 3, standin::asSparse(standin::column({25, 25, 25, 25}))), 3, kDClass},
        {"class of the mode before the sizes of the points",
         with(with(good, 0, standin::shapeOnly(ClassId::Double, 0, 2147483648u)), 4, standin::scalar(0)), 3,
         kMODEClass},
        {"2^31 columns of points", with(good, 0, standin::shapeOnly(ClassId::Double, 0, 2147483648u)), 3, kXSizes},
        {"2^32 neighbours",
         with(good, 1, standin::shapeOnly(ClassId::Int32, 65536, 65536)),
         3,
         {"NB", "Input 2 (NB) must have fewer than 2^31 elements."}},
        {"2^31 targets",
         with(good, 3, standin::shapeOnly(ClassId::Double, 1, 2147483648u)),
         3,
         {"D", "Input 4 (D) must have fewer than 2^31 elements."}},
        {"M^4 beyond 32 bits", with(good, 0, standin::shapeOnly(ClassId::Double, 216, 1)), 3, kXTooLarge},
        {"M^2 N beyond 32 bits", with(good, 0, standin::shapeOnly(ClassId::Double, 100, 300000)), 3, kXTooLarge},
        {"too few offsets", with(good, 2, standin::int32Column({0, 2})), 3, kFewOffsets},
        {"empty mode", with(good, 4, standin::int32Column({})), 3, kEmptyMode},
    });
}

TEST(Quadgather, RefusesTheFirstFaultyRangeOrNeighbourByItsElement)
{
    // X has two points: point 1 owns NB(1:2), point 2 owns NB(3:4).
    const auto good = twoPoints();
    // Messages count elements and points from 1, while the values they quote are the 0-based ones
    // passed in. The hint about 1-based offsets is expected for {1, 3, 5}, but not for {0, 2, 4}
    // with three neighbours, although both ranges end one past the list. Likewise a neighbour
    // equal to N = 2 gets the hint and 7 does not. Where two faults are present, the one met first
    // going point by point is reported.
    expectRefusals({
        {"range one past the neighbours (1-based offsets)",
         with(good, 2, standin::int32Column({1, 3, 5})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 5, so the range of point 2 ends one past the end of input 2 (NB), "
          "which has 4 elements; this most often means 1-based offsets where 0-based ones are expected."}},
        {"range one past the neighbours, NB one element short",
         with(good, 1, standin::int32Column({1, 1, 0})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 4, so the range of point 2 ends past the end of input 2 (NB), which "
          "has 3 elements."}},
        {"range past a neighbour list of one element",
         with(with(good, 1, standin::int32Column({1})), 2, standin::int32Column({0, 0, 2})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 2, so the range of point 2 ends past the end of input 2 (NB), which "
          "has 1 element."}},
        {"range far past the neighbours",
         with(good, 2, standin::int32Column({0, 2, 9})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 9, so the range of point 2 ends past the end of input 2 (NB), which "
          "has 4 elements."}},
        {"range before the start",
         with(good, 2, standin::int32Column({-1, 2, 4})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 1 is -1, so the range of point 1 starts before the first element of input "
          "2 (NB)."}},
        {"range past the targets",
         with(good, 3, standin::column({25, 25, 25})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 4, so the range of point 2 ends past the end of input 4 (D), which "
          "has 3 elements."}},
        {"neighbour N (1-based numbers)",
         with(good, 1, standin::int32Column({1, 2, 0, 0})),
         3,
         {"NB",
          "Input 2 (NB) element 2 is 2, equal to the number of columns of input 1 (X), where a column number "
          "from 0 to 1 is expected; this most often means 1-based neighbour numbers where 0-based ones are "
          "expected."}},
        {"neighbour -1",
         with(good, 1, standin::int32Column({1, 1, 0, -1})),
         3,
         {"NB", "Input 2 (NB) element 4 is -1, where a column number of input 1 (X) from 0 to 1 is expected."}},
        {"neighbour beyond N",
         with(good, 1, standin::int32Column({1, 1, 7, 0})),
         3,
         {"NB", "Input 2 (NB) element 3 is 7, where a column number of input 1 (X) from 0 to 1 is expected."}},
        {"the earlier of two faulty neighbours",
         with(good, 1, standin::int32Column({1, -5, 9, 0})),
         3,
         {"NB", "Input 2 (NB) element 2 is -5, where a column number of input 1 (X) from 0 to 1 is expected."}},
        {"an earlier point's neighbour before a later point's range",
         with(with(good, 1, standin::int32Column({3, 1, 0, 0})), 2, standin::int32Column({0, 2, 6})),
         3,
         {"NB", "Input 2 (NB) element 1 is 3, where a column number of input 1 (X) from 0 to 1 is expected."}},
        {"the largest range end",
         with(good, 2, standin::int32Column({0, 2, 2147483647})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 3 is 2147483647, so the range of point 2 ends past the end of input 2 "
          "(NB), which has 4 elements."}},
        {"the smallest range start",
         with(good, 2, standin::int32Column({INT32_MIN, 2, 4})),
         3,
         {"OFFS",
          "Input 3 (OFFS) element 1 is -2147483648, so the range of point 1 starts before the first element "
          "of input 2 (NB)."}},
    });
}

// Sizes whose sums and products pass 2^31-1 in 32-bit arithmetic: each is
// refused, or accepted, as its 64-bit value says.
TEST(Quadgather, SizesNearTheInt32Limit)
{
    const auto good = twoPoints();
    // The largest int32 value. With zero rows, N = kMax leaves every product at 0 and so passes
    // the size limits, which lets that row reach the check of N+1 offsets; computed in 32 bits,
    // N+1 would wrap to a negative number and kMax offsets would look like enough.
    const size_t kMax = 2147483647u;
    expectRefusals({
        // M*M is 2^32 (0 in 32 bits) and 46341^2 = 2^31 + 4633 (negative in 32 bits).
        {"M = 65536", with(good, 0, standin::shapeOnly(ClassId::Double, 65536, 0)), 3, kXTooLarge},
        {"M = 46341", with(good, 0, standin::shapeOnly(ClassId::Double, 46341, 0)), 3, kXTooLarge},
        // M^2 = 46340^2 fits, M^4 does not.
        {"M = 46340", with(good, 0, standin::shapeOnly(ClassId::Double, 46340, 0)), 3, kXTooLarge},
        // M^2 N = 2^31 is refused, 2^31 - 4 is not (and then the offsets are too few).
        {"M^2 N = 2^31", with(good, 0, standin::shapeOnly(ClassId::Double, 2, size_t(1) << 29)), 3, kXTooLarge},
        {"M^2 N = 2^31 - 4", with(good, 0, standin::shapeOnly(ClassId::Double, 2, (size_t(1) << 29) - 1)), 3,
         kFewOffsets},
        // N + 1 = 2^31: no int32 array can hold that many offsets.
        {"N = 2^31-1",
         with(with(good, 0, standin::shapeOnly(ClassId::Double, 0, kMax)), 2,
              standin::shapeOnly(ClassId::Int32, kMax, 1)),
         3, kFewOffsets},
    });
    // M = 215 is the largest dimension (216^4 passes 2^31, 215^4 does not). The
    // checks pass and the host is asked for A (8 * 215^4 bytes), which the
    // stand-in host, with its 1 GiB limit, declines.
    auto largest = with(good, 0, standin::shapeOnly(ClassId::Double, 215, 0));
    // With no columns in X a single offset is sufficient, and no range is examined, so the
    // leftover neighbours and targets cannot cause a refusal first.
    largest[2] = standin::int32Column({0});
    const auto result = gather(largest);
    // This call passes the input checks and fails only when the 17.1 GB array is requested, so the
    // test looks for the host's own words in the message instead of one of the module's refusals.
    EXPECT_TRUE(result.failed);
    EXPECT_NE(result.message.find("stand-in host"), std::string::npos) << result.message;
}

TEST(Quadgather, CompactDoubleInputsAreReadWithoutLosingMemory)
{
    // X and D as the host holds a range, eye(n) or a permutation matrix.
    auto inputs = twoPoints({5, 5, 2, 2}, 0);
    // The same call with ordinary arrays gives the reference; the compact form must reproduce all
    // three outputs bit for bit.
    const auto plain = gather(inputs);
    // Positions 0 and 3 are X and D, the two double inputs; the int32 inputs stay as they are.
    inputs[0] = standin::asCompact(inputs[0]);
    inputs[3] = standin::asCompact(inputs[3]);
    const auto compact = gather(inputs);
    ASSERT_TRUE(standin::succeededCleanly(compact)) << compact.message << compact.misuse;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameBitsVector(plain.outputs[i].values, compact.outputs[i].values));
    // Refused with a range fault after the sizes of X were read.
    inputs[2] = standin::int32Column({0, 2, 9});
    // Point 1's range now ends at position 8 of four neighbours, so the call leaves through the
    // error path while X and D are still compact. The clean-refusal check covers that exit as the
    // first half covers the normal one.
    const auto refused = gather(inputs);
    EXPECT_TRUE(standin::refusedCleanly(refused)) << refused.misuse;
}

TEST(Quadgather, NonFiniteTargetsAndPointsAreNotRefused)
{
    // Only acceptance is tested, not the resulting values. The bad number is placed first in the
    // target of entry 0 and then in the second coordinate of point 0; both belong to contributing
    // ranges, so they do take part in the sums.
    for (double bad : {kNaN, kInf, -kInf}) {
        auto inputs = twoPoints({bad, 1, 1, 1});
        EXPECT_TRUE(standin::succeededCleanly(gather(inputs)));
        inputs = twoPoints();
        inputs[0] = standin::matrix(2, 2, {0, bad, 3, 4});
        EXPECT_TRUE(standin::succeededCleanly(gather(inputs)));
    }
}

}  // namespace
