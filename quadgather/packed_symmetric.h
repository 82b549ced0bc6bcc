// The update of a symmetric matrix in upper packed storage by a block of
// rank-one terms, used by the neighbour-pair accumulation.
//
// Upper packed storage of order n: the upper triangle, diagonal included, one
// column after another; element (k, t) with k <= t lies at k + t*(t+1)/2, and
// (k, t) with k > t equals (t, k). The n*(n+1)/2 stored elements begin
// (0,0), (0,1), (1,1), (0,2), (1,2), (2,2), ...
//
// A count n <= 0 makes the routine read and write nothing. It does not
// allocate, keeps no state, checks nothing and cannot fail. Arrays passed to
// one call must not overlap, except as stated; the [in,out] array is updated
// in place.
#ifndef NBKERNELS_QUADGATHER_PACKED_SYMMETRIC_H
#define NBKERNELS_QUADGATHER_PACKED_SYMMETRIC_H

#include <cstdint>

#include "common/instruction_set.h"

// The rank-one updates of `count` vectors in one sweep of S, each given with
// its multiplier already on the column values: every stored element (k, t)
// receives rows_b[k] * columns_b[t] for b = 0, 1, ..., count-1 in turn, one
// multiplication and one addition each: ap[index] = ap[index] +
// rows_b[k] * columns_b[t]. With rows_b = v_b and columns_b[t] = v_b[t] *
// alpha_b (or columns_b = v_b when alpha_b is 1.0) this is, bit for bit, the
// rank-one update S = S + alpha_b * v_b * v_b' of each b in turn, while S is
// read and written once. Runs on widestInstructionSet(), asked once per call.
//   ap       [in,out] n*(n+1)/2 doubles, upper packed
//   rows     [in]     count vectors of n doubles, vector b at rows + b*stride
//   columns  [in]     count vectors of n doubles, vector b at columns + b*stride;
//                     may be rows itself
//   stride   [in]     distance between vectors, stride >= n
//   count    [in]     number of vectors; count <= 0 does nothing
void packedBlockUpdate(double* ap, const double* rows, const double* columns, int32_t stride, int32_t count,
                       int32_t n);

// packedBlockUpdate on a chosen instruction set; every set gives the same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
//   other arguments as for packedBlockUpdate
void packedBlockUpdateOn(InstructionSet set, double* ap, const double* rows, const double* columns, int32_t stride,
                         int32_t count, int32_t n);

#endif
