// The pass for a small fixed dimension D (1 to kFixedPassMaxDimension): the
// current run's point, coordinates, tot and acc, the running stress and the
// next pair's second point all stay in registers. The second point's column
// kPrefetchAhead pairs on is prefetched, and that of the next pair loaded one
// pair ahead so that the load overlaps the current pair's arithmetic. Runs
// are recognised by point number.
#include "pair_passes.h"

namespace {

template <int D> struct FixedPass {
    const double* points;
    GradientColumns columns;  // a copy, so that stores into G cannot be taken to change it
    uint32_t run;             // point number of the current run, 0 before the first
    double xt[D];
    double tot;
    double acc[D];
    double stress;
    double nextSecond[D];
};

// Writes the column of the current run: G(j, t) = tot * X(j, t) - acc[j].
template <int D> inline void endRunFixed(FixedPass<D>& pass)
{
    double* column = pass.columns.gradient + columnOffset(pass.run, D);
    for (int j = 0; j < D; ++j)
        column[j] = orderedMul(pass.tot, pass.xt[j]) - pass.acc[j];
}

// Pair k, whose second point's coordinates are in pass.nextSecond; when
// LOAD_NEXT, loads those of pair k + 1 in their place before pair k's
// arithmetic. The squared distance starts from the first square rather than
// from 0 + first square: a square is never -0, so adding it to +0 gives the
// square itself, bit for bit (a NaN included).
template <int D, bool LOAD_NEXT>
inline void pairFixed(FixedPass<D>& pass, ptrdiff_t k, const double* first, const double* second,
                      const double* targets)
{
    const uint32_t f = pointNumberOf(first[k]);
    double xs[D];
    for (int j = 0; j < D; ++j)
        xs[j] = pass.nextSecond[j];
    if (LOAD_NEXT) {
        const double* next = pass.points + columnOffset(pointNumberOf(second[k + 1]), D);
        for (int j = 0; j < D; ++j)
            pass.nextSecond[j] = next[j];
    }
    if (__builtin_expect(f != pass.run, 0)) {
        if (pass.run != 0)
            endRunFixed(pass);
        pass.run = f;
        beginRunColumn(pass.columns, f);
        pass.tot = 0.0;
        const double* xt = pass.points + columnOffset(f, D);
        for (int j = 0; j < D; ++j) {
            pass.acc[j] = 0.0;
            pass.xt[j] = xt[j];
        }
    }
    const double delta0 = pass.xt[0] - xs[0];
    double dsq = delta0 * delta0;
    for (int j = 1; j < D; ++j) {
        const double delta = pass.xt[j] - xs[j];
        dsq = orderedAdd(dsq, delta * delta);
    }
    const double e = dsq - targets[k];
    pass.stress = orderedAdd(pass.stress, e * e);
    for (int j = 0; j < D; ++j)
        pass.acc[j] = orderedAdd(pass.acc[j], orderedMul(e, xs[j]));
    pass.tot = orderedAdd(pass.tot, e);
}

template <int D>
double fixedPass(const double* points, ptrdiff_t P, const double* first, const double* second,
                 const double* targets, GradientColumns& columns)
{
    FixedPass<D> pass;
    pass.points = points;
    pass.columns = columns;
    pass.run = 0;
    pass.tot = 0.0;
    pass.stress = 0.0;
    for (int j = 0; j < D; ++j) {
        pass.xt[j] = 0.0;
        pass.acc[j] = 0.0;
    }
    const double* second0 = points + columnOffset(pointNumberOf(second[0]), D);
    for (int j = 0; j < D; ++j)
        pass.nextSecond[j] = second0[j];

    // Positions are ptrdiff_t, so k + kPrefetchAhead cannot overflow.
    ptrdiff_t k = 0;
    for (; k < P - kPrefetchAhead; ++k) {
        __builtin_prefetch(points + columnOffset(pointNumberOf(second[k + kPrefetchAhead]), D));
        pairFixed<D, true>(pass, k, first, second, targets);
    }
    for (; k < P - 1; ++k)
        pairFixed<D, true>(pass, k, first, second, targets);
    pairFixed<D, false>(pass, k, first, second, targets);
    endRunFixed(pass);
    columns = pass.columns;
    return pass.stress;
}

}  // namespace

double fixedDimensionPass(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                          const double* targets, GradientColumns& columns)
{
    switch (d) {
    case 1:
        return fixedPass<1>(points, P, first, second, targets, columns);
    case 2:
        return fixedPass<2>(points, P, first, second, targets, columns);
    case 3:
        return fixedPass<3>(points, P, first, second, targets, columns);
    case 4:
        return fixedPass<4>(points, P, first, second, targets, columns);
    case 5:
        return fixedPass<5>(points, P, first, second, targets, columns);
    case 6:
        return fixedPass<6>(points, P, first, second, targets, columns);
    case 7:
        return fixedPass<7>(points, P, first, second, targets, columns);
    default:
        return fixedPass<8>(points, P, first, second, targets, columns);
    }
}
