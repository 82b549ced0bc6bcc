// The pass for a small fixed dimension D (1 to kFixedPassMaxDimension): the
// current run's point, coordinates, tot and acc, the running stress and the
// next pair's second point all stay in registers, the coordinates in vectors
// of the portable set. The second point's column kPrefetchAhead pairs on is
// prefetched, and that of the next pair loaded one pair ahead so that the
// load overlaps the current pair's arithmetic. Runs are recognised by point
// number.
#include "pair_passes.h"

namespace {

using L = Lanes<InstructionSet::portable>;

// A point's D coordinates: kVectors full vectors of the portable set and,
// where D is odd, the last coordinate as a double of its own (one lane of a
// vector would cost a broadcast of e per pair, the price of d = 1).
static_assert(L::kWidth <= 2, "a point's coordinates are full vectors and at most one double");

template <int D> struct Coordinates {
    static constexpr int kVectors = D / L::kWidth;
    static constexpr bool kOdd = D % L::kWidth != 0;
    L::Vector v[kVectors + 1];  // v[kVectors] unused
    double last;
};

template <int D> NBKERNELS_ALWAYS_INLINE void loadCoordinates(Coordinates<D>& c, const double* column)
{
    for (int i = 0; i < Coordinates<D>::kVectors; ++i)
        c.v[i] = L::load(column + i * L::kWidth);
    if constexpr (Coordinates<D>::kOdd)
        c.last = column[D - 1];
}

template <int D> NBKERNELS_ALWAYS_INLINE void zeroCoordinates(Coordinates<D>& c)
{
    for (int i = 0; i < Coordinates<D>::kVectors; ++i)
        c.v[i] = L::zero();
    c.last = 0.0;
}

template <int D> struct FixedPass {
    const double* points;
    GradientColumns columns;  // a copy, so that stores into G cannot be taken to change it
    uint32_t run;             // point number of the current run, 0 before the first
    Coordinates<D> xt;
    double tot;
    Coordinates<D> acc;
    double stress;
    Coordinates<D> nextSecond;
};

// Writes the column of the current run: G(j, t) = tot * X(j, t) - acc[j].
template <int D> NBKERNELS_ALWAYS_INLINE void endRunFixed(FixedPass<D>& pass)
{
    double* column = pass.columns.gradient + columnOffset(pass.run, D);
    const L::Vector tot = L::set(pass.tot);
    for (int i = 0; i < Coordinates<D>::kVectors; ++i)
        L::store(column + i * L::kWidth, L::sub(L::mul(tot, pass.xt.v[i]), pass.acc.v[i]));
    if constexpr (Coordinates<D>::kOdd)
        column[D - 1] = orderedMul(pass.tot, pass.xt.last) - pass.acc.last;
}

// Pair k, whose second point's coordinates are in pass.nextSecond; when
// LOAD_NEXT, loads those of pair k + 1 in their place before pair k's
// arithmetic. The differences, squares and acc's updates are lanewise; the
// squares are summed in coordinate order, starting from the first square
// rather than from 0 + first square: a square is never -0, so adding it to
// +0 gives the square itself, bit for bit (a NaN included).
template <int D, bool LOAD_NEXT>
NBKERNELS_ALWAYS_INLINE void pairFixed(FixedPass<D>& pass, ptrdiff_t k, const double* first, const double* second,
                                       const double* targets)
{
    constexpr int kVectors = Coordinates<D>::kVectors;
    const uint32_t f = pointNumberOf(first[k]);
    const Coordinates<D> xs = pass.nextSecond;
    if (LOAD_NEXT)
        loadCoordinates(pass.nextSecond, pass.points + columnOffset(pointNumberOf(second[k + 1]), D));
    if (__builtin_expect(f != pass.run, 0)) {
        if (pass.run != 0)
            endRunFixed(pass);
        pass.run = f;
        beginRunColumn(pass.columns, f);
        pass.tot = 0.0;
        loadCoordinates(pass.xt, pass.points + columnOffset(f, D));
        zeroCoordinates(pass.acc);
    }
    L::Vector squares[kVectors + 1];
    for (int i = 0; i < kVectors; ++i) {
        const L::Vector delta = L::sub(pass.xt.v[i], xs.v[i]);
        squares[i] = L::mul(delta, delta);
    }
    double dsq;
    if constexpr (kVectors > 0) {
        dsq = L::lane(squares[0], 0);
        for (int j = 1; j < kVectors * L::kWidth; ++j)
            dsq = orderedAdd(dsq, L::lane(squares[j / L::kWidth], j % L::kWidth));
    }
    if constexpr (Coordinates<D>::kOdd) {
        const double delta = pass.xt.last - xs.last;
        dsq = kVectors > 0 ? orderedAdd(dsq, delta * delta) : delta * delta;
    }
    const double e = dsq - targets[k];
    pass.stress = orderedAdd(pass.stress, e * e);
    const L::Vector ee = L::set(e);
    for (int i = 0; i < kVectors; ++i)
        pass.acc.v[i] = L::add(pass.acc.v[i], L::mul(ee, xs.v[i]));
    if constexpr (Coordinates<D>::kOdd)
        pass.acc.last = orderedAdd(pass.acc.last, orderedMul(e, xs.last));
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
    zeroCoordinates(pass.xt);
    zeroCoordinates(pass.acc);
    zeroCoordinates(pass.nextSecond);
    loadCoordinates(pass.nextSecond, points + columnOffset(pointNumberOf(second[0]), D));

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
