// findRangeFault against the plain test of each contributing range and
// neighbour number in turn: a table of faults of every kind, seeded random
// lists, and lists at the top of the int32 range.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "find_range_fault.h"
#include "support/mapped_arrays.h"

namespace {

// The plain procedure, in 64-bit arithmetic throughout.
RangeFault plainFirstFault(const std::vector<int32_t>& neighbours, const std::vector<int32_t>& offsets,
                           int64_t targetCount, int32_t N)
{
    const int64_t neighbourCount = static_cast<int64_t>(neighbours.size());
    for (int64_t i = 0; i < N; ++i) {
        const int64_t s = offsets[i];
        const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
        if (e <= s)
            continue;
        const int32_t point = static_cast<int32_t>(i);
        if (s < 0)
            return {RangeFaultKind::startBeforeEntries, point, point, offsets[i]};
        if (e >= neighbourCount)
            return {RangeFaultKind::endPastNeighbours, point, point + 1, offsets[i + 1]};
        if (e >= targetCount)
            return {RangeFaultKind::endPastTargets, point, point + 1, offsets[i + 1]};
        for (int64_t j = s; j <= e; ++j)
            if (neighbours[j] < 0 || neighbours[j] >= N)
                return {RangeFaultKind::neighbourOutOfRange, point, static_cast<int32_t>(j), neighbours[j]};
    }
    return {RangeFaultKind::none, 0, 0, 0};
}

void expectSameFault(const RangeFault& expected, const RangeFault& actual)
{
    EXPECT_EQ(static_cast<int>(expected.kind), static_cast<int>(actual.kind));
    EXPECT_EQ(expected.point, actual.point);
    EXPECT_EQ(expected.position, actual.position);
    EXPECT_EQ(expected.value, actual.value);
}

RangeFault find(const std::vector<int32_t>& neighbours, const std::vector<int32_t>& offsets, int32_t targetCount,
                int32_t N)
{
    return findRangeFault(neighbours.data(), static_cast<int32_t>(neighbours.size()), offsets.data(), targetCount,
                          N);
}

TEST(FindRangeFault, EachKindAtItsFirstElement)
{
    using K = RangeFaultKind;
    // Three points owning NB(0:1), NB(2:4) and NB(5:5) of six entries.
    const std::vector<int32_t> nb = {1, 2, 0, 2, 1, 0};
    const std::vector<int32_t> offs = {0, 2, 5, 6};
    const struct {
        const char* what;
        std::vector<int32_t> neighbours, offsets;
        int32_t targetCount, N;
        RangeFault expected;
    } cases[] = {
        {"sound", nb, offs, 6, 3, {K::none, 0, 0, 0}},
        {"no points, offsets not read", {}, {}, 0, 0, {K::none, 0, 0, 0}},
        {"one-entry, empty and reversed ranges are not read", {99}, {5, 6, 6, -40}, 0, 3, {K::none, 0, 0, 0}},
        {"start before the entries", nb, {-1, 2, 5, 6}, 6, 3, {K::startBeforeEntries, 0, 0, -1}},
        {"the lowest start", nb, {INT32_MIN, 2, 5, 6}, 6, 3, {K::startBeforeEntries, 0, 0, INT32_MIN}},
        {"one-entry ranges may start anywhere", nb, {-7, -6, -6, -5}, 6, 3, {K::none, 0, 0, 0}},
        {"end one past the neighbours", nb, {0, 2, 7, 7}, 6, 3, {K::endPastNeighbours, 1, 2, 7}},
        {"the highest end", nb, {0, 2, INT32_MAX, 0}, 6, 3, {K::endPastNeighbours, 1, 2, INT32_MAX}},
        {"end past the targets", nb, offs, 1, 3, {K::endPastTargets, 0, 1, 2}},
        {"neighbours before targets", nb, {0, 2, 7, 7}, 3, 3, {K::endPastNeighbours, 1, 2, 7}},
        {"targets before the neighbour numbers", {1, 2, 0, 9, 1, 0}, offs, 4, 3, {K::endPastTargets, 1, 2, 5}},
        {"neighbour equal to N", {1, 2, 0, 3, 1, 0}, offs, 6, 3, {K::neighbourOutOfRange, 1, 3, 3}},
        {"neighbour -1", {1, 2, 0, 2, -1, 0}, offs, 6, 3, {K::neighbourOutOfRange, 1, 4, -1}},
        {"the lowest neighbour", {INT32_MIN, 2, 0, 2, 1, 0}, offs, 6, 3, {K::neighbourOutOfRange, 0, 0, INT32_MIN}},
        {"the first of two faulty neighbours", {1, 2, 7, 2, -1, 0}, offs, 6, 3, {K::neighbourOutOfRange, 1, 2, 7}},
        {"an earlier point's neighbour before a later point's range",
         {5, 2, 0, 2, 1, 0},
         {0, 2, 9, 9},
         6,
         3,
         {K::neighbourOutOfRange, 0, 0, 5}},
        {"a one-entry range's neighbour is not read", {1, 2, 0, 2, 1, 77}, offs, 6, 3, {K::none, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameFault(c.expected, find(c.neighbours, c.offsets, c.targetCount, c.N));
        expectSameFault(c.expected, plainFirstFault(c.neighbours, c.offsets, c.targetCount, c.N));
    }
}

TEST(FindRangeFault, SeededListsGiveThePlainFirstFault)
{
    std::mt19937 random(1221);
    int kindsSeen[5] = {};
    for (int trial = 0; trial < 5000; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int32_t N = static_cast<int32_t>(random() % 12);
        const int32_t entries = static_cast<int32_t>(random() % 40);
        std::vector<int32_t> neighbours(entries);
        for (int32_t& b : neighbours)
            b = random() % 50 == 0 ? static_cast<int32_t>(random() % 7) - 3 + (random() % 2) * N
                                   : static_cast<int32_t>(random() % (N > 0 ? N : 1));
        // Ascending offsets, now and then one out of place.
        std::vector<int32_t> offsets(N + 1);
        int32_t at = 0;
        for (int32_t& o : offsets) {
            o = random() % 40 == 0 ? static_cast<int32_t>(random() % (entries + 6)) - 3 : at;
            at += static_cast<int32_t>(random() % 5);
        }
        const int32_t targetCount = random() % 3 == 0 ? static_cast<int32_t>(random() % (entries + 4)) : entries;
        const RangeFault expected = plainFirstFault(neighbours, offsets, targetCount, N);
        expectSameFault(expected, find(neighbours, offsets, targetCount, N));
        ++kindsSeen[static_cast<int>(expected.kind)];
    }
    for (int kind = 0; kind < 5; ++kind)
        EXPECT_GT(kindsSeen[kind], 50) << "the seeded lists reach fault kind " << kind << " too rarely";
}

// Counts at the top of the int32 range, over 2 MiB tiles of int32 zeros
// mapped over and over (8 GiB of address space each): the position arithmetic
// reaches 2^31-1 without passing it.
TEST(FindRangeFaultTopOfRange, ListsAtTheTopOfTheInt32Range)
{
    // 2^31 elements, all 0 but the last element of the list, position
    // 2^31-2, which is 1: the second element before the end of the mapping.
    const testsupport::MappedArray<int32_t> mapping =
        testsupport::repeatedValueWithOneOther<int32_t>(size_t(1) << 31, 0, (size_t(1) << 31) - 2, 1);
    if (!mapping.mapped())
        GTEST_SKIP() << "the system refused to map 8 GiB of address space";
    const int32_t* elements = mapping.data();

    // One range over 2^31-1 neighbours, all 0 but the last, which is 1; with
    // two points, the second owns an empty range.
    const int32_t whole[] = {0, INT32_MAX, INT32_MAX};
    expectSameFault({RangeFaultKind::none, 0, 0, 0}, findRangeFault(elements, INT32_MAX, whole, INT32_MAX, 2));
    expectSameFault({RangeFaultKind::neighbourOutOfRange, 0, INT32_MAX - 1, 1},
                    findRangeFault(elements, INT32_MAX, whole, INT32_MAX, 1));
    expectSameFault({RangeFaultKind::endPastTargets, 0, 1, INT32_MAX},
                    findRangeFault(elements, INT32_MAX, whole, INT32_MAX - 1, 2));

    // 2^31-2 points, the most whose N+1 offsets an int32 count holds: every
    // range but the last is empty, and the last is the one entry 0 .. 1.
    const int32_t N = INT32_MAX - 1;
    const int32_t neighbours[] = {0, 5};
    expectSameFault({RangeFaultKind::none, 0, 0, 0}, findRangeFault(neighbours, 2, elements, 2, N));
}

}  // namespace
