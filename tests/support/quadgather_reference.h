// The neighbour-pair accumulation written out on full storage, shared by the
// kernel tests and the fuzz target as the procedure every faster path must
// match bit for bit.
#ifndef NBKERNELS_TESTS_SUPPORT_QUADGATHER_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_QUADGATHER_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reference {

struct Coefficients {
    std::vector<double> A, B, c;
};

// Entry by entry, points ascending and entries in range order: p = delta *
// delta' with p[r + t*M] = delta[t] * delta[r]; element (k, t), k <= t, of A
// receives p[t]*p[k] (unit multiplier) or (p[t]*w)*p[k], then the lower
// triangle mirrors the upper. multiplierOnRowValue gives the wrong order
// (p[k]*w)*p[t], for showing that a test tells the two apart. The ranges and
// neighbour numbers must be valid (as the entry checks).
inline Coefficients accumulateNeighbourPairs(const double* points, const int32_t* neighbours,
                                             const int32_t* offsets, const double* targets, int32_t mode, int32_t M,
                                             int32_t N, bool multiplierOnRowValue = false)
{
    const size_t m = static_cast<size_t>(M), n = m * m, pointCount = static_cast<size_t>(N);
    Coefficients out{std::vector<double>(n * n, 0.0), std::vector<double>(n * pointCount, 0.0),
                     std::vector<double>(pointCount, 0.0)};
    const bool absolute = mode == 0;
    std::vector<double> delta(m), p(n);
    for (size_t i = 0; i < pointCount; ++i) {
        const int64_t s = offsets[i], e = int64_t(offsets[i + 1]) - 1;
        if (e <= s)
            continue;
        for (int64_t j = s; j <= e; ++j) {
            const size_t b = static_cast<size_t>(neighbours[j]);
            const double d = targets[j];
            for (size_t a = 0; a < m; ++a)
                delta[a] = points[a + i * m] - points[a + b * m];
            for (size_t t = 0; t < m; ++t)
                for (size_t r = 0; r < m; ++r)
                    p[r + t * m] = delta[t] * delta[r];
            const double w = absolute ? 1.0 : 1.0 / (d * d);
            const double scale = absolute ? d : 1.0 / d;
            for (size_t t = 0; t < n; ++t)
                for (size_t k = 0; k <= t; ++k)
                    out.A[k + t * n] = out.A[k + t * n]
                        + (w == 1.0                   ? p[t] * p[k]
                               : multiplierOnRowValue ? (p[k] * w) * p[t]
                                                      : (p[t] * w) * p[k]);
            for (size_t k = 0; k < n; ++k)
                out.B[k + i * n] = out.B[k + i * n] + scale * p[k];
            out.c[i] = out.c[i] + (absolute ? d * d : 1.0);
        }
    }
    for (size_t t = 0; t < n; ++t)
        for (size_t k = t + 1; k < n; ++k)
            out.A[k + t * n] = out.A[t + k * n];
    return out;
}

}  // namespace reference

#endif
