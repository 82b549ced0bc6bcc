// Declarations of the host operations that the stand-in host provides.
//
// These are the operations the toolbox's host layer calls, with the calling
// conventions of the MEX interface: C linkage, opaque array handles, sizes as
// size_t. They are written for this project from what the modules need.
#ifndef NBKERNELS_TESTS_STANDIN_MEX_H
#define NBKERNELS_TESTS_STANDIN_MEX_H

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef size_t mwSize;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;
typedef enum { mxDOUBLE_CLASS = 6, mxSINGLE_CLASS = 7 } mxClassID;

// Sizes of an array: rows, columns, rows * columns.
size_t mxGetM(const mxArray* array);
size_t mxGetN(const mxArray* array);
size_t mxGetNumberOfElements(const mxArray* array);
// The dimensions: 2 for a matrix, more for an array whose columns (mxGetN)
// count every dimension past the first together.
size_t mxGetNumberOfDimensions(const mxArray* array);

// Class and storage tests.
bool mxIsDouble(const mxArray* array);
bool mxIsInt32(const mxArray* array);
bool mxIsSingle(const mxArray* array);
bool mxIsChar(const mxArray* array);
bool mxIsSparse(const mxArray* array);
bool mxIsComplex(const mxArray* array);

// First element of the real data; null for an array with no stored elements.
double* mxGetPr(const mxArray* array);
// The first element of the array as a double (0 for an array with none),
// read without converting a compact array into a full one.
double mxGetScalar(const mxArray* array);
void* mxGetData(const mxArray* array);
// The characters of a char array, NUL-terminated, into buffer (length
// bytes); 0 when they all fit, 1 otherwise or for an array of another class.
int mxGetString(const mxArray* array, char* buffer, mwSize length);

// A new rows x cols real double matrix, every element zero.
mxArray* mxCreateDoubleMatrix_700(int rows, int cols, mxComplexity complexity);
// A new rows x cols real matrix of class double or single, every element zero.
mxArray* mxCreateNumericMatrix(mwSize rows, mwSize cols, mxClassID classId, mxComplexity complexity);
void mxDestroyArray(mxArray* array);

// Ends the current module call with the message; never returns to the module.
[[noreturn]] void mexErrMsgTxt(const char* message);
// The same with an identifier ("component:component:..."), the message given
// as a printf format and its arguments.
[[noreturn]] void mexErrMsgIdAndTxt(const char* identifier, const char* format, ...);

// Calls a host function by name. The stand-in answers "inf" only.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

// Whether the user asked to stop the running call (Ctrl-C), as the test sets
// it (standin::setInterruptAfter).
bool mexStandinInterruptPending(void);

}  // extern "C"

#define mxCreateDoubleMatrix mxCreateDoubleMatrix_700

#endif
