#include "select_smallest_per_column.h"

namespace {

void fillPositions(double* values, int32_t k, double fill)
{
    for (int32_t i = 0; i < k; ++i)
        values[i] = fill;
}

// First position whose value is greater than or equal to x. The caller has
// seen values[k-1] > x, so the scan stops at k-1 at the latest.
int32_t insertionPosition(const double* values, double x)
{
    int32_t p = 0;
    while (!(values[p] >= x))
        ++p;
    return p;
}

// Moves positions p .. k-2 back by one, dropping the one at k-1, and places x
// with its row number at p.
void insertAt(double* values, double* rowNumbers, int32_t k, int32_t p, double x, double rowNumber)
{
    for (int32_t s = k - 1; s > p; --s) {
        values[s] = values[s - 1];
        rowNumbers[s] = rowNumbers[s - 1];
    }
    values[p] = x;
    rowNumbers[p] = rowNumber;
}

void selectSmallestInColumn(const double* column, int32_t m, int32_t k, double fill, double* values,
                            double* rowNumbers)
{
    fillPositions(values, k, fill);
    for (int32_t r = 0; r < m; ++r) {
        const double x = column[r];
        if (!(values[k - 1] > x))
            continue;
        insertAt(values, rowNumbers, k, insertionPosition(values, x), x, static_cast<double>(r + 1));
    }
}

}  // namespace

void selectSmallestPerColumn(const double* A, int32_t m, int32_t n, int32_t k, double fill, double* values,
                             double* rowNumbers)
{
    for (int32_t j = 0; j < n; ++j)
        selectSmallestInColumn(A + j * m, m, k, fill, values + j * k, rowNumbers + j * k);
}
