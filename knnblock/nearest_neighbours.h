// The k nearest neighbours of query points among a set of points, by squared
// distances formed in a fixed order, without the matrix of all distances.
#ifndef NBKERNELS_KNNBLOCK_NEAREST_NEIGHBOURS_H
#define NBKERNELS_KNNBLOCK_NEAREST_NEIGHBOURS_H

#include <cstdint>

#include "common/instruction_set.h"
#include "common/interruption.h"

enum class NeighbourStatus {
    done,               // every output written
    outOfMemory,        // the working memory could not be obtained; outputs unspecified
    threadsNotStarted,  // a worker thread could not be started; outputs unspecified
    interrupted         // stopped at the request of `interruption`; outputs unspecified
};

// For each query q = 0 .. queryCount-1, the point y = column queryNumbers[q]-1
// of queries, its `kept` = min(k, n) nearest points among the columns of
// points, as ksmallest gives them over the column of squared distances
//     D(i) = ((-2 * G(i)) + sqy) + sqx(i),   i = 0 .. n-1,
// where G(i) = ((0 + x(0)*y(0)) + x(1)*y(1)) + ... + x(m-1)*y(m-1) for point
// x = column i of points, and sqx(i), sqy the same sums of x with itself and
// of y with itself; every product and sum a double operation rounded on its
// own, in that order. The selection is ksmallest's, fill +Inf: candidates in
// ascending i, a candidate taken when it is below the last kept value,
// placed in front of every equal value; NaN and +Inf never taken. With
// excludeSelf, point queryNumbers[q]-1 is no candidate of query q. Column q
// of distances gets the values and column q of neighbours the 1-based point
// numbers (0 beside the fill); rows kept .. k-1 hold the fill and 0.
//
// Each query's columns depend on its own point alone, so the result has the
// same bits for every thread count, query order, block of queries and
// instruction set. The queries go in blocks (about four a thread, of 256
// queries or more where an even share has as many) to `workers` threads
// (the calling one included), each taking the next block from a shared
// counter as it finishes one. The calling thread asks `interruption`
// whether to stop once before any thread starts; then a block's queries pass over the
// candidates panel by panel, and before each panel the worker asks
// `interruption` whether to stop; the calling thread, once no block is left,
// keeps asking every 0.1 ms until the others have finished, so a stop
// takes effect within one panel of every worker. The kernel obtains
// (n + queryCount + 24) + workers*panel doubles of working memory, the panel
// being at most 32768 doubles or one tile of points (24 columns of m), all
// of it before any thread starts, and releases it before it returns, stopped
// or not.
//   points        [in]  m x n doubles, column-major
//   m, n          [in]  coordinates and points, >= 0
//   queries       [in]  m x (at least the largest query number) doubles
//   queryNumbers  [in]  queryCount doubles, whole numbers, 1-based columns of queries
//   queryCount    [in]  >= 0
//   excludeSelf   [in]  true: query q's own number is no candidate (queries are points)
//   k             [in]  >= 1; k * queryCount fits in int32_t
//   workers       [in]  1 .. kMostWorkers
//   neighbours    [out] k x queryCount doubles, every element written
//   distances     [out] k x queryCount doubles, every element written
//   interruption  [in]  asked between panels (stopRequested, by worker number);
//                       null: the call runs to the end
NeighbourStatus nearestNeighbours(const double* points, int32_t m, int32_t n, const double* queries,
                                  const double* queryNumbers, int32_t queryCount, bool excludeSelf, int32_t k,
                                  int32_t workers, double* neighbours, double* distances,
                                  Interruption* interruption = nullptr);

// An upper bound of the doubles of working memory nearestNeighbours obtains
// for these sizes, whatever the instruction set (the entry checks it against
// the memory available before it creates the outputs).
//   m, n, queryCount, workers  [in] as for nearestNeighbours
int64_t nearestNeighboursWorkingDoubles(int32_t m, int32_t n, int32_t queryCount, int32_t workers);

// nearestNeighbours on a chosen instruction set; every set gives the same bits.
//   set  [in] a set for which instructionSetSupported(set) is true
NeighbourStatus nearestNeighboursOn(InstructionSet set, const double* points, int32_t m, int32_t n,
                                    const double* queries, const double* queryNumbers, int32_t queryCount,
                                    bool excludeSelf, int32_t k, int32_t workers, double* neighbours,
                                    double* distances, Interruption* interruption = nullptr);

// The Gram tile alone, for the benchmark beside a matrix product: for the
// candidate points first .. first+count-1 and the query points given, G(i, q)
// as above, written to gram (count x queryCount, column-major). One thread.
//   points  [in]  m x (first + count) doubles; queries, queryNumbers as above
//   panel   [out] workspace of (count + 24) * m doubles
//   gram    [out] count x queryCount doubles, every element written
void gramTileOn(InstructionSet set, const double* points, int32_t m, int32_t first, int32_t count,
                const double* queries, const double* queryNumbers, int32_t queryCount, double* panel, double* gram);

#endif
