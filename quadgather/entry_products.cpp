#include "entry_products.h"

#include "common/lanes.h"

// Each entry takes a row of products at a time: u[hi(hi+1)/2 .. + hi] is
// delta[hi] times delta[0 .. hi], a vector of lanes per multiplication (one
// on the portable set), and row hi of Bq takes the same lanes. The
// differences are computed where they are used (the same subtraction, so the
// same bits). Masked stores are slow on some processors, so every store is
// whole: the lanes of a row of u past its end fall on the next row, which is
// stored after it, or past u's end, and the lanes of Bq past a row's end (up
// to R) take values that nothing reads. Inputs are read through masked
// loads, which touch no lane past an array's end. With M <= 12 on AVX-512 the
// rows of Bq stay in registers for all the entries of a call.

namespace {

inline int32_t smaller(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

inline double scaleOf(double d, bool relative)
{
    return relative ? 1.0 / d : d;
}

// The entries on a set. Dimension is M when known at compile time (fully
// unrolled), 0 otherwise.
template <InstructionSet Set, int Dimension> struct EntryProductsLanes {
    using L = Lanes<Set>;
    using Vector = typename L::Vector;
    static constexpr int32_t W = L::kWidth;

    static NBKERNELS_ALWAYS_INLINE void run(const double* points, const double* __restrict xi,
                                            const int32_t* neighbours, const double* targets, int32_t count,
                                            bool relative, double* __restrict vectors, int64_t stride,
                                            double* __restrict Bq, int32_t M)
    {
        if (Dimension > 0)
            M = Dimension;
        const int32_t R = entryRowLength(M);
        for (int32_t j = 0; j < count; ++j) {
            const double* __restrict xb = points + static_cast<int64_t>(neighbours[j]) * M;
            const Vector s = L::set(scaleOf(targets[j], relative));
            double* __restrict u = vectors + j * stride;
            int32_t base = 0;
#pragma GCC unroll 16
            for (int32_t hi = 0; hi < M; base += ++hi) {
                const Vector dh = L::set(xi[hi] - xb[hi]);
                double* const row = Bq + hi * R;
#pragma GCC unroll 16
                for (int32_t lo = 0; lo <= hi; lo += W) {
                    const typename L::Mask inputs = L::firstLanes(smaller(W, M - lo));
                    const Vector dl = L::sub(L::loadFirst(xi + lo, inputs), L::loadFirst(xb + lo, inputs));
                    const Vector product = L::mul(dh, dl);
                    L::store(u + base + lo, product);
                    L::store(row + lo, L::add(L::load(row + lo), L::mul(s, product)));
                }
            }
        }
    }
};

// The entries on a set: every set decides (SetTraits's
// kEntryProductsInRegisters).
template <InstructionSet Set, int Dimension> struct EntryProductsBody;

template <int Dimension>
struct EntryProductsBody<InstructionSet::portable, Dimension>
        : EntryProductsLanes<InstructionSet::portable, Dimension> {
    static_assert(!SetTraits<InstructionSet::portable>::kEntryProductsInRegisters);
    static_assert(SetTraits<InstructionSet::portable>::kEntryProductsOnPortable);
};

#if NBKERNELS_X86_PATHS
// The portable entries as a function of the base set, for a set that takes
// them: never inlined, so that no legacy-SSE instruction stands inside the
// other set's code (the call clears the upper halves of the registers).
template <int Dimension>
__attribute__((noinline)) void
portableEntryProducts(const double* points, const double* xi, const int32_t* neighbours, const double* targets,
                      int32_t count, bool relative, double* vectors, int64_t stride, double* Bq, int32_t M)
{
    EntryProductsBody<InstructionSet::portable, Dimension>::run(points, xi, neighbours, targets, count, relative,
                                                                vectors, stride, Bq, M);
}

// AVX2 takes the portable entries (SetTraits's kEntryProductsOnPortable).
template <int Dimension> struct EntryProductsBody<InstructionSet::avx2, Dimension> {
    static_assert(SetTraits<InstructionSet::avx2>::kEntryProductsOnPortable);
    static_assert(!SetTraits<InstructionSet::avx2>::kEntryProductsInRegisters);
    static NBKERNELS_INLINE_AVX2 void run(const double* points, const double* xi, const int32_t* neighbours,
                                          const double* targets, int32_t count, bool relative, double* vectors,
                                          int64_t stride, double* Bq, int32_t M)
    {
        portableEntryProducts<Dimension>(points, xi, neighbours, targets, count, relative, vectors, stride, Bq, M);
    }
};

// coverage: avx512 paths begin

using Avx512 = Lanes<InstructionSet::avx512>;

// Written for AVX-512 by hand: it keeps the rows of Bq in sixteen 512-bit
// registers and takes each difference from its lane by a permute, which the
// lane layer does not hold (AVX2 has too few registers for it).
//
// M <= 12: delta in two registers (d0: 0 .. 7, d1: 8 .. 11), the rows of Bq
// in registers for every entry of the call: b0 .. b11 hold lanes 0 .. 7 of
// rows 0 .. 11, h8 .. h11 lanes 8 .. 15 of rows 8 .. 11 (those below M).
NBKERNELS_TARGET_AVX512 void entryProductsAvx512Narrow(const double* points, const double* xi,
                                                       const int32_t* neighbours, const double* targets,
                                                       int32_t count, bool relative, double* vectors,
                                                       int64_t stride, double* Bq, int32_t M)
{
    const int32_t R = entryRowLength(M);
    const __mmask8 low = Avx512::firstLanes(smaller(8, M)), high = Avx512::firstLanes(M > 8 ? M - 8 : 0);
    const __m512d zero = _mm512_setzero_pd();
    // No pointer is formed past an array's end: the second halves only when M > 8.
    const __m512d x0 = _mm512_maskz_loadu_pd(low, xi), x1 = M > 8 ? _mm512_maskz_loadu_pd(high, xi + 8) : zero;
    __m512d b0 = zero, b1 = zero, b2 = zero, b3 = zero, b4 = zero, b5 = zero, b6 = zero, b7 = zero;
    __m512d b8 = zero, b9 = zero, b10 = zero, b11 = zero, h8 = zero, h9 = zero, h10 = zero, h11 = zero;
#define ENTRY_LOW_ROWS(STEP) STEP(0) STEP(1) STEP(2) STEP(3) STEP(4) STEP(5) STEP(6) STEP(7)
#define ENTRY_HIGH_ROWS(STEP) STEP(8) STEP(9) STEP(10) STEP(11)
#define ENTRY_LOAD_LOW(hi) \
    if ((hi) < M)          \
        b##hi = _mm512_loadu_pd(Bq + (hi)*R);
#define ENTRY_LOAD_HIGH(hi)                       \
    if ((hi) < M) {                               \
        b##hi = _mm512_loadu_pd(Bq + (hi)*R);     \
        h##hi = _mm512_loadu_pd(Bq + (hi)*R + 8); \
    }
#define ENTRY_ROW_LOW(hi)                                                                   \
    if ((hi) < M) {                                                                         \
        const __m512d dh = _mm512_mask_permutexvar_pd(d0, 0xff, _mm512_set1_epi64(hi), d0); \
        const __m512d product = Avx512::mul(dh, d0);                                        \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2, product);                               \
        b##hi = Avx512::add(b##hi, Avx512::mul(s, product));                                \
    }
#define ENTRY_ROW_HIGH(hi)                                                                      \
    if ((hi) < M) {                                                                             \
        const __m512d dh = _mm512_mask_permutexvar_pd(d1, 0xff, _mm512_set1_epi64((hi)-8), d1); \
        const __m512d product0 = Avx512::mul(dh, d0), product1 = Avx512::mul(dh, d1);           \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2, product0);                                  \
        _mm512_storeu_pd(u + (hi) * ((hi) + 1) / 2 + 8, product1);                              \
        b##hi = Avx512::add(b##hi, Avx512::mul(s, product0));                                   \
        h##hi = Avx512::add(h##hi, Avx512::mul(s, product1));                                   \
    }
#define ENTRY_STORE_LOW(hi) \
    if ((hi) < M)           \
        _mm512_storeu_pd(Bq + (hi)*R, b##hi);
#define ENTRY_STORE_HIGH(hi)                      \
    if ((hi) < M) {                               \
        _mm512_storeu_pd(Bq + (hi)*R, b##hi);     \
        _mm512_storeu_pd(Bq + (hi)*R + 8, h##hi); \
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

template <int Dimension> struct EntryProductsBody<InstructionSet::avx512, Dimension> {
    static_assert(SetTraits<InstructionSet::avx512>::kEntryProductsInRegisters);
    static_assert(!SetTraits<InstructionSet::avx512>::kEntryProductsOnPortable);
    static NBKERNELS_INLINE_AVX512 void run(const double* points, const double* xi, const int32_t* neighbours,
                                            const double* targets, int32_t count, bool relative, double* vectors,
                                            int64_t stride, double* Bq, int32_t M)
    {
        if (Dimension == 0 && M > 12) {
            EntryProductsLanes<InstructionSet::avx512, 0>::run(points, xi, neighbours, targets, count, relative,
                                                               vectors, stride, Bq, M);
            return;
        }
        entryProductsAvx512Narrow(points, xi, neighbours, targets, count, relative, vectors, stride, Bq, M);
    }
};

// coverage: avx512 paths end
#endif  // NBKERNELS_X86_PATHS

template <int Dimension> struct ForDimension {
    template <InstructionSet Set> using Body = EntryProductsBody<Set, Dimension>;
};

template <int Dimension> EntryProducts routineFor(InstructionSet set)
{
    return routineOn<ForDimension<Dimension>::template Body,
                     void(const double*, const double*, const int32_t*, const double*, int32_t, bool, double*,
                          int64_t, double*, int32_t)>(set);
}

}  // namespace

EntryProducts entryProductsFor(InstructionSet set, int32_t M)
{
    switch (M) {
    case 1:
        return routineFor<1>(set);
    case 2:
        return routineFor<2>(set);
    case 3:
        return routineFor<3>(set);
    case 4:
        return routineFor<4>(set);
    case 5:
        return routineFor<5>(set);
    case 6:
        return routineFor<6>(set);
    case 7:
        return routineFor<7>(set);
    case 8:
        return routineFor<8>(set);
    case 9:
        return routineFor<9>(set);
    case 10:
        return routineFor<10>(set);
    default:
        return routineFor<0>(set);
    }
}
