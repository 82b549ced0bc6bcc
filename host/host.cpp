#include "host.h"

#include <cstdlib>

#include "../common/truncation.h"

namespace {

constexpr size_t kInt32Max = 2147483647u;

}  // namespace

bool isDoubleArray(const mxArray* array)
{
    return mxIsDouble(array);
}

bool isInt32Array(const mxArray* array)
{
    return mxIsInt32(array);
}

bool isSparseOrComplex(const mxArray* array)
{
    return mxIsSparse(array) || mxIsComplex(array);
}

bool isRealFullDouble(const mxArray* array)
{
    return isDoubleArray(array) && !isSparseOrComplex(array);
}

bool isRealFullInt32(const mxArray* array)
{
    return isInt32Array(array) && !isSparseOrComplex(array);
}

bool hasInt32Sizes(const mxArray* array)
{
    return mxGetM(array) <= kInt32Max && mxGetN(array) <= kInt32Max
        && mxGetNumberOfElements(array) <= kInt32Max;
}

int32_t rowCount(const mxArray* array)
{
    return static_cast<int32_t>(mxGetM(array));
}

int32_t columnCount(const mxArray* array)
{
    return static_cast<int32_t>(mxGetN(array));
}

int32_t elementCount(const mxArray* array)
{
    return static_cast<int32_t>(mxGetNumberOfElements(array));
}

bool productFitsInt32(int64_t a, int64_t b)
{
    // a, b < 2^31, so the product cannot overflow 64 bits.
    return a >= 0 && b >= 0 && a <= INT32_MAX && b <= INT32_MAX && a * b <= INT32_MAX;
}

bool truncatesIntoRange(double x, int32_t low, int32_t high)
{
    if (!truncatesIntoInt32(x))
        return false;
    const int32_t value = static_cast<int32_t>(x);
    return value >= low && value <= high;
}

const double* doubleData(const mxArray* array)
{
    return mxGetPr(array);
}

const int32_t* int32Data(const mxArray* array)
{
    return static_cast<const int32_t*>(mxGetData(array));
}

double* writableDoubleData(mxArray* array)
{
    return mxGetPr(array);
}

bool outputSlotOffered(int nlhs, int position)
{
    return position < (nlhs > 1 ? nlhs : 1);
}

mxArray* createDoubleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols)
{
    mxArray* output = mxCreateDoubleMatrix(rows, cols, mxREAL);
    if (outputSlotOffered(nlhs, position))
        plhs[position] = output;
    return output;
}

void releaseUnofferedOutput(int nlhs, int position, mxArray* output)
{
    if (!outputSlotOffered(nlhs, position))
        mxDestroyArray(output);
}

void reportError(const char* message)
{
    mexErrMsgTxt(message);
    std::abort();  // the host's error report does not return
}

bool infinityFromHost(double* value)
{
    mxArray* answer[1] = {nullptr};
    mexCallMATLAB(1, answer, 0, nullptr, "inf");
    if (answer[0] == nullptr || !isDoubleArray(answer[0]) || mxGetNumberOfElements(answer[0]) < 1)
        return false;
    *value = doubleData(answer[0])[0];
    return true;
}
