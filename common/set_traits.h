// The facts of each instruction set that the kernels are built on, one block
// per set: the width of its vectors, the register tiles the kernels use on
// it, and which of the hand-written paths it has. The lane layer and the
// kernels take them from here, and each kernel's per-set code is an explicit
// specialisation for every set that checks these facts (static_assert), so
// that a set whose block is missing, or that a kernel has not decided on,
// does not compile. docs/maintainer.md lists what a new set touches.
//
// SetTraits<Set>:
//   kWidth                      doubles in a vector of Lanes<Set>
//   kRegisters                  vector registers the compiler may allocate
//   kGramTileVectors,           knnblock's register tile: vectors of
//   kGramTileQueries            candidate points by query points
//   kGramBroadcastEachProduct   knnblock: a query's coordinate broadcast for
//                               each product (mulBroadcast), not once for
//                               the tile's vectors
//   kRegisterInsertion          ksmallest: for k up to 24, the k smallest
//                               kept in registers (hand-written)
//   kCompressAppend             ksmallest: the candidate rows of a block
//                               packed by one compress instruction
//                               (hand-written)
//   kPairBlockPassFrom          pairstress: the least d from which the set
//                               takes the block pass of four pairs at a time
//                               (hand-written for AVX2, d up to 16); 0 for
//                               none
//   kEntryProductsInRegisters   quadgather: for M up to 12, the rows of Bq
//                               in registers for every entry (hand-written)
//   kEntryProductsOnPortable    quadgather: the entries' products taken from
//                               the portable set's routine
#ifndef NBKERNELS_COMMON_SET_TRAITS_H
#define NBKERNELS_COMMON_SET_TRAITS_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "common/instruction_set.h"

template <InstructionSet Set> struct SetTraits;

// Two doubles in an SSE2 register on x86-64 (one elsewhere, and in a build of
// the portable paths alone). The knnblock tile: 2 vectors by 4 queries, a
// query's coordinate broadcast once per step.
template <> struct SetTraits<InstructionSet::portable> {
    static constexpr int32_t kWidth = NBKERNELS_X86_64_ASM ? 2 : 1;
    static constexpr int kRegisters = 16;
    static constexpr int kGramTileVectors = 2, kGramTileQueries = 4;
    static constexpr bool kGramBroadcastEachProduct = false;
    static constexpr bool kRegisterInsertion = false;
    static constexpr bool kCompressAppend = false;
    static constexpr int kPairBlockPassFrom = 0;
    static constexpr bool kEntryProductsOnPortable = true;
    static constexpr bool kEntryProductsInRegisters = false;
};

// Four doubles in a 256-bit register, 16 registers. The knnblock tile: 2
// vectors (8 points) by 4 queries, 12 of the 16 registers (3 by 4 would need
// 17, and spills), a query's coordinate broadcast for each product
// (measured faster here: knnblock_bench's BM_GramTileOn). Too few registers
// for ksmallest's and quadgather's register paths; no compress instruction.
// On a processor that splits each 256-bit operation in two (AMD Zen 1) the
// 128-bit paths of the portable set measured faster in two places, which
// AVX2 therefore takes: pairstress's fixed pass below d = 8 (2.05 against
// 4.60 ms for the block pass at d = 3, N = 20000; from d = 8 the block pass
// is faster), and quadgather's entry products, whose masked 256-bit loads
// cost most (19.3 against 26.1 ms at M = 6, N = 20000, the sweep on AVX2).
template <> struct SetTraits<InstructionSet::avx2> {
    static constexpr int32_t kWidth = 4;
    static constexpr int kRegisters = 16;
    static constexpr int kGramTileVectors = 2, kGramTileQueries = 4;
    static constexpr bool kGramBroadcastEachProduct = true;
    static constexpr bool kRegisterInsertion = false;
    static constexpr bool kCompressAppend = false;
    static constexpr int kPairBlockPassFrom = 8;
    static constexpr bool kEntryProductsOnPortable = true;
    static constexpr bool kEntryProductsInRegisters = false;
};

// Eight doubles in a 512-bit register, 32 registers, mask registers and
// compress. The knnblock tile: 3 vectors (24 points) by 8 queries, 29 of the
// 32 registers, a query's coordinate broadcast once per step (mulBroadcast
// reads memory for each product here, measured slower). The pairstress
// block pass is AVX2's (eight pairs per 512-bit register measured slower
// than four per 256-bit one), from d = 3 (measured on AMD Zen 4).
template <> struct SetTraits<InstructionSet::avx512> {
    static constexpr int32_t kWidth = 8;
    static constexpr int kRegisters = 32;
    static constexpr int kGramTileVectors = 3, kGramTileQueries = 8;
    static constexpr bool kGramBroadcastEachProduct = false;
    static constexpr bool kRegisterInsertion = true;
    static constexpr bool kCompressAppend = true;
    static constexpr int kPairBlockPassFrom = 3;
    static constexpr bool kEntryProductsOnPortable = false;
    static constexpr bool kEntryProductsInRegisters = true;
};

// The largest Fact<Set>::value over every set, for buffers that any set's
// code may use.
template <template <InstructionSet> class Fact, size_t... I>
constexpr int64_t largestOverSets(std::index_sequence<I...>)
{
    int64_t largest = 0;
    ((largest = Fact<kInstructionSets[I]>::value > largest ? Fact<kInstructionSets[I]>::value : largest), ...);
    return largest;
}

template <template <InstructionSet> class Fact> constexpr int64_t largestOverSets()
{
    return largestOverSets<Fact>(std::make_index_sequence<kInstructionSetCount>{});
}

#endif
