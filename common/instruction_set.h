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
// force every set that instructionSetSupported() accepts. The facts of each
// set that the kernels build on (its width, tiles and hand-written paths)
// are in common/set_traits.h.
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

// On x86-64 with GCC or clang, and unless only the portable paths are built,
// the lane layer's additions and multiplications are single instructions in
// inline assembly, whose operand order is fixed (common/lanes.h).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(NBKERNELS_PORTABLE_ONLY)
#define NBKERNELS_X86_64_ASM 1
#else
#define NBKERNELS_X86_64_ASM 0
#endif

// A switch over the sets that misses one does not compile.
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
#endif

enum class InstructionSet {
    portable,  // standard C++ only, whatever the machine
    avx2,      // x86-64 with AVX2, BMI1/2 and POPCNT
    avx512,    // x86-64 with AVX-512 F, VL, BW and DQ, and everything of avx2
};

// Every set, narrowest first, each at the place of its value.
constexpr InstructionSet kInstructionSets[] = {InstructionSet::portable, InstructionSet::avx2,
                                               InstructionSet::avx512};
constexpr int kInstructionSetCount = static_cast<int>(sizeof kInstructionSets / sizeof kInstructionSets[0]);

constexpr bool setsListedByValue()
{
    for (int i = 0; i < kInstructionSetCount; ++i)
        if (static_cast<int>(kInstructionSets[i]) != i)
            return false;
    return true;
}
static_assert(setsListedByValue(), "kInstructionSets lists the sets in the order of their values");

// Whether no set is wider: the switch names every set, so a new one must be
// placed here, and kInstructionSets must then end with the widest.
constexpr bool isWidestSet(InstructionSet set)
{
    switch (set) {
    case InstructionSet::portable:
    case InstructionSet::avx2:
        return false;
    case InstructionSet::avx512:
        return true;
    }
    return false;
}
static_assert(isWidestSet(kInstructionSets[kInstructionSetCount - 1]), "kInstructionSets ends with the widest set");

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

// A build for tests and CI may cap the sets it uses, so that a machine runs
// what a narrower one would: compiled with NBKERNELS_WIDEST_SET=n (CMake's
// NBKERNELS_WIDEST_SET, by name), no set past kInstructionSets[n] counts as
// supported. Builds for users leave it undefined.
#if defined(NBKERNELS_WIDEST_SET)
constexpr int kWidestSetCap = NBKERNELS_WIDEST_SET;
#else
constexpr int kWidestSetCap = kInstructionSetCount - 1;
#endif

// True when this build contains the set's paths and this machine runs them
// (and the build's cap, if any, lets it).
inline bool instructionSetSupported(InstructionSet set)
{
    if (static_cast<int>(set) > kWidestSetCap)
        return false;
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
    for (int i = kInstructionSetCount - 1; i > 0; --i)
        if (instructionSetSupported(kInstructionSets[i]))
            return kInstructionSets[i];
    return InstructionSet::portable;
}

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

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
// portable one. The one choice among the sets: a table with a routine of
// SetRoutines for every set, in the order of kInstructionSets, which does
// not compile while a set has none.
//   set        [in] a set for which instructionSetSupported(set) is true, or
//                   one this build does not contain
//   Signature  the type of Body<set>::run, say void(const double*, int32_t)
template <template <InstructionSet> class Body, typename Signature> Signature* routineOn(InstructionSet set)
{
    using Routines = SetRoutines<Body, Signature>;
#if NBKERNELS_X86_PATHS
    Signature* const routines[] = {&Routines::portable, &Routines::avx2, &Routines::avx512};
    static_assert(sizeof routines / sizeof routines[0] == kInstructionSetCount, "every set has its routine");
    const int place = static_cast<int>(set);
    if (place >= 0 && place < kInstructionSetCount)
        return routines[place];
#else
    (void)set;
#endif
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
