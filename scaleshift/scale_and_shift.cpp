#include "scale_and_shift.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

// Every path walks the elements column by column and gives each one the same
// three operations, each rounded before the next: r = k * a, r = r + u[j],
// r = r + v[i]. The rows of a column are independent, so the wider paths take
// several rows at a time in vector lanes; nothing is fused (the build uses
// -ffp-contract=off and the paths use separate multiply and add instructions).
// Positions are 64-bit, so no bound computation can pass 2^31 - 1. A single
// row, where each column holds one element, is taken several columns at a
// time instead, with the same operations in the same order.

namespace {

// One element: r = k * a, then r + u, then r + v.
inline double oneElement(double k, double a, double u, double v)
{
    double r = k * a;
    r = r + u;
    return r + v;
}

void scaleAndShiftPortable(const double* matrix, int32_t rows, int32_t columns, double k,
                           const double* columnOffsets, const double* rowOffsets, double* result)
{
    if (rows == 1) {
        const double v = rowOffsets[0];
        for (int32_t j = 0; j < columns; ++j)
            result[j] = oneElement(k, matrix[j], columnOffsets[j], v);
        return;
    }
    for (int32_t j = 0; j < columns; ++j) {
        const int64_t first = static_cast<int64_t>(j) * rows;
        const double* a = matrix + first;
        double* r = result + first;
        const double u = columnOffsets[j];
        for (int32_t i = 0; i < rows; ++i)
            r[i] = oneElement(k, a[i], u, rowOffsets[i]);
    }
}

#if NBKERNELS_X86_PATHS

// Results of this many elements or more (32 MB, the size of a large last-level
// cache) are written around the caches: the result is not read first, and
// nothing would be left in the caches of what was there.
constexpr int64_t kStreamingElements = int64_t(1) << 22;

// Mask of lanes 0 .. count-1 (count 0 .. 8).
inline __mmask8 firstLanes(int32_t count)
{
    return static_cast<__mmask8>((1u << count) - 1u);
}

// A single row, four columns at a time: result[j] = ((k * matrix[j]) +
// columnOffsets[j]) + v. Returns the number of columns done, a multiple of 4.
NBKERNELS_TARGET_AVX2 int64_t scaleAndShiftRowAvx2(const double* matrix, int32_t columns, double k,
                                                   const double* columnOffsets, double v, double* result)
{
    const __m256d kk = _mm256_set1_pd(k), vv = _mm256_set1_pd(v);
    const int64_t full = columns - columns % 4;
    for (int64_t j = 0; j < full; j += 4) {
        __m256d x = _mm256_mul_pd(kk, _mm256_loadu_pd(matrix + j));
        x = _mm256_add_pd(x, _mm256_loadu_pd(columnOffsets + j));
        x = _mm256_add_pd(x, vv);
        _mm256_storeu_pd(result + j, x);
    }
    return full;
}

// Four rows at a time; the last rows of a column through masked loads and stores.
NBKERNELS_TARGET_AVX2 void scaleAndShiftAvx2(const double* matrix, int32_t rows, int32_t columns, double k,
                                             const double* columnOffsets, const double* rowOffsets,
                                             double* result)
{
    if (rows == 1) {
        const int64_t done = scaleAndShiftRowAvx2(matrix, columns, k, columnOffsets, rowOffsets[0], result);
        matrix += done;
        columnOffsets += done;
        result += done;
        columns -= static_cast<int32_t>(done);
    }
    const __m256d kk = _mm256_set1_pd(k);
    const bool streaming = static_cast<int64_t>(rows) * columns >= kStreamingElements;
    for (int32_t j = 0; j < columns; ++j) {
        const int64_t first = static_cast<int64_t>(j) * rows;
        const double* a = matrix + first;
        double* r = result + first;
        const __m256d u = _mm256_set1_pd(columnOffsets[j]);
        // Long columns first take single rows up to a 32-byte boundary of the
        // result, so that no store of the body straddles two cache lines
        // (and a streaming store is aligned).
        int64_t i = 0;
        if (rows >= 32)
            for (; (reinterpret_cast<uintptr_t>(r + i) & 31) != 0; ++i)
                r[i] = oneElement(k, a[i], columnOffsets[j], rowOffsets[i]);
        const int64_t body = i + (rows - i) / 4 * 4;
        if (streaming && rows >= 32)
            for (; i < body; i += 4) {
                __m256d x = _mm256_mul_pd(kk, _mm256_loadu_pd(a + i));
                x = _mm256_add_pd(x, u);
                x = _mm256_add_pd(x, _mm256_loadu_pd(rowOffsets + i));
                _mm256_stream_pd(r + i, x);
            }
        for (; i < body; i += 4) {
            __m256d x = _mm256_mul_pd(kk, _mm256_loadu_pd(a + i));
            x = _mm256_add_pd(x, u);
            x = _mm256_add_pd(x, _mm256_loadu_pd(rowOffsets + i));
            _mm256_storeu_pd(r + i, x);
        }
        if (i < rows) {
            const __m256i tail = _mm256_cmpgt_epi64(_mm256_set1_epi64x(rows - i), _mm256_setr_epi64x(0, 1, 2, 3));
            __m256d x = _mm256_mul_pd(kk, _mm256_maskload_pd(a + i, tail));
            x = _mm256_add_pd(x, u);
            x = _mm256_add_pd(x, _mm256_maskload_pd(rowOffsets + i, tail));
            _mm256_maskstore_pd(r + i, tail, x);
        }
    }
    if (streaming)
        _mm_sfence();
}

// A single row, eight columns at a time, as scaleAndShiftRowAvx2.
NBKERNELS_TARGET_AVX512 int64_t scaleAndShiftRowAvx512(const double* matrix, int32_t columns, double k,
                                                       const double* columnOffsets, double v, double* result)
{
    const __m512d kk = _mm512_set1_pd(k), vv = _mm512_set1_pd(v);
    const int64_t full = columns - columns % 8;
    for (int64_t j = 0; j < full; j += 8) {
        __m512d x = _mm512_mul_pd(kk, _mm512_loadu_pd(matrix + j));
        x = _mm512_add_pd(x, _mm512_loadu_pd(columnOffsets + j));
        x = _mm512_add_pd(x, vv);
        _mm512_storeu_pd(result + j, x);
    }
    return full;
}

// Eight rows at a time; the last rows of a column through masked loads and stores.
NBKERNELS_TARGET_AVX512 void scaleAndShiftAvx512(const double* matrix, int32_t rows, int32_t columns, double k,
                                                 const double* columnOffsets, const double* rowOffsets,
                                                 double* result)
{
    if (rows == 1) {
        const int64_t done = scaleAndShiftRowAvx512(matrix, columns, k, columnOffsets, rowOffsets[0], result);
        matrix += done;
        columnOffsets += done;
        result += done;
        columns -= static_cast<int32_t>(done);
    }
    const __m512d kk = _mm512_set1_pd(k);
    const bool streaming = static_cast<int64_t>(rows) * columns >= kStreamingElements;
    for (int32_t j = 0; j < columns; ++j) {
        const int64_t first = static_cast<int64_t>(j) * rows;
        const double* a = matrix + first;
        double* r = result + first;
        const __m512d u = _mm512_set1_pd(columnOffsets[j]);
        // Long columns first take single rows up to a 64-byte boundary of the
        // result, so that no store of the body straddles two cache lines
        // (and a streaming store is aligned).
        int64_t i = 0;
        if (rows >= 64)
            for (; (reinterpret_cast<uintptr_t>(r + i) & 63) != 0; ++i)
                r[i] = oneElement(k, a[i], columnOffsets[j], rowOffsets[i]);
        const int64_t body = i + (rows - i) / 8 * 8;
        if (streaming && rows >= 64)
            for (; i < body; i += 8) {
                __m512d x = _mm512_mul_pd(kk, _mm512_loadu_pd(a + i));
                x = _mm512_add_pd(x, u);
                x = _mm512_add_pd(x, _mm512_loadu_pd(rowOffsets + i));
                _mm512_stream_pd(r + i, x);
            }
        for (; i < body; i += 8) {
            __m512d x = _mm512_mul_pd(kk, _mm512_loadu_pd(a + i));
            x = _mm512_add_pd(x, u);
            x = _mm512_add_pd(x, _mm512_loadu_pd(rowOffsets + i));
            _mm512_storeu_pd(r + i, x);
        }
        if (i < rows) {
            const __mmask8 tail = firstLanes(static_cast<int32_t>(rows - i));
            __m512d x = _mm512_mul_pd(kk, _mm512_maskz_loadu_pd(tail, a + i));
            x = _mm512_add_pd(x, u);
            x = _mm512_add_pd(x, _mm512_maskz_loadu_pd(tail, rowOffsets + i));
            _mm512_mask_storeu_pd(r + i, tail, x);
        }
    }
    if (streaming)
        _mm_sfence();
}

#endif  // NBKERNELS_X86_PATHS

}  // namespace

void scaleAndShiftOn(InstructionSet set, const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                     const double* columnOffsets, const double* rowOffsets, double* result)
{
    if (rows <= 0 || columns <= 0)
        return;
    const double k = static_cast<double>(multiplier);
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        scaleAndShiftAvx512(matrix, rows, columns, k, columnOffsets, rowOffsets, result);
        return;
    case InstructionSet::avx2:
        scaleAndShiftAvx2(matrix, rows, columns, k, columnOffsets, rowOffsets, result);
        return;
#endif
    default:
        scaleAndShiftPortable(matrix, rows, columns, k, columnOffsets, rowOffsets, result);
        return;
    }
}

void scaleAndShift(const double* matrix, int32_t rows, int32_t columns, int32_t multiplier,
                   const double* columnOffsets, const double* rowOffsets, double* result)
{
    scaleAndShiftOn(widestInstructionSet(), matrix, rows, columns, multiplier, columnOffsets, rowOffsets, result);
}
