// The key and the distance D of one point and one query, for every distance
// of nnsearch: the plain procedure every path of the module gives the bits
// of, and the reference the vector bodies are tested against.
//
// For point x and query y (both read as doubles), coordinates j = 0 .. m-1
// in ascending order, d_j = x_j - y_j, every operation a double operation
// rounded on its own, sums started at 0 and added in ascending j:
//   euclidean              key = sum (d_j * d_j); D = sqrt(key)
//   squaredEuclidean       key = D = sum (d_j * d_j)
//   standardisedEuclidean  e_j = d_j / s_j; key = sum (e_j * e_j); D = sqrt(key)
//   cityblock              key = D = sum |d_j|
//   chebychev              key = D = max |d_j|, from 0; the first NaN |d_j|
//                          makes the key (NaN)
//   minkowski              key = sum pow(|d_j|, P); D = pow(key, 1 / P)
//                          (P = 1, 2, Inf: cityblock, euclidean, chebychev)
//   metric                 z_i = sum_{j = i .. m-1} (T(i, j) * d_j), i
//                          ascending; key = sum (z_i * z_i); D = sqrt(key)
//   cosine                 dot = sum (x_j * y_j), nx = sqrt(sum (x_j * x_j)),
//                          ny alike; key = D = 1 - (dot / (nx * ny))
//   correlation            the same on x_j - mx and y_j - my, the mean
//                          mx = (sum x_j) / m
// (cosine is correlation with both means 0: x_j - 0 is x_j, bit for bit.)
//
// The functions are templates over the instruction set whose scalar
// additions and multiplications they use (Lanes<Set>::add, ::mul on doubles:
// single instructions with their operands in order, so that a NaN keeps the
// same sign and payload as in a vector body); code compiled for no set takes
// the portable default. Inline, allocate nothing, know nothing of threads.
#ifndef NBKERNELS_NNSEARCH_PAIR_DISTANCE_H
#define NBKERNELS_NNSEARCH_PAIR_DISTANCE_H

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/lanes.h"
#include "nnsearch/search_problem.h"

// A distance with its parameters, minkowski's P = 1, 2, Inf already taken
// as cityblock, euclidean and chebychev.
struct DistanceRule {
    Distance distance;
    int64_t m;
    const double* scales;    // standardisedEuclidean: m scales
    double exponent;         // minkowski: P
    double inverseExponent;  // minkowski: 1 / P
    const double* metric;    // metric: T(i, j) = metric[i + j * m]
};

// The rule of a problem's distance.
inline DistanceRule distanceRule(const SearchProblem& problem)
{
    DistanceRule rule{problem.distance, problem.m, problem.scales, problem.exponent, 1.0, problem.metric};
    if (rule.distance == Distance::minkowski) {
        if (rule.exponent == 1.0)
            rule.distance = Distance::cityblock;
        else if (rule.exponent == 2.0)
            rule.distance = Distance::euclidean;
        else if (rule.exponent == std::numeric_limits<double>::infinity())
            rule.distance = Distance::chebychev;
        else
            rule.inverseExponent = 1.0 / rule.exponent;
    }
    return rule;
}

// Whether D is the square root of the key (euclidean, standardisedEuclidean, metric).
inline bool distanceIsRootOfKey(Distance distance)
{
    return distance == Distance::euclidean || distance == Distance::standardisedEuclidean
        || distance == Distance::metric;
}

// The mean of a vector's coordinates for correlation, (sum x_j) / m; 0 for
// every other distance (so that cosine is correlation about 0).
//   x  [in] x(j) gives coordinate j as a double
template <InstructionSet Set = InstructionSet::portable, class X>
NBKERNELS_ALWAYS_INLINE double centreOf(const DistanceRule& rule, X x)
{
    if (rule.distance != Distance::correlation)
        return 0.0;
    using L = Lanes<Set>;
    double s = 0.0;
    for (int64_t j = 0; j < rule.m; ++j)
        s = L::add(s, x(j));
    return s / static_cast<double>(rule.m);
}

// sqrt(sum (x_j - c) * (x_j - c)): the norm of a vector about its centre c.
template <InstructionSet Set = InstructionSet::portable, class X>
NBKERNELS_ALWAYS_INLINE double normAbout(const DistanceRule& rule, X x, double c)
{
    using L = Lanes<Set>;
    double s = 0.0;
    for (int64_t j = 0; j < rule.m; ++j) {
        const double e = x(j) - c;
        s = L::add(s, L::mul(e, e));
    }
    return std::sqrt(s);
}

// cosine and correlation: the key from the vectors, their centres cx, cy
// and their norms about them nx, ny (centreOf, normAbout).
template <InstructionSet Set = InstructionSet::portable, class X, class Y>
NBKERNELS_ALWAYS_INLINE double angularKey(const DistanceRule& rule, X x, Y y, double cx, double cy, double nx,
                                          double ny)
{
    using L = Lanes<Set>;
    double dot = 0.0;
    for (int64_t j = 0; j < rule.m; ++j)
        dot = L::add(dot, L::mul(x(j) - cx, y(j) - cy));
    return 1.0 - dot / L::mul(nx, ny);
}

// The key of point x and query y.
//   x, y  [in] x(j), y(j) give coordinate j as a double
template <InstructionSet Set = InstructionSet::portable, class X, class Y>
NBKERNELS_ALWAYS_INLINE double pairKeyOf(const DistanceRule& rule, X x, Y y)
{
    using L = Lanes<Set>;
    const int64_t m = rule.m;
    double key = 0.0;
    switch (rule.distance) {
    case Distance::euclidean:
    case Distance::squaredEuclidean:
        for (int64_t j = 0; j < m; ++j) {
            const double d = x(j) - y(j);
            key = L::add(key, L::mul(d, d));
        }
        return key;
    case Distance::standardisedEuclidean:
        for (int64_t j = 0; j < m; ++j) {
            const double e = (x(j) - y(j)) / rule.scales[j];
            key = L::add(key, L::mul(e, e));
        }
        return key;
    case Distance::cityblock:
        for (int64_t j = 0; j < m; ++j)
            key = L::add(key, std::fabs(x(j) - y(j)));
        return key;
    case Distance::chebychev:
        for (int64_t j = 0; j < m; ++j) {
            const double a = std::fabs(x(j) - y(j));
            if (!(a <= key)) {
                key = a;
                if (a != a)
                    break;
            }
        }
        return key;
    case Distance::minkowski:
        for (int64_t j = 0; j < m; ++j)
            key = L::add(key, std::pow(std::fabs(x(j) - y(j)), rule.exponent));
        return key;
    case Distance::metric:
        for (int64_t i = 0; i < m; ++i) {
            double z = 0.0;
            for (int64_t j = i; j < m; ++j)
                z = L::add(z, L::mul(rule.metric[i + j * m], x(j) - y(j)));
            key = L::add(key, L::mul(z, z));
        }
        return key;
    case Distance::cosine:
    case Distance::correlation:
        break;
    }
    const double cx = centreOf<Set>(rule, x), cy = centreOf<Set>(rule, y);
    return angularKey<Set>(rule, x, y, cx, cy, normAbout<Set>(rule, x, cx), normAbout<Set>(rule, y, cy));
}

// The key of point i of `points` and query q of `queries`.
template <InstructionSet Set = InstructionSet::portable>
NBKERNELS_ALWAYS_INLINE double pairKey(const DistanceRule& rule, const PointSet& points, int64_t i,
                                       const PointSet& queries, int64_t q)
{
    return pairKeyOf<Set>(
        rule, [&](int64_t j) { return points.at(i, j); }, [&](int64_t j) { return queries.at(q, j); });
}

// The distance D of a key.
inline double keyDistance(const DistanceRule& rule, double key)
{
    if (distanceIsRootOfKey(rule.distance))
        return std::sqrt(key);
    if (rule.distance == Distance::minkowski)
        return std::pow(key, rule.inverseExponent);
    return key;
}

// A bound on the keys whose D can be <= radius: a key above it has D >
// radius, rounding included (the margin is generous; the exact test on D
// follows). -Inf when no key can (radius negative or NaN).
inline double rangeKeyBound(const DistanceRule& rule, double radius)
{
    if (!(radius >= 0.0))
        return -std::numeric_limits<double>::infinity();
    const double eps = std::numeric_limits<double>::epsilon();
    if (distanceIsRootOfKey(rule.distance)) {
        const double square = radius * radius;
        return square + square * (8 * eps);
    }
    if (rule.distance == Distance::minkowski) {
        // pow(key, 1 / P) within an ulp or so of the exact root: a key up to
        // about (radius * (1 + eps))^P, P * eps relatively above radius^P, can
        // give D = radius.
        const double power = std::pow(radius, rule.exponent);
        return power + power * ((rule.exponent + 4) * (8 * eps));
    }
    return radius;
}

#endif
