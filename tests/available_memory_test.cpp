// The machine's memory query that the modules ask before they obtain memory:
// MemAvailable read from a /proc/meminfo text, and the live answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "common/available_memory.h"

namespace {

TEST(AvailableMemory, MemAvailableIsReadFromItsLine)
{
    const struct {
        const char* text;
        uint64_t expected;
    } cases[] = {
        {"MemTotal:       24680700 kB\nMemFree:        23653436 kB\nMemAvailable:   23828512 kB\n",
         uint64_t(23828512) * 1024},
        {"MemAvailable: 0 kB\n", 0},
        {"MemAvailable:1 kB", 1024},
        {"MemTotal: 5 kB\nMemAvailableX: 7 kB\n", 0},  // no such line
        {"MemTotal: 5 kB\nMemAvailable: kB\n", 0},     // no number
        {"", 0},
        {"MemAvailable: 99999999999999999999 kB\n", 0},  // past 64 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(memAvailableBytesFromMeminfo(c.text), c.expected) << c.text;
}

// The live answer, where /proc/meminfo has MemAvailable, is a part of the
// machine's memory (MemTotal), never 0 and never the whole.
TEST(AvailableMemory, TheMachineAnswersWithPartOfItsMemory)
{
    const uint64_t available = availableMemoryBytes();
    EXPECT_GT(available, 0u);
    std::ifstream meminfo("/proc/meminfo");
    if (!meminfo)
        GTEST_SKIP() << "no /proc/meminfo on this system";
    std::string key;
    uint64_t totalKiB = 0;
    meminfo >> key >> totalKiB;
    ASSERT_EQ(key, "MemTotal:");
    EXPECT_LT(available, totalKiB * 1024);
}

}  // namespace
