#include "accumulate_neighbour_pairs.h"

#include <cstdlib>

#include "common/instruction_set.h"
#include "entry_products.h"
#include "packed_symmetric.h"

// p = delta * delta' holds each product delta[hi] * delta[lo] (lo <= hi) twice,
// at lo + hi*M and at hi + lo*M, with identical bits: multiplication is
// commutative. So every element of A and B is a sum, in entry order, of the
// same products of q = M(M+1)/2 distinct values u[c], one per class
// c = lo + hi(hi+1)/2 of the unordered pair {lo, hi}:
//   A[r][t] = sum alpha * p[r] * p[t] depends only on the classes of r and t,
//   B[r][i] = sum d * p[r] only on the class of r.
// The gathering therefore runs on vectors of length q and expands to the
// indices of p at the end, bit for bit what the full vectors would give.
//
// Absolute mode: element (k, t), k <= t, of A takes p[t] * p[k], which is the
// same in either order of the two classes, so one packed accumulator of order
// q holds every element: element (X, Y), X <= Y, takes u[Y] * u[X].
//
// Relative mode: element (k, t), k <= t, of A takes (p[t] * alpha) * p[k]: the
// multiplier goes on the column's value, and (u[X]*alpha)*u[Y] differs in
// rounding from (u[Y]*alpha)*u[X]. Ordered class pairs are needed. The packed
// accumulator of order q on u holds (u[Y]*alpha)*u[X] for X <= Y; a second one
// on u reversed (ur[j] = u[q-1-j]) holds, at (q-1-X, q-1-Y), (u[Y]*alpha)*u[X]
// for X >= Y. Together: q(q+1) elements instead of n(n+1)/2.

namespace {

void setToZero(double* values, int64_t count)
{
    for (int64_t k = 0; k < count; ++k)
        values[k] = 0.0;
}

// Entries whose vectors one sweep of the accumulator applies; neighbours
// whose points are asked for ahead of a range, and how many ranges ahead
// (with 10 neighbours per point and X far out of cache, 2 and 3 ranges
// measured alike, 1 and 8 slower at M = 10).
constexpr int64_t kEntriesPerSweep = 64;
constexpr int64_t kPrefetchedNeighbours = 16;
constexpr int32_t kRangesAhead = 3;
// X of fewer doubles than this (2 MiB) is read from the caches the passes
// keep warm, where the prefetches only cost (measured at N = 2000 and
// 20000, M = 3 to 10); from this size on they pay.
constexpr int64_t kPrefetchFromDoubles = 262144;
// Doubles added to a block so that a 64-byte aligned part of the size asked
// for fits in it.
constexpr int64_t kAlignment = 8;

// The sizes, in doubles, of the three working blocks of a call and of the
// arrays within them (see accumulateNeighbourPairsOn).
struct WorkingBlocks {
    int64_t stride;      // q rounded up to 8
    int64_t sweepSize;   // one array of class vectors
    int64_t packedSize;  // one packed accumulator of order q
    int64_t classBlock;  // the three blocks as obtained
    int64_t vectorBlock;
    int64_t accumulator;
};

WorkingBlocks workingBlocksFor(int32_t M, bool absolute)
{
    const int32_t q = M * (M + 1) / 2;
    WorkingBlocks blocks;
    blocks.stride = (static_cast<int64_t>(q) + 7) / 8 * 8;
    blocks.sweepSize = kEntriesPerSweep * blocks.stride + 8;
    blocks.packedSize = static_cast<int64_t>(q) * (q + 1) / 2;
    blocks.classBlock = static_cast<int64_t>(M) * entryRowLength(M) + kAlignment;
    blocks.vectorBlock = (absolute ? 1 : 4) * blocks.sweepSize + kAlignment;
    blocks.accumulator = (absolute ? 1 : 2) * blocks.packedSize;
    return blocks;
}

// A zero-filled block of count doubles; a block of length zero is still obtained.
double* obtainBlock(int64_t count)
{
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1u, sizeof(double)));
}

// The first 64-byte boundary in a block from obtainBlock (which is 8-byte aligned).
double* aligned(double* block)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(block);
    return block + ((64 - address % 64) % 64) / sizeof(double);
}

// The class of the unordered index pair {a, b}: lo + hi(hi+1)/2.
inline int32_t pairClass(int32_t a, int32_t b)
{
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    return lo + hi * (hi + 1) / 2;
}

// Element (k, t), k <= t, of upper packed storage.
inline int32_t packedIndex(int32_t k, int32_t t)
{
    return k + t * (t + 1) / 2;
}

// The relative mode's other vectors of one entry: the column values
// w[t] = u[t] * alpha, and both reversed, ur[j] = u[q-1-j], wr[j] = w[q-1-j].
void relativeVectors(const double* __restrict u, double alpha, double* __restrict w, double* __restrict ur,
                     double* __restrict wr, int32_t q)
{
    for (int32_t t = 0; t < q; ++t)
        w[t] = u[t] * alpha;
    for (int32_t j = 0; j < q; ++j) {
        ur[j] = u[q - 1 - j];
        wr[j] = w[q - 1 - j];
    }
}

// Asks the cache for the points that the range of point i will read: its own
// column and its first neighbours' columns (none when M is 0). Only a range
// of two or more entries is read, whose positions and neighbour numbers the caller
// guarantees; i + 1 <= N, so offsets[i + 1] exists. Always inlined: GCC
// takes a function whose only effect is a prefetch for one without effects,
// and drops its calls.
NBKERNELS_ALWAYS_INLINE void prefetchRange(const double* points, const int32_t* neighbours, const int32_t* offsets,
                                           int32_t i, int32_t M)
{
    const int32_t s = offsets[i];
    const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
    if (e <= s || M == 0)
        return;
    __builtin_prefetch(points + static_cast<int64_t>(i) * M);
    const int64_t last = e - s < kPrefetchedNeighbours ? e : s + kPrefetchedNeighbours - 1;
    for (int64_t j = s; j <= last; ++j) {
        // Every cache line of the column: one touch per 64 bytes, and its end.
        const double* column = points + static_cast<int64_t>(neighbours[j]) * M;
        for (int32_t k = 0; k < M; k += 8)
            __builtin_prefetch(column + k);
        __builtin_prefetch(column + (M - 1));
    }
}

// Column Bi (n = M^2 values) from its class values, held by rows of R:
// Bi[a + b*M] = Bq[max(a, b) * R + min(a, b)].
void expandClassColumn(const double* __restrict Bq, double* __restrict Bi, int32_t M, int32_t R)
{
    for (int32_t b = 0; b < M; ++b) {
        double* column = Bi + b * M;
        const double* row = Bq + b * R;
        for (int32_t a = 0; a <= b; ++a)
            column[a] = row[a];
        for (int32_t a = b + 1; a < M; ++a)
            column[a] = Bq[a * R + b];
    }
}

// A (n x n) from the packed accumulator of order q over classes (absolute mode).
void expandAbsolute(const double* ap, double* A, int32_t M)
{
    const int64_t n = static_cast<int64_t>(M) * M;
    for (int32_t tb = 0; tb < M; ++tb)
        for (int32_t ta = 0; ta < M; ++ta) {
            const int32_t ct = pairClass(ta, tb);
            double* column = A + (ta + tb * static_cast<int64_t>(M)) * n;
            for (int32_t rb = 0; rb < M; ++rb)
                for (int32_t ra = 0; ra < M; ++ra) {
                    const int32_t cr = pairClass(ra, rb);
                    column[ra + rb * M] = ap[cr <= ct ? packedIndex(cr, ct) : packedIndex(ct, cr)];
                }
        }
}

// A (n x n) from the forward and reversed packed accumulators of order q
// (relative mode): element (k, t), k <= t, and its mirror (t, k) take the sum
// of (u[class t] * alpha) * u[class k].
void expandRelative(const double* forward, const double* reversed, double* A, int32_t M, int32_t q)
{
    const int64_t n = static_cast<int64_t>(M) * M;
    for (int32_t t = 0; t < n; ++t) {
        const int32_t ct = pairClass(t % M, t / M);
        for (int32_t k = 0; k <= t; ++k) {
            const int32_t ck = pairClass(k % M, k / M);
            const double value =
                ck <= ct ? forward[packedIndex(ck, ct)] : reversed[packedIndex(q - 1 - ck, q - 1 - ct)];
            A[k + t * n] = value;
            A[t + k * n] = value;
        }
    }
}

}  // namespace

bool accumulateNeighbourPairsOn(InstructionSet set, const double* points, const int32_t* neighbours,
                                const int32_t* offsets, const double* targets, const int32_t* mode, int32_t M,
                                int32_t N, double* A, double* B, double* c)
{
    const int32_t n = M * M;
    const int32_t q = M * (M + 1) / 2;
    const bool absolute = mode[0] == 0;

    // classBlock: the current point's column of B over classes, by rows of R
    // (entry_products.h), 64-byte aligned. vectorBlock: the class vectors u of
    // up to kEntriesPerSweep entries, added to the accumulator in one sweep in
    // entry order, each at a stride of q rounded up to 8 doubles, 64-byte
    // aligned; in relative mode followed by the column values u * w, then both
    // reversed. Each of these arrays ends in 8 doubles that the products of
    // its last entry may overwrite. accumulator: the packed array of order q,
    // in relative mode followed by the reversed one.
    const WorkingBlocks blocks = workingBlocksFor(M, absolute);
    const int32_t R = entryRowLength(M);
    const int64_t classRows = static_cast<int64_t>(M) * R;
    const int64_t stride = blocks.stride;
    const int64_t packedSize = blocks.packedSize;
    const int64_t sweepSize = blocks.sweepSize;
    double* classBlock = obtainBlock(blocks.classBlock);
    double* vectorBlock = obtainBlock(blocks.vectorBlock);
    double* accumulator = obtainBlock(blocks.accumulator);
    if (classBlock == nullptr || vectorBlock == nullptr || accumulator == nullptr) {
        std::free(classBlock);
        std::free(vectorBlock);
        std::free(accumulator);
        setToZero(A, static_cast<int64_t>(n) * n);
        if (B != nullptr)
            setToZero(B, static_cast<int64_t>(n) * N);
        if (c != nullptr)
            setToZero(c, N);
        return false;
    }
    double* const Bq = aligned(classBlock);
    double* const rows = aligned(vectorBlock);
    double* const columns = absolute ? rows : rows + sweepSize;
    double* const reversedRows = rows + 2 * sweepSize;
    double* const reversedColumns = rows + 3 * sweepSize;
    double* const reversedAccumulator = accumulator + packedSize;

    const EntryProducts gather = entryProductsFor(set, M);
    int32_t pending = 0;
    auto applyPending = [&]() {
        packedBlockUpdateOn(set, accumulator, rows, columns, static_cast<int32_t>(stride), pending, q);
        if (!absolute)
            packedBlockUpdateOn(set, reversedAccumulator, reversedRows, reversedColumns,
                                static_cast<int32_t>(stride), pending, q);
        pending = 0;
    };

    const bool prefetching = static_cast<int64_t>(N) * M >= kPrefetchFromDoubles;
    for (int32_t i = 0; prefetching && i < N && i < kRangesAhead; ++i)
        prefetchRange(points, neighbours, offsets, i, M);
    for (int32_t i = 0; i < N; ++i) {
        if (prefetching && i < N - kRangesAhead)
            prefetchRange(points, neighbours, offsets, i + kRangesAhead, M);
        const int32_t s = offsets[i];
        // Widened so that no range bound can overflow; the range holds
        // offsets[i+1] - offsets[i] entries and contributes from two on.
        const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
        if (e <= s) {
            if (B != nullptr)
                setToZero(B + static_cast<int64_t>(i) * n, n);
            if (c != nullptr)
                c[i] = 0.0;
            continue;
        }
        const double* xi = points + static_cast<int64_t>(i) * M;
        setToZero(Bq, classRows);
        double ci = 0.0;
        for (int64_t j = s; j <= e;) {
            // As many entries as the range holds and the sweep has room for.
            const int32_t take = static_cast<int32_t>(
                e - j + 1 < kEntriesPerSweep - pending ? e - j + 1 : kEntriesPerSweep - pending);
            gather(points, xi, neighbours + j, targets + j, take, !absolute, rows + pending * stride, stride, Bq,
                   M);
            for (int32_t t = 0; t < take; ++t) {
                const double d = targets[j + t];
                if (absolute) {
                    ci = ci + d * d;
                } else {
                    const int64_t at = (pending + t) * stride;
                    relativeVectors(rows + at, 1.0 / (d * d), columns + at, reversedRows + at, reversedColumns + at,
                                    q);
                    ci = ci + 1.0;
                }
            }
            j += take;
            pending += take;
            if (pending == kEntriesPerSweep)
                applyPending();
        }
        if (B != nullptr)
            expandClassColumn(Bq, B + static_cast<int64_t>(i) * n, M, R);
        if (c != nullptr)
            c[i] = ci;
    }
    applyPending();

    if (absolute)
        expandAbsolute(accumulator, A, M);
    else
        expandRelative(accumulator, reversedAccumulator, A, M, q);

    std::free(classBlock);
    std::free(vectorBlock);
    std::free(accumulator);
    return true;
}

int64_t neighbourPairsWorkingDoubles(int32_t M, bool absolute)
{
    const WorkingBlocks blocks = workingBlocksFor(M, absolute);
    return blocks.classBlock + blocks.vectorBlock + blocks.accumulator;
}

bool accumulateNeighbourPairs(const double* points, const int32_t* neighbours, const int32_t* offsets,
                              const double* targets, const int32_t* mode, int32_t M, int32_t N, double* A,
                              double* B, double* c)
{
    return accumulateNeighbourPairsOn(widestInstructionSet(), points, neighbours, offsets, targets, mode, M, N, A,
                                      B, c);
}
