// quadgather when its working memory cannot be obtained. The test binary is
// linked with --wrap=calloc and --wrap=free, so the module's working memory
// passes through here and can be refused on demand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "quadgather/accumulate_neighbour_pairs.h"
#include "standin/standin.h"
#include "support/failing_calloc.h"
#include "support/bits.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

TEST(QuadgatherMemory, MissingWorkingMemoryIsReportedWithNothingHeld)
{
    const std::vector<standin::Arg> inputs = {standin::matrix(2, 2, {0, 0, 3, 4}),
                                              standin::int32Column({1, 1, 0, 0}), standin::int32Column({0, 2, 4}),
                                              standin::column({25, 25, 25, 25}), standin::int32Column({0})};
    for (int failing = 0; failing < 3; ++failing) {
        // failing = 0, 1, 2: the first, second or third working block is refused.
        for (int nlhs : {1, 3}) {
            outstanding.clear();
            callsUntilFailure = failing;
            const auto result = standin::call(mexFunction, nlhs, inputs);
            callsUntilFailure = -1;
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.message, "Out of memory..cannot allocate working space..");
            EXPECT_EQ(result.identifier, "nbkernels:quadgather:outOfMemory");
            EXPECT_EQ(result.arraysUnaccounted, 0) << "block " << failing;
            EXPECT_FALSE(result.wroteBeyondSlots);
            EXPECT_TRUE(outstanding.empty()) << "working memory held after the report";
            for (int i = 0; i < result.slotsOffered; ++i)
                for (double x : result.outputs[i].values)
                    EXPECT_EQ(x, 0.0);
        }
    }
}

// A call is refused before it creates an output or obtains a block when its
// outputs and working memory together are more than the machine has
// available; the toolbox's out-of-memory sentence comes first. The outputs
// counted are those the call creates: A always, B and c when asked for.
TEST(QuadgatherMemory, NeedBeyondTheAvailableMemoryIsRefusedBeforeAnything)
{
    const std::vector<standin::Arg> inputs = {standin::matrix(2, 2, {0, 0, 3, 4}),
                                              standin::int32Column({1, 1, 0, 0}), standin::int32Column({0, 2, 4}),
                                              standin::column({25, 25, 25, 25}), standin::int32Column({1})};
    const uint64_t working = 8 * static_cast<uint64_t>(neighbourPairsWorkingDoubles(2, false));
    for (int nlhs : {1, 3}) {
        // A is 4 x 4; B 4 x 2 and c 2 x 1 only with three outputs. The
        // outputs and the working memory while the call runs, or the
        // outputs twice as the host copies them on return.
        const uint64_t outputs = 8 * (nlhs == 1 ? 16 : 16 + 8 + 2);
        const uint64_t need = std::max(outputs + working, 2 * outputs);
        for (uint64_t available : {need, need - 1, uint64_t(0)}) {
            SCOPED_TRACE(::testing::Message() << "nlhs " << nlhs << ", " << available << " bytes");
            outstanding.clear();
            const uint64_t usual = standin::setAvailableMemory(available);
            const auto result = standin::call(mexFunction, nlhs, inputs);
            standin::setAvailableMemory(usual);
            if (available == need) {
                EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
                continue;
            }
            EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
            EXPECT_EQ(result.identifier, "nbkernels:quadgather:outOfMemory");
            const std::string lead = "Out of memory..cannot allocate working space.. This call needs ";
            EXPECT_EQ(result.message.rfind(lead, 0), 0u) << result.message;
            EXPECT_NE(result.message.find(" bytes of outputs, which the host copies when the call returns, and "),
                      std::string::npos)
                << result.message;
            EXPECT_NE(result.message.find(available == 0 ? "and 0 bytes are available." : " are available."),
                      std::string::npos)
                << result.message;
            EXPECT_TRUE(outstanding.empty());
        }
    }
}

// The largest dimension, M = 215: A alone is 17.1 GB. With 16 GB available
// the call is refused, its sizes given, before A is asked of the host.
TEST(QuadgatherMemory, TheLargestDimensionIsRefusedWhereItDoesNotFit)
{
    const std::vector<standin::Arg> inputs = {standin::shapeOnly(standin::ClassId::Double, 215, 0),
                                              standin::int32Column({}), standin::int32Column({0}),
                                              standin::column({}), standin::int32Column({0})};
    const uint64_t usual = standin::setAvailableMemory(uint64_t(16) * 1000 * 1000 * 1000);
    const auto result = standin::call(mexFunction, 1, inputs);
    standin::setAvailableMemory(usual);
    EXPECT_TRUE(standin::refusedCleanly(result)) << result.message;
    EXPECT_EQ(result.identifier, "nbkernels:quadgather:outOfMemory");
    EXPECT_EQ(result.message.rfind("Out of memory..cannot allocate working space.. This call needs ", 0), 0u);
    EXPECT_NE(result.message.find("This call needs 34.2 GB at its peak (17.1 GB of outputs, "), std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find(" of working space) and 16.0 GB are available."), std::string::npos)
        << result.message;
}

}  // namespace

TEST(QuadgatherMemory, WorkingMemoryIsReleasedOnSuccess)
{
    outstanding.clear();
    const auto result =
        standin::call(mexFunction, 3,
                      {standin::matrix(1, 2, {0, 1}), standin::int32Column({1, 1}), standin::int32Column({0, 2, 2}),
                       standin::column({1, 1}), standin::int32Column({1})});
    EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_TRUE(outstanding.empty());
}
