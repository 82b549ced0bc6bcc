// Stress and gradient of a point configuration over a list of point pairs
// grouped by first point.
//
// Pair k joins its first point f to its second point s with target T[k]; its
// residual is e = |x_f - x_s|^2 - T[k]. The stress is the sum of e^2 over the
// pairs in list order. A run is a maximal stretch of consecutive pairs with
// the same first point; when a run of point p ends, the column of p in G is
// written whole as
//   G(j, p) = tot * X(j, p) - acc[j],  tot = sum of e,  acc[j] = sum of e * X(j, s)
// over the run's pairs (one quarter of the derivative of the run's stress
// terms with respect to x_p). A later run of the same point starts again from
// zero and its column replaces the earlier one.
//
// Outputs: on success the kernel writes every element of G and the stress,
// and never reads what they held on entry. The columns of points that begin
// no run are written as zeros (each once, as the pass reaches them when the
// runs come in ascending order of points).
//
// Index values are 1-based point numbers stored as doubles; each is truncated
// toward zero, so 2.0 and 2.9 both name point 2 (column 1).
//
// Every sum runs in list order over pairs and in ascending order over
// coordinates, one double operation at a time; every path gives the same bits.
#ifndef NBKERNELS_PAIRSTRESS_PAIR_STRESS_GRADIENT_H
#define NBKERNELS_PAIRSTRESS_PAIR_STRESS_GRADIENT_H

#include <cstdint>

#include "common/instruction_set.h"

// Returns true and stores the stress in *stress. Returns false, with G and
// *stress untouched and nothing held, when the accumulator of d doubles
// cannot be obtained from the standard allocator. No memory is asked for when
// there is nothing to accumulate (P == 0 or d == 0).
//   points    [in]  d x N doubles, column-major; column i is point i+1
//   d         [in]  dimension, d >= 0
//   N         [in]  point count, N >= 0; d*N fits in int32_t
//   P         [in]  pair count, P >= 0
//   first     [in]  P first index values
//   second    [in]  P second index values
//   targets   [in]  P targets
//   gradient  [out] d x N doubles, column-major; any contents on entry
//   stress    [out] one double
// Preconditions: each of the P values of first and second truncates toward
// zero to a point number in 1 .. N; they are not checked again here, and a
// value outside them makes the pass read and write outside X and G. Elements
// beyond the first P are not read.
bool pairStressGradient(const double* points, int32_t d, int32_t N, int32_t P, const double* first,
                        const double* second, const double* targets, double* gradient, double* stress);

// pairStressGradient on the paths of the given set, which
// instructionSetSupported() must accept. Same arguments, same results.
bool pairStressGradientOn(InstructionSet set, const double* points, int32_t d, int32_t N, int32_t P,
                          const double* first, const double* second, const double* targets, double* gradient,
                          double* stress);

#endif
