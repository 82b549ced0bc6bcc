#include "fuzz_call.h"

#include "support/same_bits.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// A fuzz run plays a host whose memory ends at 256 MiB: a larger request of
// the module fails as it would on a machine without that much memory, instead
// of ending the run. Leak detection stays on.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256:detect_leaks=1";
}

namespace fuzzcall {
namespace {

using standin::ClassId;

// The 1 is widened before the shift, since shifting a plain int by 32 is undefined.
constexpr size_t kTwo31 = size_t(1) << 31;
constexpr size_t kTwo32 = size_t(1) << 32;

// Shapes at or beyond the 32-bit limits. None holds 2^31 - 1 or fewer elements
// unless it holds none at all: a module may read every element of an array it
// accepts, and these arrays store at most kLimitStoredElements. Shapes 0 .. 15
// keep the byte codes the committed seeds use.
const Shape kLimitShapes[kLimitShapeCount] = {
    {0, kTwo31 - 1},
    {kTwo31 - 1, 0},
    {0, kTwo31},
    {kTwo31, 0},
    {kTwo31, 1},
    {1, kTwo31},
    {65536, 32768},
    {46341, 46341},
    {kTwo32, 1},
    {1, kTwo32 + 1},
    {kTwo32, kTwo31},
    {kTwo31 - 1, 2},
    {2, kTwo31 - 1},
    {3, 715827883},
    {kTwo32 + 1, 0},
    {0, kTwo32 + 5},
    // Ranges' shapes, 1 by n, around 2^31 and 2^32, and their columns.
    {1, kTwo31 + 1},
    {1, kTwo32 - 1},
    {1, kTwo32},
    {0, kTwo31 + 1},
    {kTwo31 + 1, 1},
    {kTwo32 - 1, 1},
    {kTwo31 + 1, 0},
    {1, kTwo31 + 7},
    // Element counts at and just past 2^31 from two factors below it.
    {2, kTwo31 / 2},
    {kTwo31 / 2, 2},
    {8, kTwo31 / 8},
    {kTwo31 / 4 + 1, 4},
    {7, 306783379},
    {46340, 46343},
    {kTwo31 - 1, kTwo31 - 1},
    {0, kTwo32 - 1},
};
// Values that sit on or beside the edges every module has to handle.
const double kSpecialValues[32] = {
    std::numeric_limits<double>::quiet_NaN(),
    HUGE_VAL,
    -HUGE_VAL,
    -0.0,
    0.5,
    -0.5,
    0.9,
    0.99,
    1.9,
    2.5,
    2.7,
    -2.7,
    -1.5,
    1e16,
    -1e16,
    1e300,
    -1e300,
    DBL_MAX,
    -DBL_MAX,
    DBL_MIN,
    std::numeric_limits<double>::denorm_min(),
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    2147483647.5,
    -2147483648.5,
    4294967296.0,
    4294967297.0,
    9007199254740993.0,
    3e9,
    1e8,
};

// Does not own the bytes, so the buffer must outlive the reader. Running out is no error: next
// then gives 0, so even an empty input decodes to a call.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) { }
    uint8_t next() { return position_ < size_ ? data_[position_++] : 0; }
    double rawDouble()
    {
        // The eight bytes are copied in memory order. encodeValue does the same, so the pair is
        // exact on one machine.
        uint8_t bytes[8];
        for (uint8_t& b : bytes)
            b = next();
        double value;
        std::memcpy(&value, bytes, 8);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// NaN is tested first because it fails both comparisons and would come out of trunc unchanged.
// With bounds 0 .. 255, 300 gives 255, -2.7 gives 0 and 2.7 gives 2.
double clampTrunc(double value, double low, double high)
{
    if (std::isnan(value))
        return 0.0;
    if (value < low)
        return low;
    if (value > high)
        return high;
    return std::trunc(value);
}

// The value as an array of the class holds it.
double inClass(ClassId classId, double value)
{
    switch (classId) {
    case ClassId::Double:
        return value;
    case ClassId::Single:
        // Converting a finite double beyond float's range is undefined in C++, so such a value
        // becomes an infinity here: 1e300 gives +Inf.
        if (std::isfinite(value) && std::fabs(value) > FLT_MAX)
            return value > 0 ? HUGE_VAL : -HUGE_VAL;
        return static_cast<double>(static_cast<float>(value));
    case ClassId::Int32:
        return clampTrunc(value, -2147483648.0, 2147483647.0);
    case ClassId::Uint8:
        return clampTrunc(value, 0.0, 255.0);
    case ClassId::Logical:
        return value != 0.0 ? 1.0 : 0.0;
    case ClassId::Char:
        return clampTrunc(value, 0.0, 65535.0);
    }
    return value;
}

// Sizes that index-like values are drawn around: rows, columns and elements
// of the first input, and the elements of the input before this one.
struct Bounds {
    double base[4] = {0, 0, 0, 0};
};

// One code byte picks the form: a whole number from -16 to 47, an entry of kSpecialValues, a size
// from bounds shifted by -3 .. 4, or eight raw bytes. Code 0x6B has 1 in bits 3 and 4 and 3 in its
// low bits, so it gives base[1] + 0, the first input's column count.
double decodeValue(ByteReader& reader, const Bounds& bounds)
{
    const uint8_t code = reader.next();
    if (code < 0x40)
        return static_cast<double>(code) - 16.0;
    if (code < 0x60)
        return kSpecialValues[code - 0x40];
    if (code < 0x80)
        return bounds.base[(code >> 3) & 3] + static_cast<double>((code & 7) - 3);
    return reader.rawDouble();
}

void encodeValue(std::vector<uint8_t>& out, double value)
{
    // The sign test keeps -0 out of the one-byte form, where it would lose its sign. 25 is written
    // as 41, and decodeValue subtracts the 16 again.
    if (value == std::trunc(value) && value >= -16 && value <= 47 && !std::signbit(value)) {
        out.push_back(static_cast<uint8_t>(value + 16));
        return;
    }
    if (value == 0.0) {  // -0
        // Entry 3 of kSpecialValues is the -0; moving it there breaks this code.
        out.push_back(0x43);
        return;
    }
    out.push_back(0x80);
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

// The largest product in kLimitShapes is 2^32 * 2^31 = 2^63, which a 64-bit size_t still holds.
size_t elementsOf(const Shape& shape)
{
    return shape.rows * shape.cols;
}

// Shape codes 0xF0 + i name limit shape i, 0xE0 + i limit shape 16 + i.
int limitShapeOfCode(uint8_t code)
{
    return code >= 0xF0 ? code - 0xF0 : code - 0xE0 + 16;
}

// Inverse of limitShapeOfCode for 0 .. 31: shape 8 gives 0xF8, shape 24 gives 0xE8.
uint8_t codeOfLimitShape(int limitShape)
{
    return static_cast<uint8_t>(limitShape < 16 ? 0xF0 + limitShape : 0xE0 + limitShape - 16);
}

}  // namespace

DecodedCall decodeCall(const uint8_t* data, size_t size)
{
    ByteReader reader(data, size);
    DecodedCall call;
    // The remainders make every byte valid, but larger counts wrap: 12 inputs would read back as
    // 0.
    const int nrhs = reader.next() % 12;
    call.nlhs = reader.next() % 5;
    Bounds bounds;
    for (int k = 0; k < nrhs; ++k) {
        standin::Arg arg;
        arg.classId = static_cast<ClassId>(reader.next() % 6);
        const uint8_t flags = reader.next();
        arg.sparse = (flags & 1) != 0;
        arg.complex = (flags & 2) != 0;

        const uint8_t shapeCode = reader.next();
        size_t stored;
        if (shapeCode >= 0xE0) {
            const Shape& shape = kLimitShapes[limitShapeOfCode(shapeCode)];
            arg.rows = shape.rows;
            arg.cols = shape.cols;
            // A limit shape has either no elements or at least 2^31, so this gives 0 or
            // kLimitStoredElements.
            stored = elementsOf(shape) < kLimitStoredElements ? elementsOf(shape) : kLimitStoredElements;
        } else {
            arg.rows = reader.next();
            arg.cols = reader.next();
            // rows cannot be 0 here, as the product is above the limit. 200 x 10 becomes 200 x 5.
            if (arg.rows * arg.cols > kMaxStoredElements)
                arg.cols = kMaxStoredElements / arg.rows;
            stored = arg.rows * arg.cols;
        }
        // Set before the values are read, so the first input's own values can be drawn around its
        // sizes.
        if (k == 0) {
            bounds.base[0] = static_cast<double>(arg.rows);
            bounds.base[1] = static_cast<double>(arg.cols);
            bounds.base[2] = static_cast<double>(arg.rows * arg.cols);
        }
        arg.values.resize(stored);
        for (double& value : arg.values)
            value = inClass(arg.classId, decodeValue(reader, bounds));
        // Set after the values are read, so while input k is decoded base[3] still describes input
        // k - 1.
        bounds.base[3] = static_cast<double>(arg.rows * arg.cols);
        call.inputs.push_back(std::move(arg));
    }
    return call;
}

// A short list is filled up with zeros and a long one cut, so the count fits the shape.
SeedInput seedMatrix(size_t rows, size_t cols, std::vector<double> values)
{
    SeedInput input;
    input.rows = rows;
    input.cols = cols;
    input.values = std::move(values);
    input.values.resize(rows * cols, 0.0);
    return input;
}

SeedInput seedInt32(size_t rows, size_t cols, std::vector<double> values)
{
    SeedInput input = seedMatrix(rows, cols, std::move(values));
    input.classId = ClassId::Int32;
    return input;
}

// storedValues is not padded: decodeCall reads four values for a non-empty shape and none for an
// empty one. limitShape indexes the table unchecked and must be 0 .. 31.
SeedInput seedLimitShape(ClassId classId, int limitShape, std::vector<double> storedValues)
{
    SeedInput input;
    input.classId = classId;
    input.limitShape = limitShape;
    input.rows = kLimitShapes[limitShape].rows;
    input.cols = kLimitShapes[limitShape].cols;
    input.values = std::move(storedValues);
    return input;
}

// Values are written without a length, so their number must be the one decodeCall derives from the
// shape; otherwise everything after them is read shifted.
std::vector<uint8_t> encodeCall(int nlhs, const std::vector<SeedInput>& inputs)
{
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(inputs.size()));
    out.push_back(static_cast<uint8_t>(nlhs));
    for (const SeedInput& input : inputs) {
        out.push_back(static_cast<uint8_t>(input.classId));
        out.push_back(static_cast<uint8_t>((input.sparse ? 1 : 0) | (input.complex ? 2 : 0)));
        if (input.limitShape >= 0) {
            out.push_back(codeOfLimitShape(input.limitShape));
        } else {
            // A shape byte below 0xE0 announces explicit sizes of one byte each, so 300 rows would
            // read back as 44.
            out.push_back(0);
            out.push_back(static_cast<uint8_t>(input.rows));
            out.push_back(static_cast<uint8_t>(input.cols));
        }
        for (double value : input.values)
            encodeValue(out, value);
    }
    return out;
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

void checkSameBits(const std::vector<double>& got, const std::vector<double>& expected, const std::string& what)
{
    // Must precede the comparison, which covers expected.size() elements of both arrays. Extra
    // elements in got are ignored.
    if (got.size() < expected.size())
        fail(what + ": " + std::to_string(got.size()) + " elements, expected " + std::to_string(expected.size()));
    const size_t i = testsupport::firstDifference(expected.data(), got.data(), expected.size());
    if (i < expected.size()) {
        char detail[160];
        std::snprintf(detail, sizeof detail,
                      ": element %zu is %.17g (0x%016llx), the plain procedure gives %.17g (0x%016llx)", i, got[i],
                      static_cast<unsigned long long>(testsupport::bitsOf(got[i])), expected[i],
                      static_cast<unsigned long long>(testsupport::bitsOf(expected[i])));
        fail(what + " differs from the plain procedure" + detail);
    }
}

bool firstValue(const standin::Arg& arg, double* value)
{
    if (arg.values.empty())
        return false;
    *value = arg.values[0];
    return true;
}

void checkOutcome(const standin::CallResult& result, const std::vector<Shape>& expected)
{
    // This check and the next two apply to failed calls as well, so they stand before the early
    // return.
    if (!result.misuse.empty())
        fail("host misuse: " + result.misuse);
    if (result.wroteBeyondSlots)
        fail("an output was stored past the offered slots");
    if (result.arraysUnaccounted != 0)
        fail(std::to_string(result.arraysUnaccounted) + " created array(s) neither stored nor released");
    if (result.failed) {
        if (result.message.empty())
            fail("the call ended in an error with an empty message");
        if (result.message == "out of memory (raised inside the module)")
            fail("std::bad_alloc escaped from the module");
        return;
    }
    if (!standin::succeededCleanly(result))
        fail("the call succeeded but left an offered slot empty");
    if (static_cast<size_t>(result.slotsOffered) > expected.size())
        fail("the call succeeded with more outputs asked for than the function has");
    for (int i = 0; i < result.slotsOffered; ++i) {
        const standin::Matrix& output = result.outputs[i];
        if (!output.isDouble && !output.isSingle)
            fail("output " + std::to_string(i + 1) + " is neither a double nor a single matrix");
        if (output.rows != expected[i].rows || output.cols != expected[i].cols)
            fail("output " + std::to_string(i + 1) + " is " + std::to_string(output.rows) + " x "
                 + std::to_string(output.cols) + ", expected " + std::to_string(expected[i].rows) + " x "
                 + std::to_string(expected[i].cols));
    }
}

void checkAcceptedInputs(const standin::CallResult& result, const std::vector<standin::Arg>& inputs,
                         const std::vector<ClassId>& classes, const std::vector<int>& singleAlso)
{
    if (result.failed)
        return;
    if (inputs.size() != classes.size())
        fail("the call succeeded with " + std::to_string(inputs.size()) + " inputs");
    for (size_t k = 0; k < inputs.size(); ++k) {
        bool single = false;
        for (int s : singleAlso)
            single = single || (static_cast<size_t>(s) == k && inputs[k].classId == ClassId::Single);
        if (inputs[k].classId != classes[k] && !single)
            fail("the call succeeded with input " + std::to_string(k + 1) + " of another class");
        if (inputs[k].sparse || inputs[k].complex)
            fail("the call succeeded with input " + std::to_string(k + 1) + " sparse or complex");
    }
}

void initializeFuzzing()
{
    standin::setOutputByteLimit(kFuzzOutputByteLimit);
}

int fuzzOneCall(standin::MexEntry entry, const FuzzTarget& target, const uint8_t* data, size_t size)
{
    const DecodedCall call = decodeCall(data, size);
    const standin::CallResult result = standin::call(entry, call.nlhs, call.inputs);
    // A refused call's inputs may lack the elements outputShapes reads, so that callback is not
    // run; checkOutcome returns before it uses the empty list.
    if (result.failed) {
        checkOutcome(result, {});
        return 0;
    }
    // The order matters: outputShapes indexes the inputs by position, so their number and classes
    // are settled first, and checkValues reads the outputs, so checkOutcome confirms their shapes
    // before it.
    checkAcceptedInputs(result, call.inputs, target.inputClasses, target.singleAlso);
    checkOutcome(result, target.outputShapes(call.inputs));
    target.checkValues(result, call.inputs);
    return 0;
}

}  // namespace fuzzcall
