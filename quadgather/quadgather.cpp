// quadgather: coefficients of the neighbour least-squares objective.
//
//   [A, B, c] = quadgather(points, neighbours, offsets, targets, mode)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, each input's class and storage, each input's
// sizes, the sizes derived from the points, the offsets count, the mode
// count, then every contributing range and its neighbour numbers.
#include "accumulate_neighbour_pairs.h"
#include "host/host.h"

namespace {

enum Input { IN_POINTS, IN_NEIGHBOURS, IN_OFFSETS, IN_TARGETS, IN_MODE, INPUT_COUNT };
enum Output { OUT_A, OUT_B, OUT_C, OUTPUT_COUNT };

struct InputRule {
    bool (*hasClass)(const mxArray*);
    const char* classMessage;
    const char* sizeMessage;
};

const InputRule kInputRules[INPUT_COUNT] = {
    {isRealFullDouble, "Input 1 (points) must be a real, full double matrix.",
     "Input 1 (points) must have fewer than 2^31 rows, columns and elements."},
    {isRealFullInt32, "Input 2 (neighbours) must be a real, full int32 array.",
     "Input 2 (neighbours) must have fewer than 2^31 elements."},
    {isRealFullInt32, "Input 3 (offsets) must be a real, full int32 array.",
     "Input 3 (offsets) must have fewer than 2^31 elements."},
    {isRealFullDouble, "Input 4 (targets) must be a real, full double array.",
     "Input 4 (targets) must have fewer than 2^31 elements."},
    {isRealFullInt32, "Input 5 (mode) must be a real, full int32 array.",
     "Input 5 (mode) must have fewer than 2^31 elements."},
};

// True when M^4, M^2 * N and M^2 * (M^2 + 1) / 2 all fit in int32_t.
bool derivedSizesFit(int32_t M, int32_t N)
{
    if (!productFitsInt32(M, M))
        return false;
    const int64_t n = static_cast<int64_t>(M) * M;
    return productFitsInt32(n, n) && productFitsInt32(n, N) && n * (n + 1) / 2 <= INT32_MAX;
}

// Reports the first contributing range that reaches outside the neighbours or
// the targets, or names a neighbour outside 0 .. N-1.
void checkRanges(const int32_t* neighbours, int32_t neighbourCount, const int32_t* offsets,
                 int32_t targetCount, int32_t N)
{
    for (int32_t i = 0; i < N; ++i) {
        const int64_t s = offsets[i];
        const int64_t e = static_cast<int64_t>(offsets[i + 1]) - 1;
        if (e <= s)
            continue;
        if (s < 0 || e >= neighbourCount)
            reportError("Input 3 (offsets) gives a range of two or more entries "
                        "outside input 2 (neighbours).");
        if (e >= targetCount)
            reportError("Input 3 (offsets) gives a range of two or more entries "
                        "outside input 4 (targets).");
        for (int64_t j = s; j <= e; ++j)
            if (neighbours[j] < 0 || neighbours[j] >= N)
                reportError("Input 2 (neighbours) must hold neighbour numbers "
                            "from 0 to N-1, N being the number of points.");
    }
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != INPUT_COUNT)
        reportError("quadgather requires five inputs: points, neighbours, offsets, targets and mode.");
    if (nlhs > OUTPUT_COUNT)
        reportError("Too many output arguments.");
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (!kInputRules[k].hasClass(prhs[k]))
            reportError(kInputRules[k].classMessage);
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (!hasInt32Sizes(prhs[k]))
            reportError(kInputRules[k].sizeMessage);

    const int32_t M = rowCount(prhs[IN_POINTS]);
    const int32_t N = columnCount(prhs[IN_POINTS]);
    if (!derivedSizesFit(M, N))
        reportError("Input 1 (points) is too large: with M rows and N columns, "
                    "M^4, M^2*N and M^2*(M^2+1)/2 must each be below 2^31.");
    if (elementCount(prhs[IN_OFFSETS]) < static_cast<int64_t>(N) + 1)
        reportError("Input 3 (offsets) must have at least N+1 elements, N being the number of points.");
    if (elementCount(prhs[IN_MODE]) < 1)
        reportError("Input 5 (mode) must have at least one element.");

    const double* points = doubleData(prhs[IN_POINTS]);
    const int32_t* neighbours = int32Data(prhs[IN_NEIGHBOURS]);
    const int32_t* offsets = int32Data(prhs[IN_OFFSETS]);
    const double* targets = doubleData(prhs[IN_TARGETS]);
    const int32_t* mode = int32Data(prhs[IN_MODE]);
    checkRanges(neighbours, elementCount(prhs[IN_NEIGHBOURS]), offsets, elementCount(prhs[IN_TARGETS]), N);

    const int32_t n = M * M;
    mxArray* A = createDoubleOutput(nlhs, plhs, OUT_A, n, n);
    mxArray* B = createDoubleOutput(nlhs, plhs, OUT_B, n, N);
    mxArray* c = createDoubleOutput(nlhs, plhs, OUT_C, N, 1);

    const bool done = accumulateNeighbourPairs(points, neighbours, offsets, targets, mode, M, N,
                                               writableDoubleData(A), writableDoubleData(B),
                                               writableDoubleData(c));
    releaseUnofferedOutput(nlhs, OUT_A, A);
    releaseUnofferedOutput(nlhs, OUT_B, B);
    releaseUnofferedOutput(nlhs, OUT_C, c);
    if (!done)
        reportError("Out of memory..cannot allocate working space..");
}
