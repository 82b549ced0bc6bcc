// The insertion procedure on one column, for small k.
//
// Takes any k >= 1 and any column; the dispatcher sends it k up to
// kInsertionLimit, where a linear scan and a shift of up to k positions per
// row taken cost less than the bookkeeping of the other strategies.
//
// Invariant: after every row, the two blocks hold exactly the state of the
// insertion procedure (ascending values, later rows first among equal
// values, fill entries (fill, 0) behind). The one departure from taking rows
// one at a time: a strictly descending run whose first value goes to position
// 0 goes there as a whole. Each of its rows would go to position 0 in turn
// (each lies below the last value, which is at least the row before), so the
// block moves back by the run's length, at most k, and the run's latest rows,
// latest first, fill the front.
//
// On AVX-512, k up to 24 runs with the block in registers (three of values
// and three of row numbers at most): one compare per register and a bit
// scan give the position, a permute the shift, row by row.
#ifndef NBKERNELS_KSMALLEST_INSERTION_SELECT_H
#define NBKERNELS_KSMALLEST_INSERTION_SELECT_H

#include <cstdint>

#include "common/instruction_set.h"

// At and below this k the dispatcher runs the insertion procedure.
constexpr int32_t kInsertionLimit = 24;

// Selects the k smallest entries of one column by insertion, with the skip
// test of `set`.
//   set         [in]  an instruction set that instructionSetSupported() accepts
//   column      [in]  m doubles
//   m           [in]  rows, m >= 0
//   k           [in]  positions, k >= 1
//   fill        [in]  the value every position starts from
//   values      [out] k doubles, every one written
//   rowNumbers  [out] k doubles, every one written (0 beside a fill)
void insertionSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill, double* values,
                       double* rowNumbers);

#endif
