// The lane layer: the handful of vector operations the kernels are written
// in, once per instruction set, so that a kernel's body is written once.
//
// A kernel body is a class template over the set whose static member `run`
// is written in terms of `Lanes<Set>` (a traits type: the vector and mask
// types, the width and the operations) and marked NBKERNELS_ALWAYS_INLINE:
//
//     template <InstructionSet Set>
//     struct Scale {
//         static NBKERNELS_ALWAYS_INLINE void run(const double* a, double k, double* r, int32_t n)
//         {
//             using L = Lanes<Set>;
//             const typename L::Vector kk = L::set(k);
//             int32_t i = 0;
//             for (; n - i >= L::kWidth; i += L::kWidth)
//                 L::store(r + i, L::mul(kk, L::load(a + i)));
//             const typename L::Mask left = L::firstLanes(n - i);
//             L::storeFirst(r + i, left, L::mul(kk, L::loadFirst(a + i, left)));
//         }
//     };
//
//     void scaleOn(InstructionSet set, ...) { runOn<Scale>(set, ...); }
//
// runOn (common/instruction_set.h) holds the one switch over the sets: it
// calls Body<Set>::run from a function compiled for Set, into which the body
// and the operations are inlined. A body may be specialised by hand for one
// set where that set really differs (say so in a comment there).
//
// Every operation is one rounded IEEE 754 double operation per lane, the
// same on every set: nothing is fused or reassociated. Where both operands
// of add, sub or mul are NaN, the result is the first operand's NaN (quieted)
// on every set, as the scalar code gives it on x86-64: so keep the operands
// in the order the plain procedure writes them, and the bits agree, NaN signs
// and payloads included. An operation that makes a NaN from numbers (0 * Inf,
// Inf - Inf) gives the processor's default NaN on every set alike.
//
// Lanes<Set>:
//   Vector, kWidth   a vector of kWidth doubles (portable: one double)
//   Mask             one truth value per lane
//   zero(), set(x)   every lane 0.0, or x
//   load(p), store(p, v)        kWidth doubles at p, any alignment
//   stream(p, v), streamFence() a store around the caches (p aligned to
//                               kWidth doubles), and the fence that orders
//                               such stores before later ones; the portable
//                               set stores plainly
//   firstLanes(n)               lanes 0 .. n-1 set, 0 <= n <= kWidth
//   loadFirst(p, m)             the lanes of m from p, 0.0 in the others; no
//                               memory of the other lanes is touched
//   storeFirst(p, m, v)         the lanes of m to p; no other memory written
//   add(a, b), sub(a, b), mul(a, b)   a + b, a - b, a * b per lane
//   less(a, b), greaterEqual(a, b)    ordered comparisons: false where a
//                                     lane of either is NaN
//   both(m, n), either(m, n)   lanewise and, or of masks
//   anyLane(m), allLanes(m)    whether some, or every, lane of m is set
#ifndef NBKERNELS_COMMON_LANES_H
#define NBKERNELS_COMMON_LANES_H

#include <cstdint>

#include "common/instruction_set.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

template <InstructionSet Set>
struct Lanes;

// One double per vector, in standard C++: the plain procedure, which the
// compiler may vectorise for the build's baseline set.
template <>
struct Lanes<InstructionSet::portable> {
    using Vector = double;
    using Mask = bool;
    static constexpr int32_t kWidth = 1;

    static NBKERNELS_ALWAYS_INLINE Vector zero() { return 0.0; }
    static NBKERNELS_ALWAYS_INLINE Vector set(double x) { return x; }
    static NBKERNELS_ALWAYS_INLINE Vector load(const double* p) { return *p; }
    static NBKERNELS_ALWAYS_INLINE void store(double* p, Vector v) { *p = v; }
    static NBKERNELS_ALWAYS_INLINE void stream(double* p, Vector v) { *p = v; }
    static NBKERNELS_ALWAYS_INLINE void streamFence() {}
    static NBKERNELS_ALWAYS_INLINE Mask firstLanes(int32_t n) { return n > 0; }
    static NBKERNELS_ALWAYS_INLINE Vector loadFirst(const double* p, Mask m) { return m ? *p : 0.0; }
    static NBKERNELS_ALWAYS_INLINE void storeFirst(double* p, Mask m, Vector v)
    {
        if (m)
            *p = v;
    }
    static NBKERNELS_ALWAYS_INLINE Vector add(Vector a, Vector b) { return a + b; }
    static NBKERNELS_ALWAYS_INLINE Vector sub(Vector a, Vector b) { return a - b; }
    static NBKERNELS_ALWAYS_INLINE Vector mul(Vector a, Vector b) { return a * b; }
    static NBKERNELS_ALWAYS_INLINE Mask less(Vector a, Vector b) { return a < b; }
    static NBKERNELS_ALWAYS_INLINE Mask greaterEqual(Vector a, Vector b) { return a >= b; }
    static NBKERNELS_ALWAYS_INLINE Mask both(Mask m, Mask n) { return m & n; }
    static NBKERNELS_ALWAYS_INLINE Mask either(Mask m, Mask n) { return m | n; }
    static NBKERNELS_ALWAYS_INLINE bool anyLane(Mask m) { return m; }
    static NBKERNELS_ALWAYS_INLINE bool allLanes(Mask m) { return m; }
};

#if NBKERNELS_X86_PATHS

// The operations of a set carry its target attribute and are declared inline,
// not always_inline: a body is compiled on its own before it is inlined into
// the function of its set, and the compilers refuse to inline a function of
// a wider target there. Once the body is inlined, so are they. Vectors and
// masks are wrapped in structs so that passing them to these functions from
// a body compiled without the set's target has one meaning in both; `raw`
// is the register, for code written for the one set.
#define NBKERNELS_LANE_AVX2 NBKERNELS_TARGET_AVX2 inline
#define NBKERNELS_LANE_AVX512 NBKERNELS_TARGET_AVX512 inline

// Four doubles in a 256-bit register; a mask is a vector whose lanes are all
// ones or all zeros, as the compare instructions give them.
template <>
struct Lanes<InstructionSet::avx2> {
    struct Vector {
        __m256d raw;
    };
    struct Mask {
        __m256d raw;
    };
    static constexpr int32_t kWidth = 4;

    static NBKERNELS_LANE_AVX2 Vector zero() { return {_mm256_setzero_pd()}; }
    static NBKERNELS_LANE_AVX2 Vector set(double x) { return {_mm256_set1_pd(x)}; }
    static NBKERNELS_LANE_AVX2 Vector load(const double* p) { return {_mm256_loadu_pd(p)}; }
    static NBKERNELS_LANE_AVX2 void store(double* p, Vector v) { _mm256_storeu_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX2 void stream(double* p, Vector v) { _mm256_stream_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX2 void streamFence() { _mm_sfence(); }
    static NBKERNELS_LANE_AVX2 Mask firstLanes(int32_t n)
    {
        return {_mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3)))};
    }
    static NBKERNELS_LANE_AVX2 Vector loadFirst(const double* p, Mask m)
    {
        return {_mm256_maskload_pd(p, _mm256_castpd_si256(m.raw))};
    }
    static NBKERNELS_LANE_AVX2 void storeFirst(double* p, Mask m, Vector v)
    {
        _mm256_maskstore_pd(p, _mm256_castpd_si256(m.raw), v.raw);
    }
    static NBKERNELS_LANE_AVX2 Vector add(Vector a, Vector b) { return {_mm256_add_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX2 Vector sub(Vector a, Vector b) { return {_mm256_sub_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX2 Vector mul(Vector a, Vector b) { return {_mm256_mul_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX2 Mask less(Vector a, Vector b) { return {_mm256_cmp_pd(a.raw, b.raw, _CMP_LT_OQ)}; }
    static NBKERNELS_LANE_AVX2 Mask greaterEqual(Vector a, Vector b)
    {
        return {_mm256_cmp_pd(a.raw, b.raw, _CMP_GE_OQ)};
    }
    static NBKERNELS_LANE_AVX2 Mask both(Mask m, Mask n) { return {_mm256_and_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_AVX2 Mask either(Mask m, Mask n) { return {_mm256_or_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_AVX2 bool anyLane(Mask m) { return _mm256_movemask_pd(m.raw) != 0; }
    static NBKERNELS_LANE_AVX2 bool allLanes(Mask m) { return _mm256_movemask_pd(m.raw) == 0xF; }
};

// Eight doubles in a 512-bit register; a mask is a mask register.
template <>
struct Lanes<InstructionSet::avx512> {
    struct Vector {
        __m512d raw;
    };
    using Mask = __mmask8;
    static constexpr int32_t kWidth = 8;

    static NBKERNELS_LANE_AVX512 Vector zero() { return {_mm512_setzero_pd()}; }
    static NBKERNELS_LANE_AVX512 Vector set(double x) { return {_mm512_set1_pd(x)}; }
    static NBKERNELS_LANE_AVX512 Vector load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static NBKERNELS_LANE_AVX512 void store(double* p, Vector v) { _mm512_storeu_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX512 void stream(double* p, Vector v) { _mm512_stream_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX512 void streamFence() { _mm_sfence(); }
    static NBKERNELS_LANE_AVX512 Mask firstLanes(int32_t n) { return static_cast<__mmask8>((1u << n) - 1u); }
    static NBKERNELS_LANE_AVX512 Vector loadFirst(const double* p, Mask m) { return {_mm512_maskz_loadu_pd(m, p)}; }
    static NBKERNELS_LANE_AVX512 void storeFirst(double* p, Mask m, Vector v) { _mm512_mask_storeu_pd(p, m, v.raw); }
    static NBKERNELS_LANE_AVX512 Vector add(Vector a, Vector b) { return {_mm512_add_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX512 Vector sub(Vector a, Vector b) { return {_mm512_sub_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX512 Vector mul(Vector a, Vector b) { return {_mm512_mul_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX512 Mask less(Vector a, Vector b) { return _mm512_cmp_pd_mask(a.raw, b.raw, _CMP_LT_OQ); }
    static NBKERNELS_LANE_AVX512 Mask greaterEqual(Vector a, Vector b)
    {
        return _mm512_cmp_pd_mask(a.raw, b.raw, _CMP_GE_OQ);
    }
    static NBKERNELS_LANE_AVX512 Mask both(Mask m, Mask n) { return static_cast<__mmask8>(m & n); }
    static NBKERNELS_LANE_AVX512 Mask either(Mask m, Mask n) { return static_cast<__mmask8>(m | n); }
    static NBKERNELS_LANE_AVX512 bool anyLane(Mask m) { return m != 0; }
    static NBKERNELS_LANE_AVX512 bool allLanes(Mask m) { return m == 0xFF; }
};

#endif  // NBKERNELS_X86_PATHS

#endif
