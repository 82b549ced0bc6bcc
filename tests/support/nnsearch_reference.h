// The plain procedure of nnsearch's searches: every pair's key by a double
// loop written out here on its own, every candidate of a query ranked by a
// stable sort, the lists taken from the ranking. Slow and obvious; the
// kernels must give its bits (NaN payloads aside, see same_bits.h).
#ifndef NBKERNELS_TESTS_SUPPORT_NNSEARCH_REFERENCE_H
#define NBKERNELS_TESTS_SUPPORT_NNSEARCH_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "nnsearch/search_problem.h"

namespace reference {

// The lists of every query: 1-based point numbers and distances D.
struct NeighbourLists {
    // Both are indexed [q][r]: rank r of query q, nearest first, so the two inner lists of a query
    // have equal length.
    std::vector<std::vector<double>> index, distance;
};

// The key and D of point i and query q, written out per distance.
inline void keyAndDistance(const SearchProblem& p, int64_t i, int64_t q, double* key, double* d)
{
    const int64_t m = p.m;
    std::vector<double> x(static_cast<size_t>(m)), y(static_cast<size_t>(m)), diff(static_cast<size_t>(m));
    for (int64_t j = 0; j < m; ++j) {
        x[j] = p.points.at(i, j);
        y[j] = p.queries.at(q, j);
        diff[j] = x[j] - y[j];
    }
    // A local copy, so that Minkowski with exponent 1, 2 or infinity takes the branch of the named
    // distance. The rounding is then that of fabs, products and sqrt rather than of pow, which
    // matters for a comparison by bits.
    Distance distance = p.distance;
    const double inf = std::numeric_limits<double>::infinity();
    if (distance == Distance::minkowski && p.exponent == 1)
        distance = Distance::cityblock;
    if (distance == Distance::minkowski && p.exponent == 2)
        distance = Distance::euclidean;
    if (distance == Distance::minkowski && p.exponent == inf)
        distance = Distance::chebychev;
    double s = 0;
    switch (distance) {
    case Distance::euclidean:
    case Distance::squaredEuclidean:
        // The key stays the sum of squares even when D is its root: differences 3 and 4 give key
        // 25, with D 5 for euclidean and 25 for squaredEuclidean.
        for (int64_t j = 0; j < m; ++j)
            s += diff[j] * diff[j];
        *key = s;
        *d = distance == Distance::euclidean ? std::sqrt(s) : s;
        return;
    case Distance::standardisedEuclidean:
        for (int64_t j = 0; j < m; ++j)
            s += (diff[j] / p.scales[j]) * (diff[j] / p.scales[j]);
        *key = s;
        *d = std::sqrt(s);
        return;
    case Distance::cityblock:
        for (int64_t j = 0; j < m; ++j)
            s += std::fabs(diff[j]);
        *key = *d = s;
        return;
    case Distance::chebychev:
        for (int64_t j = 0; j < m; ++j) {
            // std::max(s, NaN) would return s and lose the NaN, so the first NaN difference
            // becomes the result and ends the loop.
            if (std::isnan(diff[j])) {
                s = diff[j];
                break;
            }
            s = std::max(s, std::fabs(diff[j]));
        }
        *key = *d = s;
        return;
    case Distance::minkowski:
        for (int64_t j = 0; j < m; ++j)
            s += std::pow(std::fabs(diff[j]), p.exponent);
        *key = s;
        *d = std::pow(s, 1 / p.exponent);
        return;
    case Distance::metric:
        // Only elements with j >= r of the column-major metric are read, as an upper triangular
        // factor times diff. For m = 2, z is metric[0]*diff[0] + metric[2]*diff[1], then
        // metric[3]*diff[1]; metric[1] is not used.
        for (int64_t r = 0; r < m; ++r) {
            double z = 0;
            for (int64_t j = r; j < m; ++j)
                z += p.metric[r + j * m] * diff[j];
            s += z * z;
        }
        *key = s;
        *d = std::sqrt(s);
        return;
    case Distance::cosine:
    case Distance::correlation: {
        // The means stay 0 for cosine, so one loop serves both distances. A vector with no spread
        // about its mean (or all zeros, for cosine) gives 0/0, hence a NaN key that ranks last.
        double mx = 0, my = 0;
        if (distance == Distance::correlation) {
            for (int64_t j = 0; j < m; ++j) {
                mx += x[j];
                my += y[j];
            }
            mx /= static_cast<double>(m);
            my /= static_cast<double>(m);
        }
        double dot = 0, xx = 0, yy = 0;
        for (int64_t j = 0; j < m; ++j) {
            dot += (x[j] - mx) * (y[j] - my);
            xx += (x[j] - mx) * (x[j] - mx);
            yy += (y[j] - my) * (y[j] - my);
        }
        *key = *d = 1 - dot / (std::sqrt(xx) * std::sqrt(yy));
        return;
    }
    }
}

// The search, whatever p.kind, by ranking every candidate of each query.
inline NeighbourLists search(const SearchProblem& p)
{
    NeighbourLists out;
    const int64_t n = p.points.count, ny = p.queries.count;
    out.index.resize(static_cast<size_t>(ny));
    out.distance.resize(static_cast<size_t>(ny));
    struct Candidate {
        double key, d;
        int64_t i;
    };
    for (int64_t q = 0; q < ny; ++q) {
        std::vector<Candidate> all;
        for (int64_t i = 0; i < n; ++i) {
            // p.self holds 1-based point numbers, i is 0-based: self[q] = 3 leaves out i = 2.
            if (p.self != nullptr && i == static_cast<int64_t>(p.self[q]) - 1)
                continue;
            Candidate c{0, 0, i};
            keyAndDistance(p, i, q, &c.key, &c.d);
            all.push_back(c);
        }
        // NaN keys last; otherwise by key; ties keep ascending point numbers.
        std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
            // A bare < would make NaN equivalent to every key, which is no valid ordering for the
            // sort. Here NaNs are equivalent only to each other.
            if (std::isnan(a.key) || std::isnan(b.key))
                return !std::isnan(a.key) && std::isnan(b.key);
            return a.key < b.key;
        });
        if (p.kind == SearchKind::range) {
            std::vector<Candidate> within;
            for (const Candidate& c : all)
                if (c.d <= p.radius)
                    within.push_back(c);
            all = within;
        }
        size_t take = all.size();
        if (p.kind != SearchKind::range) {
            // With fewer than k candidates, all are taken.
            take = std::min(all.size(), static_cast<size_t>(p.k));
            if (p.kind == SearchKind::ties && take > 0) {
                // Keys 1, 2, 2, 3 with k = 2 give last = 2, and take grows to 3. NaN never equals
                // itself, so a NaN in k-th place needs its own test to bring in the remaining
                // NaNs.
                const double last = all[take - 1].key;
                while (take < all.size()
                       && (all[take].key == last || (std::isnan(last) && std::isnan(all[take].key))))
                    ++take;
            }
        }
        for (size_t r = 0; r < take; ++r) {
            out.index[q].push_back(static_cast<double>(all[r].i + 1));
            out.distance[q].push_back(all[r].d);
        }
    }
    return out;
}

}  // namespace reference

#endif
