// pairstress and the standard allocator: calloc fails on demand and its calls
// are counted (support/failing_calloc.h; the test is linked with --wrap=calloc
// and --wrap=free, as every NAME_*memory_test is).
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "standin/standin.h"
#include "pairstress/pair_stress_gradient.h"
#include "support/bits.h"
#include "support/failing_calloc.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

using testsupport::sameBits;
using testsupport::sameBitsVector;

// Fails every calloc for as long as it lives.
struct FailingCalloc {
    FailingCalloc() { callsUntilFailure = 0; }
    ~FailingCalloc() { callsUntilFailure = -1; }
};

const char* const kOutOfMemoryMessage =
    "Out of memory: the working space of one double per row of input 1 (X) cannot be obtained.";

TEST(PairStressMemory, KernelReportsAMissingBufferAndLeavesItsOutputs)
{
    const std::vector<double> X = {0, 0, 3, 4}, I = {1, 2}, J = {2, 1}, T = {20, 20};
    std::vector<double> G(4, 0.0);
    double stress = 7.0;
    bool done;
    {
        FailingCalloc failing;
        done = pairStressGradient(X.data(), 2, 2, 2, I.data(), J.data(), T.data(), G.data(), &stress);
    }
    EXPECT_FALSE(done);
    EXPECT_TRUE(sameBitsVector({0, 0, 0, 0}, G));
    EXPECT_TRUE(sameBits(7.0, stress));
}

TEST(PairStressMemory, EntryReportsOutOfMemoryHoldingNothing)
{
    for (int nlhs = 0; nlhs <= 2; ++nlhs) {
        SCOPED_TRACE("nlhs " + std::to_string(nlhs));
        standin::CallResult result;
        {
            FailingCalloc failing;
            result = standin::call(mexFunction, nlhs,
                                   {standin::matrix(2, 2, {0, 0, 3, 4}), standin::column({1, 2}),
                                    standin::column({2, 1}), standin::column({20, 20})});
        }
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(kOutOfMemoryMessage, result.message);
        EXPECT_EQ("nbkernels:pairstress:outOfMemory", result.identifier);
        // Outputs stored in offered slots belong to the host; nothing else is left.
        EXPECT_EQ(0, result.arraysUnaccounted);
        EXPECT_FALSE(result.wroteBeyondSlots);
        EXPECT_TRUE(result.misuse.empty()) << result.misuse;
    }
}

// A call that needs more memory than the machine has available is refused
// before anything is created or obtained; one that needs exactly what is
// available goes ahead. G is 3 x 2 and the stress 1 x 1 (56 bytes), the
// kernel's buffer 3 doubles (24 bytes); the host's copy of the outputs on
// return makes the peak 112 bytes.
TEST(PairStressMemory, NeedBeyondTheAvailableMemoryIsRefusedBeforeAnything)
{
    const std::vector<standin::Arg> inputs = {standin::matrix(3, 2, {0, 0, 0, 3, 4, 0}), standin::column({1, 2}),
                                              standin::column({2, 1}), standin::column({20, 20})};
    const struct {
        uint64_t available;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {112, nullptr},
        {111,
         "Out of memory: This call needs 112 bytes at its peak (56 bytes of outputs, which the host copies "
         "when the call returns, and 24 bytes of working space) and 111 bytes are available."},
        {0,
         "Out of memory: This call needs 112 bytes at its peak (56 bytes of outputs, which the host copies "
         "when the call returns, and 24 bytes of working space) and 0 bytes are available."},
    };
    for (const auto& c : cases)
        for (int nlhs = 0; nlhs <= 2; ++nlhs) {
            SCOPED_TRACE(::testing::Message() << c.available << " bytes, nlhs " << nlhs);
            callocCalls = 0;
            const uint64_t usual = standin::setAvailableMemory(c.available);
            const auto result = standin::call(mexFunction, nlhs, inputs);
            standin::setAvailableMemory(usual);
            if (c.message == nullptr) {
                EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
                EXPECT_EQ(callocCalls, 1);
            } else {
                EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
                EXPECT_EQ("nbkernels:pairstress:outOfMemory", result.identifier);
                EXPECT_EQ(c.message, result.message);
                EXPECT_EQ(callocCalls, 0);
            }
        }
}

TEST(PairStressMemory, NoCoordinatesNeedNoBuffer)
{
    standin::CallResult result;
    {
        FailingCalloc failing;
        result = standin::call(mexFunction, 2,
                               {standin::zeros(standin::ClassId::Double, 0, 2), standin::column({1, 2}),
                                standin::column({2, 1}), standin::column({3, -4})});
    }
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_TRUE(sameBits(25.0, result.outputs[1].values[0]));
}

TEST(PairStressMemory, NothingToAccumulateAsksForNoMemory)
{
    // No pairs, or no coordinates: the kernel asks the allocator for nothing,
    // even for points of 2^31 - 1 rows, and still writes all of G.
    struct Case {
        const char* name;
        int32_t d, N;
        std::vector<double> I, J, T, expectedG;
        double expectedStress;
    };
    const Case cases[] = {
        {"no pairs, points of 2^31 - 1 rows and no columns", 2147483647, 0, {}, {}, {}, {}, 0.0},
        {"no pairs, G written as zeros", 3, 2, {}, {}, {}, {0, 0, 0, 0, 0, 0}, 0.0},
        {"no coordinates", 0, 2, {1, 2}, {2, 1}, {3, -4}, {}, 25.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> X(static_cast<size_t>(c.d) * static_cast<size_t>(c.N), 1.0);
        std::vector<double> G(c.expectedG.size(), 5.0);
        double stress = 7.0;
        callocCalls = 0;
        ASSERT_TRUE(pairStressGradient(X.data(), c.d, c.N, static_cast<int32_t>(c.T.size()), c.I.data(), c.J.data(),
                                       c.T.data(), G.data(), &stress));
        EXPECT_EQ(0, callocCalls);
        EXPECT_TRUE(sameBitsVector(c.expectedG, G));
        EXPECT_TRUE(sameBits(c.expectedStress, stress));
    }
}

// Through the entry: no pairs on points of 2^31 - 1 rows succeed while the
// allocator fails.
TEST(PairStressMemory, EntryWithNoPairsOnHugePointsSucceedsWithoutMemory)
{
    standin::CallResult result;
    {
        FailingCalloc failing;
        result = standin::call(mexFunction, 2,
                               {standin::shapeOnly(standin::ClassId::Double, 2147483647u, 0), standin::column({}),
                                standin::column({}), standin::column({})});
    }
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    EXPECT_EQ(2147483647u, result.outputs[0].rows);
    EXPECT_EQ(0u, result.outputs[0].cols);
    EXPECT_TRUE(sameBits(0.0, result.outputs[1].values[0]));
}

}  // namespace
