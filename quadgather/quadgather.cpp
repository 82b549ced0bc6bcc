// quadgather: coefficients of the neighbour least-squares objective.
//
//   [A, B, c] = quadgather(X, NB, OFFS, D, MODE)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, each input's class and storage, each input's
// sizes, the sizes derived from X, the element counts of OFFS and MODE, then
// every contributing range and its neighbour numbers, and last the memory the
// call needs against the memory available. No output exists before every
// check has passed.
#include "accumulate_neighbour_pairs.h"
#include "common/int32_arithmetic.h"
#include "find_range_fault.h"
#include "host/host.h"

namespace {

enum Input { IN_X, IN_NB, IN_OFFS, IN_D, IN_MODE, INPUT_COUNT };
enum Output { OUT_A, OUT_B, OUT_C, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"X", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"NB", isRealFullInt32, "a real, full int32 array", InputForm::elements},
    {"OFFS", isRealFullInt32, "a real, full int32 array", InputForm::elements},
    {"D", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"MODE", isRealFullInt32, "a real, full int32 array", InputForm::elements},
};
const EntryRules kEntry = {"quadgather", kInputRules, INPUT_COUNT};

// The toolbox's sentence for working memory that cannot be had.
const char kOutOfMemory[] = "Out of memory..cannot allocate working space..";

// True when M^4, M^2 * N and M^2 * (M^2 + 1) / 2 all fit in int32_t.
bool derivedSizesFit(int32_t M, int32_t N)
{
    if (!productFitsInt32(M, M))
        return false;
    const int64_t n = static_cast<int64_t>(M) * M;
    return productFitsInt32(n, n) && productFitsInt32(n, N) && n * (n + 1) / 2 <= INT32_MAX;
}

// Reports the fault, if there is one, in one sentence; positions and points
// are given 1-based, as the caller numbers the elements of OFFS and NB and the
// columns of X.
// A range that ends one past the end of NB is the mark of 1-based offsets
// only when the offsets are 1-based from the start: OFFS(1) is 1 where
// 0-based offsets start at 0. Otherwise NB is one element short.
void reportRangeFault(const RangeFault& fault, int32_t neighbourCount, int32_t targetCount, int32_t N,
                      const int32_t* offsets)
{
    const long long element = static_cast<long long>(fault.position) + 1;
    const long long point = static_cast<long long>(fault.point) + 1;
    switch (fault.kind) {
    case RangeFaultKind::startBeforeEntries:
        reportInputError(kEntry, IN_OFFS,
                         "element %lld is %d, so the range of point %lld starts before the first element "
                         "of input 2 (NB).",
                         element, fault.value, point);
    case RangeFaultKind::endPastNeighbours:
        if (fault.value == static_cast<int64_t>(neighbourCount) + 1 && offsets[0] == 1)
            reportInputError(kEntry, IN_OFFS,
                             "element %lld is %d, so the range of point %lld ends one past the end of input 2 "
                             "(NB), which has %s; this most often means 1-based offsets where 0-based "
                             "ones are expected.",
                             element, fault.value, point, elementsText(neighbourCount).text);
        reportInputError(kEntry, IN_OFFS,
                         "element %lld is %d, so the range of point %lld ends past the end of input 2 (NB), "
                         "which has %s.",
                         element, fault.value, point, elementsText(neighbourCount).text);
    case RangeFaultKind::endPastTargets:
        reportInputError(kEntry, IN_OFFS,
                         "element %lld is %d, so the range of point %lld ends past the end of input 4 (D), "
                         "which has %s.",
                         element, fault.value, point, elementsText(targetCount).text);
    case RangeFaultKind::neighbourOutOfRange:
        if (fault.value == N)
            reportInputError(kEntry, IN_NB,
                             "element %lld is %d, equal to the number of columns of input 1 (X), where a "
                             "column number from 0 to %d is expected; this most often means 1-based "
                             "neighbour numbers where 0-based ones are expected.",
                             element, fault.value, N - 1);
        reportInputError(kEntry, IN_NB,
                         "element %lld is %d, where a column number of input 1 (X) from 0 to %d is expected.",
                         element, fault.value, N - 1);
    case RangeFaultKind::none:
        break;
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Five input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkInputRules(kEntry, prhs);

    const int32_t M = rowCount(prhs[IN_X]);
    const int32_t N = columnCount(prhs[IN_X]);
    if (!derivedSizesFit(M, N))
        reportInputError(kEntry, IN_X,
                         "is too large: with M rows and N columns, M^4, M^2*N and M^2*(M^2+1)/2 must each "
                         "be below 2^31.");
    // N + 1 is taken in 64 bits: N may be 2^31-1.
    if (!hasAtLeastElements(prhs[IN_OFFS], static_cast<int64_t>(N) + 1))
        reportInputError(kEntry, IN_OFFS,
                         "must have at least N+1 elements, N being the number of columns of input 1 (X).");
    if (!hasAtLeastElements(prhs[IN_MODE], 1))
        reportInputError(kEntry, IN_MODE, "must have at least one element.");

    const int32_t neighbourCount = elementCount(prhs[IN_NB]);
    const int32_t targetCount = elementCount(prhs[IN_D]);
    const double* points = doubleData(prhs[IN_X]);
    const int32_t* neighbours = int32Data(prhs[IN_NB]);
    const int32_t* offsets = int32Data(prhs[IN_OFFS]);
    const double* targets = doubleData(prhs[IN_D]);
    const int32_t* mode = int32Data(prhs[IN_MODE]);
    reportRangeFault(findRangeFault(neighbours, neighbourCount, offsets, targetCount, N), neighbourCount,
                     targetCount, N, offsets);

    // A always has a slot; B and c are created, and computed, only when asked
    // for, since the kernel gathers A without them.
    const int32_t n = M * M;  // derivedSizesFit
    const uint64_t outputBytes = doubleBytes(static_cast<int64_t>(n) * n)
        + (outputSlotOffered(nlhs, OUT_B) ? doubleBytes(static_cast<int64_t>(n) * N) : 0)
        + (outputSlotOffered(nlhs, OUT_C) ? doubleBytes(N) : 0);
    checkMemoryAvailable(kEntry, kOutOfMemory, outputBytes,
                         doubleBytes(neighbourPairsWorkingDoubles(M, mode[0] == 0)));
    mxArray* A = createDoubleOutput(nlhs, plhs, OUT_A, n, n);
    mxArray* B = createOfferedDoubleOutput(nlhs, plhs, OUT_B, n, N);
    mxArray* c = createOfferedDoubleOutput(nlhs, plhs, OUT_C, N, 1);

    const bool done =
        accumulateNeighbourPairs(points, neighbours, offsets, targets, mode, M, N, writableDoubleData(A),
                                 writableDoubleDataOrNull(B), writableDoubleDataOrNull(c));
    if (!done)
        reportError(kEntry, "outOfMemory", kOutOfMemory);
}
