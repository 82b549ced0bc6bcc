#include "host.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/available_memory.h"

#if !defined(NBKERNELS_TESTS_STANDIN_MEX_H) && defined(octave_mex_h)
// GNU Octave's pending interrupt: above 0 once the user pressed Ctrl-C.
#include "quit.h"
#elif !defined(NBKERNELS_TESTS_STANDIN_MEX_H)
// MATLAB's interrupt query, from its library libut, which the MATLAB build
// paths link: true once the user pressed Ctrl-C.
extern "C" bool utIsInterruptPending(void);
#endif

namespace {

constexpr size_t kInt32Max = 2147483647u;

// Room for the longest message an entry reports, names and numbers included.
constexpr size_t kMessageBytes = 512;

// The column count. For an array of M > 0 rows it is the element count divided
// by M (the element count is the rows times the columns, the columns counting
// every dimension past the first), so the host is not asked. An array with no
// rows is asked, after its data (see the header on compact arrays); converting
// an empty array costs nothing.
size_t columnsOf(const mxArray* array)
{
    const size_t rows = mxGetM(array);
    if (rows > 0)
        return mxGetNumberOfElements(array) / rows;
    (void)mxGetData(array);
    return mxGetN(array);
}

// Room for "nbkernels:FUNCTION:WHAT".
constexpr size_t kIdentifierBytes = 96;

// A byte count as a message gives it: "512 bytes", "4.3 GB" (units of 1000).
struct ByteText {
    char text[32];
};
ByteText byteText(uint64_t bytes)
{
    ByteText shown;
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1000) {
        std::snprintf(shown.text, sizeof shown.text, "%llu %s", static_cast<unsigned long long>(bytes),
                      bytes == 1 ? "byte" : "bytes");
        return shown;
    }
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.95 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    std::snprintf(shown.text, sizeof shown.text, "%.*f %s", value < 99.95 ? 1 : 0, value, units[unit]);
    return shown;
}

bool sizesFitForm(const mxArray* array, InputForm form)
{
    return form == InputForm::matrix ? hasInt32Sizes(array) : hasInt32ElementCount(array);
}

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

bool isRealFullSingle(const mxArray* array)
{
    return mxIsSingle(array) && !isSparseOrComplex(array);
}

bool isRealFullDoubleOrSingle(const mxArray* array)
{
    return isRealFullDouble(array) || isRealFullSingle(array);
}

bool isCharArray(const mxArray* array)
{
    return mxIsChar(array);
}

bool hasTwoDimensions(const mxArray* array)
{
    // After the data, as the column count (see the header on compact arrays):
    // GNU Octave caches the dimensions in a block that converting the array
    // afterwards would lose.
    (void)mxGetData(array);
    return mxGetNumberOfDimensions(array) == 2;
}

bool hasInt32Sizes(const mxArray* array)
{
    return hasInt32ElementCount(array) && mxGetM(array) <= kInt32Max && columnsOf(array) <= kInt32Max;
}

bool hasInt32ElementCount(const mxArray* array)
{
    return mxGetNumberOfElements(array) <= kInt32Max;
}

bool hasAtLeastElements(const mxArray* array, int64_t count)
{
    return count <= 0 || mxGetNumberOfElements(array) >= static_cast<uint64_t>(count);
}

int32_t rowCount(const mxArray* array)
{
    return static_cast<int32_t>(mxGetM(array));
}

int32_t columnCount(const mxArray* array)
{
    return static_cast<int32_t>(columnsOf(array));
}

int32_t elementCount(const mxArray* array)
{
    return static_cast<int32_t>(mxGetNumberOfElements(array));
}

bool isWholeNumberIn(double x, double low, double high)
{
    // A NaN fails the comparisons, and an infinity lies beyond the whole bounds.
    return x >= low && x <= high && x == std::trunc(x);
}

void checkInputRules(const EntryRules& entry, const mxArray* const inputs[])
{
    const InputRule* rules = entry.inputs;
    for (int k = 0; k < entry.count; ++k)
        if (!rules[k].hasClassAndStorage(inputs[k]))
            reportInputError(entry, k, "must be %s.", rules[k].classAndStorage);
    for (int k = 0; k < entry.count; ++k)
        if (!sizesFitForm(inputs[k], rules[k].form))
            reportInputError(entry, k, "must have fewer than 2^31 %s.",
                             rules[k].form == InputForm::matrix ? "rows, columns and elements" : "elements");
}

void checkInputCount(const EntryRules& entry, int nrhs, const char* message)
{
    if (nrhs != entry.count)
        reportError(entry, "nargin", message);
}

void checkOutputCount(const EntryRules& entry, int nlhs, int most)
{
    if (nlhs > most)
        reportError(entry, "nargout", "Too many output arguments.");
}

void checkFirstInputIsDouble(const EntryRules& entry, const mxArray* const inputs[])
{
    if (!isDoubleArray(inputs[0]))
        reportError(entry, entry.inputs[0].name, "Input array must be of type double.");
}

const double* doubleData(const mxArray* array)
{
    return mxGetPr(array);
}

const float* singleData(const mxArray* array)
{
    return static_cast<const float*>(mxGetData(array));
}

float* writableSingleData(mxArray* array)
{
    return static_cast<float*>(mxGetData(array));
}

bool textOf(const mxArray* array, char* text, size_t bytes)
{
    if (!mxIsChar(array) || mxGetM(array) > 1 || mxGetNumberOfElements(array) >= bytes)
        return false;
    // A NUL among the characters would end the text early: such an array is
    // not the word it starts with.
    return mxGetString(array, text, bytes) == 0 && std::strlen(text) == mxGetNumberOfElements(array);
}

const int32_t* int32Data(const mxArray* array)
{
    return static_cast<const int32_t*>(mxGetData(array));
}

double firstDoubleElement(const mxArray* array)
{
    return mxGetScalar(array);
}

double* writableDoubleData(mxArray* array)
{
    return mxGetPr(array);
}

double* writableDoubleDataOrNull(mxArray* array)
{
    return array == nullptr ? nullptr : writableDoubleData(array);
}

mxArray* createOfferedDoubleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols)
{
    if (!outputSlotOffered(nlhs, position))
        return nullptr;
    return createDoubleOutput(nlhs, plhs, position, rows, cols);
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

mxArray* createSingleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols)
{
    mxArray* output = mxCreateNumericMatrix(rows, cols, mxSINGLE_CLASS, mxREAL);
    if (outputSlotOffered(nlhs, position))
        plhs[position] = output;
    return output;
}

void releaseUnofferedOutput(int nlhs, int position, mxArray* output)
{
    if (!outputSlotOffered(nlhs, position))
        mxDestroyArray(output);
}

void reportError(const EntryRules& entry, const char* what, const char* message)
{
    char identifier[kIdentifierBytes];
    std::snprintf(identifier, sizeof identifier, "nbkernels:%s:%s", entry.function, what);
    // The message goes in as an argument, never as the format.
    mexErrMsgIdAndTxt(identifier, "%s", message);
    std::abort();  // the host's error report does not return
}

void reportInterrupted()
{
    mexErrMsgIdAndTxt("nbkernels:interrupted", "%s",
                      "Stopped by an interrupt (Ctrl-C) before the call finished; no output was returned.");
    std::abort();  // the host's error report does not return
}

void reportInputError(const EntryRules& entry, int position, const char* format, ...)
{
    char message[kMessageBytes];
    const char* name = entry.inputs[position].name;
    const int prefix = std::snprintf(message, sizeof message, "Input %d (%s) ", position + 1, name);
    if (prefix > 0 && static_cast<size_t>(prefix) < sizeof message) {
        va_list rest;
        va_start(rest, format);
        std::vsnprintf(message + prefix, sizeof message - prefix, format, rest);
        va_end(rest);
    }
    reportError(entry, name, message);
}

CountText elementsText(long long count)
{
    CountText counted;
    std::snprintf(counted.text, sizeof counted.text, "%lld %s", count, count == 1 ? "element" : "elements");
    return counted;
}

uint64_t doubleBytes(int64_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) * sizeof(double) : 0;
}

bool memoryAvailableFor(uint64_t outputBytes, uint64_t workingBytes)
{
    const uint64_t whileRunning = outputBytes + workingBytes;
    const uint64_t onReturn = (NBKERNELS_HOST_COPIES_OUTPUTS ? 2 : 1) * outputBytes;
    return (whileRunning > onReturn ? whileRunning : onReturn) <= availableMemoryBytes();
}

void checkMemoryAvailable(const EntryRules& entry, const char* lead, uint64_t outputBytes, uint64_t workingBytes)
{
    // Each count is below 3 * 2^31 doubles, so no sum overflows. The working
    // memory is released before the call returns, and so before the host
    // copies the outputs.
    const uint64_t whileRunning = outputBytes + workingBytes;
    const uint64_t onReturn = (NBKERNELS_HOST_COPIES_OUTPUTS ? 2 : 1) * outputBytes;
    const uint64_t peak = whileRunning > onReturn ? whileRunning : onReturn;
    const uint64_t available = availableMemoryBytes();
    if (peak <= available)
        return;
    const bool copied = NBKERNELS_HOST_COPIES_OUTPUTS;
    char working[64] = "";
    if (workingBytes > 0)
        std::snprintf(working, sizeof working, "%s and %s of working space", copied ? "," : "",
                      byteText(workingBytes).text);
    char message[kMessageBytes];
    std::snprintf(message, sizeof message,
                  "%s This call needs %s at its peak (%s of outputs%s%s) and %s %s available.", lead,
                  byteText(peak).text, byteText(outputBytes).text,
                  copied ? ", which the host copies when the call returns" : "", working, byteText(available).text,
                  available == 1 ? "is" : "are");
    reportError(entry, "outOfMemory", message);
}

NumberText numberText(double x)
{
    NumberText number;
    if (std::isnan(x)) {
        std::snprintf(number.text, sizeof number.text, "NaN");
    } else if (std::isinf(x)) {
        std::snprintf(number.text, sizeof number.text, x > 0 ? "Inf" : "-Inf");
    } else {
        // 17 significant digits always read back exactly; fewer are used when
        // they do too, so that 0.1 reads "0.1".
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(number.text, sizeof number.text, "%.*g", digits, x);
            if (std::strtod(number.text, nullptr) == x)
                break;
        }
    }
    return number;
}

bool hostInterruptPending()
{
#if defined(NBKERNELS_TESTS_STANDIN_MEX_H)
    return mexStandinInterruptPending();
#elif defined(octave_mex_h)
    return octave_interrupt_state > 0;
#else
    return utIsInterruptPending();
#endif
}

bool infinityFromHost(double* value)
{
    mxArray* answer[1] = {nullptr};
    mexCallMATLAB(1, answer, 0, nullptr, "inf");
    if (answer[0] == nullptr || !isRealFullDouble(answer[0]) || mxGetNumberOfElements(answer[0]) < 1)
        return false;
    *value = doubleData(answer[0])[0];
    return true;
}
