// Tests that keep sizes and positions within 32-bit signed arithmetic.
//
// Every size, element count and position of the toolbox is an int32_t. A sum
// or product of two of them can pass 2^31-1, so such a value is tested here,
// in 64-bit arithmetic, before it is computed in 32 bits.
#ifndef NBKERNELS_COMMON_INT32_ARITHMETIC_H
#define NBKERNELS_COMMON_INT32_ARITHMETIC_H

#include <cstdint>

// True when x lies in 0 .. 2^31-1.
inline bool fitsInt32Count(int64_t x)
{
    return x >= 0 && x <= INT32_MAX;
}

// True when a * b fits in int32_t, for counts a, b >= 0 (false when either is
// negative or beyond int32_t).
inline bool productFitsInt32(int64_t a, int64_t b)
{
    // a, b < 2^31, so the product cannot overflow 64 bits.
    return fitsInt32Count(a) && fitsInt32Count(b) && a * b <= INT32_MAX;
}

#endif
