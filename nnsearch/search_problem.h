// The problem that nnsearch's kernels take: the points and the queries, read
// in place through strides, the distance and its parameters, what to find
// for each query, the threads and the stop request; and where the answers go.
//
// Both kernels (exhaustive_search.h, kd_tree.h) take a SearchProblem and a
// SearchOutput and return a SearchStatus. Neither sees the host: the entry
// fills these from the call's arguments.
#ifndef NBKERNELS_NNSEARCH_SEARCH_PROBLEM_H
#define NBKERNELS_NNSEARCH_SEARCH_PROBLEM_H

#include <cstdint>

#include "common/interruption.h"

// How a kernel call ended.
enum class SearchStatus {
    done,               // every output written
    outOfMemory,        // the working memory could not be obtained; outputs unspecified
    threadsNotStarted,  // a worker thread could not be started; outputs unspecified
    interrupted         // the Interruption asked to stop; outputs unspecified
};

// The distances (pair_distance.h has each one's key and value, bit for bit).
enum class Distance {
    euclidean,
    squaredEuclidean,
    standardisedEuclidean,  // Euclidean of the differences divided by scales s
    cityblock,
    chebychev,
    minkowski,  // exponent P; P = 1, 2, Inf are taken as cityblock, euclidean, chebychev
    metric,     // Euclidean norm of T*d, T upper triangular
    cosine,
    correlation
};

// What a search finds for each query.
enum class SearchKind {
    nearest,  // the min(k, candidates) first in ranking order
    ties,     // as nearest, and every further candidate whose key equals the last one's
    range     // every candidate whose distance D is <= radius, in ranking order
};

// The class of the values of a point set.
enum class ValueClass { float64, float32 };

// A set of `count` points of m coordinates each, read in place: coordinate j
// of point i is data[i * pointStride + j * coordinateStride], of the class
// given (single values are converted to double as they are read, exactly).
// One point per row of a count x m column-major matrix: pointStride 1,
// coordinateStride count; one per column of an m x count one: pointStride m,
// coordinateStride 1.
struct PointSet {
    const void* data;  // null only when count * m is 0
    ValueClass valueClass;
    int64_t count;
    int64_t pointStride, coordinateStride;

    // Coordinate j of point i as a double.
    double at(int64_t i, int64_t j) const
    {
        const int64_t place = i * pointStride + j * coordinateStride;
        if (valueClass == ValueClass::float32)
            return static_cast<double>(static_cast<const float*>(data)[place]);
        return static_cast<const double*>(data)[place];
    }
};

// The search: for each query q = 0 .. queries.count-1, its neighbours among
// the points. The candidates of query q are every point but point
// self[q]-1 when self is given.
struct SearchProblem {
    PointSet points;
    PointSet queries;
    int64_t m;  // coordinates of every point and query, >= 0

    Distance distance;
    const double* scales;  // standardisedEuclidean: m scales, each > 0 and finite; otherwise unused
    double exponent;       // minkowski: P > 0 (finite or +Inf); otherwise unused
    const double* metric;  // metric: m x m column-major, T(i, j) = metric[i + j * m]; only j >= i read

    SearchKind kind;
    int64_t k;      // nearest, ties: >= 1
    double radius;  // range: the largest distance D taken (NaN takes none)

    const double* self;  // null, or queries.count whole numbers 1 .. points.count (doubles)

    int32_t workers;             // threads, the calling one included: 1 .. kMostWorkers
    int64_t blockQueries;        // queries per block handed out to the workers; 0: the kernel's choice
    int64_t leafSize;            // kdTree: the most points of a leaf, >= 1; unused by the exhaustive kernel
    Interruption* interruption;  // asked between blocks; null: never stopped
};

// The answers of 'nearest' for every query, or null for those of 'ties' and
// 'range' (NeighbourLists, neighbour_list.h, then holds them).
struct NearestOutput {
    // The rank r (0-based) neighbour of query q goes to
    // index[q * queryStride + r * rankStride] (its 1-based point number) and
    // the same place of distance (double) or singleDistance (rounded once
    // from the double D); exactly one of distance, singleDistance is non-null.
    // Every place of kept = min(k, candidates) ranks is written.
    double* index;
    double* distance;
    float* singleDistance;
    int64_t queryStride, rankStride;
};

// The number of ranks 'nearest' keeps per query: min(k, candidates), the
// candidates being the points, less one when self is given.
inline int64_t keptNeighbours(const SearchProblem& problem)
{
    const int64_t candidates = problem.points.count - (problem.self != nullptr && problem.points.count > 0 ? 1 : 0);
    return problem.k < candidates ? problem.k : candidates;
}

#endif
