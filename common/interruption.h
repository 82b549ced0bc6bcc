// A request to stop a long kernel early, as the user's Ctrl-C makes one.
//
// The host is asked on the calling thread alone (worker 0 of the threading
// layer), since a host's interrupt query may not be called from other
// threads; every other worker reads the flag worker 0 raises. A kernel asks
// between blocks of its work, so a stop takes effect within one block, and
// returns a status saying it stopped; its outputs are then unspecified and
// its working memory is still released before it returns. Since only worker
// 0 asks the host, a kernel that can be stopped hands its blocks out from a
// shared counter rather than in fixed shares: worker 0 then keeps taking
// blocks (and asking) until every block is taken, and a stop waits for at
// most one block per worker.
//
// The kernel never sees the host: the entry passes the query as a plain
// function pointer (host/ supplies one), or passes none to run to the end.
#ifndef NBKERNELS_COMMON_INTERRUPTION_H
#define NBKERNELS_COMMON_INTERRUPTION_H

#include <atomic>
#include <cstdint>

class Interruption {
public:
    // pending  [in] asks the host whether the user asked to stop; called on
    //               the calling thread only; null: the kernel is never stopped
    explicit Interruption(bool (*pending)() = nullptr) : pending_(pending) { }

    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // Whether worker `worker` should stop now. Worker 0 asks the host and, on
    // a request, raises the flag for every worker; the others read the flag.
    //   worker  [in] the asking worker's number; 0 is the calling thread
    bool stopRequested(int32_t worker)
    {
        if (worker == 0 && pending_ != nullptr && !raised_.load(std::memory_order_relaxed) && pending_())
            raised_.store(true, std::memory_order_relaxed);
        return raised_.load(std::memory_order_relaxed);
    }

    // Whether a stop was requested at any point of the call.
    bool raised() const { return raised_.load(std::memory_order_relaxed); }

private:
    bool (*pending_)();
    std::atomic<bool> raised_{false};
};

#endif
