// The toolbox's host layer: everything a module entry asks of its host.
//
// Module entries include this header and nothing of the host directly. The
// predicates are the checks that every entry shares; each entry decides the
// order of its checks, and every refusal is one sentence that names the input
// by its position and the name the function's help gives it.
//
// Compact double arrays. GNU Octave holds some double arrays in a compact
// form (ranges such as 1:n, eye(n), diagonal and permutation matrices) and
// converts such an array into a full matrix the first time its data is asked
// for. If its column count was asked for before that, the conversion loses
// the block in which Octave caches the sizes (16 bytes a call). So the layer
// takes the column count from the element count and the rows wherever they
// give it, and asks the host for it only after the data otherwise; sizes are
// read without converting anything, and an input whose data is never asked
// for is never converted.
#ifndef NBKERNELS_HOST_HOST_H
#define NBKERNELS_HOST_HOST_H

#include <cstdint>

#include "mex_api.h"

#if defined(__GNUC__)
#define NBKERNELS_PRINTF_FORMAT(formatIndex, firstIndex) __attribute__((format(printf, formatIndex, firstIndex)))
#else
#define NBKERNELS_PRINTF_FORMAT(formatIndex, firstIndex)
#endif

// ---- Class and storage ----------------------------------------------------

// True when the array's class is double (sparse or complex arrays included).
bool isDoubleArray(const mxArray* array);
// True when the array's class is int32.
bool isInt32Array(const mxArray* array);
// True when the array is sparse or has an imaginary part.
bool isSparseOrComplex(const mxArray* array);
// Class double, stored full, no imaginary part.
bool isRealFullDouble(const mxArray* array);
// Class int32, stored full, no imaginary part.
bool isRealFullInt32(const mxArray* array);

// ---- Sizes ----------------------------------------------------------------

// True when the element count, the rows and the columns each fit in int32_t.
// rowCount and columnCount may only be used on arrays that pass this test.
bool hasInt32Sizes(const mxArray* array);
// True when the element count fits in int32_t. elementCount may only be used
// on arrays that pass this test (or hasInt32Sizes).
bool hasInt32ElementCount(const mxArray* array);
// True when the array holds at least `count` elements (count may pass the
// int32 range, as N + 1 may).
bool hasAtLeastElements(const mxArray* array, int64_t count);
int32_t rowCount(const mxArray* array);
int32_t columnCount(const mxArray* array);
int32_t elementCount(const mxArray* array);

// ---- The rules for each input -----------------------------------------------

// How an entry reads an input, which decides the sizes it must have.
enum class InputForm {
    matrix,    // by rows and columns: rows, columns and element count below 2^31
    elements,  // as a sequence of elements, whatever its shape: element count below 2^31
};

// What an entry requires of one input before it reads any size of it. Each
// entry keeps one rule per input position, in a table indexed by its Input enum.
struct InputRule {
    const char* name;                            // as the function's help names it, e.g. "NB"
    bool (*hasClassAndStorage)(const mxArray*);  // e.g. isRealFullInt32
    const char* classAndStorage;                 // what that test accepts, e.g. "a real, full int32 array"
    InputForm form;
};

// Reports the first input, in position order, that fails the class-and-storage
// test of its rule ("Input 2 (NB) must be a real, full int32 array."); then,
// all of them having passed, the first whose sizes do not fit its form
// ("Input 2 (NB) must have fewer than 2^31 elements."). Returns when every
// input passes both.
void checkInputRules(const InputRule rules[], int count, const mxArray* const inputs[]);

// ---- Data -----------------------------------------------------------------

// The first element of the data. The array must be of the named class;
// an array with no elements may give a null pointer, which is never read.
const double* doubleData(const mxArray* array);
const int32_t* int32Data(const mxArray* array);
double* writableDoubleData(mxArray* array);

// ---- Outputs ----------------------------------------------------------------

// The host always offers max(nlhs, 1) output slots, and no more.
bool outputSlotOffered(int nlhs, int position);

// Creates a zero-filled rows x cols real double matrix in output slot
// `position` when that slot is offered, and returns it; returns nullptr, and
// creates nothing, when the slot is not offered.
mxArray* createOfferedDoubleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols);
// The data of an output from createOfferedDoubleOutput, or nullptr for none.
double* writableDoubleDataOrNull(mxArray* array);

// Creates a zero-filled rows x cols real double matrix. It is stored in output
// slot `position` at once when that slot is offered; otherwise the caller owns
// it and passes it to releaseUnofferedOutput when done with it.
mxArray* createDoubleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols);
// Releases an output created for a slot that was not offered; does nothing
// for an output that was stored in its slot.
void releaseUnofferedOutput(int nlhs, int position, mxArray* output);

// ---- Errors -----------------------------------------------------------------

// Ends the call with the message through the host's error report. Nothing is
// allocated on the way, so nothing is left behind whether or not the host
// unwinds the module's frames.
[[noreturn]] void reportError(const char* message);
// Ends the call with "Input <position + 1> (<name of that rule>) " followed by
// the printf-formatted rest, e.g. "must have at least one element.".
[[noreturn]] void reportInputError(const InputRule rules[], int position, const char* format, ...)
    NBKERNELS_PRINTF_FORMAT(3, 4);

// A double as a message shows it: the shortest decimal that reads back as the
// same double, "NaN", "Inf" or "-Inf".
struct NumberText {
    char text[32];
};
NumberText numberText(double x);

// ---- Host services ----------------------------------------------------------

// Positive infinity, as the host function "inf" returns it. Returns false, with
// *value untouched, unless the answer is a real, full double array with at
// least one element; *value is then its first element.
bool infinityFromHost(double* value);

#endif
