// The nearest neighbours by the composition the kernel replaces: the full
// N x nq Gram matrix summed in coordinate order, the distances through
// scaleshift's procedure, the point itself set to +Inf, and ksmallest's
// procedure over every column; shared by the kernel tests and the benchmark.
#ifndef NBKERNELS_TESTS_SUPPORT_KNN_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_KNN_REFERENCE_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "support/ksmallest_reference.h"
#include "support/scaleshift_reference.h"

namespace reference {

struct Neighbours {
    std::vector<double> neighbours;  // k x nq
    std::vector<double> distances;   // k x nq
};

// queryNumbers are 1-based columns of queries; with excludeSelf, point
// queryNumbers[q] - 1 of points is no neighbour of query q.
inline Neighbours nearestNeighbours(const std::vector<double>& points, int32_t m, int32_t n,
                                    const std::vector<double>& queries, const std::vector<double>& queryNumbers,
                                    bool excludeSelf, int32_t k)
{
    const size_t nq = queryNumbers.size(), M = static_cast<size_t>(m), N = static_cast<size_t>(n);
    std::vector<double> G(N * nq, 0.0), sqx(N, 0.0), sqy(nq, 0.0);
    for (size_t r = 0; r < M; ++r)  // G = G + X(r,:)' .* Y(r,J)
        for (size_t q = 0; q < nq; ++q) {
            const size_t column = static_cast<size_t>(queryNumbers[q]) - 1;
            for (size_t i = 0; i < N; ++i)
                G[i + q * N] = G[i + q * N] + points[r + i * M] * queries[r + column * M];
        }
    for (size_t r = 0; r < M; ++r) {
        for (size_t i = 0; i < N; ++i)
            sqx[i] = sqx[i] + points[r + i * M] * points[r + i * M];
        for (size_t q = 0; q < nq; ++q) {
            const size_t column = static_cast<size_t>(queryNumbers[q]) - 1;
            sqy[q] = sqy[q] + queries[r + column * M] * queries[r + column * M];
        }
    }
    std::vector<double> D(N * nq);
    reference::scaleAndShift(G.data(), n, static_cast<int32_t>(nq), -2, sqy.data(), sqx.data(), D.data());
    const double inf = std::numeric_limits<double>::infinity();
    if (excludeSelf)
        for (size_t q = 0; q < nq; ++q) {
            const size_t self = static_cast<size_t>(queryNumbers[q]) - 1;
            if (self < N)
                D[self + q * N] = inf;
        }
    const int32_t kept = k < n ? k : n;
    Neighbours out;
    out.neighbours.assign(static_cast<size_t>(k) * nq, 0.0);
    out.distances.assign(static_cast<size_t>(k) * nq, inf);
    if (kept < 1)
        return out;
    const Selection s = reference::selectSmallestPerColumn(D.data(), n, static_cast<int32_t>(nq), kept, inf);
    for (size_t q = 0; q < nq; ++q)
        for (size_t p = 0; p < static_cast<size_t>(kept); ++p) {
            out.distances[p + q * k] = s.values[p + q * kept];
            out.neighbours[p + q * k] = s.rowNumbers[p + q * kept];
        }
    return out;
}

}  // namespace reference

#endif
