#include "pair_stress_gradient.h"

#include <cstddef>
#include <cstdlib>

#include "common/truncation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

void setToZero(double* values, int32_t count)
{
    for (int32_t j = 0; j < count; ++j)
        values[j] = 0.0;
}

// The 0-based column named by a 1-based index value.
int32_t columnOf(double indexValue)
{
    return truncateToInt32(indexValue) - 1;
}

// Sum over j ascending of (a[j] - b[j])^2, the running sum on the left.
double squaredDistance(const double* a, const double* b, int32_t d)
{
    double dsq = 0.0;
    for (int32_t j = 0; j < d; ++j) {
        const double delta = a[j] - b[j];
        dsq = dsq + delta * delta;
    }
    return dsq;
}

// acc[j] = acc[j] + e * x[j] for j ascending.
void accumulateWeighted(double* acc, double e, const double* x, int32_t d)
{
    for (int32_t j = 0; j < d; ++j)
        acc[j] = acc[j] + e * x[j];
}

// Writes the column of the run's point: column[j] = tot * x[j] - acc[j].
void writeRunColumn(double* column, double tot, const double* x, const double* acc, int32_t d)
{
    for (int32_t j = 0; j < d; ++j)
        column[j] = tot * x[j] - acc[j];
}

// The 1-based point number named by an index value, truncated toward zero.
// For an index value that names a point (1 <= x < N + 1, which the caller
// guarantees) this is truncateToInt32(x). On SSE2 the conversion is the one
// instruction that truncateToInt32 stands for: it gives kInt32Lowest for a
// NaN, an infinity or a value outside the 32-bit range, as truncateToInt32
// does, so the two agree on every double. Unsigned, so that widening the
// point number to an offset costs nothing.
inline uint32_t pointNumberOf(double indexValue)
{
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_cvttsd_si32(_mm_set_sd(indexValue)));
#else
    return static_cast<uint32_t>(truncateToInt32(indexValue));
#endif
}

// Offset of the column of 1-based point number p in a matrix of D rows.
template <int D>
inline ptrdiff_t columnOffset(uint32_t p)
{
    return static_cast<ptrdiff_t>(p) * D - D;
}

// How many pairs ahead the second point's column is prefetched: enough to
// cover a miss in the level-2 cache at a few cycles per pair.
constexpr int32_t kPrefetchAhead = 16;

// State of the pass for a fixed dimension D, kept in registers: the current
// run's point number (0 before the first run), its coordinates, tot and acc,
// the running stress, and the coordinates of the next pair's second point,
// loaded one pair ahead.
template <int D>
struct FixedPass {
    const double* points;
    double* gradient;
    uint32_t run;
    double xt[D];
    double tot;
    double acc[D];
    double stress;
    double nextSecond[D];
};

// Writes the column of the current run: G(j, t) = tot * X(j, t) - acc[j].
template <int D>
inline void endRunFixed(FixedPass<D>& pass)
{
    double* column = pass.gradient + columnOffset<D>(pass.run);
    for (int j = 0; j < D; ++j)
        column[j] = pass.tot * pass.xt[j] - pass.acc[j];
}

// Pair k, whose second point's coordinates are in pass.nextSecond; when
// LOAD_NEXT, loads those of pair k + 1 in their place before pair k's
// arithmetic, so that the load overlaps it. The arithmetic is that of the
// general pass, operation for operation. The squared distance starts from the
// first square rather than from 0 + first square: a square is never -0, so
// adding it to +0 gives the square itself, bit for bit (a NaN included).
template <int D, bool LOAD_NEXT>
inline void pairFixed(FixedPass<D>& pass, int32_t k, const double* first, const double* second,
                      const double* targets)
{
    const uint32_t f = pointNumberOf(first[k]);
    double xs[D];
    for (int j = 0; j < D; ++j)
        xs[j] = pass.nextSecond[j];
    if (LOAD_NEXT) {
        const double* next = pass.points + columnOffset<D>(pointNumberOf(second[k + 1]));
        for (int j = 0; j < D; ++j)
            pass.nextSecond[j] = next[j];
    }
    if (__builtin_expect(f != pass.run, 0)) {
        if (pass.run != 0)
            endRunFixed(pass);
        pass.run = f;
        pass.tot = 0.0;
        const double* xt = pass.points + columnOffset<D>(f);
        for (int j = 0; j < D; ++j) {
            pass.acc[j] = 0.0;
            pass.xt[j] = xt[j];
        }
    }
    const double delta0 = pass.xt[0] - xs[0];
    double dsq = delta0 * delta0;
    for (int j = 1; j < D; ++j) {
        const double delta = pass.xt[j] - xs[j];
        dsq = dsq + delta * delta;
    }
    const double e = dsq - targets[k];
    pass.stress = pass.stress + e * e;
    for (int j = 0; j < D; ++j)
        pass.acc[j] = pass.acc[j] + e * xs[j];
    pass.tot = pass.tot + e;
}

// The pass over the pairs for a fixed dimension D (1 to 4), with the run's
// state in registers: the same operations as the general pass, in the same
// order. The column of the second point kPrefetchAhead pairs on is
// prefetched, and that of the next pair loaded one pair ahead. Runs are
// recognised by point number, which is the column plus one.
template <int D>
double pairPassFixed(const double* points, int32_t P, const double* first, const double* second,
                     const double* targets, double* gradient)
{
    if (P == 0)
        return 0.0;
    FixedPass<D> pass;
    pass.points = points;
    pass.gradient = gradient;
    pass.run = 0;
    pass.tot = 0.0;
    pass.stress = 0.0;
    for (int j = 0; j < D; ++j) {
        pass.xt[j] = 0.0;
        pass.acc[j] = 0.0;
    }
    const double* second0 = points + columnOffset<D>(pointNumberOf(second[0]));
    for (int j = 0; j < D; ++j)
        pass.nextSecond[j] = second0[j];

    int32_t k = 0;
    for (; k < P - kPrefetchAhead; ++k) {
        __builtin_prefetch(points + columnOffset<D>(pointNumberOf(second[k + kPrefetchAhead])));
        pairFixed<D, true>(pass, k, first, second, targets);
    }
    for (; k < P - 1; ++k)
        pairFixed<D, true>(pass, k, first, second, targets);
    pairFixed<D, false>(pass, k, first, second, targets);
    endRunFixed(pass);
    return pass.stress;
}

}  // namespace

bool pairStressGradient(const double* points, int32_t d, int32_t N, int32_t P, const double* first,
                        const double* second, const double* targets, double* gradient, double* stress)
{
    // N only bounds the columns that the index values may name.
    static_cast<void>(N);

    double* acc = nullptr;
    if (d > 0) {
        acc = static_cast<double*>(std::calloc(static_cast<size_t>(d), sizeof(double)));
        if (acc == nullptr)
            return false;
    }

    // Small dimensions keep the run's state in registers and look ahead in
    // the list; the buffer is still obtained, so that every d > 0 fails alike
    // when it cannot be.
    double fixedSum;
    bool fixed = true;
    switch (d) {
    case 1: fixedSum = pairPassFixed<1>(points, P, first, second, targets, gradient); break;
    case 2: fixedSum = pairPassFixed<2>(points, P, first, second, targets, gradient); break;
    case 3: fixedSum = pairPassFixed<3>(points, P, first, second, targets, gradient); break;
    case 4: fixedSum = pairPassFixed<4>(points, P, first, second, targets, gradient); break;
    default: fixed = false; fixedSum = 0.0; break;
    }
    if (fixed) {
        std::free(acc);
        *stress = fixedSum;
        return true;
    }

    const ptrdiff_t rows = d;
    double sum = 0.0;
    bool inRun = false;
    int32_t runColumn = 0;
    double tot = 0.0;

    for (int32_t k = 0; k < P; ++k) {
        const int32_t t = columnOf(first[k]);
        const int32_t s = columnOf(second[k]);
        if (!inRun || t != runColumn) {
            if (inRun)
                writeRunColumn(gradient + runColumn * rows, tot, points + runColumn * rows, acc, d);
            inRun = true;
            runColumn = t;
            tot = 0.0;
            setToZero(acc, d);
        }
        const double* xt = points + t * rows;
        const double* xs = points + s * rows;
        const double e = squaredDistance(xt, xs, d) - targets[k];
        sum = sum + e * e;
        accumulateWeighted(acc, e, xs, d);
        tot = tot + e;
    }
    if (inRun)
        writeRunColumn(gradient + runColumn * rows, tot, points + runColumn * rows, acc, d);

    std::free(acc);
    *stress = sum;
    return true;
}
