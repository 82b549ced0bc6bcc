// The toolbox's threading layer: a task split over a fixed number of workers.
//
// A kernel that runs on several cores is written for one worker at a time:
// it is given its worker number and the worker count, takes its own share of
// the work from them, and knows nothing of threads. runOnWorkers starts the
// threads, runs worker 0 on the calling thread, and joins every thread it
// started before it returns, whether or not all of them could be started.
// Workers share nothing writable but what the kernel gives each one as its
// own; they allocate nothing and call no host function.
//
// The worker count is always an argument: nothing here reads the environment.
#ifndef NBKERNELS_COMMON_WORKER_THREADS_H
#define NBKERNELS_COMMON_WORKER_THREADS_H

#include <cstdint>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// The most workers a call may ask for.
constexpr int32_t kMostWorkers = 1024;

// The number of cores this process may run on (its affinity mask on Linux,
// the hardware's thread count elsewhere); at least 1.
inline int32_t coresAvailable()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count >= 1)
            return count < kMostWorkers ? count : kMostWorkers;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    if (count < 1)
        return 1;
    return count < static_cast<unsigned>(kMostWorkers) ? static_cast<int32_t>(count) : kMostWorkers;
}

// The share of `count` items that worker `worker` of `workers` takes: the
// items first .. last-1, in contiguous runs that differ by at most one item.
inline void workerShare(int64_t count, int32_t worker, int32_t workers, int64_t* first, int64_t* last)
{
    const int64_t base = count / workers, extra = count % workers;
    *first = worker * base + (worker < extra ? worker : extra);
    *last = *first + base + (worker < extra ? 1 : 0);
}

// Runs task(context, w, workers) for w = 0 .. workers-1, worker 0 on the
// calling thread and every other on a thread of its own. Returns false, after
// joining every thread that did start (and without running worker 0), when a
// thread cannot be started; the caller then reports the failure. The task
// must not throw.
//   workers  [in] 1 .. kMostWorkers
//   task     [in] the work of one worker
//   context  [in] passed to every worker unchanged
inline bool runOnWorkers(int32_t workers, void (*task)(void* context, int32_t worker, int32_t workers),
                         void* context)
{
    if (workers <= 1) {
        task(context, 0, 1);
        return true;
    }
    std::thread threads[kMostWorkers];
    int32_t started = 1;
    bool allStarted = true;
    for (; started < workers; ++started) {
        try {
            threads[started] = std::thread(task, context, started, workers);
        } catch (const std::system_error&) {
            allStarted = false;
            break;
        }
    }
    if (allStarted)
        task(context, 0, workers);
    for (int32_t w = 1; w < started; ++w)
        threads[w].join();
    return allStarted;
}

#endif
