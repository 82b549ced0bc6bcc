/*
 * Tries /proc/meminfo and then the machine's physical memory, with 0 from either meaning unknown;
 * the public function turns a final 0 into UINT64_MAX and takes a tenth off a known figure.
 */
#include "available_memory.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// MemAvailable of /proc/meminfo in bytes, or 0 where there is no such file.
uint64_t linuxMemAvailable()
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr)
        return 0;
    char text[4096];
    // One byte is held back for the terminator that the parser's string functions need.
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return memAvailableBytesFromMeminfo(text);
}

uint64_t physicalMemory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
#else
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, which the unsigned casts would turn into a huge size.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
}

}  // namespace

uint64_t availableMemoryBytes()
{
    uint64_t bytes = linuxMemAvailable();
    if (bytes == 0)
        bytes = physicalMemory();
    return bytes == 0 ? UINT64_MAX : usableShare(bytes);
}
