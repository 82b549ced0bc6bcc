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
