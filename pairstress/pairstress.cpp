// pairstress: stress and gradient of a point configuration over a pair list.
//
//   [G, stress] = pairstress(X, I, J, T)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, class of the points; then the class of the
// index lists and the targets, the storage of every input, the sizes of every
// input, the lengths of the index lists, and finally the first P index values
// of each list, P being the number of targets. No output exists before every
// check has passed.
#include "host/host.h"
#include "pair_stress_gradient.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum Input { IN_POINTS, IN_FIRST, IN_SECOND, IN_TARGETS, INPUT_COUNT };
enum Output { OUT_GRADIENT, OUT_STRESS, OUTPUT_COUNT };

struct InputText {
    const char* classMessage;    // class other than double (inputs 2 to 4)
    const char* storageMessage;  // sparse or complex
    const char* sizeMessage;     // a size beyond 32 bits
};

const InputText kInputText[INPUT_COUNT] = {
    {"Input array must be of type double.",
     "Input 1 (points) must be a real, full matrix, not sparse or complex.",
     "Input 1 (points) must have fewer than 2^31 rows, columns and elements."},
    {"Input 2 (first point numbers) must be of class double.",
     "Input 2 (first point numbers) must be real and full, not sparse or complex.",
     "Input 2 (first point numbers) must have fewer than 2^31 rows, columns and elements."},
    {"Input 3 (second point numbers) must be of class double.",
     "Input 3 (second point numbers) must be real and full, not sparse or complex.",
     "Input 3 (second point numbers) must have fewer than 2^31 rows, columns and elements."},
    {"Input 4 (targets) must be of class double.",
     "Input 4 (targets) must be real and full, not sparse or complex.",
     "Input 4 (targets) must have fewer than 2^31 rows, columns and elements."},
};

// True when each of the first count values truncates to a point number in
// 1 .. N: 1 <= x < N + 1, both bounds exact doubles, NaN failing both. The
// test is the same as truncatesIntoRange(x, 1, N), written out here so that
// the pass over the list is a few comparisons per value without a call; on
// SSE2 two values at a time, four pairs of values per step.
bool holdsPointNumbers(const double* values, int32_t count, int32_t N)
{
    const double above = static_cast<double>(N) + 1.0;
    int32_t k = 0;
    bool all = true;
#if defined(__SSE2__)
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d end = _mm_set1_pd(above);
    const __m128d allSet = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d inRange[4] = {allSet, allSet, allSet, allSet};
    for (; k + 8 <= count; k += 8)
        for (int lane = 0; lane < 4; ++lane) {
            const __m128d x = _mm_loadu_pd(values + k + 2 * lane);
            inRange[lane] = _mm_and_pd(inRange[lane], _mm_and_pd(_mm_cmpge_pd(x, one), _mm_cmplt_pd(x, end)));
        }
    const __m128d both = _mm_and_pd(_mm_and_pd(inRange[0], inRange[1]), _mm_and_pd(inRange[2], inRange[3]));
    all = _mm_movemask_pd(both) == 3;
#endif
    for (; k < count; ++k)
        all &= (values[k] >= 1.0) & (values[k] < above);
    return all;
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != INPUT_COUNT)
        reportError("Four inputs are required: points, first point numbers, second point numbers and targets.");
    if (nlhs > OUTPUT_COUNT)
        reportError("Too many output arguments.");
    if (!isDoubleArray(prhs[IN_POINTS]))
        reportError(kInputText[IN_POINTS].classMessage);

    for (int k = IN_FIRST; k < INPUT_COUNT; ++k)
        if (!isDoubleArray(prhs[k]))
            reportError(kInputText[k].classMessage);
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (isSparseOrComplex(prhs[k]))
            reportError(kInputText[k].storageMessage);
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (!hasInt32Sizes(prhs[k]))
            reportError(kInputText[k].sizeMessage);

    const int32_t N = columnCount(prhs[IN_POINTS]);
    const int32_t d = rowCount(prhs[IN_POINTS]);
    const int32_t P = elementCount(prhs[IN_TARGETS]);
    if (elementCount(prhs[IN_FIRST]) < P)
        reportError("Input 2 (first point numbers) must have at least as many elements as input 4 (targets).");
    if (elementCount(prhs[IN_SECOND]) < P)
        reportError("Input 3 (second point numbers) must have at least as many elements as input 4 (targets).");

    const double* points = doubleData(prhs[IN_POINTS]);
    const double* first = doubleData(prhs[IN_FIRST]);
    const double* second = doubleData(prhs[IN_SECOND]);
    const double* targets = doubleData(prhs[IN_TARGETS]);
    if (!holdsPointNumbers(first, P, N))
        reportError("Input 2 (first point numbers) must hold, in its first P elements, values that "
                    "truncate to a point number from 1 to N, N being the number of columns of input 1 "
                    "and P the number of targets.");
    if (!holdsPointNumbers(second, P, N))
        reportError("Input 3 (second point numbers) must hold, in its first P elements, values that "
                    "truncate to a point number from 1 to N, N being the number of columns of input 1 "
                    "and P the number of targets.");

    mxArray* G = createDoubleOutput(nlhs, plhs, OUT_GRADIENT, d, N);
    mxArray* stress = createDoubleOutput(nlhs, plhs, OUT_STRESS, 1, 1);

    const bool done = pairStressGradient(points, d, N, P, first, second, targets, writableDoubleData(G),
                                         writableDoubleData(stress));
    releaseUnofferedOutput(nlhs, OUT_GRADIENT, G);
    releaseUnofferedOutput(nlhs, OUT_STRESS, stress);
    if (!done)
        reportError("Out of memory: the working space of one double per row of input 1 (points) "
                    "cannot be obtained.");
}
