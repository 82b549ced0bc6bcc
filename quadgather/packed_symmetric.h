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
#ifndef TOOLBOX_QUADGATHER_PACKED_SYMMETRIC_H
#define TOOLBOX_QUADGATHER_PACKED_SYMMETRIC_H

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

// The rank-one updates of `count` vectors applied in one sweep of S: the same
// result, bit for bit, as calling packedRankOneUpdate(ap, vectors + b*n,
// alphas[b], n) for b = 0, 1, ..., count-1 in turn. Each stored element
// receives its products in the order of b, while S is read and written once.
// Runs on widestInstructionSet(), asked once per call.
//   ap       [in,out] n*(n+1)/2 doubles, upper packed
//   vectors  [in]     count*n doubles: vector b at vectors + b*n
//   alphas   [in]     count multipliers
//   count    [in]     number of vectors, 0 <= count <= kPackedBlockSize
constexpr int32_t kPackedBlockSize = 8;
void packedBlockUpdate(double* ap, const double* vectors, const double* alphas, int32_t count, int32_t n);

// packedBlockUpdate on a chosen instruction set; every set gives the same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
//   other arguments as for packedBlockUpdate
void packedBlockUpdateOn(InstructionSet set, double* ap, const double* vectors, const double* alphas,
                         int32_t count, int32_t n);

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
