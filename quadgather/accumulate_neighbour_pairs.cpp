#include "accumulate_neighbour_pairs.h"

#include <cstdlib>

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

// A zero-filled block of count doubles; a block of length zero is still obtained.
double* obtainBlock(int64_t count)
{
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1u, sizeof(double)));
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

// One entry over classes: delta = xi - xb; u[lo + hi(hi+1)/2] = delta[hi] *
// delta[lo] for 0 <= lo <= hi < M, the distinct values of delta * delta';
// Bq[c] = Bq[c] + scale * u[c]. The same operations as vectorDifference,
// selfOuterProduct and scaledAccumulate on the classes, fused in one pass.
// Dimension is M when known at compile time (fully unrolled), 0 otherwise.
template <int Dimension>
void gatherEntry(const double* __restrict xi, const double* __restrict xb, double* __restrict delta,
                 double* __restrict u, double* __restrict Bq, double scale, int32_t M)
{
    if (Dimension > 0)
        M = Dimension;
#pragma GCC unroll 16
    for (int32_t a = 0; a < M; ++a)
        delta[a] = xi[a] - xb[a];
    int32_t index = 0;
#pragma GCC unroll 16
    for (int32_t hi = 0; hi < M; ++hi) {
        const double dh = delta[hi];
#pragma GCC unroll 16
        for (int32_t lo = 0; lo <= hi; ++lo, ++index) {
            const double product = dh * delta[lo];
            u[index] = product;
            Bq[index] = Bq[index] + scale * product;
        }
    }
}

using GatherEntry = void (*)(const double*, const double*, double*, double*, double*, double, int32_t);

// The unrolled gathering for the dimensions that occur most, the loops otherwise.
GatherEntry gatherEntryFor(int32_t M)
{
    switch (M) {
    case 1: return gatherEntry<1>;
    case 2: return gatherEntry<2>;
    case 3: return gatherEntry<3>;
    case 4: return gatherEntry<4>;
    case 5: return gatherEntry<5>;
    case 6: return gatherEntry<6>;
    case 7: return gatherEntry<7>;
    case 8: return gatherEntry<8>;
    case 9: return gatherEntry<9>;
    case 10: return gatherEntry<10>;
    default: return gatherEntry<0>;
    }
}

// out[j] = u[q-1-j].
void reverseCopy(const double* u, double* out, int32_t q)
{
    for (int32_t j = 0; j < q; ++j)
        out[j] = u[q - 1 - j];
}

// Column Bi (n = M^2 values) from its class values Bq: Bi[a + b*M] = Bq[class {a, b}].
// For a <= b the classes b(b+1)/2 + a lie together; for a > b at b + a(a+1)/2.
void expandClassColumn(const double* __restrict Bq, double* __restrict Bi, int32_t M)
{
    for (int32_t b = 0; b < M; ++b) {
        double* column = Bi + b * M;
        const double* classes = Bq + b * (b + 1) / 2;
        for (int32_t a = 0; a <= b; ++a)
            column[a] = classes[a];
        for (int32_t a = b + 1; a < M; ++a)
            column[a] = Bq[b + a * (a + 1) / 2];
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

    setToZero(A, static_cast<int64_t>(n) * n);
    if (B != nullptr)
        setToZero(B, static_cast<int64_t>(n) * N);
    if (c != nullptr)
        setToZero(c, N);

    // difference: delta (M values), then the current point's column of B over
    // classes (q values). outer: the class vectors of up to kPackedBlockSize
    // entries, added to the accumulator in one sweep, in entry order; in
    // relative mode followed by the same vectors reversed. accumulator: the
    // packed array of order q, in relative mode followed by the reversed one.
    const int64_t copies = absolute ? 1 : 2;
    const int64_t packedSize = static_cast<int64_t>(q) * (q + 1) / 2;
    double* difference = obtainBlock(static_cast<int64_t>(M) + q);
    double* outer = obtainBlock(copies * kPackedBlockSize * q);
    double* accumulator = obtainBlock(copies * packedSize);
    if (difference == nullptr || outer == nullptr || accumulator == nullptr) {
        std::free(difference);
        std::free(outer);
        std::free(accumulator);
        return false;
    }
    double* const delta = difference;
    double* const Bq = difference + M;
    double* const reversedOuter = outer + static_cast<int64_t>(kPackedBlockSize) * q;
    double* const reversedAccumulator = accumulator + packedSize;

    const GatherEntry gather = gatherEntryFor(M);
    double multipliers[kPackedBlockSize];
    int32_t pending = 0;
    auto applyPending = [&]() {
        packedBlockUpdateOn(set, accumulator, outer, multipliers, pending, q);
        if (!absolute)
            packedBlockUpdateOn(set, reversedAccumulator, reversedOuter, multipliers, pending, q);
        pending = 0;
    };

    for (int32_t i = 0; i < N; ++i) {
        const int32_t s = offsets[i];
        // Widened so that no range bound can overflow; the range holds
        // offsets[i+1] - offsets[i] entries and contributes from two on.
        const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
        if (e <= s)
            continue;
        const double* xi = points + static_cast<int64_t>(i) * M;
        setToZero(Bq, q);
        double ci = 0.0;
        for (int32_t j = s; j <= e; ++j) {
            const double* xb = points + static_cast<int64_t>(neighbours[j]) * M;
            const double d = targets[j];
            double* u = outer + static_cast<int64_t>(pending) * q;
            if (absolute) {
                multipliers[pending] = 1.0;
                gather(xi, xb, delta, u, Bq, d, M);
                ci = ci + d * d;
            } else {
                multipliers[pending] = 1.0 / (d * d);
                gather(xi, xb, delta, u, Bq, 1.0 / d, M);
                reverseCopy(u, reversedOuter + static_cast<int64_t>(pending) * q, q);
                ci = ci + 1.0;
            }
            if (++pending == kPackedBlockSize)
                applyPending();
        }
        if (B != nullptr)
            expandClassColumn(Bq, B + static_cast<int64_t>(i) * n, M);
        if (c != nullptr)
            c[i] = ci;
    }
    applyPending();

    if (absolute)
        expandAbsolute(accumulator, A, M);
    else
        expandRelative(accumulator, reversedAccumulator, A, M, q);

    std::free(difference);
    std::free(outer);
    std::free(accumulator);
    return true;
}

bool accumulateNeighbourPairs(const double* points, const int32_t* neighbours, const int32_t* offsets,
                              const double* targets, const int32_t* mode, int32_t M, int32_t N,
                              double* A, double* B, double* c)
{
    return accumulateNeighbourPairsOn(widestInstructionSet(), points, neighbours, offsets, targets, mode, M, N,
                                      A, B, c);
}
