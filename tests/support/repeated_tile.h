// A long read-only array made of one small tile of memory mapped over and
// over: a test can hand a routine close to 2^31 elements at the cost of the
// address space, one tile of memory and its page tables, not of the data.
//
// The tile is a memory file of kTileBytes, mapped read-only at every tile
// position of one reserved region; an optional last tile of its own may
// differ from the others (to hold a value at the very end). Linux only.
#ifndef TOOLBOX_TESTS_SUPPORT_REPEATED_TILE_H
#define TOOLBOX_TESTS_SUPPORT_REPEATED_TILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace testsupport {

constexpr size_t kTileBytes = size_t(2) << 20;

struct RepeatedTile {
    void* base = nullptr;  // null when the system refused the mapping
    size_t bytes = 0;
};

namespace detail {

// A memory file of one tile holding `content` (kTileBytes bytes), or -1.
inline int tileFile(const std::vector<unsigned char>& content)
{
    const int fd = memfd_create("repeated-tile", 0);
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        written += static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace detail

inline void unmapRepeatedTile(RepeatedTile& mapping)
{
    if (mapping.base != nullptr)
        munmap(mapping.base, mapping.bytes);
    mapping = RepeatedTile{};
}

// tiles copies of `tile`, then `last` when it is not empty; each kTileBytes long.
inline RepeatedTile mapRepeatedTile(size_t tiles, const std::vector<unsigned char>& tile,
                                    const std::vector<unsigned char>& last = {})
{
    RepeatedTile mapping;
    const size_t count = tiles + (last.empty() ? 0 : 1);
    const size_t bytes = count * kTileBytes;
    void* region = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
        return mapping;
    mapping.base = region;
    mapping.bytes = bytes;
    const int fd = detail::tileFile(tile);
    const int lastFd = last.empty() ? -1 : detail::tileFile(last);
    bool mapped = fd >= 0 && (last.empty() || lastFd >= 0);
    for (size_t t = 0; mapped && t < count; ++t) {
        void* at = static_cast<unsigned char*>(region) + t * kTileBytes;
        const int from = t < tiles ? fd : lastFd;
        mapped = mmap(at, kTileBytes, PROT_READ, MAP_SHARED | MAP_FIXED | MAP_POPULATE, from, 0) != MAP_FAILED;
    }
    if (fd >= 0)
        close(fd);
    if (lastFd >= 0)
        close(lastFd);
    if (!mapped)
        unmapRepeatedTile(mapping);
    return mapping;
}

// A tile's bytes holding `value` in each of its elements.
template <typename T>
std::vector<unsigned char> tileOf(T value)
{
    std::vector<unsigned char> bytes(kTileBytes);
    for (size_t i = 0; i + sizeof(T) <= kTileBytes; i += sizeof(T))
        std::memcpy(bytes.data() + i, &value, sizeof(T));
    return bytes;
}

// The same tile with element `index` (counted in T) set to `value`.
template <typename T>
std::vector<unsigned char> withElement(std::vector<unsigned char> bytes, size_t index, T value)
{
    std::memcpy(bytes.data() + index * sizeof(T), &value, sizeof(T));
    return bytes;
}

}  // namespace testsupport

#endif
