// The toolbox's host layer: everything a module entry asks of its host.
//
// Module entries include this header and nothing of the host directly. The
// predicates are the checks that every entry shares; each entry decides the
// order of its checks and the sentence it reports when one fails.
#ifndef TOOLBOX_HOST_HOST_H
#define TOOLBOX_HOST_HOST_H

#include <cstdint>

#include "mex_api.h"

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

// True when the rows, the columns and the element count each fit in int32_t.
// The size getters below may only be used on arrays that pass this test.
bool hasInt32Sizes(const mxArray* array);
int32_t rowCount(const mxArray* array);
int32_t columnCount(const mxArray* array);
int32_t elementCount(const mxArray* array);

// True when a * b fits in int32_t (a, b >= 0), computed in 64-bit arithmetic.
bool productFitsInt32(int64_t a, int64_t b);

// ---- Values ---------------------------------------------------------------

// True when x truncates toward zero to an integer in low .. high.
bool truncatesIntoRange(double x, int32_t low, int32_t high);

// ---- Data -----------------------------------------------------------------

// The first element of the data. The array must be of the named class;
// an array with no elements may give a null pointer, which is never read.
const double* doubleData(const mxArray* array);
const int32_t* int32Data(const mxArray* array);
double* writableDoubleData(mxArray* array);

// ---- Outputs ----------------------------------------------------------------

// The host always offers max(nlhs, 1) output slots, and no more.
bool outputSlotOffered(int nlhs, int position);

// Creates a zero-filled rows x cols real double matrix. It is stored in output
// slot `position` at once when that slot is offered; otherwise the caller owns
// it and passes it to releaseUnofferedOutput when done with it.
mxArray* createDoubleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols);
// Releases an output created for a slot that was not offered; does nothing
// for an output that was stored in its slot.
void releaseUnofferedOutput(int nlhs, int position, mxArray* output);

// ---- Host services ----------------------------------------------------------

// Ends the call with the message through the host's error report.
[[noreturn]] void reportError(const char* message);

// Positive infinity, as the host function "inf" returns it. Returns false, with
// *value untouched, when the host gives no double back.
bool infinityFromHost(double* value);

#endif
