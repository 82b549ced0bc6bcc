// ksmallest: the k smallest entries of every column, with their row numbers.
//
//   [V, I] = ksmallest(A, k)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, class of A; then each input's class and
// storage, each input's sizes, the element count of k, the value of k, the
// size of the outputs, and the memory they need against the memory available.
// Both outputs are computed whatever the output count; an output whose slot
// the host does not offer is released once the selection is done.
#include "common/int32_arithmetic.h"
#include "common/truncation.h"
#include "host/host.h"
#include "select_smallest_per_column.h"

namespace {

enum Input { IN_A, IN_K, INPUT_COUNT };
enum Output { OUT_V, OUT_I, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"A", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"k", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"ksmallest", kInputRules, INPUT_COUNT};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Two input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkFirstInputIsDouble(kEntry, prhs);
    checkInputRules(kEntry, prhs);
    if (!hasAtLeastElements(prhs[IN_K], 1))
        reportInputError(kEntry, IN_K, "must have at least one element.");

    // Read without converting a k that the host holds compactly (1:2^30).
    const double countValue = firstDoubleElement(prhs[IN_K]);
    if (!truncatesIntoRange(countValue, 1, INT32_MAX))
        reportInputError(kEntry, IN_K,
                         countValue >= 1.0 ? "must be finite and below 2^31."
                                           : "must be at least 1 once truncated toward zero, and not NaN.");
    const int32_t k = truncateToInt32(countValue);
    const int32_t m = rowCount(prhs[IN_A]);
    const int32_t n = columnCount(prhs[IN_A]);
    // Every position of the outputs is computed in 32 bits.
    if (!productFitsInt32(k, n))
        reportInputError(kEntry, IN_K, "times the number of columns of input 1 (A) must be below 2^31.");
    checkMemoryAvailable(kEntry, "Out of memory:", 2 * doubleBytes(static_cast<int64_t>(k) * n), 0);
    const double* A = doubleData(prhs[IN_A]);

    mxArray* values = createDoubleOutput(nlhs, plhs, OUT_V, k, n);
    mxArray* rowNumbers = createDoubleOutput(nlhs, plhs, OUT_I, k, n);

    double fill;
    if (!infinityFromHost(&fill)) {
        releaseUnofferedOutput(nlhs, OUT_V, values);
        releaseUnofferedOutput(nlhs, OUT_I, rowNumbers);
        reportError(kEntry, "inf",
                    "The function inf did not return a real, full double array with at least one element; "
                    "an inf of your own on the path most likely shadows the built-in one.");
    }

    selectSmallestPerColumn(A, m, n, k, fill, writableDoubleData(values), writableDoubleData(rowNumbers));
    releaseUnofferedOutput(nlhs, OUT_V, values);
    releaseUnofferedOutput(nlhs, OUT_I, rowNumbers);
}
