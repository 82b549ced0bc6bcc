#include "radix_order.h"

#include <algorithm>

namespace {

constexpr int kBuckets = 1 << kDigitBits;

// The key of a row: that of its value in the column.
struct ValueKey {
    const double* column;
    uint64_t operator()(int32_t row) const { return orderKey(column[row]); }
};

// The key of a row: the row itself (rows are never negative).
struct RowKey {
    uint64_t operator()(int32_t row) const { return static_cast<uint32_t>(row); }
};

// Digits of up to kDigitBits bits; fewer for fewer rows, so that the
// buckets of a round stay about as many as its rows.
inline int digitBits(int32_t rows)
{
    int bits = 3;
    while (bits < kDigitBits && (int32_t{1} << bits) < rows)
        ++bits;
    return bits;
}

// Index of the highest set bit of x, which is not 0.
inline int highestBit(uint64_t x)
{
#if defined(__GNUC__)
    return 63 - __builtin_clzll(x);
#else
    int bit = 0;
    while (x >>= 1)
        ++bit;
    return bit;
#endif
}

// The shift of the digit of `bits` bits whose highest bit is the highest bit
// in which keys differ (`differ` != 0).
inline int digitShift(uint64_t differ, int bits)
{
    return std::max(highestBit(differ) - (bits - 1), 0);
}

// Counts the keys of rows[0 .. count-1] per digit of `bits` bits at `shift`
// into histogram[0 .. 2^bits - 1] (set here), and returns the bits in which
// the keys differ.
template <typename KeyOf>
inline uint64_t countDigits(const SlotRow* rows, int32_t count, KeyOf keyOf, int shift, int bits,
                            uint32_t* histogram)
{
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    std::fill(histogram, histogram + (size_t{1} << bits), 0u);
    uint64_t any = 0;
    uint64_t all = ~uint64_t{0};
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = keyOf(rows[i]);
        any |= key;
        all &= key;
        ++histogram[(key >> shift) & mask];
    }
    return any ^ all;
}

// Radix select. Each round counts the keys left per digit, and gathers the
// bucket holding the rank into `work`. When the keys differ in the highest
// bit of the guessed first digit and in none above, the first round needs no
// pass of its own to find the bits in which they differ.
template <typename KeyOf>
RankedValue rankedKey(const SlotRow* rows, int32_t count, int32_t rank, SlotRow* work, KeyOf keyOf, int& shift)
{
    uint32_t histogram[kBuckets];
    int bits = digitBits(count);
    uint64_t differ = countDigits(rows, count, keyOf, shift, bits, histogram);
    if (differ == 0)
        return RankedValue{rows[0], 0, count};
    const SlotRow* left = rows;
    int32_t size = count;
    int32_t below = 0;
    int round = shift;
    if (digitShift(differ, bits) != round) {
        round = shift = digitShift(differ, bits);
        countDigits(left, size, keyOf, round, bits, histogram);
    }
    for (;;) {
        const uint64_t mask = (uint64_t{1} << bits) - 1;
        uint32_t bucket = 0;
        uint32_t before = 0;
        while (before + histogram[bucket] <= static_cast<uint32_t>(rank))
            before += histogram[bucket++];
        rank -= static_cast<int32_t>(before);
        below += static_cast<int32_t>(before);
        // Forward, so that gathering within `work` itself is safe.
        uint64_t any = 0;
        uint64_t all = ~uint64_t{0};
        int32_t gathered = 0;
        for (int32_t i = 0; i < size; ++i) {
            const int32_t row = left[i];
            const uint64_t key = keyOf(row);
            const uint64_t inBucket = ((key >> round) & mask) == bucket;
            work[gathered] = row;
            gathered += static_cast<int32_t>(inBucket);
            any |= key & (uint64_t{0} - inBucket);
            all &= key | (inBucket - 1);
        }
        left = work;
        size = gathered;
        differ = any ^ all;
        if (differ == 0)
            return RankedValue{left[0], below, size};
        bits = digitBits(size);
        round = digitShift(differ, bits);
        countDigits(left, size, keyOf, round, bits, histogram);
    }
}

// At and below this many rows, a sort is by insertion.
constexpr int32_t kInsertionSortLimit = 16;

// Sorts rows[0 .. count-1] stably into ascending key order by insertion.
template <typename KeyOf> void insertionSortByKey(SlotRow* rows, int32_t count, KeyOf keyOf)
{
    for (int32_t i = 1; i < count; ++i) {
        const int32_t row = rows[i];
        const auto key = keyOf(row);
        int32_t j = i;
        for (; j > 0 && keyOf(rows[j - 1]) > key; --j)
            rows[j] = rows[j - 1];
        rows[j] = row;
    }
}

// Sorts the rows data[0 .. count-1] stably into ascending key order, into
// data or, when `intoScratch`, into scratch (room for count rows); the other
// one is overwritten. MSD radix sort: each round distributes the rows by
// their digit into the other array and sorts each bucket on the bits below;
// small buckets are sorted by insertion.
template <typename KeyOf>
void radixSort(SlotRow* data, SlotRow* scratch, int32_t count, int shift, bool intoScratch, KeyOf keyOf)
{
    if (count <= kInsertionSortLimit) {
        insertionSortByKey(data, count, keyOf);
        if (intoScratch)
            std::copy(data, data + count, scratch);
        return;
    }
    const int bits = digitBits(count);
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const int buckets = 1 << bits;
    uint32_t ends[kBuckets];
    for (;;) {
        const uint64_t differ = countDigits(data, count, keyOf, shift, bits, ends);
        if (differ == 0) {
            // All keys equal: the rows are in order as they stand.
            if (intoScratch)
                std::copy(data, data + count, scratch);
            return;
        }
        if (digitShift(differ, bits) == shift)
            break;
        shift = digitShift(differ, bits);
    }
    uint32_t sum = 0;
    for (int b = 0; b < buckets; ++b) {
        const uint32_t inBucket = ends[b];
        ends[b] = sum;  // the start, until the rows are distributed
        sum += inBucket;
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t row = data[i];
        scratch[ends[(keyOf(row) >> shift) & mask]++] = row;
    }
    // Bucket b now lies in scratch[ends[b-1] .. ends[b]-1]; the keys in it
    // agree in every bit from shift on.
    uint32_t start = 0;
    for (int b = 0; b < buckets; ++b) {
        const uint32_t size = ends[b] - start;
        if (size == 1 && !intoScratch) {
            data[start] = scratch[start];
        } else if (size > 1 && shift > 0) {
            const int next = std::max(shift - digitBits(static_cast<int32_t>(size)), 0);
            radixSort(scratch + start, data + start, static_cast<int32_t>(size), next, !intoScratch, keyOf);
        } else if (size > 1 && !intoScratch) {
            std::copy(scratch + start, scratch + ends[b], data + start);
        }
        start = ends[b];
    }
}

}  // namespace

RankedValue rankedValue(const double* column, const SlotRow* rows, int32_t count, int32_t rank, SlotRow* work,
                        int& shift)
{
    return rankedKey(rows, count, rank, work, ValueKey{column}, shift);
}

void sortRowsByValue(const double* column, SlotRow* rows, SlotRow* scratch, int32_t count, int shift)
{
    radixSort(rows, scratch, count, shift, false, ValueKey{column});
}

void sortRowsAscending(SlotRow* rows, SlotRow* scratch, int32_t count)
{
    radixSort(rows, scratch, count, 0, false, RowKey{});
}
