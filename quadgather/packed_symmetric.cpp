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

namespace {

// One sweep of the packed array for exactly B vectors. Within a column t the
// rows k are independent, so they are vectorised; each element takes its B
// products in order b = 0 .. B-1, one multiplication and one addition each.
// The multiplier goes on the column's element, w = v[t] * alpha; when alpha
// is 1 that product is v[t] exactly, so both paths of the single update agree.
template <int B>
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
__attribute__((target_clones("avx512f", "avx2", "default")))
#endif
void packedBlockSweep(double* __restrict ap, const double* __restrict vectors, const double* __restrict alphas,
                      int32_t n)
{
    const double* v[B];
    for (int b = 0; b < B; ++b)
        v[b] = vectors + static_cast<int64_t>(b) * n;
    double* column = ap;
    for (int32_t t = 0; t < n; ++t) {
        double w[B];
        for (int b = 0; b < B; ++b)
            w[b] = v[b][t] * alphas[b];
        for (int32_t k = 0; k <= t; ++k) {
            double sum = column[k];
            for (int b = 0; b < B; ++b)
                sum = sum + w[b] * v[b][k];
            column[k] = sum;
        }
        column += t + 1;
    }
}

}  // namespace

void packedBlockUpdate(double* ap, const double* vectors, const double* alphas, int32_t count, int32_t n)
{
    if (n <= 0)
        return;
    int32_t done = 0;
    while (done < count) {
        const int32_t remaining = count - done;
        const double* v = vectors + static_cast<int64_t>(done) * n;
        const double* a = alphas + done;
        if (remaining >= 8) {
            packedBlockSweep<8>(ap, v, a, n);
            done += 8;
        } else if (remaining >= 4) {
            packedBlockSweep<4>(ap, v, a, n);
            done += 4;
        } else if (remaining >= 2) {
            packedBlockSweep<2>(ap, v, a, n);
            done += 2;
        } else {
            packedBlockSweep<1>(ap, v, a, n);
            done += 1;
        }
    }
}
