// knnblock: the k nearest neighbours of a block of query points.
//
//   [NB, DIST] = knnblock(X, Y, J, K, SELF, THREADS)
//
// For each query point Y(:, J(q)) the K nearest columns of X by the squared
// distances ((-2*G) + sq(y)) + sq(x), G and sq summed in coordinate order,
// selected as ksmallest selects them (nearest_neighbours.h).
//
// The call is checked in this order, and the first failure is reported:
// input count, output count; each input's class and storage, then each
// input's sizes; X and Y of two dimensions; rows of Y; the values of K, SELF and THREADS in turn; the
// size of the outputs, and the memory the call needs against the memory
// available; then the values of J, whose data is read only once the call
// is known to fit (a range J = 1:n becomes a full array when it is read).
// The outputs are created only once every check has
// passed, and the kernel's working memory is released before any report.
// A Ctrl-C stops the kernel within one panel of candidates per thread
// (nearest_neighbours.h), and the call ends in nbkernels:interrupted.

#include "common/int32_arithmetic.h"
#include "common/worker_threads.h"
#include "host/host.h"
#include "nearest_neighbours.h"

namespace {

enum Input { IN_X, IN_Y, IN_J, IN_K, IN_SELF, IN_THREADS, INPUT_COUNT };
enum Output { OUT_NB, OUT_DIST, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"X", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"Y", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"J", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"K", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"SELF", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"THREADS", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"knnblock", kInputRules, INPUT_COUNT};

// The single element of a scalar input, or a report that it must be one.
double scalarInput(const mxArray* const prhs[], int position, const char* what)
{
    if (elementCount(prhs[position]) != 1)
        reportInputError(kEntry, position, "must be %s.", what);
    const double x = doubleData(prhs[position])[0];
    return x;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Six input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkInputRules(kEntry, prhs);
    // A matrix has two dimensions: X and Y of three or more (3 x 10 x 2) are
    // refused, as blockknn refuses them, rather than read as 3 x 20.
    for (int position : {IN_X, IN_Y})
        if (!hasTwoDimensions(prhs[position]))
            reportInputError(kEntry, position, "must be a real, full double matrix.");

    const int32_t m = rowCount(prhs[IN_X]);
    if (rowCount(prhs[IN_Y]) != m)
        reportInputError(kEntry, IN_Y, "must have as many rows as input 1 (X).");
    const int32_t columnsOfY = columnCount(prhs[IN_Y]);
    const int32_t queryCount = elementCount(prhs[IN_J]);
    const double countValue = scalarInput(prhs, IN_K, "a whole number from 1 to 2^31-1");
    if (!isWholeNumberIn(countValue, 1, INT32_MAX))
        reportInputError(kEntry, IN_K, "must be a whole number from 1 to 2^31-1.");
    const double selfValue = scalarInput(prhs, IN_SELF, "0 or 1");
    if (!(selfValue == 0 || selfValue == 1))
        reportInputError(kEntry, IN_SELF, "must be 0 or 1.");
    const double threadValue = scalarInput(prhs, IN_THREADS, "a whole number from 0 to 1024");
    if (!isWholeNumberIn(threadValue, 0, kMostWorkers))
        reportInputError(kEntry, IN_THREADS, "must be a whole number from 0 to 1024.");
    const int32_t k = static_cast<int32_t>(countValue);
    if (!productFitsInt32(k, queryCount))
        reportInputError(kEntry, IN_K, "times the number of query points must be below 2^31.");
    const int32_t n = columnCount(prhs[IN_X]);
    const bool excludeSelf = selfValue == 0;
    const int32_t workers = threadValue == 0 ? coresAvailable() : static_cast<int32_t>(threadValue);

    // J's data counts as working memory: the host converts a range J
    // (1:n) into a full array when its data is first read, below.
    checkMemoryAvailable(kEntry, "Out of memory:", 2 * doubleBytes(static_cast<int64_t>(k) * queryCount),
                         doubleBytes(nearestNeighboursWorkingDoubles(m, n, queryCount, workers) + queryCount));
    const double* queryNumbers = doubleData(prhs[IN_J]);
    for (int32_t q = 0; q < queryCount; ++q)
        if (!isWholeNumberIn(queryNumbers[q], 1, columnsOfY))
            reportInputError(kEntry, IN_J, "must hold column numbers of input 2 (Y), whole numbers from 1 to %d.",
                             static_cast<int>(columnsOfY));

    const double* points = doubleData(prhs[IN_X]);
    const double* queries = doubleData(prhs[IN_Y]);
    mxArray* neighbours = createDoubleOutput(nlhs, plhs, OUT_NB, k, queryCount);
    mxArray* distances = createDoubleOutput(nlhs, plhs, OUT_DIST, k, queryCount);
    Interruption interruption(hostInterruptPending);
    const NeighbourStatus status =
        nearestNeighbours(points, m, n, queries, queryNumbers, queryCount, excludeSelf, k, workers,
                          writableDoubleData(neighbours), writableDoubleData(distances), &interruption);
    releaseUnofferedOutput(nlhs, OUT_NB, neighbours);
    releaseUnofferedOutput(nlhs, OUT_DIST, distances);
    if (status == NeighbourStatus::interrupted)
        reportInterrupted();
    if (status == NeighbourStatus::outOfMemory)
        reportError(kEntry, "outOfMemory", "The working memory of the search could not be obtained.");
    if (status == NeighbourStatus::threadsNotStarted)
        reportError(kEntry, "THREADS",
                    "The worker threads could not be started; ask for fewer (input 6, THREADS).");
}
