// scaleAndShift written out element by element, shared by the kernel tests
// and the benchmarks as the procedure every faster path must match bit for bit.
#ifndef NBKERNELS_TESTS_SUPPORT_SCALESHIFT_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_SCALESHIFT_REFERENCE_H

#include <cstddef>
#include <cstdint>

namespace reference {

// R(i, j) = ((k * A(i, j)) + u[j]) + v[i], by position, each operation rounded.
inline void scaleAndShift(const double* A, int32_t m, int32_t n, int32_t k, const double* u, const double* v,
                          double* R)
{
    for (int32_t i = 0; i < m; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const size_t p = static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(m);
            const double product = static_cast<double>(k) * A[p];
            const double withColumn = product + u[j];
            R[p] = withColumn + v[i];
        }
}

}  // namespace reference

#endif
