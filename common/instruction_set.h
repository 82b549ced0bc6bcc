// The instruction sets that kernels are written for, and the choice among them.
//
// A kernel's body is written once, as a class template over the set whose
// static member `run` uses the operations of the lane layer (common/lanes.h).
// runOn<Body>(set, arguments...) is the one place that chooses among the
// sets: it calls Body<set>::run from a function compiled with the matching
// target attribute (NBKERNELS_TARGET_AVX2, NBKERNELS_TARGET_AVX512), so that
// no file needs flags of its own. A kernel's public entry point asks
// widestInstructionSet() once per call and passes the answer down; tests
// force every set that instructionSetSupported() accepts.
//
// Building with NBKERNELS_PORTABLE_ONLY defined compiles the portable paths
// alone: instructionSetCompiled() is then false for every other set, runOn
// runs the portable body whatever set it is given, and code under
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
#define NBKERNELS_TARGET_AVX512 \
    __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2,bmi,bmi2,popcnt")))
// A function of one set that is always inlined.
#define NBKERNELS_INLINE_AVX2 NBKERNELS_TARGET_AVX2 inline __attribute__((always_inline))
#define NBKERNELS_INLINE_AVX512 NBKERNELS_TARGET_AVX512 inline __attribute__((always_inline))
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
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")
            && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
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

#if NBKERNELS_X86_PATHS
// Body<set>::run compiled for the set: the body and the lane operations are
// inlined here.
template <template <InstructionSet> class Body, typename... Args>
NBKERNELS_TARGET_AVX2 decltype(auto) runAvx2(Args&&... args)
{
    return Body<InstructionSet::avx2>::run(std::forward<Args>(args)...);
}

template <template <InstructionSet> class Body, typename... Args>
NBKERNELS_TARGET_AVX512 decltype(auto) runAvx512(Args&&... args)
{
    return Body<InstructionSet::avx512>::run(std::forward<Args>(args)...);
}
#endif

// Runs Body<set>::run(args...) and returns what it returns; a set whose paths
// this build does not contain runs the portable body. The one switch over
// the sets: a new set adds its case here and its Lanes in common/lanes.h.
//   set   [in] a set for which instructionSetSupported(set) is true, or one
//              this build does not contain
//   args  [in] the body's arguments, passed on as given
template <template <InstructionSet> class Body, typename... Args>
decltype(auto) runOn(InstructionSet set, Args&&... args)
{
    switch (set) {
#if NBKERNELS_X86_PATHS
    case InstructionSet::avx512:
        return runAvx512<Body>(std::forward<Args>(args)...);
    case InstructionSet::avx2:
        return runAvx2<Body>(std::forward<Args>(args)...);
#endif
    default:
        break;
    }
    return Body<InstructionSet::portable>::run(std::forward<Args>(args)...);
}

#endif
