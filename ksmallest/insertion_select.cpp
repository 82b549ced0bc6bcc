#include "insertion_select.h"

#include <algorithm>

#include "column_scan.h"
#include "ksmallest_order.h"

namespace {

// Rows r .. end-1, a strictly descending run whose first value lies below
// values[0], each go to position 0: the block moves back by the rows that
// stay, at most k of them, the latest.
void insertRunInFront(const double* column, int32_t r, int32_t end, int32_t k, double* values, double* rowNumbers)
{
    const int32_t stay = std::min(end - r, k);
    for (int32_t s = k - 1; s >= stay; --s) {
        values[s] = values[s - stay];
        rowNumbers[s] = rowNumbers[s - stay];
    }
    for (int32_t i = 0; i < stay; ++i) {
        values[i] = column[end - 1 - i];
        rowNumbers[i] = static_cast<double>(end - i);
    }
}

template <InstructionSet Set>
NBKERNELS_ALWAYS_INLINE void insertionSelectWith(const double* column, int32_t m, int32_t k, double fill,
                                                 double* values, double* rowNumbers)
{
    for (int32_t i = 0; i < k; ++i) {
        values[i] = fill;
        rowNumbers[i] = 0.0;
    }
    int32_t r = 0;
    while (wholeBlockFrom(r, m)) {
        // The rows of the block below the bound, in order: only they can be
        // taken, since the bound only falls; each is tested again against
        // the bound as it is when its turn comes.
        uint32_t below = SkipTest<Set>::belowBits(column + r, values[k - 1]);
        int32_t next = r + kSkipBlock;
        while (below != 0) {
            const int32_t row = r + __builtin_ctz(below);
            below &= below - 1;
            const double x = column[row];
            if (!ksmallestorder::takes(values[k - 1], x))
                continue;
            if (values[0] > x) {
                next = descendingRunEnd(column, row, m);
                insertRunInFront(column, row, next, k, values, rowNumbers);
                break;
            }
            ksmallestorder::insertAt(values, rowNumbers, k, ksmallestorder::position<int32_t>(values, x), x,
                                     static_cast<double>(row + 1));
        }
        r = next;
    }
    for (; r < m; ++r) {
        const double x = column[r];
        if (!ksmallestorder::takes(values[k - 1], x))
            continue;
        if (values[0] > x) {
            const int32_t runEnd = descendingRunEnd(column, r, m);
            insertRunInFront(column, r, runEnd, k, values, rowNumbers);
            r = runEnd - 1;
            continue;
        }
        ksmallestorder::insertAt(values, rowNumbers, k, ksmallestorder::position<int32_t>(values, x), x,
                                 static_cast<double>(r + 1));
    }
}

// The procedure on a set, with the set's skip test.
template <InstructionSet Set> struct InsertionSelectLanes {
    static NBKERNELS_ALWAYS_INLINE void run(const double* column, int32_t m, int32_t k, double fill, double* values,
                                            double* rowNumbers)
    {
        insertionSelectWith<Set>(column, m, k, fill, values, rowNumbers);
    }
};

// The selection on a set: every set decides (SetTraits's kRegisterInsertion).
template <InstructionSet Set> struct InsertionSelect;

template <> struct InsertionSelect<InstructionSet::portable> : InsertionSelectLanes<InstructionSet::portable> {
    static_assert(!SetTraits<InstructionSet::portable>::kRegisterInsertion);
};

#if NBKERNELS_X86_PATHS
template <> struct InsertionSelect<InstructionSet::avx2> : InsertionSelectLanes<InstructionSet::avx2> {
    static_assert(!SetTraits<InstructionSet::avx2>::kRegisterInsertion);
};

// coverage: avx512 paths begin

// ---- In AVX-512 registers, for k up to 24 ----------------------------------------
//
// Written for AVX-512 by hand: the block is shifted within and across
// registers by permutes over eight lanes under mask registers, which the
// other sets lack and the lane layer does not hold. The block lives in T = ceil(k/8) registers of values and T of
// row numbers, position i in lane i % 8 of register i / 8; lanes from k on hold whatever was shifted into them and
// are never read. A row is taken when it lies below the broadcast value of position k-1; its position p is the
// first lane whose value is >= x (one compare per register and a bit scan: lane k-1 holds more than x, so p < k);
// lanes above p take the lane below (a permute), lane p takes x. That is the insertion procedure row by row.

// Value of position k-2 broadcast to every lane (-Inf for k = 1). Once x is
// placed, position k-1 holds the larger of x and it: position k-2 when
// p <= k-2 (it holds >= x), x when p = k-1 (it holds less). So the new bound
// needs no wait for the shift. (Where the two are zeros of either sign, the
// bound's sign does not matter: it is only compared with.)
struct SecondLast {
    __m512i lane;  // lane of position k-2 in the last two registers (in the last one for T = 1)
    __mmask8 any;  // 0 for k = 1
};

template <int T> NBKERNELS_TARGET_AVX512 inline SecondLast secondLastOf(int32_t k)
{
    const int32_t lane = T == 1 ? std::max(k - 2, int32_t{0}) : k - 2 - 8 * (T - 2);
    return SecondLast{_mm512_set1_epi64(lane), static_cast<__mmask8>(k >= 2 ? 0xff : 0)};
}

template <int T> NBKERNELS_TARGET_AVX512 inline __m512d broadcastSecondLast(const __m512d* registers, SecondLast at)
{
    if (T == 1)
        return _mm512_mask_permutexvar_pd(_mm512_set1_pd(-__builtin_inf()), at.any, at.lane, registers[0]);
    return _mm512_permutex2var_pd(registers[T > 1 ? T - 2 : 0], at.lane, registers[T - 1]);
}

// Moves positions p .. 8T-2 up by one and places x at p, in both sets of
// registers.
template <int T>
NBKERNELS_TARGET_AVX512 inline void registerInsert(__m512d* values, __m512d* rows, uint32_t p, __m512d x,
                                                   __m512d row)
{
    const __m512i fromBelow = _mm512_setr_epi64(7, 8, 9, 10, 11, 12, 13, 14);
    const __m512i withinFirst = _mm512_setr_epi64(0, 0, 1, 2, 3, 4, 5, 6);
    const uint32_t above = ~uint32_t{1} << p;  // positions above p
    const uint32_t at = uint32_t{1} << p;
    // From the highest register down: register j takes its lane 0 from the
    // top lane of register j-1 before that one changes.
    for (int j = T - 1; j >= 1; --j) {
        const __m512d shiftedValues = _mm512_permutex2var_pd(values[j - 1], fromBelow, values[j]);
        const __m512d shiftedRows = _mm512_permutex2var_pd(rows[j - 1], fromBelow, rows[j]);
        const __mmask8 up = static_cast<__mmask8>(above >> (8 * j));
        const __mmask8 here = static_cast<__mmask8>(at >> (8 * j));
        values[j] = _mm512_mask_mov_pd(_mm512_mask_mov_pd(values[j], up, shiftedValues), here, x);
        rows[j] = _mm512_mask_mov_pd(_mm512_mask_mov_pd(rows[j], up, shiftedRows), here, row);
    }
    const __mmask8 up = static_cast<__mmask8>(above);
    const __mmask8 here = static_cast<__mmask8>(at);
    values[0] = _mm512_mask_mov_pd(_mm512_mask_permutexvar_pd(values[0], up, withinFirst, values[0]), here, x);
    rows[0] = _mm512_mask_mov_pd(_mm512_mask_permutexvar_pd(rows[0], up, withinFirst, rows[0]), here, row);
}

// Offers the rows of one block (those of `candidates`, rows first .. first+7
// of the column) in order.
template <int T>
NBKERNELS_TARGET_AVX512 inline void offerBlock(__m512d block, __mmask8 candidates, int32_t first,
                                               SecondLast secondLast, __m512d* values, __m512d* rows,
                                               __m512d& bound)
{
    __mmask8 below = _mm512_mask_cmp_pd_mask(candidates, block, bound, _CMP_LT_OQ);
    while (below != 0) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(below));
        const __m512d x = _mm512_mask_permutexvar_pd(block, 0xff, _mm512_set1_epi64(i), block);
        uint32_t notBelow = 0;
        for (int j = 0; j < T; ++j)
            notBelow |= static_cast<uint32_t>(_mm512_cmp_pd_mask(values[j], x, _CMP_GE_OQ)) << (8 * j);
        const uint32_t p = static_cast<uint32_t>(__builtin_ctz(notBelow));
        bound = _mm512_mask_max_pd(x, 0xff, x, broadcastSecondLast<T>(values, secondLast));
        registerInsert<T>(values, rows, p, x, _mm512_set1_pd(static_cast<double>(first) + (i + 1)));
        // The rows after i, against the new bound.
        below = _mm512_mask_cmp_pd_mask(candidates & static_cast<__mmask8>(0xfeu << i), block, bound, _CMP_LT_OQ);
    }
}

template <int T>
NBKERNELS_TARGET_AVX512 void registerInsertionSelect(const double* column, int32_t m, int32_t k, double fill,
                                                     double* values, double* rowNumbers)
{
    __m512d held[T];
    __m512d rows[T];
    for (int j = 0; j < T; ++j) {
        held[j] = _mm512_set1_pd(fill);
        rows[j] = _mm512_setzero_pd();
    }
    __m512d bound = _mm512_set1_pd(fill);
    const SecondLast secondLast = secondLastOf<T>(k);
    int32_t r = 0;
    for (; wholeBlockFrom(r, m); r += kSkipBlock) {
        const __m512d block = _mm512_loadu_pd(column + r);
        if (_mm512_cmp_pd_mask(block, bound, _CMP_LT_OQ) != 0)
            offerBlock<T>(block, 0xff, r, secondLast, held, rows, bound);
    }
    if (r < m) {
        const __mmask8 left = Lanes<InstructionSet::avx512>::firstLanes(m - r);
        offerBlock<T>(_mm512_maskz_loadu_pd(left, column + r), left, r, secondLast, held, rows, bound);
    }
    for (int j = 0; j < T; ++j) {
        const int32_t lanes = std::min(k - 8 * j, int32_t{8});
        const __mmask8 store = Lanes<InstructionSet::avx512>::firstLanes(lanes);
        _mm512_mask_storeu_pd(values + 8 * j, store, held[j]);
        _mm512_mask_storeu_pd(rowNumbers + 8 * j, store, rows[j]);
    }
}

template <> struct InsertionSelect<InstructionSet::avx512> {
    static_assert(SetTraits<InstructionSet::avx512>::kRegisterInsertion);
    static NBKERNELS_INLINE_AVX512 void run(const double* column, int32_t m, int32_t k, double fill, double* values,
                                            double* rowNumbers)
    {
        if (k <= 8)
            registerInsertionSelect<1>(column, m, k, fill, values, rowNumbers);
        else if (k <= 16)
            registerInsertionSelect<2>(column, m, k, fill, values, rowNumbers);
        else if (k <= 24)
            registerInsertionSelect<3>(column, m, k, fill, values, rowNumbers);
        else
            insertionSelectWith<InstructionSet::avx512>(column, m, k, fill, values, rowNumbers);
    }
};
// coverage: avx512 paths end
#endif

}  // namespace

void insertionSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill, double* values,
                       double* rowNumbers)
{
    runOn<InsertionSelect>(set, column, m, k, fill, values, rowNumbers);
}
