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
// runOn and routineOn (common/instruction_set.h) hold the one switch over
// the sets: they call Body<Set>::run from a function compiled for Set, into
// which the body and the operations are inlined. Every function of a body
// that takes or gives a Vector or a Mask is NBKERNELS_ALWAYS_INLINE too
// (member templates of the body, say), or it would be compiled without the
// set's target. A body may be specialised by hand for one set where that set
// really differs (say so in a comment there).
//
// Every operation is one rounded IEEE 754 double operation per lane, the
// same on every set: nothing is fused or reassociated. Where both operands
// of add, sub or mul are NaN, the result is the first operand's NaN (quieted)
// on every set, as x86-64 instructions give their first source's: so keep
// the operands in the order the plain procedure writes them, and the bits
// agree, NaN signs and payloads included. An operation that makes a NaN from
// numbers (0 * Inf, Inf - Inf) gives the processor's default NaN on every set
// alike. Scalar code whose results must match a body's uses orderedAdd and
// orderedMul for the same reason.
//
// Lanes<Set>:
//   Vector, kWidth   a vector of kWidth doubles (portable: two in an SSE2
//                    register on x86-64, one double elsewhere)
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
//   add(a, b), sub(a, b), mul(a, b)   a + b, a - b, a * b per lane (add and
//                                     mul also on doubles, in the set's own
//                                     encoding, and on AVX2 and AVX-512 on
//                                     bare registers)
//   mulBroadcast(a, p)         mul(a, set(*p)), the broadcast read straight
//                              from memory where the set can
//   less(a, b), greaterEqual(a, b)    ordered comparisons: false where a
//                                     lane of either is NaN
//   both(m, n), either(m, n)   lanewise and, or of masks
//   anyLane(m), allLanes(m)    whether some, or every, lane of m is set
//   laneBits(m)                bit i set where lane i of m is set
//   lane(v, i)                 lane i of v as a double, 0 <= i < kWidth
//
// orderedAdd(a, b), orderedMul(a, b): the portable set's add and mul on
// doubles, for scalar code outside the bodies. Scalar code inside a body, or
// in a function compiled for one set, uses that set's L::add and L::mul on
// doubles instead: the portable set's are legacy-SSE instructions on x86-64,
// and one of them inside AVX code costs a switch between encodings each
// time it runs (tests/encoding checks the built modules for it).
#ifndef NBKERNELS_COMMON_LANES_H
#define NBKERNELS_COMMON_LANES_H

#include <cstdint>

#include "common/instruction_set.h"
#include "common/set_traits.h"

#if NBKERNELS_X86_PATHS
#include <immintrin.h>
#endif

// Which NaN an operation on two NaN operands gives depends on which is the
// instruction's first source, and a compiler takes a + b and a * b as
// commutative and may swap them: on x86-64 the additions and
// multiplications are therefore written as single instructions whose
// operand order is fixed, on every set, the portable one included
// (NBKERNELS_X86_64_ASM, common/instruction_set.h). A build with
// NBKERNELS_PORTABLE_ONLY takes the standard C++ lanes below on x86-64 too,
// so that it compiles and tests the code that other processors run.

// Every set's Lanes is specialised below; its width is its SetTraits's.
template <InstructionSet Set> struct Lanes;

// The portable set's operations are always inlined, as a body is. A
// coverage build (unoptimised) leaves them plain inline functions, as it
// leaves the other sets' operations, so that the line of a body that calls
// one holds code on every set, and counts as reached on the sets that run.
#if defined(NBKERNELS_COVERAGE_BUILD)
#define NBKERNELS_LANE_PORTABLE inline
#else
#define NBKERNELS_LANE_PORTABLE NBKERNELS_ALWAYS_INLINE
#endif

#if NBKERNELS_X86_64_ASM
#include <emmintrin.h>

// The portable set on x86-64: two doubles in an SSE2 register, which every
// x86-64 processor has (the baseline of the build's target, so no target
// attribute). SSE2 has no masked loads and stores: the first lane alone is
// read and written with scalar moves.
template <> struct Lanes<InstructionSet::portable> {
    struct Vector {
        __m128d raw;
    };
    struct Mask {
        __m128d raw;
    };
    static constexpr int32_t kWidth = SetTraits<InstructionSet::portable>::kWidth;
    static_assert(kWidth * sizeof(double) == sizeof(__m128d), "a vector is one SSE2 register");

    static NBKERNELS_LANE_PORTABLE Vector zero() { return {_mm_setzero_pd()}; }
    static NBKERNELS_LANE_PORTABLE Vector set(double x) { return {_mm_set1_pd(x)}; }
    static NBKERNELS_LANE_PORTABLE Vector load(const double* p) { return {_mm_loadu_pd(p)}; }
    static NBKERNELS_LANE_PORTABLE void store(double* p, Vector v) { _mm_storeu_pd(p, v.raw); }
    static NBKERNELS_LANE_PORTABLE void stream(double* p, Vector v) { _mm_stream_pd(p, v.raw); }
    static NBKERNELS_LANE_PORTABLE void streamFence() { _mm_sfence(); }
    static NBKERNELS_LANE_PORTABLE Mask firstLanes(int32_t n)
    {
        return {_mm_castsi128_pd(_mm_set_epi64x(n > 1 ? -1 : 0, n > 0 ? -1 : 0))};
    }
    static NBKERNELS_LANE_PORTABLE Vector loadFirst(const double* p, Mask m)
    {
        const int lanes = _mm_movemask_pd(m.raw);
        return {lanes == 3 ? _mm_loadu_pd(p) : lanes == 1 ? _mm_load_sd(p) : _mm_setzero_pd()};
    }
    static NBKERNELS_LANE_PORTABLE void storeFirst(double* p, Mask m, Vector v)
    {
        const int lanes = _mm_movemask_pd(m.raw);
        if (lanes == 3)
            _mm_storeu_pd(p, v.raw);
        else if (lanes == 1)
            _mm_store_sd(p, v.raw);
    }
    // The first operand is the instruction's first source (and destination).
    static NBKERNELS_LANE_PORTABLE __m128d add(__m128d a, __m128d b)
    {
        __asm__("addpd {%1, %0|%0, %1}" : "+x"(a) : "x"(b));
        return a;
    }
    static NBKERNELS_LANE_PORTABLE __m128d mul(__m128d a, __m128d b)
    {
        __asm__("mulpd {%1, %0|%0, %1}" : "+x"(a) : "x"(b));
        return a;
    }
    static NBKERNELS_LANE_PORTABLE Vector add(Vector a, Vector b) { return {add(a.raw, b.raw)}; }
    static NBKERNELS_LANE_PORTABLE Vector mul(Vector a, Vector b) { return {mul(a.raw, b.raw)}; }
    static NBKERNELS_LANE_PORTABLE Vector sub(Vector a, Vector b) { return {_mm_sub_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_PORTABLE Vector mulBroadcast(Vector a, const double* p) { return mul(a, set(*p)); }
    static NBKERNELS_LANE_PORTABLE double add(double a, double b)
    {
        __asm__("addsd {%1, %0|%0, %1}" : "+x"(a) : "x"(b));
        return a;
    }
    static NBKERNELS_LANE_PORTABLE double mul(double a, double b)
    {
        __asm__("mulsd {%1, %0|%0, %1}" : "+x"(a) : "x"(b));
        return a;
    }
    static NBKERNELS_LANE_PORTABLE Mask less(Vector a, Vector b) { return {_mm_cmplt_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_PORTABLE Mask greaterEqual(Vector a, Vector b) { return {_mm_cmpge_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_PORTABLE Mask both(Mask m, Mask n) { return {_mm_and_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_PORTABLE Mask either(Mask m, Mask n) { return {_mm_or_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_PORTABLE bool anyLane(Mask m) { return _mm_movemask_pd(m.raw) != 0; }
    static NBKERNELS_LANE_PORTABLE bool allLanes(Mask m) { return _mm_movemask_pd(m.raw) == 3; }
    static NBKERNELS_LANE_PORTABLE uint32_t laneBits(Mask m)
    {
        return static_cast<uint32_t>(_mm_movemask_pd(m.raw));
    }
    static NBKERNELS_LANE_PORTABLE double lane(Vector v, int i)
    {
        return _mm_cvtsd_f64(i == 0 ? v.raw : _mm_unpackhi_pd(v.raw, v.raw));
    }
};

#else

// Elsewhere (and in a build with NBKERNELS_PORTABLE_ONLY) one double per
// vector, in standard C++: the plain procedure, which the compiler may
// vectorise for the build's baseline set. Finite results and infinities are
// the same bits as on every other set; where both operands of an add or a
// mul are NaN, which one's sign and payload the result keeps is the
// compiler's choice. (This build has no other set, so no other set's NaNs
// to match.)
template <> struct Lanes<InstructionSet::portable> {
    using Vector = double;
    using Mask = bool;
    static constexpr int32_t kWidth = SetTraits<InstructionSet::portable>::kWidth;
    static_assert(kWidth == 1, "a vector is one double");

    static NBKERNELS_LANE_PORTABLE Vector zero() { return 0.0; }
    static NBKERNELS_LANE_PORTABLE Vector set(double x) { return x; }
    static NBKERNELS_LANE_PORTABLE Vector load(const double* p) { return *p; }
    static NBKERNELS_LANE_PORTABLE void store(double* p, Vector v) { *p = v; }
    static NBKERNELS_LANE_PORTABLE void stream(double* p, Vector v) { *p = v; }
    static NBKERNELS_LANE_PORTABLE void streamFence() { }
    static NBKERNELS_LANE_PORTABLE Mask firstLanes(int32_t n) { return n > 0; }
    static NBKERNELS_LANE_PORTABLE Vector loadFirst(const double* p, Mask m) { return m ? *p : 0.0; }
    static NBKERNELS_LANE_PORTABLE void storeFirst(double* p, Mask m, Vector v)
    {
        if (m)
            *p = v;
    }
    static NBKERNELS_LANE_PORTABLE Vector add(Vector a, Vector b) { return a + b; }
    static NBKERNELS_LANE_PORTABLE Vector mul(Vector a, Vector b) { return a * b; }
    static NBKERNELS_LANE_PORTABLE Vector sub(Vector a, Vector b) { return a - b; }
    static NBKERNELS_LANE_PORTABLE Vector mulBroadcast(Vector a, const double* p) { return a * *p; }
    static NBKERNELS_LANE_PORTABLE Mask less(Vector a, Vector b) { return a < b; }
    static NBKERNELS_LANE_PORTABLE Mask greaterEqual(Vector a, Vector b) { return a >= b; }
    static NBKERNELS_LANE_PORTABLE Mask both(Mask m, Mask n) { return m & n; }
    static NBKERNELS_LANE_PORTABLE Mask either(Mask m, Mask n) { return m | n; }
    static NBKERNELS_LANE_PORTABLE bool anyLane(Mask m) { return m; }
    static NBKERNELS_LANE_PORTABLE bool allLanes(Mask m) { return m; }
    static NBKERNELS_LANE_PORTABLE uint32_t laneBits(Mask m) { return m ? 1u : 0u; }
    static NBKERNELS_LANE_PORTABLE double lane(Vector v, int) { return v; }
};

#endif  // NBKERNELS_X86_64_ASM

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

// r = a OP b on vector registers, a the instruction's first source.
#define NBKERNELS_ORDERED_VECTOR_OP(instruction, r, a, b) \
    __asm__(instruction " {%2, %1, %0|%0, %1, %2}" : "=v"(r) : "v"(a), "vm"(b))

// r = a OP b on doubles, a the instruction's first source: the scalar form
// in the set's own (VEX or EVEX) encoding, so that scalar code inside a
// function of the set pays no switch between encodings.
#define NBKERNELS_ORDERED_SCALAR_OP(instruction, r, a, b) \
    __asm__(instruction " {%2, %1, %0|%0, %1, %2}" : "=v"(r) : "v"(a), "v"(b))

// One such operation as a function: Type name(Type a, Type b).
#define NBKERNELS_ORDERED_FUNCTION(LANE, Type, name, instruction, OP) \
    static LANE Type name(Type a, Type b)                             \
    {                                                                 \
        Type r;                                                       \
        OP(instruction, r, a, b);                                     \
        return r;                                                     \
    }

// A set's add and mul, on Vector, on the bare registers (for code written for
// the one set) and on doubles (for the scalar code of a body), each one
// instruction with its operands in order.
#define NBKERNELS_ORDERED_VECTOR_ARITHMETIC(LANE, Register)                                \
    NBKERNELS_ORDERED_FUNCTION(LANE, double, add, "vaddsd", NBKERNELS_ORDERED_SCALAR_OP)   \
    NBKERNELS_ORDERED_FUNCTION(LANE, double, mul, "vmulsd", NBKERNELS_ORDERED_SCALAR_OP)   \
    NBKERNELS_ORDERED_FUNCTION(LANE, Register, add, "vaddpd", NBKERNELS_ORDERED_VECTOR_OP) \
    NBKERNELS_ORDERED_FUNCTION(LANE, Register, mul, "vmulpd", NBKERNELS_ORDERED_VECTOR_OP) \
    static LANE Vector add(Vector a, Vector b)                                             \
    {                                                                                      \
        return {add(a.raw, b.raw)};                                                        \
    }                                                                                      \
    static LANE Vector mul(Vector a, Vector b)                                             \
    {                                                                                      \
        return {mul(a.raw, b.raw)};                                                        \
    }

// Four doubles in a 256-bit register; a mask is a vector whose lanes are all
// ones or all zeros, as the compare instructions give them.
template <> struct Lanes<InstructionSet::avx2> {
    struct Vector {
        __m256d raw;
    };
    struct Mask {
        __m256d raw;
    };
    static constexpr int32_t kWidth = SetTraits<InstructionSet::avx2>::kWidth;
    static_assert(kWidth * sizeof(double) == sizeof(__m256d), "a vector is one 256-bit register");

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
    NBKERNELS_ORDERED_VECTOR_ARITHMETIC(NBKERNELS_LANE_AVX2, __m256d)
    static NBKERNELS_LANE_AVX2 Vector sub(Vector a, Vector b) { return {_mm256_sub_pd(a.raw, b.raw)}; }
    static NBKERNELS_LANE_AVX2 Vector mulBroadcast(Vector a, const double* p) { return mul(a, set(*p)); }
    static NBKERNELS_LANE_AVX2 Mask less(Vector a, Vector b) { return {_mm256_cmp_pd(a.raw, b.raw, _CMP_LT_OQ)}; }
    static NBKERNELS_LANE_AVX2 Mask greaterEqual(Vector a, Vector b)
    {
        return {_mm256_cmp_pd(a.raw, b.raw, _CMP_GE_OQ)};
    }
    static NBKERNELS_LANE_AVX2 Mask both(Mask m, Mask n) { return {_mm256_and_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_AVX2 Mask either(Mask m, Mask n) { return {_mm256_or_pd(m.raw, n.raw)}; }
    static NBKERNELS_LANE_AVX2 bool anyLane(Mask m) { return _mm256_movemask_pd(m.raw) != 0; }
    static NBKERNELS_LANE_AVX2 bool allLanes(Mask m) { return _mm256_movemask_pd(m.raw) == 0xF; }
    static NBKERNELS_LANE_AVX2 uint32_t laneBits(Mask m)
    {
        return static_cast<uint32_t>(_mm256_movemask_pd(m.raw));
    }
    static NBKERNELS_LANE_AVX2 double lane(Vector v, int i)
    {
        alignas(32) double lanes[kWidth];
        _mm256_store_pd(lanes, v.raw);
        return lanes[i];
    }
};

// Eight doubles in a 512-bit register; a mask is a mask register.
template <> struct Lanes<InstructionSet::avx512> {
    struct Vector {
        __m512d raw;
    };
    using Mask = __mmask8;
    static constexpr int32_t kWidth = SetTraits<InstructionSet::avx512>::kWidth;
    static_assert(kWidth * sizeof(double) == sizeof(__m512d), "a vector is one 512-bit register");
    static_assert(kWidth <= 8 * sizeof(Mask), "a mask has a bit per lane");

    static NBKERNELS_LANE_AVX512 Vector zero() { return {_mm512_setzero_pd()}; }
    static NBKERNELS_LANE_AVX512 Vector set(double x) { return {_mm512_set1_pd(x)}; }
    static NBKERNELS_LANE_AVX512 Vector load(const double* p) { return {_mm512_loadu_pd(p)}; }
    static NBKERNELS_LANE_AVX512 void store(double* p, Vector v) { _mm512_storeu_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX512 void stream(double* p, Vector v) { _mm512_stream_pd(p, v.raw); }
    static NBKERNELS_LANE_AVX512 void streamFence() { _mm_sfence(); }
    static NBKERNELS_LANE_AVX512 Mask firstLanes(int32_t n) { return static_cast<__mmask8>((1u << n) - 1u); }
    static NBKERNELS_LANE_AVX512 Vector loadFirst(const double* p, Mask m) { return {_mm512_maskz_loadu_pd(m, p)}; }
    static NBKERNELS_LANE_AVX512 void storeFirst(double* p, Mask m, Vector v)
    {
        _mm512_mask_storeu_pd(p, m, v.raw);
    }
    NBKERNELS_ORDERED_VECTOR_ARITHMETIC(NBKERNELS_LANE_AVX512, __m512d)
    static NBKERNELS_LANE_AVX512 Vector sub(Vector a, Vector b) { return {_mm512_sub_pd(a.raw, b.raw)}; }
    // The broadcast is the instruction's memory operand.
    static NBKERNELS_LANE_AVX512 Vector mulBroadcast(Vector a, const double* p)
    {
        Vector r;
        __asm__("vmulpd {%2%{1to8%}, %1, %0|%0, %1, %2%{1to8%}}" : "=v"(r.raw) : "v"(a.raw), "m"(*p));
        return r;
    }
    static NBKERNELS_LANE_AVX512 Mask less(Vector a, Vector b)
    {
        return _mm512_cmp_pd_mask(a.raw, b.raw, _CMP_LT_OQ);
    }
    static NBKERNELS_LANE_AVX512 Mask greaterEqual(Vector a, Vector b)
    {
        return _mm512_cmp_pd_mask(a.raw, b.raw, _CMP_GE_OQ);
    }
    static NBKERNELS_LANE_AVX512 Mask both(Mask m, Mask n) { return static_cast<__mmask8>(m & n); }
    static NBKERNELS_LANE_AVX512 Mask either(Mask m, Mask n) { return static_cast<__mmask8>(m | n); }
    static NBKERNELS_LANE_AVX512 bool anyLane(Mask m) { return m != 0; }
    static NBKERNELS_LANE_AVX512 bool allLanes(Mask m) { return m == 0xFF; }
    static NBKERNELS_LANE_AVX512 uint32_t laneBits(Mask m) { return m; }
    static NBKERNELS_LANE_AVX512 double lane(Vector v, int i)
    {
        alignas(64) double lanes[kWidth];
        _mm512_store_pd(lanes, v.raw);
        return lanes[i];
    }
};

#endif  // NBKERNELS_X86_PATHS

// a + b and a * b on doubles with the operands in the order given, for scalar
// code beside the bodies whose results a body's must match.
NBKERNELS_ALWAYS_INLINE double orderedAdd(double a, double b)
{
    return Lanes<InstructionSet::portable>::add(a, b);
}

NBKERNELS_ALWAYS_INLINE double orderedMul(double a, double b)
{
    return Lanes<InstructionSet::portable>::mul(a, b);
}

#endif
