// Gathers the coefficients of a least-squares objective over a symmetric
// M x M matrix Q (as its column-major vector q of length M^2) and one scale s_i
// per point, from a compressed neighbour list.
//
// For an entry of point i with neighbour b and target d, let delta = x_i - x_b
// and p = delta * delta' read as a vector of length M^2. The residual is
//   absolute mode (mode[0] == 0):  r = p'q - s_i * d
//   relative mode (otherwise):     r = p'q / d - s_i
// and on return  q'Aq - 2 q'Bs + sum_i c_i s_i^2  is the sum of r^2 over all
// contributing entries (exactly so in exact arithmetic). A point contributes
// only when its range offsets[i] .. offsets[i+1]-1 holds two entries or more.
//
// Contributions are added point by point in ascending order and, within a
// point, entry by entry in ascending position.
//
// The work runs on the q = M(M+1)/2 distinct values of each outer product
// (p[a + b*M] and p[b + a*M] are the same product) and is expanded to the
// M^2 indices at the end, with the bits the full vectors would give. The
// entries' vectors are applied to the packed accumulator 64 at a time, in one
// sweep that holds tiles of it in registers (packedBlockUpdate). Working
// memory, obtained once per call as three blocks: M*R + 8 doubles, R = M
// rounded up to 8 (the current column of B over the q values, by rows),
// k*(64*s + 8) + 8 doubles, s = q rounded up to 8 (the vectors of one sweep:
// k = 1 array in absolute mode, 4 in relative mode) and q(q+1)/2 doubles (A over the q values, in
// upper packed storage; twice in relative mode).
#ifndef NBKERNELS_QUADGATHER_ACCUMULATE_NEIGHBOUR_PAIRS_H
#define NBKERNELS_QUADGATHER_ACCUMULATE_NEIGHBOUR_PAIRS_H

#include <cstdint>

#include "common/instruction_set.h"

// Returns false, with A (and B and c when given) all zero and nothing held,
// when the working memory cannot be obtained; true otherwise. Every element of
// each output is written, whatever it held on entry. Runs on
// widestInstructionSet(), asked once per call.
//   points      [in]  M x N doubles, column-major; column i is point i
//   neighbours  [in]  int32 neighbour numbers, 0-based columns of points
//   offsets     [in]  N+1 int32 range starts (read only when N > 0)
//   targets     [in]  one double per entry
//   mode        [in]  one int32; 0 selects absolute mode, anything else relative
//   M, N        [in]  dimension and point count, M >= 0, N >= 0
//   A           [out] M^2 x M^2 doubles, column-major, symmetric
//   B           [out] M^2 x N doubles, column-major; or nullptr: not computed
//   c           [out] N doubles; or nullptr: not computed
// Preconditions: every position of a contributing range lies within
// neighbours and targets, and every neighbour number in it lies in 0 .. N-1;
// M^4, M^2*N and M^2*(M^2+1)/2 fit in int32_t. Offsets may take any int32
// value, neighbours and targets up to 2^31 - 1 elements.
bool accumulateNeighbourPairs(const double* points, const int32_t* neighbours, const int32_t* offsets,
                              const double* targets, const int32_t* mode, int32_t M, int32_t N, double* A,
                              double* B, double* c);

// The doubles of working memory that accumulateNeighbourPairs obtains for a
// call, the three blocks together.
//   M         [in] dimension, with M^2 * (M^2 + 1) / 2 within int32_t
//   absolute  [in] true for absolute mode (mode[0] == 0), false for relative
int64_t neighbourPairsWorkingDoubles(int32_t M, bool absolute);

// accumulateNeighbourPairs on a chosen instruction set; every set gives the
// same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
//   other arguments as for accumulateNeighbourPairs
bool accumulateNeighbourPairsOn(InstructionSet set, const double* points, const int32_t* neighbours,
                                const int32_t* offsets, const double* targets, const int32_t* mode, int32_t M,
                                int32_t N, double* A, double* B, double* c);

#endif
