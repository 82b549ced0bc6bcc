// The stand-in host: runs a module's mexFunction without MATLAB or Octave.
//
// A test describes each input as an Arg value, calls the entry through call(),
// and gets back the outputs as plain matrices together with what the host saw:
// the error message if the call ended in one, whether the module wrote a slot
// past those offered, and whether every array it created was stored or released.
#ifndef NBKERNELS_TESTS_STANDIN_H
#define NBKERNELS_TESTS_STANDIN_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "mex.h"

namespace standin {

enum class ClassId { Double, Single, Int32, Uint8, Logical, Char };

// An input array as a test describes it. The values are held as doubles and
// converted to the array's class when the call is made. `values` may hold
// fewer elements than rows * cols: such an array (an "unbacked" shape) has
// exactly values.size() stored elements, which lets a test present shapes
// near the 32-bit limits without allocating them.
struct Arg {
    ClassId classId = ClassId::Double;
    size_t rows = 0;
    size_t cols = 0;
    std::vector<double> values;
    bool sparse = false;
    bool complex = false;
    bool compact = false;   // see asCompact
    size_t dimensions = 2;  // as the host reports them; cols counts every dimension past the first
};

// Real full double matrix, values in column-major order.
Arg matrix(size_t rows, size_t cols, std::vector<double> values);
// Real full double column with the given values.
Arg column(std::vector<double> values);
// 1 x 1 real double.
Arg scalar(double value);
// 1 x n char array of the characters of text.
Arg text(const std::string& text);
// Real full int32 column with the given values.
Arg int32Column(std::vector<int32_t> values);
// rows x cols array of any class, every element zero.
Arg zeros(ClassId classId, size_t rows, size_t cols);
// A shape with no stored elements at all, of any size.
Arg shapeOnly(ClassId classId, size_t rows, size_t cols);
// The same array, marked sparse or complex.
Arg asSparse(Arg arg);
Arg asComplex(Arg arg);
// The same array, held the way GNU Octave holds a range (1:n), eye(n), a
// diagonal or a permutation matrix: in a compact form that the host converts
// into a full matrix when the array's data is first asked for. Octave loses
// the block in which it caches the sizes when mxGetN was called before that
// conversion, so the stand-in records such a call as a misuse.
Arg asCompact(Arg arg);

// An output the module stored in an offered slot.
struct Matrix {
    bool isDouble = false;
    bool isSingle = false;  // values then hold the single values, as doubles
    size_t rows = 0;
    size_t cols = 0;
    std::vector<double> values;
    double at(size_t r, size_t c) const { return values[r + c * rows]; }
};

struct CallResult {
    bool failed = false;            // the call ended in mexErrMsgTxt or mexErrMsgIdAndTxt
    std::string message;            // its message
    std::string identifier;         // its identifier; empty from mexErrMsgTxt
    int slotsOffered = 0;           // max(nlhs, 1)
    std::vector<Matrix> outputs;    // one per offered slot; rows = cols = 0 and
    std::vector<bool> stored;       //   stored[i] false where the slot was left empty
    bool wroteBeyondSlots = false;  // a slot past those offered was written
    int arraysCreated = 0;          // arrays the module created during the call
    int arraysUnaccounted = 0;      // created, neither stored in a slot nor released
    int hostCalls = 0;              // calls of mexCallMATLAB
    std::string misuse;             // a released input, a double release, an unknown handle...
};

using MexEntry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls the entry with nlhs outputs requested and the given inputs. The host
// offers max(nlhs, 1) slots, like MATLAB and Octave. Every array is reclaimed
// when the call returns, whatever happened.
CallResult call(MexEntry entry, int nlhs, const std::vector<Arg>& inputs);

// Sets the largest output, in bytes, that mxCreateDoubleMatrix_700 agrees to
// create (1 GiB unless set); a larger one ends the call with the host's
// out-of-memory error. Returns the previous limit.
size_t setOutputByteLimit(size_t bytes);

// The memory that availableMemoryBytes (common/available_memory.h) reports
// to the modules linked with the stand-in host: 1 TiB unless set, so that
// only the calls of a test that sets it are refused for want of memory.
// Returns the previous value.
uint64_t setAvailableMemory(uint64_t bytes);

// The host's interrupt query (hostInterruptPending, host/host.h) answers
// false `queries` times from now on, then true until this is called again; a
// negative count: false always, as when nothing is set. Returns how many times
// it was asked since the last setting.
int64_t setInterruptAfter(int64_t queries);

// The answer that mexCallMATLAB gives for "inf" from now on: any array, or
// none at all (the slot is left null). The usual answer is a 1 x 1 real
// double +Inf; restoreInfAnswer brings it back.
void setInfAnswer(std::optional<Arg> answer);
void restoreInfAnswer();

// True when the call succeeded, stored every offered slot, and left nothing behind.
bool succeededCleanly(const CallResult& result);
// True when the call was refused with a non-empty message, having created nothing.
bool refusedCleanly(const CallResult& result);

}  // namespace standin

#endif
