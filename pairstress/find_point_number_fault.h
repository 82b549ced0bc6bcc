// The first value of a list of index values that names no point, for the
// pairstress entry to report before anything is created.
//
// A value names one of the points 1 .. N when it truncates toward zero into
// that range: 1 <= x < N + 1, both bounds exact doubles, so that NaN, the
// infinities and every value beyond the int32 range fail.
//
// findPointNumberFault asks widestInstructionSet() once and scans with that
// set's path; findPointNumberFaultOn runs the path of the given set, which
// must be one that instructionSetSupported() accepts. Every path returns the
// same fault.
#ifndef NBKERNELS_PAIRSTRESS_FIND_POINT_NUMBER_FAULT_H
#define NBKERNELS_PAIRSTRESS_FIND_POINT_NUMBER_FAULT_H

#include <cstdint>

#include "common/instruction_set.h"

struct PointNumberFault {
    bool found;        // false when every value names a point
    int32_t position;  // 0-based position of the first value that names none (0 when not found)
    double value;      // that value, bit for bit (0 when not found)
};

// Returns the first of the count values that names no point.
//   values  [in]  count doubles
//   count   [in]  >= 0
//   N       [in]  point count, >= 0 (with N == 0 every value fails)
PointNumberFault findPointNumberFault(const double* values, int32_t count, int32_t N);
PointNumberFault findPointNumberFaultOn(InstructionSet set, const double* values, int32_t count, int32_t N);

#endif
