// Small routines over vectors, full square matrices and symmetric matrices in
// upper packed storage, used by the neighbour-pair accumulation.
//
// Upper packed storage of order n: the upper triangle, diagonal included, one
// column after another; element (k, t) with k <= t lies at k + t*(t+1)/2, and
// (k, t) with k > t equals (t, k). The n*(n+1)/2 stored elements begin
// (0,0), (0,1), (1,1), (0,2), (1,2), (2,2), ...
//
// A count n <= 0 makes every routine read and write nothing. The routines do
// not allocate, keep no state, check nothing and cannot fail. Arrays passed to
// one call must not overlap. An [out] array is written in full and never read
// first, whatever it held; an [in,out] array is updated in place.
#ifndef NBKERNELS_QUADGATHER_PACKED_SYMMETRIC_H
#define NBKERNELS_QUADGATHER_PACKED_SYMMETRIC_H

#include <cstdint>

#include "common/instruction_set.h"

// out[k] = a[k] - b[k] for k = 0 .. n-1.
//   a    [in]  n doubles
//   b    [in]  n doubles
//   out  [out] n doubles
void vectorDifference(const double* a, const double* b, double* out, int32_t n);

// out = v * v', a full n x n matrix: element (r, t) at r + t*n is v[t] * v[r].
//   v    [in]  n doubles
//   out  [out] n*n doubles, column-major
void selfOuterProduct(const double* v, double* out, int32_t n);

// S = S + alpha * v * v', S held in upper packed storage. Each stored element
// (k, t) receives (v[t] * alpha) * v[k], or v[t] * v[k] when alpha == 1.0.
//   ap     [in,out] n*(n+1)/2 doubles, upper packed
//   v      [in]     n doubles
//   alpha  [in]     multiplier; NaN and 0 are applied like any other value
void packedRankOneUpdate(double* ap, const double* v, double alpha, int32_t n);

// The rank-one updates of `count` vectors in one sweep of S, each given with
// its multiplier already on the column values: every stored element (k, t)
// receives columns_b[t] * rows_b[k] for b = 0, 1, ..., count-1 in turn, one
// multiplication and one addition each. With rows_b = v_b and columns_b[t] =
// v_b[t] * alpha_b (or columns_b = v_b when alpha_b is 1.0) this is, bit for
// bit, packedRankOneUpdate(ap, v_b, alpha_b, n) for each b in turn, while S is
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
void packedBlockUpdateOn(InstructionSet set, double* ap, const double* rows, const double* columns,
                         int32_t stride, int32_t count, int32_t n);

// y[k] = y[k] + alpha * x[k] for k = 0 .. n-1.
//   y      [in,out] n doubles
//   alpha  [in]     multiplier
//   x      [in]     n doubles
void scaledAccumulate(double* y, double alpha, const double* x, int32_t n);

// full = the symmetric matrix held in ap: both (r, t) and (t, r) take the
// stored element of (min(r,t), max(r,t)).
//   n     [in]  order
//   full  [out] n*n doubles, column-major
//   ap    [in]  n*(n+1)/2 doubles, upper packed
void expandPackedSymmetric(int32_t n, double* full, const double* ap);

#endif
