// scaleshift: a matrix scaled by a whole number and shifted by column and row offsets.
//
//   R = scaleshift(A, multiplier, u, v)
//
// R(i, j) = k*A(i, j) + u(j) + v(i), with k the first element of the multiplier
// truncated toward zero to an int32 (NaN, infinities and values outside the
// int32 range give -2^31), the product and the two additions each rounded in
// that order.
//
// The call is checked in this order, and the first failure is reported:
//   1. input count (four);
//   2. output count (at most one);
//   3. class of input 1 (double);
//   4. storage of input 1 (full and real), then class and storage of inputs
//      2, 3 and 4 in turn (real, full double);
//   5. sizes of inputs 1 to 4 in turn (rows, columns and element count each
//      below 2^31; for input 1 the element count is m*n);
//   6. input 2 holds at least one element;
//   7. element count of input 3 equals the column count of input 1;
//   8. element count of input 4 equals the row count of input 1.
// Checks 1 to 3 read no size or data of any input. The output is created only
// once every check has passed.
#include "scale_and_shift.h"
#include "common/truncation.h"
#include "host/host.h"

namespace {

enum Input { IN_MATRIX, IN_MULTIPLIER, IN_COLUMN_OFFSETS, IN_ROW_OFFSETS, INPUT_COUNT };
enum Output { OUT_RESULT, OUTPUT_COUNT };

struct InputRule {
    const char* storageMessage;
    const char* sizeMessage;
};

const InputRule kInputRules[INPUT_COUNT] = {
    {"Input 1 (matrix) must be a real, full double matrix.",
     "Input 1 (matrix) must have fewer than 2^31 rows, columns and elements."},
    {"Input 2 (multiplier) must be a real, full double array.",
     "Input 2 (multiplier) must have fewer than 2^31 rows, columns and elements."},
    {"Input 3 (column offsets) must be a real, full double array.",
     "Input 3 (column offsets) must have fewer than 2^31 rows, columns and elements."},
    {"Input 4 (row offsets) must be a real, full double array.",
     "Input 4 (row offsets) must have fewer than 2^31 rows, columns and elements."},
};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != INPUT_COUNT)
        reportError("Four inputs are required: matrix, multiplier, column offsets and row offsets.");
    if (nlhs > OUTPUT_COUNT)
        reportError("Too many output arguments.");
    if (!isDoubleArray(prhs[IN_MATRIX]))
        reportError("Input array must be of type double.");

    // Input 1 is known to be double here, so only its storage remains to test.
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (!isRealFullDouble(prhs[k]))
            reportError(kInputRules[k].storageMessage);
    // The element count of a host array is its rows times its columns, so this
    // also keeps m*n, and with it every position of the kernel, within int32.
    for (int k = 0; k < INPUT_COUNT; ++k)
        if (!hasInt32Sizes(prhs[k]))
            reportError(kInputRules[k].sizeMessage);
    if (elementCount(prhs[IN_MULTIPLIER]) < 1)
        reportError("Input 2 (multiplier) must have at least one element.");

    const int32_t m = rowCount(prhs[IN_MATRIX]);
    const int32_t n = columnCount(prhs[IN_MATRIX]);
    if (elementCount(prhs[IN_COLUMN_OFFSETS]) != n)
        reportError("Input 3 (column offsets) must have as many elements as input 1 (matrix) has columns.");
    if (elementCount(prhs[IN_ROW_OFFSETS]) != m)
        reportError("Input 4 (row offsets) must have as many elements as input 1 (matrix) has rows.");

    const double* matrix = doubleData(prhs[IN_MATRIX]);
    const int32_t multiplier = truncateToInt32(doubleData(prhs[IN_MULTIPLIER])[0]);
    const double* columnOffsets = doubleData(prhs[IN_COLUMN_OFFSETS]);
    const double* rowOffsets = doubleData(prhs[IN_ROW_OFFSETS]);

    mxArray* result = createDoubleOutput(nlhs, plhs, OUT_RESULT, m, n);
    scaleAndShift(matrix, m, n, multiplier, columnOffsets, rowOffsets, writableDoubleData(result));
    releaseUnofferedOutput(nlhs, OUT_RESULT, result);
}
