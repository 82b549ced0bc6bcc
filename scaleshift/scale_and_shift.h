// A matrix scaled by a whole-number multiplier and shifted by one offset per
// column and one offset per row.
#ifndef NBKERNELS_SCALESHIFT_SCALE_AND_SHIFT_H
#define NBKERNELS_SCALESHIFT_SCALE_AND_SHIFT_H

#include <cstdint>

#include "common/instruction_set.h"

// result(i, j) = ((k * matrix(i, j)) + columnOffsets[j]) + rowOffsets[i], with k
// the multiplier as a double: three double operations per element, each rounded
// before the next, in that order. Elements are visited column by column, rows
// ascending within a column, i.e. in storage order. A count <= 0 makes the
// routine read and write nothing. It allocates nothing and cannot fail. Every
// element of the result is written, and none is read first. Runs on
// widestInstructionSet(), asked once per call.
//   matrix         [in]  rows x columns doubles, column-major
//   rows           [in]  m
//   columns        [in]  n
//   multiplier     [in]  k, any int32 value (exactly representable as a double)
//   columnOffsets  [in]  n doubles; columnOffsets[j] is added to all of column j
//   rowOffsets     [in]  m doubles; rowOffsets[i] is added to all of row i
//   result         [out] rows x columns doubles, column-major, every element written
// Preconditions: rows * columns fits in int32_t; result overlaps none of the inputs.
void scaleAndShift(const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                   const double* columnOffsets, const double* rowOffsets, double* result);

// scaleAndShift on a chosen instruction set; every set gives the same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
//   other arguments as for scaleAndShift
void scaleAndShiftOn(InstructionSet set, const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                     const double* columnOffsets, const double* rowOffsets, double* result);

#endif
