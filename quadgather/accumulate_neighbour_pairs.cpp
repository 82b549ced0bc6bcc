#include "accumulate_neighbour_pairs.h"

#include <cstdlib>

#include "packed_symmetric.h"

namespace {

void setToZero(double* values, int32_t count)
{
    for (int32_t k = 0; k < count; ++k)
        values[k] = 0.0;
}

// A zero-filled block of count doubles; a block of length zero is still obtained.
double* obtainBlock(int64_t count)
{
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<size_t>(count) : 1u, sizeof(double)));
}

}  // namespace

bool accumulateNeighbourPairs(const double* points, const int32_t* neighbours, const int32_t* offsets,
                              const double* targets, const int32_t* mode, int32_t M, int32_t N,
                              double* A, double* B, double* c)
{
    const int32_t n = M * M;
    const bool absolute = mode[0] == 0;

    setToZero(A, n * n);
    setToZero(B, n * N);
    setToZero(c, N);

    // The outer-product block holds the vectors of up to kPackedBlockSize
    // entries, which are added to the accumulator in one sweep, in entry order.
    double* difference = obtainBlock(M);
    double* outer = obtainBlock(static_cast<int64_t>(kPackedBlockSize) * n);
    double* accumulator = obtainBlock(static_cast<int64_t>(n) * (n + 1) / 2);
    if (difference == nullptr || outer == nullptr || accumulator == nullptr) {
        std::free(difference);
        std::free(outer);
        std::free(accumulator);
        return false;
    }

    double multipliers[kPackedBlockSize];
    int32_t pending = 0;
    for (int32_t i = 0; i < N; ++i) {
        const int32_t s = offsets[i];
        // Widened so that no range bound can overflow; the range holds
        // offsets[i+1] - offsets[i] entries and contributes from two on.
        const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
        if (e <= s)
            continue;
        const double* xi = points + static_cast<int64_t>(i) * M;
        double* Bi = B + static_cast<int64_t>(i) * n;
        for (int32_t j = s; j <= e; ++j) {
            const double* xb = points + static_cast<int64_t>(neighbours[j]) * M;
            const double d = targets[j];
            double* p = outer + static_cast<int64_t>(pending) * n;
            vectorDifference(xi, xb, difference, M);
            selfOuterProduct(difference, p, M);
            if (absolute) {
                multipliers[pending] = 1.0;
                scaledAccumulate(Bi, d, p, n);
                c[i] = c[i] + d * d;
            } else {
                multipliers[pending] = 1.0 / (d * d);
                scaledAccumulate(Bi, 1.0 / d, p, n);
                c[i] = c[i] + 1.0;
            }
            if (++pending == kPackedBlockSize) {
                packedBlockUpdate(accumulator, outer, multipliers, pending, n);
                pending = 0;
            }
        }
    }
    packedBlockUpdate(accumulator, outer, multipliers, pending, n);

    expandPackedSymmetric(n, A, accumulator);

    std::free(difference);
    std::free(outer);
    std::free(accumulator);
    return true;
}
