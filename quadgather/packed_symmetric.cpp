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
// Every sweep applies `count` vectors to the packed array: element (k, t)
// takes columns_b[t] * rows_b[k] for b = 0 .. count-1 in turn, each product one
// multiplication and each step sum + product one addition, exactly as
// packedRankOneUpdate computes them when columns_b[t] = v_b[t] * alpha_b and
// rows_b = v_b (and when alpha_b is 1, v_b[t] * 1 is v_b[t]). The elements are
// independent of one another, so the wider sweeps hold a tile of them in
// registers, up to 8 rows of up to 8 columns, while every vector passes: the
// packed array is read and written once per call, and each element keeps its
// own running sum in the order of b. Lanes past a column's end (rows k > t)
// are masked off: they are neither read from the column nor written, and what
// they compute is dropped.

namespace {

// Element (0, t) of upper packed storage.
inline int64_t columnStart(int32_t t)
{
    return static_cast<int64_t>(t) * (t + 1) / 2;
}

// Plain C++, correct on any processor: column by column, each vector in turn
// over the column's rows, which the compiler vectorises for the baseline set.
void sweepPortable(double* __restrict ap, const double* __restrict rows, const double* __restrict columns,
                   int64_t stride, int32_t count, int32_t n)
{
    for (int32_t t = 0; t < n; ++t) {
        double* __restrict column = ap + columnStart(t);
        for (int32_t b = 0; b < count; ++b) {
            const double w = columns[b * stride + t];
            const double* __restrict v = rows + b * stride;
            for (int32_t k = 0; k <= t; ++k)
                column[k] = column[k] + w * v[k];
        }
    }
}

inline int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

#if NBKERNELS_X86_PATHS

// The steps of a tile, written once per column c = 0 .. 7 of the tile and
// taken for the columns it has (c < C). Column t0 + c starts c*t0 + c(c+1)/2
// elements after column t0 and holds the tile's rows up to t0 + c. A column
// that fills every lane is stored whole: masked stores are slow on some
// processors.
#define TILE_COLUMNS(STEP) STEP(0) STEP(1) STEP(2) STEP(3) STEP(4) STEP(5) STEP(6) STEP(7)
#define TILE_CELL(c) (first + ((c) * static_cast<int64_t>(t0) + (c) * ((c) + 1) / 2))
#define TILE_LANES_AVX2(c) firstLanesAvx2(smaller(4, t0 + (c) - k0 + 1))
#define TILE_LOAD_AVX2(c) \
    if constexpr (C > (c)) \
        s##c = _mm256_maskload_pd(TILE_CELL(c), TILE_LANES_AVX2(c));
#define TILE_UPDATE_AVX2(c) \
    if constexpr (C > (c)) \
        s##c = _mm256_add_pd(s##c, _mm256_mul_pd(_mm256_broadcast_sd(w + (c)), x));
#define TILE_STORE_AVX2(c) \
    if constexpr (C > (c)) { \
        if (t0 + (c) - k0 + 1 >= 4) \
            _mm256_storeu_pd(TILE_CELL(c), s##c); \
        else \
            _mm256_maskstore_pd(TILE_CELL(c), TILE_LANES_AVX2(c), s##c); \
    }
#define TILE_LANES_AVX512(c) firstLanesAvx512(smaller(8, t0 + (c) - k0 + 1))
#define TILE_LOAD_AVX512(c) \
    if constexpr (C > (c)) \
        s##c = _mm512_maskz_loadu_pd(TILE_LANES_AVX512(c), TILE_CELL(c));
#define TILE_UPDATE_AVX512(c) \
    if constexpr (C > (c)) \
        s##c = _mm512_add_pd(s##c, _mm512_mul_pd(_mm512_set1_pd(w[c]), x));
#define TILE_STORE_AVX512(c) \
    if constexpr (C > (c)) { \
        if (t0 + (c) - k0 + 1 >= 8) \
            _mm512_storeu_pd(TILE_CELL(c), s##c); \
        else \
            _mm512_mask_storeu_pd(TILE_CELL(c), TILE_LANES_AVX512(c), s##c); \
    }

// ---- AVX2: tiles of 4 rows --------------------------------------------------

// Lanes 0 .. count-1 of a vmaskmov mask (count 0 .. 4).
NBKERNELS_TARGET_AVX2 inline __m256i firstLanesAvx2(int32_t count)
{
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3));
}

// Rows k0 .. k0+3 (those below n) of columns t0 .. t0+C-1, t0 >= k0. The
// column sums are named variables, s0 to s7, so that they stay in registers.
template <int C>
NBKERNELS_TARGET_AVX2 void tileAvx2(double* ap, const double* rows, const double* columns, int64_t stride,
                                    int32_t count, int32_t k0, int32_t t0, int32_t n)
{
    const __m256i rowLanes = firstLanesAvx2(smaller(4, n - k0));
    double* const first = ap + columnStart(t0) + k0;
    const __m256d zero = _mm256_setzero_pd();
    __m256d s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
    TILE_COLUMNS(TILE_LOAD_AVX2)
    const double* r = rows + k0;
    const double* w = columns + t0;
    for (int32_t b = 0; b < count; ++b, r += stride, w += stride) {
        const __m256d x = _mm256_maskload_pd(r, rowLanes);
        TILE_COLUMNS(TILE_UPDATE_AVX2)
    }
    TILE_COLUMNS(TILE_STORE_AVX2)
}

NBKERNELS_TARGET_AVX2 void sweepAvx2(double* ap, const double* rows, const double* columns, int64_t stride,
                                     int32_t count, int32_t n)
{
    for (int32_t k0 = 0; k0 < n; k0 += 4)
        for (int32_t t0 = k0; t0 < n; t0 += 8) {
            switch (smaller(8, n - t0)) {
            case 1: tileAvx2<1>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 2: tileAvx2<2>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 3: tileAvx2<3>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 4: tileAvx2<4>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 5: tileAvx2<5>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 6: tileAvx2<6>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 7: tileAvx2<7>(ap, rows, columns, stride, count, k0, t0, n); break;
            default: tileAvx2<8>(ap, rows, columns, stride, count, k0, t0, n); break;
            }
        }
}

// ---- AVX-512: tiles of 8 rows -----------------------------------------------

// Mask of lanes 0 .. count-1 (count 0 .. 8).
inline __mmask8 firstLanesAvx512(int32_t count)
{
    return static_cast<__mmask8>((1u << count) - 1u);
}

// Rows k0 .. k0+7 (those below n) of columns t0 .. t0+C-1, t0 >= k0, as tileAvx2.
template <int C>
NBKERNELS_TARGET_AVX512 void tileAvx512(double* ap, const double* rows, const double* columns, int64_t stride,
                                        int32_t count, int32_t k0, int32_t t0, int32_t n)
{
    const __mmask8 rowLanes = firstLanesAvx512(smaller(8, n - k0));
    double* const first = ap + columnStart(t0) + k0;
    const __m512d zero = _mm512_setzero_pd();
    __m512d s0 = zero, s1 = zero, s2 = zero, s3 = zero, s4 = zero, s5 = zero, s6 = zero, s7 = zero;
    TILE_COLUMNS(TILE_LOAD_AVX512)
    const double* r = rows + k0;
    const double* w = columns + t0;
    for (int32_t b = 0; b < count; ++b, r += stride, w += stride) {
        const __m512d x = _mm512_maskz_loadu_pd(rowLanes, r);
        TILE_COLUMNS(TILE_UPDATE_AVX512)
    }
    TILE_COLUMNS(TILE_STORE_AVX512)
}

NBKERNELS_TARGET_AVX512 void sweepAvx512(double* ap, const double* rows, const double* columns, int64_t stride,
                                         int32_t count, int32_t n)
{
    for (int32_t k0 = 0; k0 < n; k0 += 8)
        for (int32_t t0 = k0; t0 < n; t0 += 8) {
            switch (smaller(8, n - t0)) {
            case 1: tileAvx512<1>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 2: tileAvx512<2>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 3: tileAvx512<3>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 4: tileAvx512<4>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 5: tileAvx512<5>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 6: tileAvx512<6>(ap, rows, columns, stride, count, k0, t0, n); break;
            case 7: tileAvx512<7>(ap, rows, columns, stride, count, k0, t0, n); break;
            default: tileAvx512<8>(ap, rows, columns, stride, count, k0, t0, n); break;
            }
        }
}

#undef TILE_COLUMNS
#undef TILE_CELL
#undef TILE_LANES_AVX2
#undef TILE_LOAD_AVX2
#undef TILE_UPDATE_AVX2
#undef TILE_STORE_AVX2
#undef TILE_LANES_AVX512
#undef TILE_LOAD_AVX512
#undef TILE_UPDATE_AVX512
#undef TILE_STORE_AVX512

#endif  // NBKERNELS_X86_PATHS

}  // namespace

void packedBlockUpdateOn(InstructionSet set, double* ap, const double* rows, const double* columns,
                         int32_t stride, int32_t count, int32_t n)
{
    if (n <= 0 || count <= 0)
        return;
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        sweepAvx512(ap, rows, columns, stride, count, n);
        return;
    case InstructionSet::avx2:
        sweepAvx2(ap, rows, columns, stride, count, n);
        return;
#endif
    default:
        sweepPortable(ap, rows, columns, stride, count, n);
        return;
    }
}

void packedBlockUpdate(double* ap, const double* rows, const double* columns, int32_t stride, int32_t count,
                       int32_t n)
{
    packedBlockUpdateOn(widestInstructionSet(), ap, rows, columns, stride, count, n);
}
