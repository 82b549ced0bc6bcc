// Arrays of up to 2^31 elements backed by virtual memory rather than RAM, for
// kernel tests at the top of the 32-bit size range:
//   - readOnlyZeros: zero pages (read-only, private, no reservation), whose
//     last `tailBytes` are ordinary writable memory for values of the test's
//     own, so that a test can tell whether the last elements were processed;
//   - repeatedWritable: a small shared memory file mapped over and over
//     across the range (every chunk aliases the same few MB), except the last
//     `tailBytes`, which are ordinary memory of their own.
// A mapping that the system refuses leaves the array empty (data() is null),
// and the test skips.
#ifndef TOOLBOX_TESTS_SUPPORT_MAPPED_ARRAYS_H
#define TOOLBOX_TESTS_SUPPORT_MAPPED_ARRAYS_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace testsupport {

class MappedArray {
public:
    MappedArray() = default;
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    MappedArray(MappedArray&& other) noexcept { *this = static_cast<MappedArray&&>(other); }
    MappedArray& operator=(MappedArray&& other) noexcept
    {
        release();
        mapping_ = other.mapping_;
        mappingBytes_ = other.mappingBytes_;
        base_ = other.base_;
        bytes_ = other.bytes_;
        tail_ = other.tail_;
        other.mapping_ = other.base_ = nullptr;
        return *this;
    }
    ~MappedArray() { release(); }

    // The first byte of the array, or null when the mapping failed.
    template <typename T>
    T* data() const
    {
        return static_cast<T*>(base_);
    }
    // The first byte of the writable tail, where the array's last bytes lie.
    template <typename T>
    T* tail() const
    {
        return reinterpret_cast<T*>(static_cast<char*>(base_) + (bytes_ - tail_));
    }
    bool mapped() const { return base_ != nullptr; }

    static MappedArray readOnlyZeros(size_t bytes, size_t tailBytes)
    {
        MappedArray array;
        if (!array.reserve(bytes, tailBytes, PROT_READ))
            return array;
        // Huge zero pages, where the system offers them, make reading cheap.
        madvise(array.mapping_, array.mappingBytes_, MADV_HUGEPAGE);
        if (!array.mapTail())
            array.release();
        return array;
    }

    static MappedArray repeatedWritable(size_t bytes, size_t tailBytes, size_t chunkBytes = size_t(4) << 20)
    {
        MappedArray array;
        if (!array.reserve(bytes, tailBytes, PROT_NONE))
            return array;
        const int file = memfd_create("mapped_array", 0);
        bool ok = file >= 0 && ftruncate(file, static_cast<off_t>(chunkBytes)) == 0;
        char* base = static_cast<char*>(array.mapping_);
        const size_t repeated = array.mappingBytes_ - pageRounded(array.tail_);
        for (size_t offset = 0; ok && offset < repeated; offset += chunkBytes) {
            const size_t length = repeated - offset < chunkBytes ? repeated - offset : chunkBytes;
            ok = mmap(base + offset, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, file,
                      0) != MAP_FAILED;
        }
        if (file >= 0)
            close(file);
        if (!ok || !array.mapTail())
            array.release();
        return array;
    }

private:
    static size_t pageRounded(size_t bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        return (bytes + page - 1) / page * page;
    }

    // Whole pages: the tail's pages end the mapping, and the array ends
    // exactly where the mapping ends.
    bool reserve(size_t bytes, size_t tailBytes, int protection)
    {
        const size_t tail = pageRounded(tailBytes);
        const size_t front = pageRounded(bytes - tailBytes);
        void* base = mmap(nullptr, front + tail, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED)
            return false;
        mapping_ = base;
        mappingBytes_ = front + tail;
        base_ = static_cast<char*>(base) + (front + tail - bytes);
        bytes_ = bytes;
        tail_ = tailBytes;
        return true;
    }

    bool mapTail()
    {
        const size_t tail = pageRounded(tail_);
        char* start = static_cast<char*>(mapping_) + (mappingBytes_ - tail);
        return mmap(start, tail, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
    }

    void release()
    {
        if (mapping_ != nullptr)
            munmap(mapping_, mappingBytes_);
        mapping_ = base_ = nullptr;
    }

    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    void* base_ = nullptr;
    size_t bytes_ = 0;
    size_t tail_ = 0;
};

}  // namespace testsupport

#endif
