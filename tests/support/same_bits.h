// The bit comparison of results, with no test framework: shared by the C++
// tests (support/bits.h wraps it in GoogleTest assertions) and the fuzz
// targets.
#ifndef NBKERNELS_TESTS_SUPPORT_SAME_BITS_H
#define NBKERNELS_TESTS_SUPPORT_SAME_BITS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testsupport {

inline uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Same 64 bits, so -0 differs from +0; any NaN matches any NaN. Which NaN an
// operation on two NaN operands returns (its sign and payload) depends on
// which operand is the instruction's first source. The kernels fix that
// order on every instruction set, and the tests compare one set with another
// bit for bit, NaNs included (identicalBitsVector in support/bits.h); the
// plain references here leave the order to the compiler, so against them
// NaN signs and payloads are not compared.
inline bool sameBits(double a, double b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Same 64 bits, NaN sign and payload included, as two paths of the kernels
// give them; in a build of the portable paths alone, which are plain C++ and
// leave the order of a NaN's operands to the compiler, any NaN matches any
// NaN (the rule docs/building.md states for that build).
inline bool sameBitsOfPaths(double a, double b)
{
#if defined(NBKERNELS_PORTABLE_ONLY)
    return sameBits(a, b);
#else
    return bitsOf(a) == bitsOf(b);
#endif
}

// The position of the first element of `actual` that is not the same bits as
// the element of `expected` there, or `count` when all are.
inline size_t firstDifference(const double* expected, const double* actual, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!sameBits(expected[i], actual[i]))
            return i;
    return count;
}

}  // namespace testsupport

#endif
