// The plain routines over vectors, full square matrices and symmetric
// matrices in upper packed storage (element (k, t), k <= t, at k + t*(t+1)/2),
// one element at a time in the order written: the kernel tests' and the
// benchmarks' reference for the block sweep of quadgather/packed_symmetric.h.
// A count n <= 0 reads and writes nothing; arrays of one call do not overlap.
#ifndef NBKERNELS_TESTS_SUPPORT_PACKED_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_PACKED_REFERENCE_H

#include <cstdint>

namespace reference {

// out[k] = a[k] - b[k] for k = 0 .. n-1.
inline void vectorDifference(const double* a, const double* b, double* out, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        out[k] = a[k] - b[k];
}

// out = v * v', a full n x n matrix: element (r, t) at r + t*n is v[t] * v[r].
inline void selfOuterProduct(const double* v, double* out, int32_t n)
{
    int32_t index = 0;
    for (int32_t t = 0; t < n; ++t) {
        const double vt = v[t];
        for (int32_t r = 0; r < n; ++r)
            out[index++] = vt * v[r];
    }
}

// S = S + alpha * v * v', S in upper packed storage: each stored element
// (k, t) receives (v[t] * alpha) * v[k], or v[t] * v[k] when alpha == 1.0.
inline void packedRankOneUpdate(double* ap, const double* v, double alpha, int32_t n)
{
    int32_t index = 0;
    if (alpha == 1.0) {
        for (int32_t t = 0; t < n; ++t) {
            const double vt = v[t];
            for (int32_t k = 0; k <= t; ++k, ++index)
                ap[index] = ap[index] + vt * v[k];
        }
        return;
    }
    for (int32_t t = 0; t < n; ++t) {
        const double w = v[t] * alpha;
        for (int32_t k = 0; k <= t; ++k, ++index)
            ap[index] = ap[index] + w * v[k];
    }
}

// y[k] = y[k] + alpha * x[k] for k = 0 .. n-1.
inline void scaledAccumulate(double* y, double alpha, const double* x, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        y[k] = y[k] + alpha * x[k];
}

// full = the symmetric matrix held in ap: both (r, t) and (t, r) take the
// stored element of (min(r,t), max(r,t)).
inline void expandPackedSymmetric(int32_t n, double* full, const double* ap)
{
    int32_t index = 0;
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = 0; k <= t; ++k)
            full[k + t * n] = ap[index++];
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = t; k < n; ++k)
            full[k + t * n] = full[t + k * n];
}

}  // namespace reference

#endif
