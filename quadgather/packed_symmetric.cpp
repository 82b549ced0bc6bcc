#include "packed_symmetric.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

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

// ---- Block sweeps --------------------------------------------------------
//
// Every sweep below applies B vectors to the packed array in one pass. Within
// a column t the rows k = 0 .. t are independent, so they are taken several at
// a time in vector lanes; each element still takes its B products in the order
// b = 0 .. B-1, each product w[b] * v[b][k] one multiplication and each step
// sum + product one addition, exactly as packedRankOneUpdate computes them.
// The multiplier goes on the column's element, w[b] = v[b][t] * alpha[b]; when
// alpha is 1 that product is v[b][t] exactly, so both paths of the single
// update agree. Lanes past a column's end are masked off: they are neither read
// from the column nor written, and what they compute is dropped.

namespace {

template <int B>
void pointToVectors(const double* vectors, int32_t n, const double* v[B])
{
    for (int b = 0; b < B; ++b)
        v[b] = vectors + static_cast<int64_t>(b) * n;
}

// Plain C++, correct on any processor; the compiler vectorises the row loop
// for the baseline instruction set.
template <int B>
void sweepPortable(double* __restrict ap, const double* __restrict vectors, const double* __restrict alphas,
                   int32_t n)
{
    const double* v[B];
    pointToVectors<B>(vectors, n, v);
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

#if NBKERNELS_X86_PATHS

// ---- AVX2: four rows at a time, one column per pass ------------------------

// Lanes 0 .. count-1 of a vmaskmov mask (count 0 .. 4).
NBKERNELS_TARGET_AVX2 inline __m256i firstLanesAvx2(int32_t count)
{
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

template <int B>
NBKERNELS_TARGET_AVX2 void sweepAvx2(double* ap, const double* vectors, const double* alphas, int32_t n)
{
    const double* v[B];
    pointToVectors<B>(vectors, n, v);
    double* column = ap;
    for (int32_t t = 0; t < n; ++t) {
        __m256d w[B];
        for (int b = 0; b < B; ++b)
            w[b] = _mm256_set1_pd(v[b][t] * alphas[b]);
        // The partial chunk first, as in the AVX-512 sweep below: no load
        // then overlaps a store still in flight.
        const int32_t length = t + 1;
        const int32_t head = (length - 1) % 4 + 1;
        const __m256i lanes = firstLanesAvx2(head);
        __m256d sum = _mm256_maskload_pd(column, lanes);
        for (int b = 0; b < B; ++b)
            sum = _mm256_add_pd(sum, _mm256_mul_pd(w[b], _mm256_maskload_pd(v[b], lanes)));
        _mm256_maskstore_pd(column, lanes, sum);
        for (int32_t k = head; k < length; k += 4) {
            sum = _mm256_loadu_pd(column + k);
            for (int b = 0; b < B; ++b)
                sum = _mm256_add_pd(sum, _mm256_mul_pd(w[b], _mm256_loadu_pd(v[b] + k)));
            _mm256_storeu_pd(column + k, sum);
        }
        column += length;
    }
}

// ---- AVX-512: eight rows at a time, two columns per pass -------------------
//
// Columns t and t+1 share rows 0 .. t, so each v[b][k] is loaded once for
// both; every element keeps its own sum and its own products.

// Mask of lanes 0 .. count-1 (count 0 .. 8).
inline __mmask8 firstLanesAvx512(int32_t count)
{
    return static_cast<__mmask8>((1u << count) - 1u);
}

// One chunk of up to eight rows k .. k+7 of columns t and t+1, lanes chosen
// by the masks (lanes0 within lanes1).
template <int B>
NBKERNELS_TARGET_AVX512 inline void
updateChunkPairAvx512(double* column, double* next, const double* const* v, const __m512d* w0, const __m512d* w1,
                      int32_t k, __mmask8 lanes0, __mmask8 lanes1)
{
    __m512d sum0 = _mm512_maskz_loadu_pd(lanes0, column + k);
    __m512d sum1 = _mm512_maskz_loadu_pd(lanes1, next + k);
    for (int b = 0; b < B; ++b) {
        const __m512d x = _mm512_maskz_loadu_pd(lanes1, v[b] + k);
        sum0 = _mm512_add_pd(sum0, _mm512_mul_pd(w0[b], x));
        sum1 = _mm512_add_pd(sum1, _mm512_mul_pd(w1[b], x));
    }
    _mm512_mask_storeu_pd(column + k, lanes0, sum0);
    _mm512_mask_storeu_pd(next + k, lanes1, sum1);
}

// Columns t and t+1 of lengths length0 and length0 + 1. The chunks are laid
// so that the last one ends at the end of column t+1: the partial chunk comes
// first, where no recent store lies. (A load that overlaps a store still in
// flight, as a tail chunk followed by the next column's head would, waits for
// that store to complete.)
template <int B>
NBKERNELS_TARGET_AVX512 inline void
updateColumnPairAvx512(double* column, double* next, const double* const* v, const __m512d* w0, const __m512d* w1,
                       int32_t length0)
{
    const int32_t length1 = length0 + 1;
    const int32_t head = (length1 - 1) % 8 + 1;
    updateChunkPairAvx512<B>(column, next, v, w0, w1, 0, firstLanesAvx512(head < length0 ? head : length0),
                             firstLanesAvx512(head));
    for (int32_t k = head; k < length1; k += 8)
        updateChunkPairAvx512<B>(column, next, v, w0, w1, k, k + 8 <= length0 ? 0xff : 0x7f, 0xff);
}

template <int B>
NBKERNELS_TARGET_AVX512 inline void
updateColumnAvx512(double* column, const double* const* v, const __m512d* w, int32_t length)
{
    const int32_t head = (length - 1) % 8 + 1;
    for (int32_t k = 0; k < length; k = k == 0 ? head : k + 8) {
        const __mmask8 lanes = k == 0 ? firstLanesAvx512(head) : __mmask8(0xff);
        __m512d sum = _mm512_maskz_loadu_pd(lanes, column + k);
        for (int b = 0; b < B; ++b)
            sum = _mm512_add_pd(sum, _mm512_mul_pd(w[b], _mm512_maskz_loadu_pd(lanes, v[b] + k)));
        _mm512_mask_storeu_pd(column + k, lanes, sum);
    }
}

template <int B>
NBKERNELS_TARGET_AVX512 void sweepAvx512(double* ap, const double* vectors, const double* alphas,
                                                    int32_t n)
{
    const double* v[B];
    pointToVectors<B>(vectors, n, v);
    __m512d w0[B], w1[B];
    double* column = ap;
    int32_t t = 0;
    for (; t + 1 < n; t += 2) {
        for (int b = 0; b < B; ++b) {
            w0[b] = _mm512_set1_pd(v[b][t] * alphas[b]);
            w1[b] = _mm512_set1_pd(v[b][t + 1] * alphas[b]);
        }
        double* next = column + (t + 1);
        updateColumnPairAvx512<B>(column, next, v, w0, w1, t + 1);
        column = next + (t + 2);
    }
    if (t < n) {
        for (int b = 0; b < B; ++b)
            w0[b] = _mm512_set1_pd(v[b][t] * alphas[b]);
        updateColumnAvx512<B>(column, v, w0, t + 1);
    }
}

#endif  // NBKERNELS_X86_PATHS

template <int B>
void sweepOn(InstructionSet set, double* ap, const double* vectors, const double* alphas, int32_t n)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        sweepAvx512<B>(ap, vectors, alphas, n);
        return;
    case InstructionSet::avx2:
        sweepAvx2<B>(ap, vectors, alphas, n);
        return;
#endif
    default:
        sweepPortable<B>(ap, vectors, alphas, n);
        return;
    }
}

}  // namespace

void packedBlockUpdateOn(InstructionSet set, double* ap, const double* vectors, const double* alphas,
                         int32_t count, int32_t n)
{
    if (n <= 0)
        return;
    int32_t done = 0;
    while (done < count) {
        const int32_t remaining = count - done;
        const double* v = vectors + static_cast<int64_t>(done) * n;
        const double* a = alphas + done;
        if (remaining >= 8) {
            sweepOn<8>(set, ap, v, a, n);
            done += 8;
        } else if (remaining >= 4) {
            sweepOn<4>(set, ap, v, a, n);
            done += 4;
        } else if (remaining >= 2) {
            sweepOn<2>(set, ap, v, a, n);
            done += 2;
        } else {
            sweepOn<1>(set, ap, v, a, n);
            done += 1;
        }
    }
}

void packedBlockUpdate(double* ap, const double* vectors, const double* alphas, int32_t count, int32_t n)
{
    packedBlockUpdateOn(widestInstructionSet(), ap, vectors, alphas, count, n);
}
