#include "scale_and_shift.h"

void scaleAndShift(const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                   const double* columnOffsets, const double* rowOffsets, double* result)
{
    const double k = static_cast<double>(multiplier);
    int32_t p = 0;
    for (int32_t j = 0; j < columns; ++j)
        for (int32_t i = 0; i < rows; ++i) {
            double r = k * matrix[p];
            r = r + columnOffsets[j];
            r = r + rowOffsets[i];
            result[p] = r;
            ++p;
        }
}
