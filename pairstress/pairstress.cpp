// pairstress: stress and gradient of a point configuration over a pair list.
//
//   [G, stress] = pairstress(X, I, J, T)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, class of X; then each input's class and
// storage, each input's sizes, the lengths of I and J, and finally the first
// P values of I and then of J, P being the number of targets, and last the
// memory the call needs against the memory available. No output exists
// before every check has passed.
#include "find_point_number_fault.h"
#include "host/host.h"
#include "pair_stress_gradient.h"

namespace {

enum Input { IN_X, IN_I, IN_J, IN_T, INPUT_COUNT };
enum Output { OUT_G, OUT_STRESS, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"X", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"I", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"J", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"T", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"pairstress", kInputRules, INPUT_COUNT};

// Reports the first of the P values of an index list that names no point of
// 1 .. N, with its 1-based position.
void checkPointNumbers(int position, const double* values, int32_t P, int32_t N)
{
    const PointNumberFault fault = findPointNumberFault(values, P, N);
    if (!fault.found)
        return;
    const long long element = static_cast<long long>(fault.position) + 1;
    if (N == 0)
        reportInputError(kEntry, position, "element %lld is %s, but input 1 (X) has no columns to name.", element,
                         numberText(fault.value).text);
    reportInputError(kEntry, position,
                     "element %lld is %s, which does not truncate to a point number from 1 to %d, the number "
                     "of columns of input 1 (X).",
                     element, numberText(fault.value).text, N);
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Four input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkFirstInputIsDouble(kEntry, prhs);
    checkInputRules(kEntry, prhs);

    const int32_t N = columnCount(prhs[IN_X]);
    const int32_t d = rowCount(prhs[IN_X]);
    const int32_t P = elementCount(prhs[IN_T]);
    if (!hasAtLeastElements(prhs[IN_I], P))
        reportInputError(kEntry, IN_I, "must have at least as many elements as input 4 (T).");
    if (!hasAtLeastElements(prhs[IN_J], P))
        reportInputError(kEntry, IN_J, "must have at least as many elements as input 4 (T).");

    // With no pairs nothing of I, J or X is read and the kernel is not called:
    // the stress of no pairs is 0 and no column of G is written, which is
    // what the zero-filled outputs already hold.
    const double* first = nullptr;
    const double* second = nullptr;
    if (P > 0) {
        first = doubleData(prhs[IN_I]);
        second = doubleData(prhs[IN_J]);
        checkPointNumbers(IN_I, first, P, N);
        checkPointNumbers(IN_J, second, P, N);
    }

    // The kernel's working memory is d doubles, obtained when there are pairs.
    checkMemoryAvailable(kEntry, "Out of memory:", doubleBytes(static_cast<int64_t>(d) * N + 1),
                         P > 0 ? doubleBytes(d) : 0);
    mxArray* G = createDoubleOutput(nlhs, plhs, OUT_G, d, N);
    mxArray* stress = createDoubleOutput(nlhs, plhs, OUT_STRESS, 1, 1);
    const bool done = P == 0
        || pairStressGradient(doubleData(prhs[IN_X]), d, N, P, first, second, doubleData(prhs[IN_T]),
                              writableDoubleData(G), writableDoubleData(stress));
    releaseUnofferedOutput(nlhs, OUT_G, G);
    releaseUnofferedOutput(nlhs, OUT_STRESS, stress);
    if (!done)
        reportError(kEntry, "outOfMemory",
                    "Out of memory: the working space of one double per row of input 1 (X) cannot be obtained.");
}
