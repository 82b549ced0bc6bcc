/*
 * Sends each column down a chain of strategies that ends at the first one to finish it. Small k
 * goes to insertion alone; otherwise a sampled attempt comes first, then the ring, then the
 * candidate path from the row where the ring stopped. Columns share only the digit shift.
 */
#include "select_smallest_per_column.h"

#include "candidate_select.h"
#include "insertion_select.h"
#include "radix_order.h"
#include "ring_select.h"

namespace {

void selectSmallestInColumn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill,
                            double* values, double* rowNumbers, int& shift)
{
    if (k <= kInsertionLimit) {
        insertionSelectOn(set, column, m, k, fill, values, rowNumbers);
        return;
    }
    if (sampledCandidateSelectOn(set, column, m, k, fill, values, rowNumbers, shift))
        return;
    // Starts again at row 0 and refills both blocks, so nothing a declined sampled attempt left
    // there matters.
    const RingStop stop = ringSelectOn(set, column, m, k, fill, values, rowNumbers);
    if (stop.row == m)
        return;
    // The ring's last value sits just before its start, wrapping round: with k = 100, start 30
    // gives slot 29 and start 0 gives slot 99.
    const double bound = values[stop.start == 0 ? k - 1 : stop.start - 1];
    // With fewer than k rows taken, fills still occupy the tail, so bound is then the fill value
    // itself.
    candidateSelectOn(set, column, stop.row, m, k, fill, bound, stop.taken < k, values, rowNumbers, shift);
}

}  // namespace

void selectSmallestPerColumnOn(InstructionSet set, const double* A, int32_t m, int32_t n, int32_t k, double fill,
                               double* values, double* rowNumbers)
{
    // The first digit of the radix select, a guess carried from one
    // reduction to the next; it affects the work done, never a result.
    int shift = kFirstDigitShift;
    for (int32_t j = 0; j < n; ++j)
        selectSmallestInColumn(set, A + static_cast<int64_t>(j) * m, m, k, fill,
                               values + static_cast<int64_t>(j) * k, rowNumbers + static_cast<int64_t>(j) * k,
                               shift);
}

void selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                             double* rowNumbers)
{
    selectSmallestPerColumnOn(widestInstructionSet(), A, m, n, k, fill, values, rowNumbers);
}
