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
