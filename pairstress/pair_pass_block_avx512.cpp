// The pass for d = 5 to 16 on AVX-512. The pairs go in blocks of eight. For
// a block, the squared differences of each pair are formed a column chunk of
// eight coordinates at a time, one pair per register, and transposed, so that
// the squared distances of the eight pairs are summed at once, one pair per
// lane, each lane adding its coordinates' squares in ascending order exactly
// as the plain sum does. The block's residuals and their squares are then
// taken pair by pair in list order into the stress, tot and the run's
// accumulator, which stays in registers (one or two chunks). The last block
// is masked: lanes past the list repeat the block's first pair, whose index
// values name points, and are not used. Second points' columns two blocks on
// are prefetched.
#include "pair_passes.h"

#if NBKERNELS_X86_PATHS

#include <immintrin.h>

// GCC 12 reports the intrinsics' own undefined pass-through operands as
// maybe uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

#define NBKERNELS_INLINE_AVX512 NBKERNELS_TARGET_AVX512 inline __attribute__((always_inline))

// rows[i] becomes the register of lane i: on return rows[j] holds element j
// of every input register, lane i from input i.
NBKERNELS_INLINE_AVX512 void transpose8x8(__m512d rows[8])
{
    __m512d a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = _mm512_unpacklo_pd(rows[i], rows[i + 1]);  // r_i[0] r_i+1[0] r_i[2] r_i+1[2] ...
        a[i + 1] = _mm512_unpackhi_pd(rows[i], rows[i + 1]);
    }
    const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
    const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
    for (int h = 0; h < 8; h += 4) {
        b[h + 0] = _mm512_permutex2var_pd(a[h + 0], low, a[h + 2]);   // elements 0 and 4 of four rows
        b[h + 1] = _mm512_permutex2var_pd(a[h + 1], low, a[h + 3]);   // 1 and 5
        b[h + 2] = _mm512_permutex2var_pd(a[h + 0], high, a[h + 2]);  // 2 and 6
        b[h + 3] = _mm512_permutex2var_pd(a[h + 1], high, a[h + 3]);  // 3 and 7
    }
    for (int j = 0; j < 4; ++j) {
        rows[j] = _mm512_shuffle_f64x2(b[j], b[j + 4], 0x44);
        rows[j + 4] = _mm512_shuffle_f64x2(b[j], b[j + 4], 0xEE);
    }
}

template <int D>
struct BlockShape {
    static constexpr int chunks = (D + 7) / 8;
    static constexpr int lastRows = D - 8 * (chunks - 1);  // 1 .. 8
    static constexpr __mmask8 lastMask = static_cast<__mmask8>((1u << lastRows) - 1);
    static constexpr int rowsOf(int c) { return c == chunks - 1 ? lastRows : 8; }
};

// Chunk c of a column: eight coordinates, those past d read as zero.
template <int D>
NBKERNELS_INLINE_AVX512 __m512d loadChunk(const double* column, int c)
{
    if (c == BlockShape<D>::chunks - 1 && BlockShape<D>::lastRows < 8)
        return _mm512_maskz_loadu_pd(BlockShape<D>::lastMask, column + 8 * c);
    return _mm512_loadu_pd(column + 8 * c);
}

template <int D>
NBKERNELS_INLINE_AVX512 void storeChunk(double* column, int c, __m512d value)
{
    if (c == BlockShape<D>::chunks - 1 && BlockShape<D>::lastRows < 8)
        _mm512_mask_storeu_pd(column + 8 * c, BlockShape<D>::lastMask, value);
    else
        _mm512_storeu_pd(column + 8 * c, value);
}

template <int D>
struct BlockRun {
    uint32_t point;  // point number of the current run, 0 before the first
    double tot;
    __m512d acc[BlockShape<D>::chunks];
    __m512d x[BlockShape<D>::chunks];  // the run's own column
};

template <int D>
NBKERNELS_INLINE_AVX512 void endBlockRun(const BlockRun<D>& run, GradientColumns& columns)
{
    double* column = columns.gradient + columnOffset(run.point, D);
    const __m512d tot = _mm512_set1_pd(run.tot);
    for (int c = 0; c < BlockShape<D>::chunks; ++c)
        storeChunk<D>(column, c, _mm512_sub_pd(_mm512_mul_pd(tot, run.x[c]), run.acc[c]));
}

// Squared distances of the eight pairs whose point numbers are f and s,
// lane i for pair i.
template <int D>
NBKERNELS_INLINE_AVX512 __m512d squaredDistances(const double* points, const uint32_t f[8], const uint32_t s[8])
{
    constexpr int chunks = BlockShape<D>::chunks;
    __m512d dsq = _mm512_setzero_pd();
    for (int c = 0; c < chunks; ++c) {
        __m512d squares[8];
        for (int i = 0; i < 8; ++i) {
            const __m512d delta = _mm512_sub_pd(loadChunk<D>(points + columnOffset(f[i], D), c),
                                                loadChunk<D>(points + columnOffset(s[i], D), c));
            squares[i] = _mm512_mul_pd(delta, delta);
        }
        transpose8x8(squares);
        // Starting from the first square rather than 0 + first square gives
        // the same bits: a square is never -0.
        for (int j = 0; j < BlockShape<D>::rowsOf(c); ++j)
            dsq = c == 0 && j == 0 ? squares[0] : _mm512_add_pd(dsq, squares[j]);
    }
    return dsq;
}

// Point numbers of the eight index values at `values`; lanes outside `live`
// take the value at values[0].
NBKERNELS_INLINE_AVX512 void pointNumbersOf(const double* values, __mmask8 live, uint32_t out[8])
{
    const __m512d v = _mm512_mask_loadu_pd(_mm512_set1_pd(values[0]), live, values);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvttpd_epi32(v));
}

template <int D>
NBKERNELS_TARGET_AVX512 double blockPass(const double* points, ptrdiff_t P, const double* first,
                                         const double* second, const double* targets, GradientColumns& columns)
{
    constexpr int chunks = BlockShape<D>::chunks;
    BlockRun<D> run;
    run.point = 0;
    run.tot = 0.0;
    for (int c = 0; c < chunks; ++c) {
        run.acc[c] = _mm512_setzero_pd();
        run.x[c] = _mm512_setzero_pd();
    }
    double stress = 0.0;

    for (ptrdiff_t k0 = 0; k0 < P; k0 += 8) {
        const ptrdiff_t left = P - k0;
        const int count = left < 8 ? static_cast<int>(left) : 8;
        const __mmask8 live = static_cast<__mmask8>((1u << count) - 1);
        alignas(32) uint32_t f[8], s[8];
        pointNumbersOf(first + k0, live, f);
        pointNumbersOf(second + k0, live, s);
        if (left >= 2 * kPrefetchAhead) {
            alignas(32) uint32_t ahead[8];
            pointNumbersOf(second + k0 + kPrefetchAhead, 0xFF, ahead);
            for (int i = 0; i < 8; ++i) {
                const double* column = points + columnOffset(ahead[i], D);
                __builtin_prefetch(column);
                __builtin_prefetch(column + D - 1);
            }
        }

        const __m512d e = _mm512_sub_pd(squaredDistances<D>(points, f, s), _mm512_maskz_loadu_pd(live, targets + k0));
        alignas(64) double residual[8], square[8];
        _mm512_store_pd(residual, e);
        _mm512_store_pd(square, _mm512_mul_pd(e, e));

        for (int i = 0; i < count; ++i) {
            stress = stress + square[i];
            if (__builtin_expect(f[i] != run.point, 0)) {
                if (run.point != 0)
                    endBlockRun(run, columns);
                run.point = f[i];
                beginRunColumn(columns, f[i]);
                run.tot = 0.0;
                const double* x = points + columnOffset(f[i], D);
                for (int c = 0; c < chunks; ++c) {
                    run.acc[c] = _mm512_setzero_pd();
                    run.x[c] = loadChunk<D>(x, c);
                }
            }
            const double* xs = points + columnOffset(s[i], D);
            const __m512d ei = _mm512_set1_pd(residual[i]);
            for (int c = 0; c < chunks; ++c)
                run.acc[c] = _mm512_add_pd(run.acc[c], _mm512_mul_pd(ei, loadChunk<D>(xs, c)));
            run.tot = run.tot + residual[i];
        }
    }
    endBlockRun(run, columns);
    return stress;
}

}  // namespace

double blockPassAvx512(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                       const double* targets, GradientColumns& columns)
{
    switch (d) {
    case 5: return blockPass<5>(points, P, first, second, targets, columns);
    case 6: return blockPass<6>(points, P, first, second, targets, columns);
    case 7: return blockPass<7>(points, P, first, second, targets, columns);
    case 8: return blockPass<8>(points, P, first, second, targets, columns);
    case 9: return blockPass<9>(points, P, first, second, targets, columns);
    case 10: return blockPass<10>(points, P, first, second, targets, columns);
    case 11: return blockPass<11>(points, P, first, second, targets, columns);
    case 12: return blockPass<12>(points, P, first, second, targets, columns);
    case 13: return blockPass<13>(points, P, first, second, targets, columns);
    case 14: return blockPass<14>(points, P, first, second, targets, columns);
    case 15: return blockPass<15>(points, P, first, second, targets, columns);
    default: return blockPass<16>(points, P, first, second, targets, columns);
    }
}

#endif
