// The pass for d = 3 to 16 on AVX2: the block pass of four pairs at a time.
// For a block, the squared differences of each pair are formed a column chunk
// of four coordinates at a time, one pair per register, and transposed, so
// that the squared distances of the four pairs are summed at once, one pair
// per lane, each lane adding its coordinates' squares in ascending order
// exactly as the plain sum does. When d leaves one coordinate over the last
// whole chunk (d = 5, 9, 13), that coordinate of the four pairs is loaded
// straight into one register and its squares added last, without a chunk
// and a transpose of its own. The residuals of the next block are formed
// before the current block's are taken pair by pair, in list order, into the
// stress, tot and the run's accumulator, which stays in registers (one to
// four chunks). In the last block, lanes past the list repeat the block's
// first pair, whose index values name points, and are not used. Second
// points' columns kBlockPrefetchAhead pairs on are prefetched. Written for AVX2 by
// hand, not over the lane layer: the 4-by-4 transpose and the gathers of one
// coordinate of four pairs are shuffles of 256-bit registers that the layer
// does not hold; its additions and multiplications are the layer's, so that
// their operands keep their order.
#include "pair_passes.h"

#if NBKERNELS_X86_PATHS
// coverage: avx2 paths begin

#include <immintrin.h>

namespace {

using Avx2 = Lanes<InstructionSet::avx2>;

// rows[j] becomes element j of every input register, lane i from input i.
NBKERNELS_INLINE_AVX2 void transpose4x4(__m256d rows[4])
{
    const __m256d a0 = _mm256_unpacklo_pd(rows[0], rows[1]);  // r0[0] r1[0] r0[2] r1[2]
    const __m256d a1 = _mm256_unpackhi_pd(rows[0], rows[1]);  // r0[1] r1[1] r0[3] r1[3]
    const __m256d a2 = _mm256_unpacklo_pd(rows[2], rows[3]);
    const __m256d a3 = _mm256_unpackhi_pd(rows[2], rows[3]);
    rows[0] = _mm256_permute2f128_pd(a0, a2, 0x20);
    rows[1] = _mm256_permute2f128_pd(a1, a3, 0x20);
    rows[2] = _mm256_permute2f128_pd(a0, a2, 0x31);
    rows[3] = _mm256_permute2f128_pd(a1, a3, 0x31);
}

template <int D> struct Shape4 {
    static constexpr int chunks = (D + 3) / 4;
    static constexpr int lastRows = D - 4 * (chunks - 1);  // 1 .. 4
    static constexpr int rowsOf(int c) { return c == chunks - 1 ? lastRows : 4; }
};

// Chunk c of a column: four coordinates, those past d read as zero.
template <int D> NBKERNELS_INLINE_AVX2 __m256d loadChunk4(const double* column, int c)
{
    if (c == Shape4<D>::chunks - 1 && Shape4<D>::lastRows == 1)
        return _mm256_zextpd128_pd256(_mm_load_sd(column + 4 * c));
    if (c == Shape4<D>::chunks - 1 && Shape4<D>::lastRows < 4)
        return Avx2::loadFirst(column + 4 * c, Avx2::firstLanes(Shape4<D>::lastRows)).raw;
    return _mm256_loadu_pd(column + 4 * c);
}

// Writes the chunk's first rowsOf(c) coordinates, without a masked store.
template <int D> NBKERNELS_INLINE_AVX2 void storeChunk4(double* column, int c, __m256d value)
{
    double* at = column + 4 * c;
    const int rows = Shape4<D>::rowsOf(c);
    if (rows == 4) {
        _mm256_storeu_pd(at, value);
        return;
    }
    const __m128d low = _mm256_castpd256_pd128(value);
    if (rows == 1) {
        _mm_store_sd(at, low);
        return;
    }
    _mm_storeu_pd(at, low);
    if (rows == 3)
        _mm_store_sd(at + 2, _mm256_extractf128_pd(value, 1));
}

template <int D> struct Run4 {
    uint32_t point;  // point number of the current run, 0 before the first
    double tot;
    __m256d acc[Shape4<D>::chunks];
    __m256d x[Shape4<D>::chunks];  // the run's own column
};

template <int D> NBKERNELS_INLINE_AVX2 void endRun4(const Run4<D>& run, GradientColumns& columns)
{
    double* column = columns.gradient + columnOffset(run.point, D);
    const __m256d tot = _mm256_set1_pd(run.tot);
    for (int c = 0; c < Shape4<D>::chunks; ++c)
        storeChunk4<D>(column, c, _mm256_sub_pd(Avx2::mul(tot, run.x[c]), run.acc[c]));
}

// The point number of the index value at p, converted where it is read.
NBKERNELS_INLINE_AVX2 uint32_t pointNumberAt4(const double* p)
{
    return static_cast<uint32_t>(_mm_cvttsd_si32(_mm_load_sd(p)));
}

// Residuals of the pairs k0 .. k0 + 3 (those before P), lane i for pair
// k0 + i; the other lanes repeat pair k0.
template <int D>
NBKERNELS_INLINE_AVX2 __m256d residuals4(const double* points, const double* first, const double* second,
                                         const double* targets, ptrdiff_t k0, ptrdiff_t P)
{
    const int count = P - k0 < 4 ? static_cast<int>(P - k0) : 4;
    __m256d dsq = _mm256_setzero_pd();
    // A last chunk of one coordinate is gathered across the pairs instead:
    // that coordinate of the four pairs in one register, no transpose.
    constexpr int transposed = Shape4<D>::lastRows == 1 ? Shape4<D>::chunks - 1 : Shape4<D>::chunks;
    for (int c = 0; c < transposed; ++c) {
        __m256d squares[4];
        for (int i = 0; i < 4; ++i) {
            const ptrdiff_t k = k0 + (i < count ? i : 0);
            const __m256d delta =
                _mm256_sub_pd(loadChunk4<D>(points + columnOffset(pointNumberAt4(first + k), D), c),
                              loadChunk4<D>(points + columnOffset(pointNumberAt4(second + k), D), c));
            squares[i] = _mm256_mul_pd(delta, delta);
        }
        transpose4x4(squares);
        // Starting from the first square rather than 0 + first square gives
        // the same bits: a square is never -0.
        for (int j = 0; j < Shape4<D>::rowsOf(c); ++j)
            dsq = c == 0 && j == 0 ? squares[0] : Avx2::add(dsq, squares[j]);
    }
    if (transposed < Shape4<D>::chunks) {
        constexpr ptrdiff_t row = D - 1;
        const double* f[4];
        const double* s[4];
        for (int i = 0; i < 4; ++i) {
            const ptrdiff_t k = k0 + (i < count ? i : 0);
            f[i] = points + columnOffset(pointNumberAt4(first + k), D) + row;
            s[i] = points + columnOffset(pointNumberAt4(second + k), D) + row;
        }
        const __m256d xf = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(f[0]), f[1])),
                                                _mm_loadh_pd(_mm_load_sd(f[2]), f[3]), 1);
        const __m256d xs = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadh_pd(_mm_load_sd(s[0]), s[1])),
                                                _mm_loadh_pd(_mm_load_sd(s[2]), s[3]), 1);
        const __m256d delta = _mm256_sub_pd(xf, xs);
        dsq = Avx2::add(dsq, _mm256_mul_pd(delta, delta));
    }
    const __m256d t =
        count == 4 ? _mm256_loadu_pd(targets + k0) : Avx2::loadFirst(targets + k0, Avx2::firstLanes(count)).raw;
    return _mm256_sub_pd(dsq, t);
}

// Lane I of v.
template <int I> NBKERNELS_INLINE_AVX2 double lane4(__m256d v)
{
    const __m128d half = I < 2 ? _mm256_castpd256_pd128(v) : _mm256_extractf128_pd(v, I / 2);
    return _mm_cvtsd_f64(I % 2 == 0 ? half : _mm_unpackhi_pd(half, half));
}

// Pair k with residual e: into the stress, which is returned, and into the
// run of its first point, which starts here if it is not current.
template <int D>
NBKERNELS_INLINE_AVX2 double takePair4(const double* points, const double* first, const double* second, ptrdiff_t k,
                                       double e, Run4<D>& run, GradientColumns& columns, double stress)
{
    const uint32_t f = pointNumberAt4(first + k);
    if (__builtin_expect(f != run.point, 0)) {
        if (run.point != 0)
            endRun4(run, columns);
        run.point = f;
        beginRunColumn(columns, f);
        run.tot = 0.0;
        const double* x = points + columnOffset(f, D);
        for (int c = 0; c < Shape4<D>::chunks; ++c) {
            run.acc[c] = _mm256_setzero_pd();
            run.x[c] = loadChunk4<D>(x, c);
        }
    }
    const double* xs = points + columnOffset(pointNumberAt4(second + k), D);
    const __m256d eBroadcast = _mm256_set1_pd(e);
    for (int c = 0; c < Shape4<D>::chunks; ++c)
        run.acc[c] = Avx2::add(run.acc[c], Avx2::mul(eBroadcast, loadChunk4<D>(xs, c)));
    run.tot = Avx2::add(run.tot, e);
    return Avx2::add(stress, Avx2::mul(e, e));
}

template <int D>
NBKERNELS_TARGET_AVX2 double blockPass4(const double* points, ptrdiff_t P, const double* first,
                                        const double* second, const double* targets, GradientColumns& result)
{
    // A copy, so that stores into G cannot be taken to change it.
    GradientColumns columns = result;
    Run4<D> run;
    run.point = 0;
    run.tot = 0.0;
    for (int c = 0; c < Shape4<D>::chunks; ++c) {
        run.acc[c] = _mm256_setzero_pd();
        run.x[c] = _mm256_setzero_pd();
    }
    double stress = 0.0;

    // Positions are ptrdiff_t, so k0 + 4 and the look-ahead cannot overflow.
    __m256d next = residuals4<D>(points, first, second, targets, 0, P);
    ptrdiff_t k0 = 0;
    for (; P - k0 >= 4; k0 += 4) {
        const __m256d e = next;
        if (P - k0 > 4)
            next = residuals4<D>(points, first, second, targets, k0 + 4, P);
        if (P - k0 >= kBlockPrefetchAhead + 4)
            for (int i = 0; i < 4; ++i) {
                // Every cache line of the column: one touch per 64 bytes, and its end.
                const double* column =
                    points + columnOffset(pointNumberAt4(second + k0 + kBlockPrefetchAhead + i), D);
                for (int j = 0; j < D; j += 8)
                    __builtin_prefetch(column + j);
                __builtin_prefetch(column + D - 1);
            }
        stress = takePair4(points, first, second, k0, lane4<0>(e), run, columns, stress);
        stress = takePair4(points, first, second, k0 + 1, lane4<1>(e), run, columns, stress);
        stress = takePair4(points, first, second, k0 + 2, lane4<2>(e), run, columns, stress);
        stress = takePair4(points, first, second, k0 + 3, lane4<3>(e), run, columns, stress);
    }
    // The last one to three pairs, whose residuals are in `next`.
    const ptrdiff_t left = P - k0;
    if (left >= 1)
        stress = takePair4(points, first, second, k0, lane4<0>(next), run, columns, stress);
    if (left >= 2)
        stress = takePair4(points, first, second, k0 + 1, lane4<1>(next), run, columns, stress);
    if (left >= 3)
        stress = takePair4(points, first, second, k0 + 2, lane4<2>(next), run, columns, stress);
    endRun4(run, columns);
    result = columns;
    return stress;
}

}  // namespace

double blockPassAvx2(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                     const double* targets, GradientColumns& columns)
{
    switch (d) {
    case 3:
        return blockPass4<3>(points, P, first, second, targets, columns);
    case 4:
        return blockPass4<4>(points, P, first, second, targets, columns);
    case 5:
        return blockPass4<5>(points, P, first, second, targets, columns);
    case 6:
        return blockPass4<6>(points, P, first, second, targets, columns);
    case 7:
        return blockPass4<7>(points, P, first, second, targets, columns);
    case 8:
        return blockPass4<8>(points, P, first, second, targets, columns);
    case 9:
        return blockPass4<9>(points, P, first, second, targets, columns);
    case 10:
        return blockPass4<10>(points, P, first, second, targets, columns);
    case 11:
        return blockPass4<11>(points, P, first, second, targets, columns);
    case 12:
        return blockPass4<12>(points, P, first, second, targets, columns);
    case 13:
        return blockPass4<13>(points, P, first, second, targets, columns);
    case 14:
        return blockPass4<14>(points, P, first, second, targets, columns);
    case 15:
        return blockPass4<15>(points, P, first, second, targets, columns);
    default:
        return blockPass4<16>(points, P, first, second, targets, columns);
    }
}

// coverage: avx2 paths end
#endif
