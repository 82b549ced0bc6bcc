// Column-wise selection of the k smallest entries of a matrix.
//
// Each column is selected on its own, into its block of k positions in the two
// outputs, which serve as a sorted buffer: the block starts as k copies of the
// fill value beside row numbers 0, and the rows of the column are offered one
// after another in order. A row's value x is taken only when the value at the
// last position k-1 is strictly greater than x (so NaN, and with a fill of
// +Inf also +Inf, is never taken). It goes in front of the first position
// whose value is greater than or equal to x, found by a linear scan from
// position 0; the positions behind it move back by one and the last one drops
// out. Among equal values the later row therefore stands first, and once the
// block is full an x equal to the last value is not taken. Values are copied
// bit for bit, so a negative zero stays negative. The step is written once, in
// ksmallest_order.h.
//
// Every strategy reaches the final state of that procedure with the same
// bits: insertion for small k (insertion_select.h), a ring for larger k
// (ring_select.h), which hands a column of random order over to candidate rows
// with radix select (candidate_select.h, radix_order.h).
//
// Outputs: the routine writes every element of both outputs and never relies
// on what they held on entry. It reads each column of A in storage order (for
// larger k it may read values of the column being selected again), works only
// in the two output blocks of that column, allocates nothing, keeps no state
// and cannot fail.
#ifndef NBKERNELS_KSMALLEST_SELECT_SMALLEST_PER_COLUMN_H
#define NBKERNELS_KSMALLEST_SELECT_SMALLEST_PER_COLUMN_H

#include <cstdint>

#include "common/instruction_set.h"

// Selects, for every column j of A, the smallest entries in ascending order
// into column j of values, with their 1-based row numbers (counted within the
// column) in column j of rowNumbers; positions that receive no entry hold the
// fill value and a row number of 0.
//   A           [in]  m x n doubles, column-major; element (r, j) at j*m + r
//   m, n        [in]  rows and columns of A, m >= 0, n >= 0
//   k           [in]  positions per column, k >= 1
//   fill        [in]  the value every position starts from (+Inf for the toolbox)
//   values      [out] k x n doubles, column-major; every element written
//   rowNumbers  [out] k x n doubles, column-major; every element written
// Preconditions: m*n and k*n fit in int32_t; the arrays do not overlap.
void selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                             double* rowNumbers);

// The same, on the paths of instruction set `set`, which
// instructionSetSupported() must accept; the results are the same bits for
// every set.
void selectSmallestPerColumnOn(InstructionSet set, const double* A, int32_t m, int32_t n, int32_t k, double fill,
                               double* values, double* rowNumbers);

#endif
