// quadgather through the stand-in host: results, refusals and output slots.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/standin/standin.h"
#include "support/bits.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::Arg;
using standin::ClassId;
using testsupport::kInf;
using testsupport::kNaN;
using testsupport::sameBitsVector;

namespace {

// Two points in the plane at squared distance 25, each the other's neighbour
// twice: point 0 owns entries 0 and 1, point 1 owns entries 2 and 3.
std::vector<Arg> twoPoints(std::vector<double> targets = {25, 25, 25, 25}, int32_t mode = 0)
{
    return {standin::matrix(2, 2, {0, 0, 3, 4}), standin::int32Column({1, 1, 0, 0}),
            standin::int32Column({0, 2, 4}), standin::column(targets), standin::int32Column({mode})};
}

standin::CallResult gather(const std::vector<Arg>& inputs, int nlhs = 3)
{
    return standin::call(mexFunction, nlhs, inputs);
}

TEST(Quadgather, TwoPointsInBothModes)
{
    // delta = (-3,-4) or (3,4): p = (9, 12, 12, 16) for every entry.
    const std::vector<double> p = {9, 12, 12, 16};
    std::vector<double> A(16);
    for (int r = 0; r < 4; ++r)
        for (int t = 0; t < 4; ++t)
            A[r + 4 * t] = 4 * p[r] * p[t];

    const auto absolute = gather(twoPoints({5, 5, 2, 2}, 0));
    ASSERT_TRUE(standin::succeededCleanly(absolute)) << absolute.message;
    EXPECT_TRUE(sameBitsVector(A, absolute.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({90, 120, 120, 160, 36, 48, 48, 64}, absolute.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({50, 8}, absolute.outputs[2].values));
    EXPECT_EQ(absolute.outputs[1].rows, 4u);
    EXPECT_EQ(absolute.outputs[1].cols, 2u);
    EXPECT_EQ(absolute.outputs[2].rows, 2u);
    EXPECT_EQ(absolute.outputs[2].cols, 1u);

    const auto relative = gather(twoPoints({2, 2, 2, 2}, 7));
    ASSERT_TRUE(standin::succeededCleanly(relative)) << relative.message;
    for (double& a : A)
        a /= 4;
    EXPECT_TRUE(sameBitsVector(A, relative.outputs[0].values));
    EXPECT_TRUE(sameBitsVector({9, 12, 12, 16, 9, 12, 12, 16}, relative.outputs[1].values));
    EXPECT_TRUE(sameBitsVector({2, 2}, relative.outputs[2].values));
}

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
    flat[0] = standin::matrix(0, 2, {});
    const auto result = gather(flat);
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_EQ(result.outputs[0].rows, 0u);
    EXPECT_EQ(result.outputs[1].rows, 0u);
    EXPECT_EQ(result.outputs[1].cols, 2u);
    EXPECT_TRUE(sameBitsVector({1250, 1250}, result.outputs[2].values));
}

TEST(Quadgather, StoresOnlyIntoOfferedSlots)
{
    const auto full = gather(twoPoints(), 3);
    for (int nlhs : {0, 1, 2, 3}) {
        const auto result = gather(twoPoints(), nlhs);
        ASSERT_TRUE(standin::succeededCleanly(result)) << "nlhs " << nlhs << ": " << result.message;
        EXPECT_EQ(result.slotsOffered, std::max(nlhs, 1));
        EXPECT_EQ(result.arraysCreated, 3);
        for (int i = 0; i < result.slotsOffered; ++i)
            EXPECT_TRUE(sameBitsVector(full.outputs[i].values, result.outputs[i].values));
    }
}

struct Refusal {
    const char* what;
    std::vector<Arg> inputs;
    int nlhs;
    const char* fragment;
};

std::vector<Arg> with(std::vector<Arg> inputs, size_t position, Arg replacement)
{
    inputs[position] = std::move(replacement);
    return inputs;
}

TEST(Quadgather, RefusesBadCallsBeforeCreatingAnything)
{
    const auto good = twoPoints();
    auto fourInputs = good;
    fourInputs.pop_back();
    auto sixInputs = good;
    sixInputs.push_back(standin::scalar(1));
    const Arg doubleOffsets = standin::column({0, 2, 4});

    const std::vector<Refusal> cases = {
        {"four inputs", fourInputs, 3, "five inputs"},
        {"six inputs", sixInputs, 3, "five inputs"},
        {"four outputs", good, 4, "Too many output arguments."},
        {"single points", with(good, 0, standin::zeros(ClassId::Single, 2, 2)), 3, "Input 1 (points)"},
        {"int32 points", with(good, 0, standin::zeros(ClassId::Int32, 2, 2)), 3, "Input 1 (points)"},
        {"complex points", with(good, 0, standin::asComplex(standin::matrix(2, 2, {0, 0, 3, 4}))), 3,
         "Input 1 (points)"},
        {"sparse points", with(good, 0, standin::asSparse(standin::matrix(2, 2, {0, 0, 3, 4}))), 3,
         "Input 1 (points)"},
        {"double neighbours", with(good, 1, standin::column({1, 1, 0, 0})), 3, "Input 2 (neighbours)"},
        {"double offsets", with(good, 2, doubleOffsets), 3, "Input 3 (offsets)"},
        {"int32 targets", with(good, 3, standin::int32Column({25, 25, 25, 25})), 3, "Input 4 (targets)"},
        {"double mode", with(good, 4, standin::scalar(0)), 3, "Input 5 (mode)"},
        {"uint8 mode", with(good, 4, standin::zeros(ClassId::Uint8, 1, 1)), 3, "Input 5 (mode)"},
        {"sparse targets", with(good, 3, standin::asSparse(standin::column({25, 25, 25, 25}))), 3,
         "Input 4 (targets)"},
        {"2^31 columns of points", with(good, 0, standin::shapeOnly(ClassId::Double, 0, 2147483648u)), 3,
         "Input 1 (points) must have fewer than 2^31"},
        {"2^32 neighbours", with(good, 1, standin::shapeOnly(ClassId::Int32, 65536, 65536)), 3,
         "Input 2 (neighbours) must have fewer than 2^31"},
        {"M^4 beyond 32 bits", with(good, 0, standin::shapeOnly(ClassId::Double, 216, 1)), 3,
         "Input 1 (points) is too large"},
        {"M^2 N beyond 32 bits", with(good, 0, standin::shapeOnly(ClassId::Double, 100, 300000)), 3,
         "Input 1 (points) is too large"},
        {"too few offsets", with(good, 2, standin::int32Column({0, 2})), 3, "Input 3 (offsets)"},
        {"empty mode", with(good, 4, standin::int32Column({})), 3, "Input 5 (mode)"},
        {"range past the neighbours", with(good, 2, standin::int32Column({0, 2, 5})), 3,
         "outside input 2 (neighbours)"},
        {"range before the start", with(good, 2, standin::int32Column({-1, 2, 4})), 3,
         "outside input 2 (neighbours)"},
        {"range past the targets", with(good, 3, standin::column({25, 25, 25})), 3, "outside input 4 (targets)"},
        {"neighbour N", with(good, 1, standin::int32Column({1, 2, 0, 0})), 3, "Input 2 (neighbours)"},
        {"neighbour -1", with(good, 1, standin::int32Column({1, 1, 0, -1})), 3, "Input 2 (neighbours)"},
        {"huge range", with(good, 2, standin::int32Column({0, 2, 2147483647})), 3, "outside input 2"},
    };
    for (const Refusal& c : cases) {
        const auto result = gather(c.inputs, c.nlhs);
        EXPECT_TRUE(standin::refusedCleanly(result)) << c.what;
        EXPECT_NE(result.message.find(c.fragment), std::string::npos)
            << c.what << ": message was \"" << result.message << "\"";
    }
}

TEST(Quadgather, NonFiniteTargetsAndPointsAreNotRefused)
{
    for (double bad : {kNaN, kInf, -kInf}) {
        auto inputs = twoPoints({bad, 1, 1, 1});
        EXPECT_TRUE(standin::succeededCleanly(gather(inputs)));
        inputs = twoPoints();
        inputs[0] = standin::matrix(2, 2, {0, bad, 3, 4});
        EXPECT_TRUE(standin::succeededCleanly(gather(inputs)));
    }
}

}  // namespace
