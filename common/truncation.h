// Conversion of a double to a 32-bit signed integer by truncation toward zero.
//
// The integer part is kept and the fraction dropped (2.7 gives 2, -2.7 gives -2).
// A NaN, an infinity, or an integer part outside -2^31 .. 2^31-1 gives -2^31.
// The double is tested before it is converted, so no conversion is undefined.
#ifndef NBKERNELS_COMMON_TRUNCATION_H
#define NBKERNELS_COMMON_TRUNCATION_H

#include <cstdint>

// Smallest 32-bit signed integer; also the result for values that do not convert.
constexpr int32_t kInt32Lowest = INT32_MIN;

// True when x truncates to an integer in -2^31 .. 2^31-1 (false for NaN and infinities).
inline bool truncatesIntoInt32(double x)
{
    // Both bounds are exact doubles; a NaN fails both comparisons.
    return x > -2147483649.0 && x < 2147483648.0;
}

// x truncated toward zero, or kInt32Lowest when x does not convert.
inline int32_t truncateToInt32(double x)
{
    return truncatesIntoInt32(x) ? static_cast<int32_t>(x) : kInt32Lowest;
}

// True when x truncates toward zero to a whole number in low .. high.
inline bool truncatesIntoRange(double x, int32_t low, int32_t high)
{
    if (!truncatesIntoInt32(x))
        return false;
    const int32_t value = static_cast<int32_t>(x);
    return value >= low && value <= high;
}

#endif
