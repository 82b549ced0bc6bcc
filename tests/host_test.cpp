// The shared pieces under every module: the truncating conversion, the host
// layer's predicates, and the stand-in host's view of a call (so that a module
// that misbehaves is caught, not excused).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/truncation.h"
#include "host/host.h"
#include "host/standin/standin.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Truncation, IntegerPartOrLowestValue)
{
    const struct {
        double x;
        int32_t expected;
    } cases[] = {
        {2.7, 2}, {-2.7, -2}, {0.9, 0}, {-0.5, 0}, {-0.0, 0}, {1.0, 1},
        {2147483647.0, INT32_MAX}, {2147483647.9, INT32_MAX}, {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN}, {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN},
        {3e9, INT32_MIN}, {-3e9, INT32_MIN}, {1e300, INT32_MIN}, {kInf, INT32_MIN}, {-kInf, INT32_MIN},
        {kNaN, INT32_MIN}, {-kNaN, INT32_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncateToInt32(c.x), c.expected) << c.x;
}

TEST(HostPredicates, RangesAndProducts)
{
    EXPECT_TRUE(truncatesIntoRange(1.0, 1, 3));
    EXPECT_TRUE(truncatesIntoRange(3.99, 1, 3));
    EXPECT_FALSE(truncatesIntoRange(0.99, 1, 3));
    EXPECT_FALSE(truncatesIntoRange(4.0, 1, 3));
    EXPECT_FALSE(truncatesIntoRange(kNaN, INT32_MIN, INT32_MAX));
    EXPECT_FALSE(truncatesIntoRange(-kInf, INT32_MIN, INT32_MAX));
    EXPECT_TRUE(truncatesIntoRange(-2147483648.5, INT32_MIN, INT32_MAX));

    EXPECT_TRUE(productFitsInt32(46340, 46340));
    EXPECT_FALSE(productFitsInt32(46341, 46341));
    EXPECT_TRUE(productFitsInt32(INT32_MAX, 1));
    EXPECT_TRUE(productFitsInt32(0, INT32_MAX));
    EXPECT_FALSE(productFitsInt32(int64_t(1) << 31, 0));
    EXPECT_FALSE(productFitsInt32(-1, 1));

    EXPECT_TRUE(outputSlotOffered(0, 0));
    EXPECT_FALSE(outputSlotOffered(0, 1));
    EXPECT_TRUE(outputSlotOffered(2, 1));
    EXPECT_FALSE(outputSlotOffered(2, 2));
}

// ---- The stand-in host ------------------------------------------------------

// Entries that do one thing each, good or bad.
void entrySizes(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    (void)nrhs;
    double* out = writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 3));
    out[0] = hasInt32Sizes(prhs[0]) ? 1.0 : 0.0;
    out[1] = isRealFullDouble(prhs[0]) ? 1.0 : 0.0;
    out[2] = isRealFullInt32(prhs[0]) ? 1.0 : 0.0;
}

void entryStoresThree(int, mxArray* plhs[], int, const mxArray**)
{
    for (int i = 0; i < 3; ++i)
        plhs[i] = mxCreateDoubleMatrix(1, 1, mxREAL);
}

void entryForgetsAnArray(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    mxCreateDoubleMatrix(2, 2, mxREAL);
}

void entryFailsAfterCreating(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    reportError("Input 1 (x) must be something else.");
}

void entryReleasesAnInput(int nlhs, mxArray* plhs[], int, const mxArray* prhs[])
{
    createDoubleOutput(nlhs, plhs, 0, 1, 1);
    mxDestroyArray(const_cast<mxArray*>(prhs[0]));
}

void entryAsksForInfinity(int nlhs, mxArray* plhs[], int, const mxArray**)
{
    double infinity = 0.0;
    const bool answered = infinityFromHost(&infinity);
    writableDoubleData(createDoubleOutput(nlhs, plhs, 0, 1, 1))[0] = answered ? infinity : 0.0;
}

TEST(StandinHost, ClassesStorageAndSizesAsTheModuleSeesThem)
{
    using standin::ClassId;
    const struct {
        standin::Arg arg;
        std::vector<double> expected;  // 32-bit sizes, real full double, real full int32
    } cases[] = {
        {standin::matrix(2, 3, {}), {1, 1, 0}},
        {standin::int32Column({1, 2}), {1, 0, 1}},
        {standin::zeros(ClassId::Single, 1, 1), {1, 0, 0}},
        {standin::asSparse(standin::scalar(1)), {1, 0, 0}},
        {standin::asComplex(standin::int32Column({1})), {1, 0, 0}},
        {standin::shapeOnly(ClassId::Double, 2147483647u, 1), {1, 1, 0}},
        {standin::shapeOnly(ClassId::Double, 2147483648u, 0), {0, 1, 0}},
        {standin::shapeOnly(ClassId::Double, 65536, 32768), {0, 1, 0}},
    };
    for (const auto& c : cases) {
        const auto result = standin::call(entrySizes, 1, {c.arg});
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message;
        EXPECT_EQ(result.outputs[0].values, c.expected);
    }
}

TEST(StandinHost, SeesWhatAModuleGetsWrong)
{
    const auto beyond = standin::call(entryStoresThree, 1, {});
    EXPECT_TRUE(beyond.wroteBeyondSlots);
    EXPECT_FALSE(standin::succeededCleanly(beyond));
    EXPECT_TRUE(standin::succeededCleanly(standin::call(entryStoresThree, 3, {})));

    const auto forgotten = standin::call(entryForgetsAnArray, 1, {});
    EXPECT_EQ(forgotten.arraysUnaccounted, 1);
    EXPECT_FALSE(standin::succeededCleanly(forgotten));

    const auto late = standin::call(entryFailsAfterCreating, 1, {});
    EXPECT_TRUE(late.failed);
    EXPECT_EQ(late.message, "Input 1 (x) must be something else.");
    EXPECT_FALSE(standin::refusedCleanly(late)) << "an output was created before the refusal";

    const auto released = standin::call(entryReleasesAnInput, 1, {standin::scalar(1)});
    EXPECT_FALSE(released.misuse.empty());
    EXPECT_FALSE(standin::succeededCleanly(released));
}

TEST(StandinHost, AnswersInf)
{
    const auto result = standin::call(entryAsksForInfinity, 0, {});
    ASSERT_TRUE(standin::succeededCleanly(result));
    EXPECT_EQ(result.hostCalls, 1);
    EXPECT_EQ(result.outputs[0].values[0], kInf);
}

}  // namespace
