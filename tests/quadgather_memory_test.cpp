// quadgather when its working memory cannot be obtained. The test binary is
// linked with --wrap=calloc and --wrap=free, so the module's working memory
// passes through here and can be refused on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "standin/standin.h"
#include "support/bits.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

int callsUntilFailure = -1;  // -1: never fail
std::set<void*> outstanding;

}  // namespace

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    if (callsUntilFailure == 0)
        return nullptr;
    if (callsUntilFailure > 0)
        --callsUntilFailure;
    void* block = __real_calloc(count, size);
    outstanding.insert(block);
    return block;
}

extern "C" void __real_free(void* block);
extern "C" void __wrap_free(void* block)
{
    outstanding.erase(block);
    __real_free(block);
}

namespace {

TEST(QuadgatherMemory, MissingWorkingMemoryIsReportedWithNothingHeld)
{
    const std::vector<standin::Arg> inputs = {
        standin::matrix(2, 2, {0, 0, 3, 4}), standin::int32Column({1, 1, 0, 0}), standin::int32Column({0, 2, 4}),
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
            EXPECT_EQ(result.arraysUnaccounted, 0) << "block " << failing;
            EXPECT_FALSE(result.wroteBeyondSlots);
            EXPECT_TRUE(outstanding.empty()) << "working memory held after the report";
            for (int i = 0; i < result.slotsOffered; ++i)
                for (double x : result.outputs[i].values)
                    EXPECT_EQ(x, 0.0);
        }
    }
}

}  // namespace

TEST(QuadgatherMemory, WorkingMemoryIsReleasedOnSuccess)
{
    outstanding.clear();
    const auto result = standin::call(mexFunction, 3,
        {standin::matrix(1, 2, {0, 1}), standin::int32Column({1, 1}), standin::int32Column({0, 2, 2}),
         standin::column({1, 1}), standin::int32Column({1})});
    EXPECT_TRUE(standin::succeededCleanly(result)) << result.message;
    EXPECT_TRUE(outstanding.empty());
}
