// scaleshift: a matrix scaled by a whole number and shifted by column and row offsets.
//
//   R = scaleshift(A, k, u, v)
//
// R(i, j) = k*A(i, j) + u(j) + v(i), with k the first element of input 2
// truncated toward zero to an int32 (NaN, infinities and values outside the
// int32 range give -2^31), the product and the two additions each rounded in
// that order.
//
// The call is checked in this order, and the first failure is reported:
//   1. input count (four);
//   2. output count (at most one);
//   3. class of A (double);
//   4. class and storage of each input in turn (real, full double);
//   5. sizes of each input in turn (rows, columns and element count of A,
//      element counts of k, u and v, each below 2^31);
//   6. k holds at least one element;
//   7. element count of u equals the column count of A;
//   8. element count of v equals the row count of A;
//   9. the memory of the output against the memory available.
// Checks 1 to 3 read no size or data of any input. The output is created only
// once every check has passed.
#include "scale_and_shift.h"
#include "common/truncation.h"
#include "host/host.h"

namespace {

enum Input { IN_A, IN_K, IN_U, IN_V, INPUT_COUNT };
enum Output { OUT_R, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"A", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
    {"k", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"u", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"v", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"scaleshift", kInputRules, INPUT_COUNT};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Four input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkFirstInputIsDouble(kEntry, prhs);
    // A's element count is m*n, so its size test also keeps every position
    // of the kernel within int32.
    checkInputRules(kEntry, prhs);
    if (!hasAtLeastElements(prhs[IN_K], 1))
        reportInputError(kEntry, IN_K, "must have at least one element.");

    const int32_t m = rowCount(prhs[IN_A]);
    const int32_t n = columnCount(prhs[IN_A]);
    if (elementCount(prhs[IN_U]) != n)
        reportInputError(kEntry, IN_U, "must have as many elements as input 1 (A) has columns.");
    if (elementCount(prhs[IN_V]) != m)
        reportInputError(kEntry, IN_V, "must have as many elements as input 1 (A) has rows.");

    checkMemoryAvailable(kEntry, "Out of memory:", doubleBytes(static_cast<int64_t>(m) * n), 0);
    const double* matrix = doubleData(prhs[IN_A]);
    // Read without converting a k that the host holds compactly (1:2^30).
    const int32_t multiplier = truncateToInt32(firstDoubleElement(prhs[IN_K]));
    const double* columnOffsets = doubleData(prhs[IN_U]);
    const double* rowOffsets = doubleData(prhs[IN_V]);

    mxArray* result = createDoubleOutput(nlhs, plhs, OUT_R, m, n);
    scaleAndShift(matrix, m, n, multiplier, columnOffsets, rowOffsets, writableDoubleData(result));
    releaseUnofferedOutput(nlhs, OUT_R, result);
}
