// How much memory the machine can give the calling process now.
//
// A module asks before it obtains its outputs and working memory, so that a
// call the machine cannot hold is refused with an error instead of being
// granted by an overcommitting allocator and ended by the operating system
// when the pages are first written.
#ifndef NBKERNELS_COMMON_AVAILABLE_MEMORY_H
#define NBKERNELS_COMMON_AVAILABLE_MEMORY_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Bytes a call may take now: nine tenths of what the machine has available
// (usableShare), on Linux the MemAvailable line of /proc/meminfo (the memory
// that can be had without swapping); elsewhere, or when that line cannot be
// read, the machine's physical memory. The tenth left is kept for what the
// host needs beside the call's outputs and working memory (its own arrays
// and copies, the interpreter) and for the machine's other programs. Never
// 0: a machine whose memory cannot be learnt at all reports UINT64_MAX,
// which refuses nothing.
uint64_t availableMemoryBytes();

// The share of `bytes` available that a call may take: bytes less a tenth.
inline uint64_t usableShare(uint64_t bytes)
{
    return bytes - bytes / 10;
}

// The MemAvailable value of a /proc/meminfo text ("MemAvailable:  123 kB"),
// in bytes; 0 when the text has no such line.
//   text  [in] the file's text, nul-terminated
inline uint64_t memAvailableBytesFromMeminfo(const char* text)
{
    const char* const key = "MemAvailable:";
    for (const char* line = text; line != nullptr && *line != '\0';) {
        if (std::strncmp(line, key, std::strlen(key)) == 0) {
            char* end = nullptr;
            const unsigned long long kib = std::strtoull(line + std::strlen(key), &end, 10);
            if (end == line + std::strlen(key) || kib > UINT64_MAX / 1024)
                return 0;
            return static_cast<uint64_t>(kib) * 1024;
        }
        line = std::strchr(line, '\n');
        if (line != nullptr)
            ++line;
    }
    return 0;
}

#endif
