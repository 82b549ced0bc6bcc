// ksmallest's order: how the selection ranks the entries of a column, written
// once as the scalar insertion step. ksmallest's strategies, knnblock's
// neighbours and the benchmark's plain peer all select by it; the faster
// paths (the descending run of insertion_select.cpp, the ring, the candidate
// rows, the AVX-512 registers) reach the state it leaves with the same bits.
//
// A column is selected into a block of k positions, values beside 1-based row
// numbers, that starts as k fill entries (fill, 0) and stays ascending. The
// rows are offered in order, each with its value x:
//   taken    only when the value at the last position k-1 is strictly greater
//            than x. NaN is below nothing, so it is never taken; nor is a
//            value at or above the fill (+Inf, with the toolbox's fill), nor,
//            once the block holds k entries, a later one equal to the largest
//            held.
//   placed   in front of the first position whose value is greater than or
//            equal to x, the positions from there on moving back by one and
//            the last one dropping out. Among equal values the later row
//            therefore stands first.
// The comparisons are IEEE 754's: -Inf lies below every other value and
// comes first; -0 and +0 are equal, so they rank as one value, the later row
// first, and since values are copied bit for bit each keeps its sign.
#ifndef NBKERNELS_KSMALLEST_KSMALLEST_ORDER_H
#define NBKERNELS_KSMALLEST_KSMALLEST_ORDER_H

#include "common/instruction_set.h"

namespace ksmallestorder {

// True when x is taken into a block whose last value is `last`.
NBKERNELS_ALWAYS_INLINE bool takes(double last, double x)
{
    return last > x;
}

// First position of the block whose value is greater than or equal to x. The
// caller has seen takes(values[k-1], x), so the scan stops at k-1 at the
// latest.
template <typename Index> NBKERNELS_ALWAYS_INLINE Index position(const double* values, double x)
{
    Index p = 0;
    while (!(values[p] >= x))
        ++p;
    return p;
}

// Moves positions p .. k-2 back by one, dropping the one at k-1, and places x
// with its row number at p.
template <typename Index>
NBKERNELS_ALWAYS_INLINE void insertAt(double* values, double* rowNumbers, Index k, Index p, double x,
                                      double rowNumber)
{
    for (Index s = k - 1; s > p; --s) {
        values[s] = values[s - 1];
        rowNumbers[s] = rowNumbers[s - 1];
    }
    values[p] = x;
    rowNumbers[p] = rowNumber;
}

// The step for one row: x, of 1-based row number rowNumber, offered to the
// block of k >= 1 values and row numbers.
template <typename Index>
NBKERNELS_ALWAYS_INLINE void offer(double* values, double* rowNumbers, Index k, double x, double rowNumber)
{
    if (!takes(values[k - 1], x))
        return;
    insertAt(values, rowNumbers, k, position<Index>(values, x), x, rowNumber);
}

}  // namespace ksmallestorder

#endif
