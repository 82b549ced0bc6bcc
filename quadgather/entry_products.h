// The per-entry step of the neighbour-pair accumulation over the distinct
// products of an outer product: for an entry of point i with neighbour b,
//   delta = x_i - x_b                                  (M values)
//   u[lo + hi(hi+1)/2] = delta[hi] * delta[lo]         (0 <= lo <= hi < M)
//   Bq[c] = Bq[c] + scale * u[c]                       (c < q = M(M+1)/2)
// the operations of vectorDifference, selfOuterProduct and scaledAccumulate on
// the q distinct values of delta * delta', each one rounded operation.
#ifndef TOOLBOX_QUADGATHER_ENTRY_PRODUCTS_H
#define TOOLBOX_QUADGATHER_ENTRY_PRODUCTS_H

#include <cstdint>

#include "common/instruction_set.h"

// One entry; every set gives the same bits. Allocates nothing, cannot fail.
//   xi, xb  [in]     M doubles each: the point and its neighbour
//   u       [out]    q doubles, written in full; the 7 doubles after them
//                    may be overwritten
//   Bq      [in,out] M*R doubles; elements past a row's first hi+1 are scratch
//   scale   [in]     multiplier of u added to Bq
//   M       [in]     dimension, M >= 0
// The arrays do not overlap.
using EntryProducts = void (*)(const double* xi, const double* xb, double* u, double* Bq, double scale,
                               int32_t M);

// R: M rounded up to a multiple of 8.
inline int32_t entryRowLength(int32_t M)
{
    return (M + 7) / 8 * 8;
}

// The routine for a set (one that instructionSetSupported accepts) and M: on
// the portable set, code unrolled for M <= 10 and loops beyond.
EntryProducts entryProductsFor(InstructionSet set, int32_t M);

#endif
