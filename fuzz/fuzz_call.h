// Turns a fuzzer's bytes into one module call through the stand-in host, and
// checks how the call ended.
//
// Byte layout, read front to back (a byte past the end reads as 0):
//   input count (byte % 7: 0 .. 6), output count (byte % 5: 0 .. 4), then per input
//     class      byte % 6: double, single, int32, uint8, logical, char
//     flags      bit 0 sparse, bit 1 complex
//     shape      byte s < 0xF0: rows = next byte, cols = next byte, every element
//                  stored (at most kMaxStoredElements: cols is cut down to fit);
//                s >= 0xF0: kLimitShapes[s - 0xF0], a shape at or beyond the 32-bit
//                  limits, made with standin::shapeOnly plus at most
//                  kLimitStoredElements stored elements
//     values     one code per stored element (see decodeValue in fuzz_call.cpp):
//                  small integers, special values (NaN, +-Inf, -0, huge, 2^31 +- ...),
//                  index-like values around the sizes seen so far, or 8 raw bytes.
// Values are converted to the class first, so Arg::values holds exactly what
// the module reads.
#ifndef TOOLBOX_FUZZ_FUZZ_CALL_H
#define TOOLBOX_FUZZ_FUZZ_CALL_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/standin/standin.h"

namespace fuzzcall {

constexpr size_t kMaxStoredElements = 1024;
constexpr size_t kLimitStoredElements = 4;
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

// On a success, every input must be real and full and of the given class:
// the modules refuse anything else.
void checkAcceptedInputs(const standin::CallResult& result, const std::vector<standin::Arg>& inputs,
                         const std::vector<standin::ClassId>& classes);

// Aborts with the message (a fuzzer finding).
[[noreturn]] void fail(const std::string& what);

// Same 64 bits, or both NaN: the NaN an operation on NaN operands returns is
// not part of a result.
inline bool sameResult(double got, double expected)
{
    return std::memcmp(&got, &expected, sizeof got) == 0 || (std::isnan(got) && std::isnan(expected));
}

// The first stored value of an input, when it has one.
bool firstValue(const standin::Arg& arg, double* value);

}  // namespace fuzzcall

#endif
