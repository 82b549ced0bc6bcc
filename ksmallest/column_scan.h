// Scans over one column shared by the selection strategies: the skip test
// over blocks of rows, written once over the lane layer, and the end of a
// strictly descending run.
//
// Skipping. Every strategy holds a bound, and takes a row only when its
// value lies strictly below the bound; the bound changes only when a row is
// taken. A block of kSkipBlock rows none of whose values lies strictly below
// the bound (NaN never does) can therefore be passed over as a whole, which is
// what the row-by-row procedure does with each of its rows.
//
// The row loops are written once, as bodies over the instruction set that
// runOn inlines into one function per set (carrying that set's target
// attribute), so that the skip test of the set is inlined into them.
#ifndef NBKERNELS_KSMALLEST_COLUMN_SCAN_H
#define NBKERNELS_KSMALLEST_COLUMN_SCAN_H

#include <cstdint>

#include "common/lanes.h"

constexpr int32_t kSkipBlock = 8;

// True when rows r .. r + kSkipBlock - 1 all lie in the column of m rows
// (r <= m); written so that nothing passes 2^31 - 1.
inline bool wholeBlockFrom(int32_t r, int32_t m)
{
    return m - r >= kSkipBlock;
}

// One past the last row of the block that starts at row r <= m, cut at m.
inline int32_t blockEnd(int32_t r, int32_t m)
{
    return m - r > kSkipBlock ? r + kSkipBlock : m;
}

// SkipTest<set>::noneBelow(block, bound): true when no value of the
// kSkipBlock values at block lies strictly below bound.
template <InstructionSet Set> struct SkipTest {
    using L = Lanes<Set>;
    static_assert(kSkipBlock % L::kWidth == 0, "a block is whole vectors");

    static NBKERNELS_ALWAYS_INLINE bool noneBelow(const double* block, double bound)
    {
        const typename L::Vector b = L::set(bound);
        typename L::Mask below = L::less(L::load(block), b);
        for (int32_t i = L::kWidth; i < kSkipBlock; i += L::kWidth)
            below = L::either(below, L::less(L::load(block + i), b));
        return !L::anyLane(below);
    }

    // Bit i set where value i of the kSkipBlock values at block lies
    // strictly below bound.
    static NBKERNELS_ALWAYS_INLINE uint32_t belowBits(const double* block, double bound)
    {
        const typename L::Vector b = L::set(bound);
        uint32_t bits = 0;
        for (int32_t i = 0; i < kSkipBlock; i += L::kWidth)
            bits |= L::laneBits(L::less(L::load(block + i), b)) << i;
        return bits;
    }
};

// End of the strictly descending run of the column that starts at row r < m.
inline int32_t descendingRunEnd(const double* column, int32_t r, int32_t m)
{
    int32_t end = r + 1;
    // Eight rows to a test while they all descend, then row by row.
    while (m - end >= kSkipBlock) {
        bool descends = true;
        for (int32_t i = 0; i < kSkipBlock; ++i)
            descends &= column[end + i] < column[end + i - 1];
        if (!descends)
            break;
        end += kSkipBlock;
    }
    while (end < m && column[end] < column[end - 1])
        ++end;
    return end;
}

#endif
