// calloc that fails on demand and remembers what it handed out, for the
// NAME_*memory_test binaries (linked with --wrap=calloc and --wrap=free).
// Include it in exactly one file of a test binary: it defines the wrappers.
//   callsUntilFailure  calls that succeed before one returns nullptr (-1: none fails)
//   outstanding        the blocks handed out and not yet freed
//   callocCalls        calls of calloc, failed ones included (a test resets it)
#ifndef NBKERNELS_TESTS_SUPPORT_FAILING_CALLOC_H
#define NBKERNELS_TESTS_SUPPORT_FAILING_CALLOC_H

#include <cstddef>
#include <set>

namespace {

int callsUntilFailure = -1;
std::set<void*> outstanding;
int callocCalls = 0;

}  // namespace

extern "C" void* __real_calloc(size_t count, size_t size);
extern "C" void* __wrap_calloc(size_t count, size_t size)
{
    ++callocCalls;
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

#endif
