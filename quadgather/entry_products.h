// The per-entry step of the neighbour-pair accumulation over the distinct
// products of an outer product, for consecutive entries of one point i: for
// each entry with neighbour b and target d, with delta = x_i - x_b,
//   u[lo + hi(hi+1)/2] = delta[hi] * delta[lo]         (0 <= lo <= hi < M)
//   Bq[hi*R + lo] = Bq[hi*R + lo] + scale * u[lo + hi(hi+1)/2]
// with scale = d (absolute mode) or 1/d (relative mode): the operations of
// a vector difference, an outer product and a scaled accumulation on the q = M(M+1)/2
// distinct values of delta * delta', each one rounded operation, entry after
// entry. Bq holds the q sums by rows of R = entryRowLength(M) doubles, row hi
// holding the classes lo + hi(hi+1)/2, lo <= hi, at positions lo.
#ifndef NBKERNELS_QUADGATHER_ENTRY_PRODUCTS_H
#define NBKERNELS_QUADGATHER_ENTRY_PRODUCTS_H

#include <cstdint>

#include "common/instruction_set.h"

// `count` entries in turn; every set gives the same bits. Allocates nothing,
// cannot fail.
//   points      [in]     M x N doubles, column-major
//   xi          [in]     M doubles: the point whose entries these are
//   neighbours  [in]     count neighbour numbers, columns of points
//   targets     [in]     count targets
//   relative    [in]     false: scale = d; true: scale = 1/d
//   vectors     [out]    count vectors u of q doubles, vector j at vectors +
//                        j*stride, written in full; the 7 doubles after each
//                        may be overwritten
//   stride      [in]     stride >= q
//   Bq          [in,out] M*R doubles; elements past a row's first hi+1 are scratch
//   M           [in]     dimension, M >= 0
// The arrays written do not overlap each other or the inputs.
using EntryProducts = void (*)(const double* points, const double* xi, const int32_t* neighbours,
                               const double* targets, int32_t count, bool relative, double* vectors, int64_t stride,
                               double* Bq, int32_t M);

// R: M rounded up to a multiple of 8.
inline int32_t entryRowLength(int32_t M)
{
    return (M + 7) / 8 * 8;
}

// The routine for a set (one that instructionSetSupported accepts) and M:
// code unrolled for M <= 10 and loops beyond.
EntryProducts entryProductsFor(InstructionSet set, int32_t M);

#endif
