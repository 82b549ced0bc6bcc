#include "select_smallest_per_column.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every path below reaches the final state of the insertion procedure that
// the header describes, with the same bits. That state is a set: the block,
// read in order, is the set sorted ascending by value, later rows first among
// equal values (equal as doubles: -0 equals +0), followed by fill entries
// (fill, 0). The procedure takes x exactly when x is strictly below the value
// it holds last; taking x drops the greatest entry under the order "larger
// value first, and among equal values the earlier row first" and adds
// (x, row).
//
// - Small k: the insertion procedure itself, except that a strictly
//   descending run whose first value goes to position 0 goes there as a
//   whole: each of its rows would go to position 0 in turn, so the block
//   moves back by the run's length (at most k) and the run's latest rows,
//   latest first, fill the front.
// - Larger k: every column starts on a ring. The sorted block is kept as a
//   ring, so that an entry that goes to the front (a descending column) costs
//   no shift; the insertion position is found by binary search, and the
//   shorter side of the ring moves; a strictly descending run that goes in
//   front of everything goes there as a whole, its latest k rows at most. A
//   column that stays on the ring is rotated into place at its end.
// - When the moves on the ring grow beyond a budget, the column goes on as
//   candidates. The values block now holds the row numbers of up to 2k
//   candidate entries as 32-bit integers, in ascending row order, and the
//   row-number block the same amount of room to work in; values are read from
//   A itself. The entries held on the ring are the first candidates (sorted
//   by row), and the ring's last value is the bound. A later row is a
//   candidate when its value lies strictly below the bound. When the
//   candidates fill their room, they are reduced to the set the insertion
//   procedure holds at that point, and the bound becomes that set's largest
//   value. At the end of the column the candidates are reduced once more and
//   sorted into place.
//
//   The set the insertion procedure holds after any prefix of the column is
//   known in closed form. Let v be the k-th smallest value taken so far (the
//   values below the fill, counted with repetition), L the number of them
//   below v, and t the row at which, counting rows in order, the k-th value
//   at most v arrives. Until row t the procedure's last value is above v, so
//   every value at most v up to t is taken, and none of them is dropped while
//   a larger value is held; from row t on its last value is v, so later rows
//   of value v are refused, and each later value below v drops the earliest
//   held entry of value v. The set is therefore: every entry below v, and the
//   latest k - L entries of value v among the rows up to t. With fewer than k
//   values taken, the set is all of them.
//
//   A reduction computes that from the candidates. Candidates never lose an
//   entry below the current bound, so every entry at most v is there (v is
//   below the bound whenever the bound has come down to some earlier v' > v),
//   and v, L and t come out as over the whole prefix. When v equals the bound
//   itself, the candidates of value v are the latest entries of value v held
//   when the bound was set (by the ring or a reduction), and later rows of
//   value v were refused; each later value below v drops the earliest of
//   them, so the latest k - L of them are the set's.
//
//   Reductions and the final sort compare values through an order-preserving
//   64-bit key (-0 mapped to +0, so that the two zeros tie): v is found by a
//   radix select on the key, and the final set is sorted by a stable MSD radix
//   sort of its rows, offered in descending row order, so that among equal
//   values the later row comes first. Each round of either takes the digit
//   that starts at the highest bit in which the keys left differ. Apart from
//   the insertion sort of small buckets, these passes have no data-dependent
//   branches. The histograms live on the stack; nothing else is obtained.
//   When the ring hands over with fill entries left, only fills have been
//   dropped, so the entries held are every row so far below the fill, read
//   again from A in row order; otherwise the held rows are sorted by row.
// - Rows are offered in blocks of eight; a block none of whose values lies
//   strictly below the current bound is skipped as a whole, which is what the
//   procedure does with each of its rows: its bound changes only when a row
//   is taken, and the bound of the candidates is never below it.

namespace {

// At and below this k the insertion procedure runs as it stands.
constexpr int32_t kInsertionLimit = 24;
constexpr int32_t kSkipBlock = 8;

void fillPositions(double* values, int32_t k, double fill)
{
    for (int32_t i = 0; i < k; ++i)
        values[i] = fill;
}

// True when no value of the block of kSkipBlock values lies strictly below
// bound (NaN never does). SSE2 is part of every x86-64.
inline bool noneBelow(const double* block, double bound)
{
#if defined(__SSE2__)
    const __m128d b = _mm_set1_pd(bound);
    const __m128d below01 = _mm_cmpgt_pd(b, _mm_loadu_pd(block));
    const __m128d below23 = _mm_cmpgt_pd(b, _mm_loadu_pd(block + 2));
    const __m128d below45 = _mm_cmpgt_pd(b, _mm_loadu_pd(block + 4));
    const __m128d below67 = _mm_cmpgt_pd(b, _mm_loadu_pd(block + 6));
    const __m128d any = _mm_or_pd(_mm_or_pd(below01, below23), _mm_or_pd(below45, below67));
    return _mm_movemask_pd(any) == 0;
#else
    int below = 0;
    for (int32_t i = 0; i < kSkipBlock; ++i)
        below |= bound > block[i];
    return below == 0;
#endif
}

// ---- The insertion procedure, for small k ----------------------------------

// First position whose value is greater than or equal to x. The caller has
// seen values[k-1] > x, so the scan stops at k-1 at the latest.
inline int32_t insertionPosition(const double* values, double x)
{
    int32_t p = 0;
    while (!(values[p] >= x))
        ++p;
    return p;
}

// Moves positions p .. k-2 back by one, dropping the one at k-1, and places x
// with its row number at p.
inline void insertAt(double* values, double* rowNumbers, int32_t k, int32_t p, double x, double rowNumber)
{
    for (int32_t s = k - 1; s > p; --s) {
        values[s] = values[s - 1];
        rowNumbers[s] = rowNumbers[s - 1];
    }
    values[p] = x;
    rowNumbers[p] = rowNumber;
}

// End of the strictly descending run of the column that starts at row r.
inline int32_t descendingRunEnd(const double* column, int32_t r, int32_t m)
{
    int32_t end = r + 1;
    while (end < m && column[end] < column[end - 1])
        ++end;
    return end;
}

// Rows r .. end-1, a strictly descending run whose first value lies below
// values[0], each go to position 0 (each lies below the last value, which is
// at least the row before): the block moves back by the rows that stay, at
// most k of them, the latest.
void insertRunInFront(const double* column, int32_t r, int32_t end, int32_t k, double* values, double* rowNumbers)
{
    const int32_t stay = std::min(end - r, k);
    for (int32_t s = k - 1; s >= stay; --s) {
        values[s] = values[s - stay];
        rowNumbers[s] = rowNumbers[s - stay];
    }
    for (int32_t i = 0; i < stay; ++i) {
        values[i] = column[end - 1 - i];
        rowNumbers[i] = static_cast<double>(end - i);
    }
}

void insertionSelect(const double* column, int32_t m, int32_t k, double* values, double* rowNumbers)
{
    int32_t r = 0;
    while (r < m) {
        while (r + kSkipBlock <= m && noneBelow(column + r, values[k - 1]))
            r += kSkipBlock;
        const int32_t end = std::min(m, r + kSkipBlock);
        for (; r < end; ++r) {
            const double x = column[r];
            if (!(values[k - 1] > x))
                continue;
            if (values[0] > x) {
                const int32_t runEnd = descendingRunEnd(column, r, m);
                insertRunInFront(column, r, runEnd, k, values, rowNumbers);
                r = runEnd - 1;
                continue;
            }
            insertAt(values, rowNumbers, k, insertionPosition(values, x), x, static_cast<double>(r + 1));
        }
    }
}

// ---- Radix select and sort of row numbers -------------------------------------

// Row numbers (0-based) of candidates, held in the storage of the output
// blocks, which are doubles: the type may alias them.
#if defined(__GNUC__)
typedef int32_t __attribute__((may_alias)) SlotRow;
#else
typedef int32_t SlotRow;
#endif

// A key whose unsigned order is the order of the values, -0 and +0 equal;
// defined for every value but NaN.
inline uint64_t orderKey(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits &= uint64_t{0} - static_cast<uint64_t>((bits << 1) != 0);  // -0 becomes +0
    // Negative values: all bits flipped; others: the sign bit set.
    const uint64_t flip = (uint64_t{0} - (bits >> 63)) | (uint64_t{1} << 63);
    return bits ^ flip;
}

// The key of a row: that of its value in the column.
struct ValueKey {
    const double* column;
    uint64_t operator()(int32_t row) const { return orderKey(column[row]); }
};

// The key of a row: the row itself (rows are never negative).
struct RowKey {
    uint32_t operator()(int32_t row) const { return static_cast<uint32_t>(row); }
};

// Digits of up to kDigitBits bits; fewer for fewer rows, so that the
// buckets of a round stay about as many as its rows.
constexpr int kDigitBits = 8;
constexpr int kBuckets = 1 << kDigitBits;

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

// The key of 0-based rank `rank` among the keys of rows[0 .. count-1] in
// ascending order (count > rank), as one row holding it, with the numbers of
// keys below it and equal to it.
struct Rank {
    int32_t row;
    int32_t below;
    int32_t equal;
};

// Radix select. Each round takes the digit that starts at the highest bit in
// which the keys left differ, counts them per bucket and gathers the bucket
// holding the rank into `work` (room for count - 1 rows). `shift` is a guess
// of the first round's digit, and comes back as the one taken: when the keys
// differ in its highest bit and in none above, the round needs no pass of its
// own to find the bits in which they differ.
template <typename KeyOf>
Rank rankedKey(const SlotRow* rows, int32_t count, int32_t rank, SlotRow* work, KeyOf keyOf, int& shift)
{
    uint32_t histogram[kBuckets] = {};
    int bits = digitBits(count);
    uint64_t mask = (uint64_t{1} << bits) - 1;
    uint64_t any = 0;
    uint64_t all = ~uint64_t{0};
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = keyOf(rows[i]);
        any |= key;
        all &= key;
        ++histogram[(key >> shift) & mask];
    }
    uint64_t differ = any ^ all;
    if (differ == 0)
        return Rank{rows[0], 0, count};
    const SlotRow* left = rows;
    int32_t size = count;
    int32_t below = 0;
    int round = shift;
    if (digitShift(differ, bits) != round) {
        round = shift = digitShift(differ, bits);
        std::fill(histogram, histogram + kBuckets, 0u);
        for (int32_t i = 0; i < size; ++i)
            ++histogram[(keyOf(left[i]) >> round) & mask];
    }
    for (;;) {
        uint32_t bucket = 0;
        uint32_t before = 0;
        while (before + histogram[bucket] <= static_cast<uint32_t>(rank))
            before += histogram[bucket++];
        rank -= static_cast<int32_t>(before);
        below += static_cast<int32_t>(before);
        // Forward, so that gathering within `work` itself is safe.
        any = 0;
        all = ~uint64_t{0};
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
            return Rank{left[0], below, size};
        bits = digitBits(size);
        mask = (uint64_t{1} << bits) - 1;
        round = digitShift(differ, bits);
        std::fill(histogram, histogram + (size_t{1} << bits), 0u);
        for (int32_t i = 0; i < size; ++i)
            ++histogram[(keyOf(left[i]) >> round) & mask];
    }
}

// At and below this many rows, a sort is by insertion.
constexpr int32_t kInsertionSortLimit = 16;

// Sorts rows[0 .. count-1] stably into ascending key order by insertion.
template <typename KeyOf>
void insertionSortByKey(SlotRow* rows, int32_t count, KeyOf keyOf)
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
// one is overwritten. MSD radix sort: each round takes the digit that starts
// at the highest bit in which the keys differ (`shift` is a guess of it),
// distributes the rows by it into the other array and sorts each bucket on
// the bits below; small buckets are sorted by insertion.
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
        std::fill(ends, ends + buckets, 0u);
        uint64_t any = 0;
        uint64_t all = ~uint64_t{0};
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t key = keyOf(data[i]);
            any |= key;
            all &= key;
            ++ends[(key >> shift) & mask];
        }
        const uint64_t differ = any ^ all;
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

// ---- Candidates ------------------------------------------------------------------

// Reduces the candidates rows[0 .. count-1] (ascending rows), all with values
// below `bound` or, when the bound was set from a held set, equal to it, to
// the k entries the insertion procedure holds; count > k. Keeps them in
// ascending row order and returns the new bound, their largest value.
// `work` has room for count rows.
double reduceCandidates(const double* column, SlotRow* rows, int32_t& count, int32_t k, double bound,
                        SlotRow* work, int& shift)
{
    const ValueKey keyOf{column};
    const Rank ranked = rankedKey(rows, count, k - 1, work, keyOf, shift);
    const uint64_t v = keyOf(ranked.row);
    const int32_t below = ranked.below;

    int32_t kept = 0;
    if (below + ranked.equal == k) {
        // Exactly k entries at most v: all of them are the set.
        for (int32_t i = 0; i < count; ++i) {
            const int32_t row = rows[i];
            rows[kept] = row;
            kept += keyOf(row) <= v;
        }
        count = kept;
        return column[ranked.row];
    }

    // The candidates of value v that belong to the set: the latest k - below
    // of those up to row t, where the k-th value at most v arrives; when v is
    // the bound, all of them. The window is the candidates up to row t.
    const int32_t window = v == orderKey(bound) ? count : k;
    int32_t atMost = 0;
    int32_t last = 0;  // candidates in the window
    int32_t equal = 0;  // of value v in the window
    for (int32_t i = 0; i < count; ++i) {
        const uint64_t key = keyOf(rows[i]);
        const int32_t inWindow = atMost < window;
        last += inWindow;
        equal += (key == v) & inWindow;
        atMost += key <= v;
    }
    const int32_t skip = equal - (k - below);  // the earliest ones are dropped

    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t row = rows[i];
        const uint64_t key = keyOf(row);
        const int32_t considered = (key == v) & (i < last);
        const int32_t keep = (key < v) | (considered & (seen >= skip));
        seen += considered;
        rows[kept] = row;
        kept += keep;
    }
    count = kept;
    return column[ranked.row];
}

// Writes the final state from the candidates rows[0 .. count-1] (ascending
// rows, count <= k): all k positions of both blocks. `rows` lies in the
// values block, `work` in the row-number block; `shift` is a guess of the
// highest digit in which their keys differ.
void placeCandidates(const double* column, SlotRow* rows, int32_t count, int32_t k, double fill, double* values,
                     double* rowNumbers, SlotRow* work, int shift)
{
    // Stable on descending rows: later rows first among equal values.
    for (int32_t i = 0; i < count; ++i)
        work[i] = rows[count - 1 - i];
    radixSort(work, rows, count, shift, false, ValueKey{column});
    // In place, from the end: row number i covers the 32-bit slots 2i and
    // 2i+1, which hold only rows already placed.
    for (int32_t i = count - 1; i >= 0; --i) {
        const int32_t row = work[i];
        rowNumbers[i] = static_cast<double>(row + 1);
    }
    for (int32_t i = 0; i < count; ++i)
        values[i] = column[static_cast<int32_t>(rowNumbers[i]) - 1];
    for (int32_t i = count; i < k; ++i) {
        values[i] = fill;
        rowNumbers[i] = 0.0;
    }
}

// Offers rows `from` .. m-1 to the candidates rows[0 .. count-1] (ascending
// rows below `bound`, or equal to it as held when the bound was set), then
// writes the final state into all k positions of both blocks.
void candidateSelect(const double* column, int32_t from, int32_t m, int32_t k, double fill, double bound,
                     int32_t count, double* values, double* rowNumbers, int& shift)
{
    SlotRow* rows = reinterpret_cast<SlotRow*>(values);     // room for 2k rows
    SlotRow* work = reinterpret_cast<SlotRow*>(rowNumbers);  // room for 2k rows
    const int64_t room = 2 * static_cast<int64_t>(k);

    int32_t r = from;
    while (r < m) {
        while (r + kSkipBlock <= m && noneBelow(column + r, bound))
            r += kSkipBlock;
        if (r + kSkipBlock <= m && count + kSkipBlock <= room) {
            // Room for the whole block: each row is written and kept when below.
            for (const int32_t end = r + kSkipBlock; r < end; ++r) {
                rows[count] = r;
                count += column[r] < bound;
            }
            continue;
        }
        const int32_t end = std::min(m, r + kSkipBlock);
        for (; r < end; ++r) {
            if (!(column[r] < bound))
                continue;
            if (count == room) {
                // The row is offered again to the bound of the reduced set.
                bound = reduceCandidates(column, rows, count, k, bound, work, shift);
                if (!(column[r] < bound))
                    continue;
            }
            rows[count++] = r;
        }
    }
    if (count > k)
        reduceCandidates(column, rows, count, k, bound, work, shift);
    placeCandidates(column, rows, count, k, fill, values, rowNumbers, work, shift);
}

// ---- The ring --------------------------------------------------------------------

// The block as a ring: logical position i lies at physical (start + i) mod k.
struct Ring {
    double* values;
    double* rows;
    int32_t k;
    int32_t start;

    int32_t physical(int32_t i) const
    {
        const int32_t q = start + i;
        return q >= k ? q - k : q;
    }
    double last() const { return values[start == 0 ? k - 1 : start - 1]; }
};

inline void moveEntry(Ring& ring, int32_t to, int32_t from)
{
    ring.values[to] = ring.values[from];
    ring.rows[to] = ring.rows[from];
}

// Moves physical positions [from, from + count) up by one, highest first.
inline void moveUp(Ring& ring, int32_t from, int32_t count)
{
    for (int32_t q = from + count - 1; q >= from; --q)
        moveEntry(ring, q + 1, q);
}

// Moves physical positions [from, from + count) down by one, lowest first.
inline void moveDown(Ring& ring, int32_t from, int32_t count)
{
    for (int32_t q = from; q < from + count; ++q)
        moveEntry(ring, q - 1, q);
}

// First logical position whose value is >= x, given that the last one is
// (> x) and the first one is not: binary search over 1 .. k-1 of a block
// ascending in value, where "value >= x" holds from some position on.
inline int32_t ringPosition(const Ring& ring, double x)
{
    int32_t low = 1;
    int32_t count = ring.k - 1;
    while (count > 1) {
        const int32_t half = count / 2;
        low += (ring.values[ring.physical(low + half - 1)] >= x) ? 0 : half;
        count -= half;
    }
    return low;
}

// Inserts (x, row) at logical position p >= 1 and drops the last entry,
// moving the shorter side. Returns the number of entries moved.
int32_t ringInsert(Ring& ring, int32_t p, double x, double row)
{
    const int32_t k = ring.k;
    if (p <= k - 1 - p) {
        // Logical 0 .. p-1 move down by one into the slot of the last entry,
        // which becomes the new logical 0; x goes to logical p.
        const int32_t a = ring.start;
        const int32_t c = ring.physical(p - 1);
        if (a == 0) {
            moveEntry(ring, k - 1, 0);
            moveDown(ring, 1, c);
        } else if (a <= c) {
            moveDown(ring, a, p);
        } else {
            moveDown(ring, a, k - a);
            moveEntry(ring, k - 1, 0);
            moveDown(ring, 1, c);
        }
        ring.values[c] = x;
        ring.rows[c] = row;
        ring.start = a == 0 ? k - 1 : a - 1;
        return p;
    }
    // Logical p .. k-2 move up by one over the last entry; x goes to logical p.
    const int32_t a = ring.physical(p);
    const int32_t b = ring.physical(k - 1);
    if (a <= b) {
        moveUp(ring, a, b - a);
    } else {
        moveUp(ring, 0, b);
        moveEntry(ring, 0, k - 1);
        moveUp(ring, a, k - 1 - a);
    }
    ring.values[a] = x;
    ring.rows[a] = row;
    return k - 1 - p;
}

// Leaves the ring for candidates after row `from` - 1: the entries held
// become the first candidates, in ascending row order, and the ring's last
// value the bound. `taken` counts the rows taken so far.
void ringToCandidates(const double* column, int32_t from, int32_t m, int32_t k, double fill, int64_t taken,
                      const Ring& ring, double* values, double* rowNumbers, int& shift)
{
    const double bound = ring.last();
    SlotRow* rows = reinterpret_cast<SlotRow*>(values);
    SlotRow* work = reinterpret_cast<SlotRow*>(rowNumbers);
    int32_t count = 0;
    if (taken < k) {
        // Only fill entries have been dropped: the entries held are every row
        // so far whose value lies below the fill, which is the bound.
        for (int32_t r = 0; r < from; ++r) {
            rows[count] = r;
            count += column[r] < bound;
        }
    } else {
        // Reads the row-number block as doubles and writes 32-bit rows into
        // the values block, whose values are no longer needed: they are in A.
        for (int32_t i = 0; i < k; ++i) {
            const double row = rowNumbers[i];
            rows[count] = static_cast<int32_t>(row) - 1;
            count += row != 0.0;
        }
        radixSort(rows, work, count, 0, false, RowKey{});
    }
    candidateSelect(column, from, m, k, fill, bound, count, values, rowNumbers, shift);
}

// floor(log2(k)) for k >= 1.
inline int64_t log2Floor(int32_t k)
{
    int64_t depth = 0;
    while (k > 1) {
        k >>= 1;
        ++depth;
    }
    return depth;
}

// The insertion procedure on a ring, for larger k. It stays on the ring while
// the entries moved stay within a budget for the entries taken so far; beyond
// that, the rest of the column goes to the candidates.
void ringSelect(const double* column, int32_t m, int32_t k, double fill, double* values, double* rows, int& shift)
{
    fillPositions(values, k, fill);
    Ring ring{values, rows, k, 0};
    const int64_t depth = log2Floor(k);
    int64_t moved = 0;
    int64_t taken = 0;
    int32_t r = 0;
    while (r < m) {
        while (r + kSkipBlock <= m && noneBelow(column + r, ring.last()))
            r += kSkipBlock;
        const int32_t end = std::min(m, r + kSkipBlock);
        for (; r < end; ++r) {
            const double x = column[r];
            if (!(ring.last() > x))
                continue;
            ++taken;
            const double row = static_cast<double>(r + 1);
            if (ring.values[ring.start] > x) {
                // A strictly descending run from row r on: each row goes in
                // front of everything (and lies below the last value, which is
                // at least the row before), so the slot of the last entry
                // becomes logical 0. Of a run longer than k only its last k
                // rows stay.
                const int32_t runEnd = descendingRunEnd(column, r, m);
                taken += runEnd - r - 1;
                for (int32_t q = std::max(r, runEnd - k); q < runEnd; ++q) {
                    ring.start = ring.start == 0 ? k - 1 : ring.start - 1;
                    ring.values[ring.start] = column[q];
                    ring.rows[ring.start] = static_cast<double>(q + 1);
                }
                r = runEnd - 1;
                continue;
            }
            if (ring.values[ring.start] == x) {
                // Equal to the first value: in front of it, a later row.
                ring.start = ring.start == 0 ? k - 1 : ring.start - 1;
                ring.values[ring.start] = x;
                ring.rows[ring.start] = row;
                continue;
            }
            moved += ringInsert(ring, ringPosition(ring, x), x, row);
            if (moved > k / 4 + depth * taken) {
                ringToCandidates(column, r + 1, m, k, fill, taken, ring, values, rows, shift);
                return;
            }
        }
    }
    std::rotate(values, values + ring.start, values + k);
    std::rotate(rows, rows + ring.start, rows + k);
}

void selectSmallestInColumn(const double* column, int32_t m, int32_t k, double fill, double* values,
                            double* rowNumbers, int& shift)
{
    if (k <= kInsertionLimit) {
        fillPositions(values, k, fill);
        insertionSelect(column, m, k, values, rowNumbers);
    } else {
        ringSelect(column, m, k, fill, values, rowNumbers, shift);
    }
}

}  // namespace

void selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                             double* rowNumbers)
{
    // The first digit of the radix select, a guess carried from one
    // reduction to the next; it affects the work done, never a result.
    int shift = 64 - kDigitBits;
    for (int32_t j = 0; j < n; ++j)
        selectSmallestInColumn(A + static_cast<int64_t>(j) * m, m, k, fill, values + static_cast<int64_t>(j) * k,
                               rowNumbers + static_cast<int64_t>(j) * k, shift);
}
