// knnblock when its working memory cannot be obtained. The test binary is
// linked with --wrap=calloc and --wrap=free, so the kernel's working memory
// (its norms, then the workers' panels) passes through here and can be
// refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "standin/standin.h"
#include "support/failing_calloc.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

std::vector<standin::Arg> fourPoints(double threads)
{
    const standin::Arg X = standin::matrix(2, 4, {0, 0, 1, 0, 0, 2, 3, 0});
    return {X, X, standin::column({1, 2, 3, 4}), standin::scalar(2), standin::scalar(0), standin::scalar(threads)};
}

TEST(KnnblockMemory, MissingWorkingMemoryIsReportedWithNothingHeld)
{
    for (int failing = 0; failing < 2; ++failing)
        for (double threads : {1.0, 3.0}) {
            outstanding.clear();
            callsUntilFailure = failing;
            const auto result = standin::call(mexFunction, 2, fourPoints(threads));
            callsUntilFailure = -1;
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.message, "The working memory of the search could not be obtained.");
            EXPECT_EQ(result.arraysUnaccounted, 0) << "block " << failing;
            EXPECT_TRUE(outstanding.empty()) << "working memory held after the report";
        }
}

TEST(KnnblockMemory, WorkingMemoryIsReleasedOnSuccessAndOnInterrupt)
{
    outstanding.clear();
    const auto result = standin::call(mexFunction, 2, fourPoints(3));
    EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_TRUE(outstanding.empty());

    standin::setInterruptAfter(0);
    const auto stopped = standin::call(mexFunction, 2, fourPoints(3));
    standin::setInterruptAfter(-1);
    EXPECT_EQ(stopped.identifier, "nbkernels:interrupted");
    EXPECT_TRUE(outstanding.empty()) << "working memory held after the interrupt";
}

}  // namespace
