// The instruction sets that kernels are written for, and the choice among them.
//
// A kernel's body is written once, as a class template over the set whose
// static member `run` uses the operations of the lane layer (common/lanes.h).
// routineOn<Body, Signature>(set) is the one place that chooses among the
// sets: it gives the function that calls Body<set>::run, compiled with the
// matching target attribute (NBKERNELS_TARGET_AVX2, NBKERNELS_TARGET_AVX512),
// so that no file needs flags of its own; runOn<Body>(set, arguments...)
// calls it. A kernel's public entry point asks
// widestInstructionSet() once per call and passes the answer down; tests
// force every set that instructionSetSupported() accepts.
//
// Building with NBKERNELS_PORTABLE_ONLY defined compiles the portable paths
// alone: instructionSetCompiled() is then false for every other set, runOn
// and routineOn take the portable body whatever set they are given, and code under
// `#if NBKERNELS_X86_PATHS` is left out.
#ifndef NBKERNELS_COMMON_INSTRUCTION_SET_H
#define NBKERNELS_COMMON_INSTRUCTION_SET_H

#include <utility>

// A small function that is always inlined: kernel bodies and the operations
// of the lane layer, so that they take the target of the function they are
// inlined into.
#if defined(__GNUC__) || defined(__clang__)
#define NBKERNELS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define NBKERNELS_ALWAYS_INLINE inline
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NBKERNELS_PORTABLE_ONLY)
#define NBKERNELS_X86_PATHS 1
#define NBKERNELS_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
#define NBKERNELS_TARGET_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,bmi,bmi2,popcnt")))
// A function of one set that is always inlined.
#define NBKERNELS_INLINE_AVX2 NBKERNELS_TARGET_AVX2 NBKERNELS_ALWAYS_INLINE
#define NBKERNELS_INLINE_AVX512 NBKERNELS_TARGET_AVX512 NBKERNELS_ALWAYS_INLINE
#else
#define NBKERNELS_X86_PATHS 0
#endif

enum class InstructionSet {
    portable,  // standard C++ only, whatever the machine
    avx2,      // x86-64 with AVX2, BMI1/2 and POPCNT
    avx512,    // x86-64 with AVX-512 F, VL, BW and DQ, and everything of avx2
};

// Every set, narrowest first.
constexpr InstructionSet kInstructionSets[] = {InstructionSet::portable, InstructionSet::avx2,
                                               InstructionSet::avx512};

// Short lower-case name of a set, for test and benchmark labels.
inline const char* instructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::avx2:
        return "avx2";
    case InstructionSet::avx512:
        return "avx512";
    case InstructionSet::portable:
        break;
    }
    return "portable";
}

// True when this build contains the paths of the set.
inline bool instructionSetCompiled(InstructionSet set)
{
    return set == InstructionSet::portable || NBKERNELS_X86_PATHS;
}

// True when this build contains the set's paths and this machine runs them.
inline bool instructionSetSupported(InstructionSet set)
{
#if NBKERNELS_X86_PATHS
    switch (set) {
    case InstructionSet::portable:
        return true;
    case InstructionSet::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
            && __builtin_cpu_supports("popcnt");
    case InstructionSet::avx512:
        return instructionSetSupported(InstructionSet::avx2) && __builtin_cpu_supports("avx512f")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")
            && __builtin_cpu_supports("avx512dq");
    }
    return false;
#else
    return set == InstructionSet::portable;
#endif
}

// The widest set that this build contains and this machine runs.
inline InstructionSet widestInstructionSet()
{
    if (instructionSetSupported(InstructionSet::avx512))
        return InstructionSet::avx512;
    if (instructionSetSupported(InstructionSet::avx2))
        return InstructionSet::avx2;
    return InstructionSet::portable;
}

// SetRoutines<Body, R(Args...)>::portable, ::avx2, ::avx512: Body<set>::run
// compiled for each set, into which the body and the lane operations are
// inlined.
template <template <InstructionSet> class Body, typename Signature> struct SetRoutines;

template <template <InstructionSet> class Body, typename R, typename... Args> struct SetRoutines<Body, R(Args...)> {
    static R portable(Args... args) { return Body<InstructionSet::portable>::run(std::forward<Args>(args)...); }
#if NBKERNELS_X86_PATHS
    NBKERNELS_TARGET_AVX2 static R avx2(Args... args)
    {
        return Body<InstructionSet::avx2>::run(std::forward<Args>(args)...);
    }
    NBKERNELS_TARGET_AVX512 static R avx512(Args... args)
    {
        return Body<InstructionSet::avx512>::run(std::forward<Args>(args)...);
    }
#endif
};

// The function that runs Body<set>::run, for a kernel that chooses once and
// calls many times; a set whose paths this build does not contain gets the
// portable one. The one switch over the sets: a new set adds its case here,
// its routine in SetRoutines and its Lanes in common/lanes.h.
//   set        [in] a set for which instructionSetSupported(set) is true, or
//                   one this build does not contain
//   Signature  the type of Body<set>::run, say void(const double*, int32_t)
template <template <InstructionSet> class Body, typename Signature> Signature* routineOn(InstructionSet set)
{
    using Routines = SetRoutines<Body, Signature>;
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        return &Routines::avx512;
    case InstructionSet::avx2:
        return &Routines::avx2;
#endif
    default:
        break;
    }
    return &Routines::portable;
}

// Runs Body<set>::run(args...) through routineOn and returns what it returns.
//   set   [in] as for routineOn
//   args  [in] the body's arguments, passed on as given
template <template <InstructionSet> class Body, typename... Args>
decltype(auto) runOn(InstructionSet set, Args&&... args)
{
    using Result = decltype(Body<InstructionSet::portable>::run(std::forward<Args>(args)...));
    return routineOn<Body, Result(Args && ...)>(set)(std::forward<Args>(args)...);
}

#endif
