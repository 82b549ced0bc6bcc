// Candidate rows with radix select, for larger k once the ring's moves grow.
//
// Takes any k >= 1 and any column, from any row `from` at which the state of
// the insertion procedure is known; the dispatcher hands it the rest of a
// column when the ring stops early (ring_select.h).
//
// The values block holds the 0-based rows of up to 2k candidate entries as
// 32-bit integers, in ascending row order, and the row-number block the same
// amount of room to work in; values are read from the column itself. A row
// is a candidate when its value lies strictly below the bound. Invariant:
// the candidates include every entry of the procedure's state, and every
// other candidate lies below the bound or equals it as held when the bound
// was set. When the candidates fill their room they are reduced to the
// procedure's state at that row (closed form in candidate_select.cpp), and
// the bound becomes that state's last value. At the end of the column they
// are reduced once more and sorted into place.
#ifndef NBKERNELS_KSMALLEST_CANDIDATE_SELECT_H
#define NBKERNELS_KSMALLEST_CANDIDATE_SELECT_H

#include <cstdint>

#include "common/instruction_set.h"

// Finishes one column as candidates, with the skip test of `set`, from the
// state of the insertion procedure after rows 0 .. from-1 held in the blocks
// (at any physical positions, as the ring leaves it). With from = 0 and
// bound = fill it selects the whole column, whatever the blocks hold.
//   set         [in]     an instruction set that instructionSetSupported() accepts
//   column      [in]     m doubles
//   from        [in]     0 <= from <= m
//   m           [in]     rows
//   k           [in]     positions, k >= 1
//   fill        [in]     the value every position starts from
//   bound       [in]     the state's last value (fill while fewer than k rows are taken)
//   fillsLeft   [in]     true when fewer than k rows have been taken: only fill
//                        entries have been dropped, and values and rowNumbers
//                        are not read
//   values      [in,out] k doubles: the state's values on entry; every one written
//   rowNumbers  [in,out] k doubles: the state's row numbers on entry (0 beside a
//                        fill); every one written (0 beside a fill)
//   shift       [in,out] a guess of the radix select's first digit, carried
//                        from one call to the next; it affects the work done,
//                        never a result
void candidateSelectOn(InstructionSet set, const double* column, int32_t from, int32_t m, int32_t k, double fill,
                       double bound, bool fillsLeft, double* values, double* rowNumbers, int& shift);

// Selects the whole column as candidates from row 0 with a bound taken from a
// sample of the column, when the column is long enough for k (m >= 16 k and m >= 512) and
// at least k entries lie below that bound; returns false otherwise, with the
// blocks overwritten as scratch. Arguments as for candidateSelectOn; on true
// every position of both blocks is written with the final state.
bool sampledCandidateSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill,
                              double* values, double* rowNumbers, int& shift);

#endif
