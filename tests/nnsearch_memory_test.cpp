// nnsearch when the exhaustive kernel's working memory cannot be obtained.
// The test binary is linked with --wrap=calloc and --wrap=free, so the
// kernel's blocks (the records of the lists, the panels and queries, the list
// slots, the workers' states) pass through here and can be refused on demand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/standin.h"
#include "support/failing_calloc.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

std::vector<standin::Arg> call(const char* kind, double threads)
{
    const standin::Arg X = standin::matrix(4, 2, {0, 1, 0, 3, 0, 0, 2, 0});
    return {X,
            X,
            standin::text(kind),
            standin::scalar(2),
            standin::text("euclidean"),
            standin::matrix(0, 0, {}),
            standin::text("exhaustive"),
            standin::scalar(10),
            standin::scalar(threads),
            standin::text("rows"),
            standin::matrix(0, 0, {})};
}

// Each block the call obtains, refused in turn, ends the call in
// nbkernels:nnsearch:outOfMemory with nothing held; a call that gets them
// all succeeds and holds nothing afterwards either.
TEST(NnsearchMemory, MissingWorkingMemoryIsReportedWithNothingHeld)
{
    for (const char* kind : {"knn", "ties", "range"})
        for (double threads : {1.0, 3.0}) {
            outstanding.clear();
            callocCalls = 0;
            const auto fine = standin::call(mexFunction, 3, call(kind, threads));
            EXPECT_TRUE(standin::succeededCleanly(fine)) << fine.message;
            EXPECT_TRUE(outstanding.empty());
            const int blocks = callocCalls;
            EXPECT_GE(blocks, 3);
            for (int failing = 0; failing < blocks; ++failing) {
                SCOPED_TRACE(std::string(kind) + ", block " + std::to_string(failing));
                outstanding.clear();
                callsUntilFailure = failing;
                const auto result = standin::call(mexFunction, 3, call(kind, threads));
                callsUntilFailure = -1;
                EXPECT_TRUE(result.failed);
                EXPECT_EQ(result.identifier, "nbkernels:nnsearch:outOfMemory");
                EXPECT_EQ(result.message, "The working memory of the search could not be obtained.");
                EXPECT_EQ(result.arraysUnaccounted, 0);
                EXPECT_TRUE(outstanding.empty()) << "working memory held after the report";
            }
        }
}

}  // namespace
