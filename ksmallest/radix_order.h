// Ordering row numbers by the values they name, for the candidate path of the
// column-wise selection: an order key of doubles, a radix select and a stable
// radix sort of 32-bit row numbers.
//
// The row numbers live in the storage of the output blocks, which are arrays
// of doubles; SlotRow is the 32-bit integer type that may alias them. Both
// routines compare values through orderKey, under which -0 and +0 tie. Each
// round of either takes the digit (at most kDigitBits bits) that starts at
// the highest bit in which the keys left differ; the histograms live on the
// stack, and nothing else is obtained.
#ifndef NBKERNELS_KSMALLEST_RADIX_ORDER_H
#define NBKERNELS_KSMALLEST_RADIX_ORDER_H

#include <cstdint>
#include <cstring>

#if defined(__GNUC__)
typedef int32_t __attribute__((may_alias)) SlotRow;
#else
typedef int32_t SlotRow;
#endif

// Widest digit of a round, in bits.
constexpr int kDigitBits = 8;

// A good first guess of the shift of the first digit, for any keys.
constexpr int kFirstDigitShift = 64 - kDigitBits;

// A key whose unsigned order is the order of the values, with -0 and +0
// equal; defined for every value but NaN.
inline uint64_t orderKey(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= uint64_t{0} - static_cast<uint64_t>((bits << 1) != 0);  // -0 becomes +0
    // Negative values: all bits flipped; others: the sign bit set.
    const uint64_t flip = (uint64_t{0} - (bits >> 63)) | (uint64_t{1} << 63);
    return bits ^ flip;
}

// The key of 0-based rank `rank` in ascending order, as one row holding it,
// with the numbers of keys below it and equal to it.
struct RankedValue {
    int32_t row;
    int32_t below;
    int32_t equal;
};

// Radix select of rank `rank` among the values column[rows[i]], i < count.
//   column  [in]     the values, indexed by row; none of those named is NaN
//   rows    [in]     count 0-based rows into column; not changed
//   count   [in]     count > rank >= 0
//   work    [out]    room for count - 1 rows, overwritten; not overlapping rows
//   shift   [in,out] a guess of the first digit's shift (0 .. 63), returned as
//                    the one taken; it affects the work done, never the result
RankedValue rankedValue(const double* column, const SlotRow* rows, int32_t count, int32_t rank, SlotRow* work,
                        int& shift);

// Sorts rows[0 .. count-1] stably into ascending order of column[rows[i]].
//   column   [in]     the values, indexed by row; none of those named is NaN
//   rows     [in,out] count 0-based rows into column, sorted on return
//   scratch  [out]    room for count rows, overwritten; not overlapping rows
//   shift    [in]     a guess of the first digit's shift (0 .. 63), as above
void sortRowsByValue(const double* column, SlotRow* rows, SlotRow* scratch, int32_t count, int shift);

// Sorts rows[0 .. count-1], which are not negative, into ascending order.
//   rows     [in,out] count rows, sorted on return
//   scratch  [out]    room for count rows, overwritten; not overlapping rows
void sortRowsAscending(SlotRow* rows, SlotRow* scratch, int32_t count);

#endif
