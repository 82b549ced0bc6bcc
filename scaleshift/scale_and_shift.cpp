#include "scale_and_shift.h"

// The rows of a column are independent, so the inner loop is vectorised
// across elements; each element still takes its three operations in order,
// each rounded (no fusion: the build uses -ffp-contract=off). The widest
// vectors the machine offers are picked at load time; the default clone is
// plain x86-64 (SSE2).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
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
