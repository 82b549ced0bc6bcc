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

// A call may take nine tenths of what is available, the rest kept for the
// host and the machine's other programs.
TEST(AvailableMemory, ATenthIsKeptForTheHost)
{
    const struct {
        uint64_t available, usable;
    } cases[] = {{0, 0},
                 {9, 9},
                 {10, 9},
                 {1000, 900},
                 {uint64_t(20860000000), uint64_t(18774000000)},
                 {UINT64_MAX, UINT64_MAX - UINT64_MAX / 10}};
    for (const auto& c : cases)
        EXPECT_EQ(usableShare(c.available), c.usable) << c.available;
}

// The live answer, where /proc/meminfo has MemAvailable, is a part of the
// machine's memory (MemTotal) less the tenth kept, never 0.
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
    EXPECT_LE(available, usableShare(totalKiB * 1024));
}

}  // namespace
