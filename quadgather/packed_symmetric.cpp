#include "packed_symmetric.h"

void vectorDifference(const double* a, const double* b, double* out, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        out[k] = a[k] - b[k];
}

void selfOuterProduct(const double* v, double* out, int32_t n)
{
    int32_t index = 0;
    for (int32_t t = 0; t < n; ++t) {
        const double vt = v[t];
        for (int32_t r = 0; r < n; ++r)
            out[index++] = vt * v[r];
    }
}

void packedRankOneUpdate(double* ap, const double* v, double alpha, int32_t n)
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

void scaledAccumulate(double* y, double alpha, const double* x, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
        y[k] = y[k] + alpha * x[k];
}

void expandPackedSymmetric(int32_t n, double* full, const double* ap)
{
    int32_t index = 0;
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = 0; k <= t; ++k)
            full[k + t * n] = ap[index++];
    for (int32_t t = 0; t < n; ++t)
        for (int32_t k = t; k < n; ++k)
            full[k + t * n] = full[t + k * n];
}
