// Scans over one column shared by the selection strategies: the skip test
// over blocks of rows, in one version per instruction set, and the end of a
// strictly descending run.
//
// Skipping. Every strategy holds a bound, and takes a row only when its
// value lies strictly below the bound; the bound changes only when a row is
// taken. A block of kSkipBlock rows none of whose values lies strictly below
// the bound (NaN never does) can therefore be passed over as a whole, which is
// what the row-by-row procedure does with each of its rows.
//
// The row loops are written once, as templates on the instruction set that
// are inlined into one function per set (carrying that set's target
// attribute), so that the skip test of the set is inlined into them.
#ifndef NBKERNELS_KSMALLEST_COLUMN_SCAN_H
#define NBKERNELS_KSMALLEST_COLUMN_SCAN_H

#include <cstdint>

#include "common/instruction_set.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

#if defined(__GNUC__)
#define KSMALLEST_INLINE_BODY inline __attribute__((always_inline))
#else
#define KSMALLEST_INLINE_BODY inline
#endif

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
template <InstructionSet Set>
struct SkipTest;

template <>
struct SkipTest<InstructionSet::portable> {
    static bool noneBelow(const double* block, double bound)
    {
        int below = 0;
        for (int32_t i = 0; i < kSkipBlock; ++i)
            below |= bound > block[i];
        return below == 0;
    }
};

#if NBKERNELS_X86_PATHS
template <>
struct SkipTest<InstructionSet::avx2> {
    NBKERNELS_TARGET_AVX2 static bool noneBelow(const double* block, double bound)
    {
        const __m256d b = _mm256_set1_pd(bound);
        const __m256d below0 = _mm256_cmp_pd(_mm256_loadu_pd(block), b, _CMP_LT_OQ);
        const __m256d below1 = _mm256_cmp_pd(_mm256_loadu_pd(block + 4), b, _CMP_LT_OQ);
        return _mm256_movemask_pd(_mm256_or_pd(below0, below1)) == 0;
    }
};

template <>
struct SkipTest<InstructionSet::avx512> {
    NBKERNELS_TARGET_AVX512 static bool noneBelow(const double* block, double bound)
    {
        return _mm512_cmp_pd_mask(_mm512_loadu_pd(block), _mm512_set1_pd(bound), _CMP_LT_OQ) == 0;
    }
};
#endif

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
