// The toolbox's host layer: everything a module entry asks of its host.
//
// Module entries include this header and nothing of the host directly. The
// predicates are the checks that every entry shares; each entry decides the
// order of its checks, and every refusal is one sentence that names the input
// by its position and the name the function's help gives it.
//
// Every refusal carries an identifier, nbkernels:FUNCTION:WHAT, so that a
// script can catch it by err.identifier. WHAT is the name of the input at
// fault as the function's help gives it (nbkernels:ksmallest:k) for every
// refusal of one input, its class, storage, sizes or values alike; otherwise
// the kind of refusal: nargin, nargout or outOfMemory.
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
// Class single, stored full, no imaginary part.
bool isRealFullSingle(const mxArray* array);
// Class double or single, stored full, no imaginary part.
bool isRealFullDoubleOrSingle(const mxArray* array);
// True when the array's class is char.
bool isCharArray(const mxArray* array);

// ---- Sizes ----------------------------------------------------------------

// True when the element count, the rows and the columns each fit in int32_t.
// rowCount and columnCount may only be used on arrays that pass this test.
bool hasInt32Sizes(const mxArray* array);
// True when the element count fits in int32_t. elementCount may only be used
// on arrays that pass this test (or hasInt32Sizes).
bool hasInt32ElementCount(const mxArray* array);
// True when the host holds the array with two dimensions, rows and columns;
// columnCount counts every dimension past the first together. It asks for
// the array's data first, converting a compact array into a full one: for
// inputs whose data the entry reads anyway.
bool hasTwoDimensions(const mxArray* array);
// True when the array holds at least `count` elements (count may pass the
// int32 range, as N + 1 may).
bool hasAtLeastElements(const mxArray* array, int64_t count);
int32_t rowCount(const mxArray* array);
int32_t columnCount(const mxArray* array);
int32_t elementCount(const mxArray* array);

// ---- Values ------------------------------------------------------------------

// True when x is a whole number from low to high (false for NaN and
// infinities); low and high are whole numbers.
bool isWholeNumberIn(double x, double low, double high);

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

// An entry as its refusals name it: the function's name and one rule per
// input position.
struct EntryRules {
    const char* function;     // e.g. "quadgather"
    const InputRule* inputs;  // indexed by the entry's Input enum
    int count;                // the number of inputs the function takes
};

// Reports the first input, in position order, that fails the class-and-storage
// test of its rule ("Input 2 (NB) must be a real, full int32 array."); then,
// all of them having passed, the first whose sizes do not fit its form
// ("Input 2 (NB) must have fewer than 2^31 elements."). Returns when every
// input passes both. There must be entry.count inputs.
void checkInputRules(const EntryRules& entry, const mxArray* const inputs[]);

// ---- The checks every entry makes first -------------------------------------

// Reports `message` (e.g. "Two input arguments required.") unless nrhs is
// entry.count; identifier nbkernels:FUNCTION:nargin.
void checkInputCount(const EntryRules& entry, int nrhs, const char* message);
// Reports "Too many output arguments." when nlhs is greater than `most`;
// identifier nbkernels:FUNCTION:nargout.
void checkOutputCount(const EntryRules& entry, int nlhs, int most);
// Reports "Input array must be of type double." unless input 1 is of class
// double; identifier nbkernels:FUNCTION:<name of input 1>.
void checkFirstInputIsDouble(const EntryRules& entry, const mxArray* const inputs[]);

// ---- Data -----------------------------------------------------------------

// The first element of the data. The array must be of the named class;
// an array with no elements may give a null pointer, which is never read.
const double* doubleData(const mxArray* array);
const int32_t* int32Data(const mxArray* array);
double* writableDoubleData(mxArray* array);
const float* singleData(const mxArray* array);
float* writableSingleData(mxArray* array);
// The characters of a char array with at most one row, as a NUL-terminated
// string in text (bytes long, room for the NUL included). Returns false,
// text then unspecified, for an array of another class, of several rows, of
// bytes characters or more, holding a NUL, or holding characters the host
// cannot give as single bytes.
bool textOf(const mxArray* array, char* text, size_t bytes);
// The first element of a double array that has at least one element. A
// compact array (a range such as 1:2^30) is not converted into a full one for
// it: the element is read from the host's own form, at no cost in memory.
double firstDoubleElement(const mxArray* array);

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
// The same for a zero-filled rows x cols real single matrix.
mxArray* createSingleOutput(int nlhs, mxArray* plhs[], int position, int32_t rows, int32_t cols);
// Releases an output created for a slot that was not offered; does nothing
// for an output that was stored in its slot.
void releaseUnofferedOutput(int nlhs, int position, mxArray* output);

// ---- Errors -----------------------------------------------------------------

// Ends the call with the message and the identifier nbkernels:FUNCTION:WHAT
// through the host's error report. Nothing is allocated on the way, so
// nothing is left behind whether or not the host unwinds the module's frames.
[[noreturn]] void reportError(const EntryRules& entry, const char* what, const char* message);
// Ends the call with "Input <position + 1> (<name of that rule>) " followed by
// the printf-formatted rest, e.g. "must have at least one element.";
// identifier nbkernels:FUNCTION:<name of that rule>.
[[noreturn]] void reportInputError(const EntryRules& entry, int position, const char* format, ...)
    NBKERNELS_PRINTF_FORMAT(3, 4);

// "1 element", "7 elements": a count with its noun in the right number.
struct CountText {
    char text[48];
};
CountText elementsText(long long count);

// A double as a message shows it: the shortest decimal that reads back as the
// same double, "NaN", "Inf" or "-Inf".
struct NumberText {
    char text[32];
};
NumberText numberText(double x);

// ---- Memory -------------------------------------------------------------------

// Reports, unless the machine has that much memory available now
// (availableMemoryBytes, common/available_memory.h), that the call cannot be
// held: its peak is its outputs (outputBytes) and working memory
// (workingBytes) while it runs, or, where the host copies the outputs on
// return (GNU Octave does), twice the outputs then, whichever is more. The
// message is the sentence `lead` (e.g. "Out of memory..cannot allocate
// working space.."), then "This call needs 36.4 GB at its peak (17.1 GB of
// outputs, which the host copies when the call returns, and 2.2 GB of
// working space) and 23.4 GB are available."; identifier
// nbkernels:FUNCTION:outOfMemory. An entry calls it before it creates any
// output, so that no call is granted memory that the operating system cannot
// back when the pages are written, which would end the whole session.
void checkMemoryAvailable(const EntryRules& entry, const char* lead, uint64_t outputBytes, uint64_t workingBytes);
// Whether checkMemoryAvailable would pass now, without reporting anything: for
// an entry that holds memory of its own, to release before it reports.
bool memoryAvailableFor(uint64_t outputBytes, uint64_t workingBytes);
// The bytes of `count` doubles, `count` being a product of int32 sizes.
uint64_t doubleBytes(int64_t count);

// ---- Interruption -----------------------------------------------------------

// Whether the user has asked the host to stop the running call (Ctrl-C):
// GNU Octave's pending interrupt, MATLAB's interrupt query, or the stand-in's
// setting. It only reads the host's state, which stays as it is, and is called
// on the calling thread alone. A long kernel is handed it through an
// Interruption (common/interruption.h), whose stopRequested asks it between
// blocks of work.
bool hostInterruptPending();
// Ends a call that its kernel stopped at the user's request, once everything
// the module held is released: "Stopped by an interrupt (Ctrl-C) before the
// call finished; no output was returned."; identifier nbkernels:interrupted,
// the same for every function.
[[noreturn]] void reportInterrupted();

// ---- Host services ----------------------------------------------------------

// Positive infinity, as the host function "inf" returns it. Returns false, with
// *value untouched, unless the answer is a real, full double array with at
// least one element; *value is then its first element.
bool infinityFromHost(double* value);

#endif
