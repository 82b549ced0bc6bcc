// Turns a fuzzer's bytes into one module call through the stand-in host, and
// checks how the call ended.
//
// Byte layout, read front to back (a byte past the end reads as 0):
//   input count (byte % 12: 0 .. 11), output count (byte % 5: 0 .. 4), then per input
//     class      byte % 6: double, single, int32, uint8, logical, char
//     flags      bit 0 sparse, bit 1 complex
//     shape      byte s < 0xE0: rows = next byte, cols = next byte, every element
//                  stored (at most kMaxStoredElements: cols is cut down to fit);
//                s >= 0xE0: one of kLimitShapeCount shapes at or beyond the 32-bit
//                  limits (0xF0 + i is shape i, 0xE0 + i shape 16 + i), made with
//                  standin::shapeOnly plus at most kLimitStoredElements stored
//                  elements: rows, columns and element counts just below, at
//                  and past 2^31 and 2^32, empty or not, and ranges' 1-by-n
//                  shapes
//     values     one code per stored element (see decodeValue in fuzz_call.cpp):
//                  small integers, special values (NaN, +-Inf, -0, huge, 2^31 +- ...),
//                  index-like values around the sizes seen so far, or 8 raw bytes.
// Values are converted to the class first, so Arg::values holds exactly what
// the module reads.
//
// Every target is the same skeleton (fuzzOneCall, NBKERNELS_FUZZ_TARGET):
// decode, call the module through the stand-in host, and check how the call
// ended; a target supplies only what a successful call of its module must
// satisfy (FuzzTarget).
#ifndef NBKERNELS_FUZZ_FUZZ_CALL_H
#define NBKERNELS_FUZZ_FUZZ_CALL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/standin/standin.h"

namespace fuzzcall {

constexpr size_t kMaxStoredElements = 1024;
constexpr size_t kLimitStoredElements = 4;
constexpr int kLimitShapeCount = 32;
// Outputs above this size are refused by the stand-in host during fuzzing, as
// a host out of memory would refuse them; it keeps every call fast.
constexpr size_t kFuzzOutputByteLimit = size_t(64) << 10;

struct DecodedCall {
    int nlhs = 0;
    std::vector<standin::Arg> inputs;
};

DecodedCall decodeCall(const uint8_t* data, size_t size);

// ---- Writing seeds ----------------------------------------------------------

// An input as a seed describes it: rows and cols below 256 with every element
// stored (rows * cols values, column-major, at most kMaxStoredElements), or
// limit shape `limitShape` with its stored values.
struct SeedInput {
    standin::ClassId classId = standin::ClassId::Double;
    size_t rows = 0;
    size_t cols = 0;
    std::vector<double> values;
    bool sparse = false;
    bool complex = false;
    int limitShape = -1;
};

SeedInput seedMatrix(size_t rows, size_t cols, std::vector<double> values);
SeedInput seedInt32(size_t rows, size_t cols, std::vector<double> values);
SeedInput seedLimitShape(standin::ClassId classId, int limitShape, std::vector<double> storedValues);

// The bytes that decodeCall turns back into this call; the input count is
// inputs.size().
std::vector<uint8_t> encodeCall(int nlhs, const std::vector<SeedInput>& inputs);

// ---- Checking the outcome ---------------------------------------------------

struct Shape {
    size_t rows;
    size_t cols;
};

// Aborts with a message on stderr (a fuzzer finding) unless the call either
// succeeded with outputs of the given shapes in every offered slot and nothing
// left behind, or ended in a host error with a non-empty message and nothing
// left behind. `expected` holds the documented shape of every output; a
// success with more offered slots than documented outputs is a finding.
void checkOutcome(const standin::CallResult& result, const std::vector<Shape>& expected);

// On a success, every input must be real and full and of the given class
// (or single, for the positions in singleAlso): the modules refuse anything
// else.
void checkAcceptedInputs(const standin::CallResult& result, const std::vector<standin::Arg>& inputs,
                         const std::vector<standin::ClassId>& classes, const std::vector<int>& singleAlso = {});

// Aborts with the message (a fuzzer finding).
[[noreturn]] void fail(const std::string& what);

// Aborts (a finding) unless `got` holds the bits of `expected` (any NaN
// matching any NaN) in its first expected.size() elements; `what` names them.
void checkSameBits(const std::vector<double>& got, const std::vector<double>& expected, const std::string& what);

// The first stored value of an input, when it has one.
bool firstValue(const standin::Arg& arg, double* value);

// ---- The skeleton -----------------------------------------------------------

// What a successful call of one module must satisfy.
struct FuzzTarget {
    // The class of each input, in order: a success with any other class, with
    // a sparse or complex input or another input count is a finding.
    std::vector<standin::ClassId> inputClasses;
    // The documented shape of each output for these accepted inputs; it fails
    // (a finding) where the inputs should have been refused.
    std::vector<Shape> (*outputShapes)(const std::vector<standin::Arg>& inputs);
    // Compares the outputs with the plain procedure over the same inputs.
    void (*checkValues)(const standin::CallResult& result, const std::vector<standin::Arg>& inputs);
    // The inputs (0-based positions) that may be of class single as well.
    std::vector<int> singleAlso = {};
};

// Limits the stand-in host's outputs to kFuzzOutputByteLimit.
void initializeFuzzing();

// One fuzzer input: decodes the call, makes it through `entry` and the
// stand-in host, and checks how it ended (checkOutcome; on a success also the
// target's checks).
int fuzzOneCall(standin::MexEntry entry, const FuzzTarget& target, const uint8_t* data, size_t size);

}  // namespace fuzzcall

// Defines the libFuzzer entry points of a target for the module whose
// mexFunction is linked in.
#define NBKERNELS_FUZZ_TARGET(target)                                                        \
    extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]); \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                       \
    {                                                                                        \
        fuzzcall::initializeFuzzing();                                                       \
        return 0;                                                                            \
    }                                                                                        \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                  \
    {                                                                                        \
        return fuzzcall::fuzzOneCall(mexFunction, target, data, size);                       \
    }

#endif  // NBKERNELS_FUZZ_FUZZ_CALL_H
