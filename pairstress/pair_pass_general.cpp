// The pass for any dimension: the plain procedure pair by pair, with the
// run's accumulator in the caller's buffer of d doubles.
#include "pair_passes.h"

namespace {

// Sum over j ascending of (a[j] - b[j])^2, the running sum on the left.
double squaredDistance(const double* a, const double* b, ptrdiff_t d)
{
    double dsq = 0.0;
    for (ptrdiff_t j = 0; j < d; ++j) {
        const double delta = a[j] - b[j];
        dsq = orderedAdd(dsq, delta * delta);
    }
    return dsq;
}

// acc[j] = acc[j] + e * x[j] for j ascending.
void accumulateWeighted(double* acc, double e, const double* x, ptrdiff_t d)
{
    for (ptrdiff_t j = 0; j < d; ++j)
        acc[j] = orderedAdd(acc[j], orderedMul(e, x[j]));
}

// Writes the column of the run's point: column[j] = tot * x[j] - acc[j].
void writeRunColumn(double* column, double tot, const double* x, const double* acc, ptrdiff_t d)
{
    for (ptrdiff_t j = 0; j < d; ++j)
        column[j] = orderedMul(tot, x[j]) - acc[j];
}

}  // namespace

double generalPass(const double* points, int32_t d, int32_t P, const double* first, const double* second,
                   const double* targets, double* acc, GradientColumns& columns)
{
    const ptrdiff_t rows = d;
    double stress = 0.0;
    uint32_t run = 0;  // point number of the current run, 0 before the first
    double tot = 0.0;
    for (ptrdiff_t k = 0; k < P; ++k) {
        const uint32_t f = pointNumberOf(first[k]);
        if (f != run) {
            if (run != 0)
                writeRunColumn(columns.gradient + columnOffset(run, rows), tot, points + columnOffset(run, rows),
                               acc, rows);
            run = f;
            beginRunColumn(columns, f);
            tot = 0.0;
            for (ptrdiff_t j = 0; j < rows; ++j)
                acc[j] = 0.0;
        }
        const double* xt = points + columnOffset(f, rows);
        const double* xs = points + columnOffset(pointNumberOf(second[k]), rows);
        const double e = squaredDistance(xt, xs, rows) - targets[k];
        stress = orderedAdd(stress, e * e);
        accumulateWeighted(acc, e, xs, rows);
        tot = orderedAdd(tot, e);
    }
    writeRunColumn(columns.gradient + columnOffset(run, rows), tot, points + columnOffset(run, rows), acc, rows);
    return stress;
}
