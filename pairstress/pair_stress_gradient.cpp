#include "pair_stress_gradient.h"

#include <cstddef>
#include <cstdlib>

#include "common/truncation.h"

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

// The pass over the pairs for a fixed dimension D, with the run's
// accumulator in registers (acc is the caller's buffer, unused here). Every
// operation is the one of the general pass, in the same order.
template <int D>
double pairPassFixed(const double* points, int32_t P, const double* first, const double* second,
                     const double* targets, double* gradient)
{
    double sum = 0.0;
    bool inRun = false;
    int32_t runColumn = 0;
    double tot = 0.0;
    double acc[D];
    for (int j = 0; j < D; ++j)
        acc[j] = 0.0;
    for (int32_t k = 0; k < P; ++k) {
        const int32_t t = columnOf(first[k]);
        const int32_t s = columnOf(second[k]);
        if (!inRun || t != runColumn) {
            if (inRun) {
                const double* xr = points + static_cast<ptrdiff_t>(runColumn) * D;
                double* column = gradient + static_cast<ptrdiff_t>(runColumn) * D;
                for (int j = 0; j < D; ++j)
                    column[j] = tot * xr[j] - acc[j];
            }
            inRun = true;
            runColumn = t;
            tot = 0.0;
            for (int j = 0; j < D; ++j)
                acc[j] = 0.0;
        }
        const double* xt = points + static_cast<ptrdiff_t>(t) * D;
        const double* xs = points + static_cast<ptrdiff_t>(s) * D;
        double dsq = 0.0;
        for (int j = 0; j < D; ++j) {
            const double delta = xt[j] - xs[j];
            dsq = dsq + delta * delta;
        }
        const double e = dsq - targets[k];
        sum = sum + e * e;
        for (int j = 0; j < D; ++j)
            acc[j] = acc[j] + e * xs[j];
        tot = tot + e;
    }
    if (inRun) {
        const double* xr = points + static_cast<ptrdiff_t>(runColumn) * D;
        double* column = gradient + static_cast<ptrdiff_t>(runColumn) * D;
        for (int j = 0; j < D; ++j)
            column[j] = tot * xr[j] - acc[j];
    }
    return sum;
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

    // Small dimensions keep the run's accumulator in registers.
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
