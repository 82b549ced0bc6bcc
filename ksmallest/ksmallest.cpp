// ksmallest: the k smallest entries of every column, with their row numbers.
//
//   [V, I] = ksmallest(A, k)
//
// The call is checked in this order, and the first failure is reported:
// input count, output count, class of A, then class, sizes and element count
// of k, the value of k, storage and sizes of A, and the size of the outputs.
// Both outputs are computed whatever the output count; an output whose slot
// the host does not offer is released once the selection is done.
#include "common/truncation.h"
#include "host/host.h"
#include "select_smallest_per_column.h"

namespace {

enum Input { IN_A, IN_K, INPUT_COUNT };
enum Output { OUT_VALUES, OUT_ROW_NUMBERS, OUTPUT_COUNT };

// Reports the first fault of input 2; afterwards its first element may be read.
void checkCountInput(const mxArray* countInput)
{
    if (!isRealFullDouble(countInput))
        reportError("Input 2 (k) must be a real, full double array.");
    if (!hasInt32Sizes(countInput))
        reportError("Input 2 (k) must have fewer than 2^31 rows, columns and elements.");
    if (elementCount(countInput) < 1)
        reportError("Input 2 (k) must have at least one element.");
}

// Reports a first element of input 2 that does not truncate to 1 .. 2^31-1.
void checkCountValue(double countValue)
{
    // Written so that NaN fails the test.
    if (!(countValue >= 1.0))
        reportError("Input 2 (k) must be at least 1 once truncated toward zero, and not NaN.");
    if (!truncatesIntoInt32(countValue))
        reportError("Input 2 (k) must be finite and below 2^31.");
}

// Reports a first input that is not stored as a real, full matrix of 32-bit
// sizes, or whose columns of k entries do not fit a 32-bit element count.
void checkMatrixInput(const mxArray* matrix, int32_t k)
{
    if (isSparseOrComplex(matrix))
        reportError("Input 1 (A) must be a real, full double matrix.");
    // The element count is m*n, so this also bounds m*n.
    if (!hasInt32Sizes(matrix))
        reportError("Input 1 (A) must have fewer than 2^31 rows, columns and elements.");
    if (!productFitsInt32(k, columnCount(matrix)))
        reportError("Input 2 (k) times the number of columns of input 1 (A) must be below 2^31.");
}

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != INPUT_COUNT)
        reportError("Two input arguments required.");
    if (nlhs > OUTPUT_COUNT)
        reportError("Too many output arguments.");
    if (!isDoubleArray(prhs[IN_A]))
        reportError("Input array must be of type double.");

    checkCountInput(prhs[IN_K]);
    const double countValue = doubleData(prhs[IN_K])[0];
    checkCountValue(countValue);
    const int32_t k = truncateToInt32(countValue);
    checkMatrixInput(prhs[IN_A], k);

    const int32_t m = rowCount(prhs[IN_A]);
    const int32_t n = columnCount(prhs[IN_A]);
    const double* A = doubleData(prhs[IN_A]);

    mxArray* values = createDoubleOutput(nlhs, plhs, OUT_VALUES, k, n);
    mxArray* rowNumbers = createDoubleOutput(nlhs, plhs, OUT_ROW_NUMBERS, k, n);

    double fill;
    if (!infinityFromHost(&fill)) {
        releaseUnofferedOutput(nlhs, OUT_VALUES, values);
        releaseUnofferedOutput(nlhs, OUT_ROW_NUMBERS, rowNumbers);
        reportError("The host function inf did not return a double.");
    }

    selectSmallestPerColumn(A, m, n, k, fill, writableDoubleData(values), writableDoubleData(rowNumbers));
    releaseUnofferedOutput(nlhs, OUT_VALUES, values);
    releaseUnofferedOutput(nlhs, OUT_ROW_NUMBERS, rowNumbers);
}
