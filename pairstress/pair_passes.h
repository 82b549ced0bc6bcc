// The passes over a non-empty pair list that pairStressGradient chooses
// among, and what they share: the conversion of index values and the
// bookkeeping that writes the zero columns of G.
//
// Every pass takes the pairs in list order and does, operation for
// operation, the plain procedure: per pair the squared distance summed over
// ascending coordinates from 0, the residual, the stress; per run the
// accumulation of e * X(:, s) and e, and the column tot * X(:, t) - acc.
// They differ only in where the run's state lives and how far ahead they
// read. Sums and products whose two operands may both be NaN keep their
// operands in that order (orderedAdd, orderedMul and the lane layer's
// operations), so that every pass gives the same NaNs.
#ifndef NBKERNELS_PAIRSTRESS_PAIR_PASSES_H
#define NBKERNELS_PAIRSTRESS_PAIR_PASSES_H

#include <cstddef>
#include <cstdint>

#include "common/lanes.h"

// The 1-based point number named by an index value, truncated toward zero.
// Index values name points (1 <= x < N + 1 <= 2^31, the caller's contract), so
// the conversion is exact and defined; it is one truncating instruction on
// x86-64. Unsigned, so that widening it to an offset costs nothing.
inline uint32_t pointNumberOf(double indexValue)
{
    return static_cast<uint32_t>(static_cast<int32_t>(indexValue));
}

// Offset of the column of 1-based point number p in a matrix of d rows.
inline ptrdiff_t columnOffset(uint32_t p, ptrdiff_t d)
{
    return (static_cast<ptrdiff_t>(p) - 1) * d;
}

// The columns of G accounted for: every column below `covered` has been
// written as zeros or belongs to a run that has started (whose end writes
// it). Columns at or above it have not been touched.
struct GradientColumns {
    double* gradient;
    ptrdiff_t d;
    uint32_t covered;
};

// Writes zeros into columns from .. to - 1.
inline void zeroColumns(double* gradient, ptrdiff_t d, uint32_t from, uint32_t to)
{
    double* end = gradient + static_cast<ptrdiff_t>(to) * d;
    for (double* g = gradient + static_cast<ptrdiff_t>(from) * d; g < end; ++g)
        *g = 0.0;
}

// A run of 1-based point p starts: the untouched columns below its own are
// zeroed, and its own will be written when the run ends.
inline void beginRunColumn(GradientColumns& columns, uint32_t p)
{
    const uint32_t column = p - 1;
    if (column >= columns.covered) {
        zeroColumns(columns.gradient, columns.d, columns.covered, column);
        columns.covered = p;
    }
}

// How many pairs ahead the passes prefetch the second point's column: enough
// to cover a miss to memory at a few nanoseconds per pair (16 and 64 measured
// slower with X out of cache). The block pass, whose four pairs at a time
// take longer per pair to issue their reads, reaches further: with X of
// 2 * 10^6 points far out of cache, 40 pairs measured best at d = 3 and 16
// (32 and 48 within a few per cent, 24 and 64 clearly slower).
constexpr ptrdiff_t kPrefetchAhead = 32;
constexpr ptrdiff_t kBlockPrefetchAhead = 40;

// Each pass takes P >= 1 pairs, writes the column of every run it finds
// through `columns`, and returns the stress.

// d = 1 .. kFixedPassMaxDimension, the run's state in registers: portable.
constexpr int32_t kFixedPassMaxDimension = 8;
double fixedDimensionPass(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                          const double* targets, GradientColumns& columns);

// Any d >= 1, the accumulator in `acc` (d doubles, any contents): portable.
double generalPass(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                   const double* targets, double* acc, GradientColumns& columns);

#if NBKERNELS_X86_PATHS
// d = kBlockPassMinDimension .. kBlockPassMaxDimension on AVX2 (and on
// AVX-512, where eight pairs per 512-bit register measured slower than four
// per 256-bit one): the squared distances of four pairs at a time, one pair
// per lane.
constexpr int32_t kBlockPassMinDimension = 3;
constexpr int32_t kBlockPassMaxDimension = 16;
double blockPassAvx2(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                     const double* targets, GradientColumns& columns);
#endif

#endif
