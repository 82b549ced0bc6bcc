// The insertion procedure on a ring, for larger k.
//
// Takes any k >= 1 and any column; the dispatcher sends it every k above
// kInsertionLimit. The block of k positions is kept as a ring (logical
// position i at physical (start + i) mod k), so that an entry that goes to
// the front costs no shift: the insertion position is found by binary
// search, and the shorter side of the ring moves. A strictly descending run
// that goes in front of everything goes there as a whole, its latest k rows at
// most.
//
// Invariant: after every row, the ring read from `start` holds exactly the
// state of the insertion procedure. The ring stops early when the entries
// moved outgrow a budget of about log2(k) per row taken (plus k/4), which a
// column of random order reaches soon and a sorted one never; the rest of the
// column is then the candidate path's (candidate_select.h).
#ifndef NBKERNELS_KSMALLEST_RING_SELECT_H
#define NBKERNELS_KSMALLEST_RING_SELECT_H

#include <cstdint>

#include "common/instruction_set.h"

// Where the ring stopped.
struct RingStop {
    int32_t row;    // rows 0 .. row-1 have been offered; m when the column is done
    int32_t start;  // physical position of logical position 0, when row < m
    int64_t taken;  // rows taken so far
};

// Runs one column on the ring, with the skip test of `set`. When the column
// is done (the returned row is m), the blocks hold the final state in place.
// When the ring stopped before (row < m), they hold the state after rows
// 0 .. row-1 as a ring from physical position `start`, a state the candidate
// path takes over.
//   set         [in]  an instruction set that instructionSetSupported() accepts
//   column      [in]  m doubles
//   m           [in]  rows, m >= 0
//   k           [in]  positions, k >= 1
//   fill        [in]  the value every position starts from
//   values      [out] k doubles, every one written
//   rowNumbers  [out] k doubles, every one written (0 beside a fill)
RingStop ringSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill, double* values,
                      double* rowNumbers);

#endif
