#include "entry_products.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

// The wider paths take a row of products at a time: u[hi(hi+1)/2 .. + hi] is
// delta[hi] times delta[0 .. hi], 4 or 8 lanes per multiplication, and row hi
// of Bq takes the same lanes. The differences are computed where they are
// used (the same subtraction, so the same bits). Masked stores are slow on
// some processors, so every store is whole: the lanes of a row of u past its
// end fall on the next row, which is stored after it, or past u's end, and
// the lanes of Bq past a row's end (up to R) take values that nothing reads.
// Inputs are read through masked loads, which touch no lane past an array's
// end. With M <= 12 on AVX-512 the rows of Bq stay in registers for all the
// entries of a call.

namespace {

inline int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

inline double scaleOf(double d, bool relative)
{
    return relative ? 1.0 / d : d;
}

// Dimension is M when known at compile time (fully unrolled), 0 otherwise.
// Each difference is computed where it is used; the compiler keeps those of
// an unrolled entry in registers.
template <int Dimension>
void entryProductsPortable(const double* points, const double* __restrict xi, const int32_t* neighbours,
                           const double* targets, int32_t count, bool relative, double* __restrict vectors,
                           int64_t stride, double* __restrict Bq, int32_t M)
{
    if (Dimension > 0)
        M = Dimension;
    const int32_t R = entryRowLength(M);
    for (int32_t j = 0; j < count; ++j) {
        const double* __restrict xb = points + static_cast<int64_t>(neighbours[j]) * M;
        const double scale = scaleOf(targets[j], relative);
        double* __restrict u = vectors + j * stride;
        int32_t index = 0;
#pragma GCC unroll 16
        for (int32_t hi = 0; hi < M; ++hi) {
            const double dh = xi[hi] - xb[hi];
            double* const row = Bq + hi * R;
#pragma GCC unroll 16
            for (int32_t lo = 0; lo <= hi; ++lo, ++index) {
                const double product = dh * (xi[lo] - xb[lo]);
                u[index] = product;
                row[lo] = row[lo] + scale * product;
            }
        }
    }
}

#if NBKERNELS_X86_PATHS

// Lanes 0 .. count-1 of a vmaskmov mask (count 0 .. 4).
NBKERNELS_TARGET_AVX2 inline __m256i firstLanesAvx2(int32_t count)
{
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

NBKERNELS_TARGET_AVX2 void entryProductsAvx2(const double* points, const double* xi, const int32_t* neighbours,
                                             const double* targets, int32_t count, bool relative,
                                             double* vectors, int64_t stride, double* Bq, int32_t M)
{
    const int32_t R = entryRowLength(M);
    for (int32_t j = 0; j < count; ++j) {
        const double* xb = points + static_cast<int64_t>(neighbours[j]) * M;
        const __m256d s = _mm256_set1_pd(scaleOf(targets[j], relative));
        double* u = vectors + j * stride;
        int32_t base = 0;
        for (int32_t hi = 0; hi < M; base += ++hi) {
            const __m256d dh = _mm256_set1_pd(xi[hi] - xb[hi]);
            for (int32_t lo = 0; lo <= hi; lo += 4) {
                const __m256i inputs = firstLanesAvx2(smaller(4, M - lo));
                const __m256d dl =
                    _mm256_sub_pd(_mm256_maskload_pd(xi + lo, inputs), _mm256_maskload_pd(xb + lo, inputs));
                const __m256d product = _mm256_mul_pd(dh, dl);
                _mm256_storeu_pd(u + base + lo, product);
                double* const row = Bq + hi * R + lo;
                _mm256_storeu_pd(row, _mm256_add_pd(_mm256_loadu_pd(row), _mm256_mul_pd(s, product)));
            }
        }
    }
}

// Mask of lanes 0 .. count-1 (count 0 .. 8).
inline __mmask8 firstLanesAvx512(int32_t count)
{
    return static_cast<__mmask8>((1u << count) - 1u);
}

// M <= 12: delta in two registers (d0: 0 .. 7, d1: 8 .. 11), the rows of Bq
// in registers for every entry of the call: b0 .. b11 hold lanes 0 .. 7 of
// rows 0 .. 11, h8 .. h11 lanes 8 .. 15 of rows 8 .. 11 (those below M).
NBKERNELS_TARGET_AVX512 void entryProductsAvx512Narrow(const double* points, const double* xi,
                                                       const int32_t* neighbours, const double* targets,
                                                       int32_t count, bool relative, double* vectors,
                                                       int64_t stride, double* Bq, int32_t M)
{
    const int32_t R = entryRowLength(M);
    const __mmask8 low = firstLanesAvx512(smaller(8, M)), high = firstLanesAvx512(M > 8 ? M - 8 : 0);
    const __m512d zero = _mm512_setzero_pd();
    // No pointer is formed past an array's end: the second halves only when M > 8.
    const __m512d x0 = _mm512_maskz_loadu_pd(low, xi), x1 = M > 8 ? _mm512_maskz_loadu_pd(high, xi + 8) : zero;
    __m512d b0 = zero, b1 = zero, b2 = zero, b3 = zero, b4 = zero, b5 = zero, b6 = zero, b7 = zero;
    __m512d b8 = zero, b9 = zero, b10 = zero, b11 = zero, h8 = zero, h9 = zero, h10 = zero, h11 = zero;
#define ENTRY_LOW_ROWS(STEP) STEP(0) STEP(1) STEP(2) STEP(3) STEP(4) STEP(5) STEP(6) STEP(7)
#define ENTRY_HIGH_ROWS(STEP) STEP(8) STEP(9) STEP(10) STEP(11)
#define ENTRY_LOAD_LOW(hi) \
    if ((hi) < M)          \
        b##hi = _mm512_loadu_pd(Bq + (hi) * R);
#define ENTRY_LOAD_HIGH(hi)                           \
    if ((hi) < M) {                                   \
        b##hi = _mm512_loadu_pd(Bq + (hi) * R);       \
        h##hi = _mm512_loadu_pd(Bq + (hi) * R + 8);   \
    }
#define ENTRY_ROW_LOW(hi)                                                                               \
    if ((hi) < M) {                                                                                     \
        const __m512d dh = _mm512_mask_permutexvar_pd(d0, 0xff, _mm512_set1_epi64(hi), d0);             \
        const __m512d product = _mm512_mul_pd(dh, d0);                                                  \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2, product);                                           \
        b##hi = _mm512_add_pd(b##hi, _mm512_mul_pd(s, product));                                        \
    }
#define ENTRY_ROW_HIGH(hi)                                                                              \
    if ((hi) < M) {                                                                                     \
        const __m512d dh = _mm512_mask_permutexvar_pd(d1, 0xff, _mm512_set1_epi64((hi) - 8), d1);       \
        const __m512d product0 = _mm512_mul_pd(dh, d0), product1 = _mm512_mul_pd(dh, d1);               \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2, product0);                                          \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2 + 8, product1);                                      \
        b##hi = _mm512_add_pd(b##hi, _mm512_mul_pd(s, product0));                                       \
        h##hi = _mm512_add_pd(h##hi, _mm512_mul_pd(s, product1));                                       \
    }
#define ENTRY_STORE_LOW(hi) \
    if ((hi) < M)           \
        _mm512_storeu_pd(Bq + (hi) * R, b##hi);
#define ENTRY_STORE_HIGH(hi)                        \
    if ((hi) < M) {                                 \
        _mm512_storeu_pd(Bq + (hi) * R, b##hi);     \
        _mm512_storeu_pd(Bq + (hi) * R + 8, h##hi); \
    }
    ENTRY_LOW_ROWS(ENTRY_LOAD_LOW)
    ENTRY_HIGH_ROWS(ENTRY_LOAD_HIGH)
    for (int32_t j = 0; j < count; ++j) {
        const double* xb = points + static_cast<int64_t>(neighbours[j]) * M;
        const __m512d s = _mm512_set1_pd(scaleOf(targets[j], relative));
        const __m512d d0 = _mm512_sub_pd(x0, _mm512_maskz_loadu_pd(low, xb));
        const __m512d d1 = M > 8 ? _mm512_sub_pd(x1, _mm512_maskz_loadu_pd(high, xb + 8)) : zero;
        double* u = vectors + j * stride;
        ENTRY_LOW_ROWS(ENTRY_ROW_LOW)
        ENTRY_HIGH_ROWS(ENTRY_ROW_HIGH)
    }
    ENTRY_LOW_ROWS(ENTRY_STORE_LOW)
    ENTRY_HIGH_ROWS(ENTRY_STORE_HIGH)
#undef ENTRY_LOW_ROWS
#undef ENTRY_HIGH_ROWS
#undef ENTRY_LOAD_LOW
#undef ENTRY_LOAD_HIGH
#undef ENTRY_ROW_LOW
#undef ENTRY_ROW_HIGH
#undef ENTRY_STORE_LOW
#undef ENTRY_STORE_HIGH
}

// M > 12: up to 16 differences in two registers; beyond, each chunk is
// computed again where it is used. Bq in memory, updated at the same places
// on every entry.
NBKERNELS_TARGET_AVX512 void entryProductsAvx512(const double* points, const double* xi, const int32_t* neighbours,
                                                 const double* targets, int32_t count, bool relative,
                                                 double* vectors, int64_t stride, double* Bq, int32_t M)
{
    const int32_t R = entryRowLength(M);
    const __mmask8 low = firstLanesAvx512(smaller(8, M)), high = firstLanesAvx512(M > 8 ? smaller(8, M - 8) : 0);
    for (int32_t j = 0; j < count; ++j) {
        const double* xb = points + static_cast<int64_t>(neighbours[j]) * M;
        const __m512d s = _mm512_set1_pd(scaleOf(targets[j], relative));
        double* u = vectors + j * stride;
        const __m512d d0 = _mm512_sub_pd(_mm512_maskz_loadu_pd(low, xi), _mm512_maskz_loadu_pd(low, xb));
        const __m512d d1 = _mm512_sub_pd(_mm512_maskz_loadu_pd(high, xi + 8), _mm512_maskz_loadu_pd(high, xb + 8));
        int32_t base = 0;
        for (int32_t hi = 0; hi < M; base += ++hi) {
            const __m512i lane = _mm512_set1_epi64(hi % 8);
            const __m512d dh = hi < 8 ? _mm512_mask_permutexvar_pd(d0, 0xff, lane, d0)
                             : hi < 16 ? _mm512_mask_permutexvar_pd(d1, 0xff, lane, d1)
                                       : _mm512_set1_pd(xi[hi] - xb[hi]);
            for (int32_t lo = 0; lo <= hi; lo += 8) {
                const __mmask8 inputs = firstLanesAvx512(smaller(8, M - lo));
                const __m512d dl = lo == 0 ? d0
                                 : lo == 8 ? d1
                                           : _mm512_sub_pd(_mm512_maskz_loadu_pd(inputs, xi + lo),
                                                           _mm512_maskz_loadu_pd(inputs, xb + lo));
                const __m512d product = _mm512_mul_pd(dh, dl);
                _mm512_storeu_pd(u + base + lo, product);
                double* const row = Bq + hi * R + lo;
                _mm512_storeu_pd(row, _mm512_add_pd(_mm512_loadu_pd(row), _mm512_mul_pd(s, product)));
            }
        }
    }
}

#endif  // NBKERNELS_X86_PATHS

}  // namespace

EntryProducts entryProductsFor(InstructionSet set, int32_t M)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        return M <= 12 ? entryProductsAvx512Narrow : entryProductsAvx512;
    case InstructionSet::avx2:
        return entryProductsAvx2;
#endif
    default:
        break;
    }
    switch (M) {
    case 1: return entryProductsPortable<1>;
    case 2: return entryProductsPortable<2>;
    case 3: return entryProductsPortable<3>;
    case 4: return entryProductsPortable<4>;
    case 5: return entryProductsPortable<5>;
    case 6: return entryProductsPortable<6>;
    case 7: return entryProductsPortable<7>;
    case 8: return entryProductsPortable<8>;
    case 9: return entryProductsPortable<9>;
    case 10: return entryProductsPortable<10>;
    default: return entryProductsPortable<0>;
    }
}
