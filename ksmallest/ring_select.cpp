#include "ring_select.h"

#include <algorithm>

#include "column_scan.h"

namespace {

// The block as a ring: logical position i lies at physical (start + i) mod k.
struct Ring {
    double* values;
    double* rows;
    int32_t k;
    int32_t start;

    // Written so that start + i, which can pass 2^31 - 1 for k above 2^30,
    // is never formed.
    int32_t physical(int32_t i) const { return i >= k - start ? i - (k - start) : start + i; }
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

// Inserts (x, row) at logical position p, 1 <= p <= k-1, and drops the last
// entry, moving the shorter side. Returns the number of entries moved.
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

template <InstructionSet Set>
NBKERNELS_ALWAYS_INLINE RingStop ringSelectWith(const double* column, int32_t m, int32_t k, double fill,
                                                double* values, double* rows)
{
    for (int32_t i = 0; i < k; ++i) {
        values[i] = fill;
        rows[i] = 0.0;
    }
    Ring ring{values, rows, k, 0};
    const int64_t depth = log2Floor(k);
    int64_t moved = 0;
    int64_t taken = 0;
    int32_t r = 0;
    while (r < m) {
        while (wholeBlockFrom(r, m) && SkipTest<Set>::noneBelow(column + r, ring.last()))
            r += kSkipBlock;
        const int32_t end = blockEnd(r, m);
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
            // Past the budget, the ring stops, unless no row is left.
            if (moved > k / 4 + depth * taken && r + 1 < m)
                return RingStop{r + 1, ring.start, taken};
        }
    }
    std::rotate(values, values + ring.start, values + k);
    std::rotate(rows, rows + ring.start, rows + k);
    return RingStop{m, 0, taken};
}

// The procedure on a set, with the set's skip test.
template <InstructionSet Set> struct RingSelect {
    static NBKERNELS_ALWAYS_INLINE RingStop run(const double* column, int32_t m, int32_t k, double fill,
                                                double* values, double* rowNumbers)
    {
        return ringSelectWith<Set>(column, m, k, fill, values, rowNumbers);
    }
};

}  // namespace

RingStop ringSelectOn(InstructionSet set, const double* column, int32_t m, int32_t k, double fill, double* values,
                      double* rowNumbers)
{
    return runOn<RingSelect>(set, column, m, k, fill, values, rowNumbers);
}
