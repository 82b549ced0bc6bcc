// Arrays of up to 2^31 elements and more backed by virtual memory rather than
// RAM, for kernel tests at the top of the 32-bit size range. One type,
// MappedArray<T>, owns the mapping; it is made by
//   - readOnlyZeros: zero pages (read-only, private, no reservation) whose
//     first `headCount` and last `tailCount` elements are ordinary writable
//     memory for values of the test's own;
//   - repeatedTile: one small memory file holding `tile`, mapped read-only or
//     writable over and over across the array (every tile position aliases
//     the same memory), but for the last tail.size() elements, which are
//     ordinary writable memory holding `tail`;
// and, built on repeatedTile, repeatedWritable (room for a kernel's output)
// and repeatedValueWithOneOther (one value everywhere but at one place).
//
// A repeated tile is held, not mapped across the whole array: the array's
// front is reserved inaccessible, and a fault on it maps the tile at the
// faulting position, while at most kHeldTiles positions of one array stay
// mapped (the oldest goes when a further one is needed). The data are the
// tile's either way; what changes is the resident size that the system counts
// for the process: every mapped copy of the tile counts, so a 16 GiB array
// mapped whole counts as 16 GiB resident (and is the first process the
// out-of-memory killer picks), held it counts as kHeldTiles tiles. Zero pages
// count as nothing. One SIGSEGV handler serves every held array; a fault
// anywhere else goes to the handler that was there before.
// The array always ends exactly where its mapping ends, so that a read past
// its last element faults. The tile repeats from the first page of the
// mapping: when the array's size is a whole number of tiles, element k holds
// tile[k % tile.size()]. A mapping that the system refuses leaves the array
// empty (mapped() is false), and the test skips. Linux only.
#ifndef NBKERNELS_TESTS_SUPPORT_MAPPED_ARRAYS_H
#define NBKERNELS_TESTS_SUPPORT_MAPPED_ARRAYS_H

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace testsupport {

// The size of the tiles the tests map: 2 MiB, a whole number of pages.
constexpr size_t kTileBytes = size_t(2) << 20;

// Positions of one repeated array mapped at once; room for the few threads
// of a test, each with a vector load across a tile boundary.
constexpr int kHeldTiles = 16;

namespace held {

// One array whose tile is held: its front [begin, begin + bytes) of whole
// tiles (the last one shorter), and the positions mapped now, oldest first
// from `oldest`.
struct HeldArray {
    char* begin = nullptr;
    size_t bytes = 0;
    size_t tileBytes = 0;
    int file = -1;
    int protection = PROT_NONE;
    size_t positions[kHeldTiles] = {};
    int count = 0;
    int oldest = 0;
};

constexpr int kMaxArrays = 8;
inline HeldArray arrays[kMaxArrays];
inline std::atomic_flag busy = ATOMIC_FLAG_INIT;
inline struct sigaction previous;
inline bool installed = false;
// The last fault this thread found already mapped: the same fault twice is
// a real one (a write to a read-only tile), not a race with another thread.
inline thread_local const void* lastMappedFault = nullptr;

struct Lock {
    Lock()
    {
        while (busy.test_and_set(std::memory_order_acquire)) { }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
};

inline bool mapPosition(HeldArray& array, size_t position)
{
    const size_t offset = position * array.tileBytes;
    const size_t length = array.bytes - offset < array.tileBytes ? array.bytes - offset : array.tileBytes;
    return mmap(array.begin + offset, length, array.protection, MAP_SHARED | MAP_FIXED | MAP_POPULATE, array.file,
                0)
        != MAP_FAILED;
}

inline void unmapPosition(HeldArray& array, size_t position)
{
    const size_t offset = position * array.tileBytes;
    const size_t length = array.bytes - offset < array.tileBytes ? array.bytes - offset : array.tileBytes;
    mmap(array.begin + offset, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
}

// True when the fault at `at` was on a held array and is dealt with.
inline bool hold(const char* at)
{
    Lock lock;
    for (HeldArray& array : arrays) {
        if (array.begin == nullptr || at < array.begin || at >= array.begin + array.bytes)
            continue;
        const size_t position = static_cast<size_t>(at - array.begin) / array.tileBytes;
        for (int k = 0; k < array.count; ++k)
            if (array.positions[(array.oldest + k) % kHeldTiles] == position) {
                if (lastMappedFault == at)
                    return false;
                lastMappedFault = at;
                return true;
            }
        if (array.count == kHeldTiles) {
            unmapPosition(array, array.positions[array.oldest]);
            array.oldest = (array.oldest + 1) % kHeldTiles;
            --array.count;
        }
        if (!mapPosition(array, position))
            return false;
        array.positions[(array.oldest + array.count) % kHeldTiles] = position;
        ++array.count;
        lastMappedFault = nullptr;
        return true;
    }
    return false;
}

// A fault that is not a held array's goes back to the handler before, which
// the faulting instruction meets when it runs again.
inline void onFault(int, siginfo_t* info, void*)
{
    if (!hold(static_cast<const char*>(info->si_addr)))
        sigaction(SIGSEGV, &previous, nullptr);
}

// Registers the front of an array; false when every slot is taken or the
// handler cannot be installed.
inline bool registerArray(char* begin, size_t bytes, size_t tileBytes, int file, int protection)
{
    Lock lock;
    if (!installed) {
        struct sigaction action = {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &previous) != 0)
            return false;
        installed = true;
    }
    for (HeldArray& array : arrays)
        if (array.begin == nullptr) {
            array = HeldArray{};
            array.begin = begin;
            array.bytes = bytes;
            array.tileBytes = tileBytes;
            array.file = file;
            array.protection = protection;
            return true;
        }
    return false;
}

// Forgets the array that begins at `begin` and closes its tile's file.
inline void forgetArray(const char* begin)
{
    Lock lock;
    for (HeldArray& array : arrays)
        if (array.begin == begin) {
            close(array.file);
            array = HeldArray{};
        }
}

}  // namespace held

enum class TileAccess { readOnly, writable };

template <typename T> class MappedArray {
public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    MappedArray(MappedArray&& other) noexcept
            : mapping_(other.mapping_), mappingBytes_(other.mappingBytes_), base_(other.base_),
              count_(other.count_), tailCount_(other.tailCount_), held_(other.held_)
    {
        other.mapping_ = nullptr;
        other.base_ = nullptr;
        other.held_ = false;
    }
    MappedArray& operator=(MappedArray&&) = delete;
    ~MappedArray() { release(); }

    // The first element, or null when the mapping failed.
    T* data() const { return base_; }
    // The first element of the writable tail, which ends the array.
    T* tail() const { return base_ + (count_ - tailCount_); }
    bool mapped() const { return base_ != nullptr; }

    static MappedArray readOnlyZeros(size_t count, size_t headCount, size_t tailCount)
    {
        MappedArray array;
        if (!array.reserve(count, tailCount, PROT_READ))
            return array;
        // Huge zero pages, where the system offers them, make reading cheap.
        madvise(array.mapping_, array.mappingBytes_, MADV_HUGEPAGE);
        char* const mapping = static_cast<char*>(array.mapping_);
        const size_t headEnd = pageRounded(static_cast<size_t>(reinterpret_cast<char*>(array.base_) - mapping)
                                           + headCount * sizeof(T));
        if ((headCount > 0 && !writable(mapping, headEnd)) || !array.mapTail())
            array.release();
        return array;
    }

    // tile.size() * sizeof(T) must be a whole number of pages.
    static MappedArray repeatedTile(size_t count, const std::vector<T>& tile, TileAccess access,
                                    const std::vector<T>& tail = {})
    {
        MappedArray array;
        const size_t tileBytes = tile.size() * sizeof(T);
        if (tileBytes == 0 || tileBytes % pageBytes() != 0 || !array.reserve(count, tail.size(), PROT_NONE))
            return array;
        const int file = memfd_create("mapped_array", MFD_CLOEXEC);
        const bool ok = file >= 0 && ftruncate(file, static_cast<off_t>(tileBytes)) == 0 && written(file, tile);
        const int protection = access == TileAccess::writable ? PROT_READ | PROT_WRITE : PROT_READ;
        char* const mapping = static_cast<char*>(array.mapping_);
        const size_t repeated = array.mappingBytes_ - pageRounded(tail.size() * sizeof(T));
        if (!ok || !held::registerArray(mapping, repeated, tileBytes, file, protection)) {
            if (file >= 0)
                close(file);
            array.release();
            return array;
        }
        array.held_ = true;
        if (!array.mapTail()) {
            array.release();
            return array;
        }
        if (!tail.empty())
            std::memcpy(array.tail(), tail.data(), tail.size() * sizeof(T));
        return array;
    }

private:
    static size_t pageBytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    static size_t pageRounded(size_t bytes) { return (bytes + pageBytes() - 1) / pageBytes() * pageBytes(); }

    static bool writable(char* at, size_t length)
    {
        return mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0)
            != MAP_FAILED;
    }

    static bool written(int file, const std::vector<T>& tile)
    {
        const char* bytes = reinterpret_cast<const char*>(tile.data());
        const size_t total = tile.size() * sizeof(T);
        for (size_t done = 0; done < total;) {
            const ssize_t n = pwrite(file, bytes + done, total - done, static_cast<off_t>(done));
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Whole pages: the tail's pages end the mapping, and the array ends
    // exactly where the mapping ends.
    bool reserve(size_t count, size_t tailCount, int protection)
    {
        const size_t tail = pageRounded(tailCount * sizeof(T));
        const size_t front = pageRounded((count - tailCount) * sizeof(T));
        void* mapping = mmap(nullptr, front + tail, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED)
            return false;
        mapping_ = mapping;
        mappingBytes_ = front + tail;
        base_ = reinterpret_cast<T*>(static_cast<char*>(mapping) + (front + tail - count * sizeof(T)));
        count_ = count;
        tailCount_ = tailCount;
        return true;
    }

    bool mapTail()
    {
        const size_t tail = pageRounded(tailCount_ * sizeof(T));
        return tail == 0 || writable(static_cast<char*>(mapping_) + (mappingBytes_ - tail), tail);
    }

    void release()
    {
        if (held_)
            held::forgetArray(static_cast<char*>(mapping_));
        held_ = false;
        if (mapping_ != nullptr)
            munmap(mapping_, mappingBytes_);
        mapping_ = nullptr;
        base_ = nullptr;
    }

    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    T* base_ = nullptr;
    size_t count_ = 0;
    size_t tailCount_ = 0;
    bool held_ = false;  // the front is a held tile (repeatedTile)
};

// A writable array whose front is a few MB of zeros mapped over and over and
// whose last tailCount elements are memory of their own: room for a kernel's
// output that the test reads only at the end.
template <typename T> MappedArray<T> repeatedWritable(size_t count, size_t tailCount)
{
    return MappedArray<T>::repeatedTile(count, std::vector<T>((size_t(4) << 20) / sizeof(T)), TileAccess::writable,
                                        std::vector<T>(tailCount));
}

// A read-only array of `count` copies of `value`, but for element `at`, which
// holds `other` and lies within the last kTileBytes of the array: one tile of
// `value` mapped over and over, and a last tile of its own.
template <typename T> MappedArray<T> repeatedValueWithOneOther(size_t count, T value, size_t at, T other)
{
    const std::vector<T> tile(kTileBytes / sizeof(T), value);
    std::vector<T> last = tile;
    last[at - (count - last.size())] = other;
    return MappedArray<T>::repeatedTile(count, tile, TileAccess::readOnly, last);
}

}  // namespace testsupport

#endif
