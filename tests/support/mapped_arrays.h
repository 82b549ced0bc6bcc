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
// The array always ends exactly where its mapping ends, so that a read past
// its last element faults. The tile repeats from the first page of the
// mapping: when the array's size is a whole number of tiles, element k holds
// tile[k % tile.size()]. A mapping that the system refuses leaves the array
// empty (mapped() is false), and the test skips. Linux only.
#ifndef NBKERNELS_TESTS_SUPPORT_MAPPED_ARRAYS_H
#define NBKERNELS_TESTS_SUPPORT_MAPPED_ARRAYS_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace testsupport {

// The size of the tiles the tests map: 2 MiB, a whole number of pages.
constexpr size_t kTileBytes = size_t(2) << 20;

enum class TileAccess { readOnly, writable };

template <typename T>
class MappedArray {
public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    MappedArray(MappedArray&& other) noexcept
        : mapping_(other.mapping_), mappingBytes_(other.mappingBytes_), base_(other.base_), count_(other.count_),
          tailCount_(other.tailCount_)
    {
        other.mapping_ = nullptr;
        other.base_ = nullptr;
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
        const size_t headEnd = pageRounded(static_cast<size_t>(reinterpret_cast<char*>(array.base_) - mapping) +
                                           headCount * sizeof(T));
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
        bool ok = file >= 0 && ftruncate(file, static_cast<off_t>(tileBytes)) == 0 && written(file, tile);
        const int protection = access == TileAccess::writable ? PROT_READ | PROT_WRITE : PROT_READ;
        char* const mapping = static_cast<char*>(array.mapping_);
        const size_t repeated = array.mappingBytes_ - pageRounded(tail.size() * sizeof(T));
        for (size_t offset = 0; ok && offset < repeated; offset += tileBytes) {
            const size_t length = repeated - offset < tileBytes ? repeated - offset : tileBytes;
            ok = mmap(mapping + offset, length, protection, MAP_SHARED | MAP_FIXED | MAP_POPULATE, file, 0) !=
                 MAP_FAILED;
        }
        if (file >= 0)
            close(file);
        if (!ok || !array.mapTail()) {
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
        return mmap(at, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
               MAP_FAILED;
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
};

// A writable array whose front is a few MB of zeros mapped over and over and
// whose last tailCount elements are memory of their own: room for a kernel's
// output that the test reads only at the end.
template <typename T>
MappedArray<T> repeatedWritable(size_t count, size_t tailCount)
{
    return MappedArray<T>::repeatedTile(count, std::vector<T>((size_t(4) << 20) / sizeof(T)), TileAccess::writable,
                                        std::vector<T>(tailCount));
}

// A read-only array of `count` copies of `value`, but for element `at`, which
// holds `other` and lies within the last kTileBytes of the array: one tile of
// `value` mapped over and over, and a last tile of its own.
template <typename T>
MappedArray<T> repeatedValueWithOneOther(size_t count, T value, size_t at, T other)
{
    const std::vector<T> tile(kTileBytes / sizeof(T), value);
    std::vector<T> last = tile;
    last[at - (count - last.size())] = other;
    return MappedArray<T>::repeatedTile(count, tile, TileAccess::readOnly, last);
}

}  // namespace testsupport

#endif
