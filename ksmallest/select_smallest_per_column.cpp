#include "select_smallest_per_column.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every path below reaches the final state of the insertion procedure that
// the header describes, with the same bits:
//
// - The block of a column always holds k entries (value, row number), the
//   fill entries (fill, 0) included, and the procedure takes x exactly when x
//   is strictly below the entry that the insertion procedure holds last. That
//   entry is the greatest under the order "larger value first, and among
//   equal values the earlier row first" (equal as doubles: -0 equals +0).
//   Taking x drops that entry and adds (x, row). Which entries are held
//   therefore depends only on the set held, never on where in the block each
//   one lies; and the block, read in the insertion procedure's order, is the
//   set sorted ascending by value, later rows first among equal values. Fill
//   entries are all alike and lie above every taken value (a value is taken
//   only below the fill), and no two taken entries share a row.
// - Small k: the insertion procedure itself.
// - Larger k: the sorted block is kept as a ring, so that an entry that goes
//   to the front (a descending column) costs no shift; the insertion position
//   is found by binary search, and the shorter side of the ring moves. When
//   the moves grow beyond a budget for the column, the block is turned into a
//   max-heap under the order above: the entry to drop is on top, and taking x
//   replaces the top and sifts it down. At the end of the column the heap is
//   sorted in place into the insertion order, and the ring rotated into place.
// - Rows are offered in blocks of eight; a block none of whose values lies
//   strictly below the current bound is skipped as a whole, which is what the
//   procedure does with each of its rows, since the bound changes only when
//   a row is taken.

namespace {

// At and below this k the insertion procedure runs as it stands.
constexpr int32_t kInsertionLimit = 16;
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

void insertionSelect(const double* column, int32_t m, int32_t k, double* values, double* rowNumbers)
{
    int32_t r = 0;
    while (r < m) {
        while (r + kSkipBlock <= m && noneBelow(column + r, values[k - 1]))
            r += kSkipBlock;
        const int32_t end = std::min(m, r + kSkipBlock);
        for (; r < end; ++r) {
            const double x = column[r];
            if (values[k - 1] > x)
                insertAt(values, rowNumbers, k, insertionPosition(values, x), x, static_cast<double>(r + 1));
        }
    }
}

// ---- The heap ------------------------------------------------------------------

// a stands above b in the heap: larger value, or equal values and earlier row.
// Written without short-circuit so that it compiles to flag arithmetic, not
// branches: which child is larger is a coin toss on random data.
inline bool above(double va, double ra, double vb, double rb)
{
    return (va > vb) | ((va == vb) & (ra < rb));
}

// Places (v, r) at position i of a heap of `size` entries whose subtrees
// below i are heaps, moving larger children up.
inline void siftDown(double* values, double* rows, int32_t size, int32_t i, double v, double r)
{
    for (;;) {
        int32_t child = 2 * i + 1;
        if (child >= size)
            break;
        if (child + 1 < size)
            child += above(values[child + 1], rows[child + 1], values[child], rows[child]);
        if (!above(values[child], rows[child], v, r))
            break;
        values[i] = values[child];
        rows[i] = rows[child];
        i = child;
    }
    values[i] = v;
    rows[i] = r;
}

void buildHeap(double* values, double* rows, int32_t size)
{
    for (int32_t i = size / 2 - 1; i >= 0; --i)
        siftDown(values, rows, size, i, values[i], rows[i]);
}

// Replaces the top of a heap of `size` entries by (v, r): the hole left at the
// top moves down to a leaf along the larger children, one comparison per
// level, and (v, r) then rises from there to its place.
inline void replaceTop(double* values, double* rows, int32_t size, double v, double r)
{
    int32_t i = 0;
    for (;;) {
        int32_t child = 2 * i + 1;
        if (child >= size)
            break;
        if (child + 1 < size)
            child += above(values[child + 1], rows[child + 1], values[child], rows[child]);
        values[i] = values[child];
        rows[i] = rows[child];
        i = child;
    }
    while (i > 0) {
        const int32_t parent = (i - 1) / 2;
        if (!above(v, r, values[parent], rows[parent]))
            break;
        values[i] = values[parent];
        rows[i] = rows[parent];
        i = parent;
    }
    values[i] = v;
    rows[i] = r;
}

// Sorts the heap in place, ascending under `above`: ascending values, later
// rows first among equal values.
void sortHeap(double* values, double* rows, int32_t size)
{
    for (int32_t last = size - 1; last > 0; --last) {
        const double v = values[last];
        const double r = rows[last];
        values[last] = values[0];
        rows[last] = rows[0];
        replaceTop(values, rows, last, v, r);
    }
}

// Offers rows `from` .. m-1 to the heap of k entries, then sorts it.
void heapSelect(const double* column, int32_t from, int32_t m, int32_t k, double* values, double* rows)
{
    int32_t r = from;
    while (r < m) {
        while (r + kSkipBlock <= m && noneBelow(column + r, values[0]))
            r += kSkipBlock;
        const int32_t end = std::min(m, r + kSkipBlock);
        for (; r < end; ++r) {
            const double x = column[r];
            if (values[0] > x)
                siftDown(values, rows, k, 0, x, static_cast<double>(r + 1));
        }
    }
    sortHeap(values, rows, k);
}

// Positions count .. k-1 hold fill entries, which stand above every taken
// one, so the entry to drop is a fill and x goes to position count, in any
// order. Once the block holds no fill, it becomes a heap for the rest of the
// column; otherwise the taken entries are sorted at the end.
void appendSelect(const double* column, int32_t from, int32_t m, int32_t k, int32_t count, double* values,
                  double* rows)
{
    const double fill = values[k - 1];
    int32_t r = from;
    for (; r < m && count < k; ++r) {
        const double x = column[r];
        if (fill > x) {
            values[count] = x;
            rows[count] = static_cast<double>(r + 1);
            ++count;
        }
    }
    if (count == k) {
        buildHeap(values, rows, k);
        heapSelect(column, r, m, k, values, rows);
        return;
    }
    buildHeap(values, rows, count);
    sortHeap(values, rows, count);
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
// the entries moved stay within what a heap would cost for the entries taken
// so far; beyond that, the block is put in order and the rest of the column
// goes to the append phase (while fills remain) or straight to the heap.
void ringSelect(const double* column, int32_t m, int32_t k, double* values, double* rows)
{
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
            if (ring.values[ring.start] >= x) {
                // In front of everything: the slot of the last entry becomes logical 0.
                ring.start = ring.start == 0 ? k - 1 : ring.start - 1;
                ring.values[ring.start] = x;
                ring.rows[ring.start] = row;
                continue;
            }
            moved += ringInsert(ring, ringPosition(ring, x), x, row);
            if (moved > 4 * static_cast<int64_t>(k) + 2 * depth * taken) {
                std::rotate(values, values + ring.start, values + k);
                std::rotate(rows, rows + ring.start, rows + k);
                if (taken < k) {
                    appendSelect(column, r + 1, m, k, static_cast<int32_t>(taken), values, rows);
                } else {
                    buildHeap(values, rows, k);
                    heapSelect(column, r + 1, m, k, values, rows);
                }
                return;
            }
        }
    }
    std::rotate(values, values + ring.start, values + k);
    std::rotate(rows, rows + ring.start, rows + k);
}

void selectSmallestInColumn(const double* column, int32_t m, int32_t k, double fill, double* values,
                            double* rowNumbers)
{
    fillPositions(values, k, fill);
    if (k <= kInsertionLimit)
        insertionSelect(column, m, k, values, rowNumbers);
    else
        ringSelect(column, m, k, values, rowNumbers);
}

}  // namespace

void selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                             double* rowNumbers)
{
    for (int32_t j = 0; j < n; ++j)
        selectSmallestInColumn(A + static_cast<int64_t>(j) * m, m, k, fill, values + static_cast<int64_t>(j) * k,
                               rowNumbers + static_cast<int64_t>(j) * k);
}
