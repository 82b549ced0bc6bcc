#include "insertion_select.h"

#include <algorithm>

#include "column_scan.h"

namespace {

// First position whose value is greater than or equal to x. The caller has
// seen values[k-1] > x, so the scan stops at k-1 at the latest.
inline int32_t insertionPosition(const double* values, double x)
{
    int32_t p = 0;
    while (!(values[p] >= x))
        ++p;
    return p;
}

// Moves positions p .. k-2 back by one, dropping the one at k-1, and places x
// with its row number at p.
inline void insertAt(double* values, double* rowNumbers, int32_t k, int32_t p, double x, double rowNumber)
{
    for (int32_t s = k - 1; s > p; --s) {
        values[s] = values[s - 1];
        rowNumbers[s] = rowNumbers[s - 1];
    }
    values[p] = x;
    rowNumbers[p] = rowNumber;
}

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
KSMALLEST_INLINE_BODY void insertionSelectWith(const double* column, int32_t m, int32_t k, double fill,
                                               double* values, double* rowNumbers)
{
    for (int32_t i = 0; i < k; ++i) {
        values[i] = fill;
        rowNumbers[i] = 0.0;
    }
    int32_t r = 0;
    while (r < m) {
        while (wholeBlockFrom(r, m) && SkipTest<Set>::noneBelow(column + r, values[k - 1]))
            r += kSkipBlock;
        const int32_t end = blockEnd(r, m);
        for (; r < end; ++r) {
            const double x = column[r];
            if (!(values[k - 1] > x))
                continue;
            if (values[0] > x) {
                const int32_t runEnd = descendingRunEnd(column, r, m);
                insertRunInFront(column, r, runEnd, k, values, rowNumbers);
                r = runEnd - 1;
                continue;
            }
            insertAt(values, rowNumbers, k, insertionPosition(values, x), x, static_cast<double>(r + 1));
        }
    }
}

void insertionSelectPortable(const double* column, int32_t m, int32_t k, double fill, double* values,
                             double* rowNumbers)
{
    insertionSelectWith<InstructionSet::portable>(column, m, k, fill, values, rowNumbers);
}

#if NBKERNELS_X86_PATHS
NBKERNELS_TARGET_AVX2 void insertionSelectAvx2(const double* column, int32_t m, int32_t k, double fill,
                                               double* values, double* rowNumbers)
{
    insertionSelectWith<InstructionSet::avx2>(column, m, k, fill, values, rowNumbers);
}

NBKERNELS_TARGET_AVX512 void insertionSelectAvx512(const double* column, int32_t m, int32_t k, double fill,
                                                   double* values, double* rowNumbers)
{
    insertionSelectWith<InstructionSet::avx512>(column, m, k, fill, values, rowNumbers);
}
#endif

}  // namespace

void insertionSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill, double* values,
                       double* rowNumbers)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        insertionSelectAvx512(column, m, k, fill, values, rowNumbers);
        return;
    case InstructionSet::avx2:
        insertionSelectAvx2(column, m, k, fill, values, rowNumbers);
        return;
#endif
    default:
        insertionSelectPortable(column, m, k, fill, values, rowNumbers);
        return;
    }
}
