// libFuzzer target: any call of scaleshift either gives R = k*A(i,j) + u(j) +
// v(i), m x n, bit for bit, or ends in an error, and leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/truncation.h"
#include "fuzz_call.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

namespace {

// The product first, then the column offset, then the row offset, each rounded.
void checkValues(const standin::Matrix& R, const std::vector<standin::Arg>& inputs)
{
    const double k = static_cast<double>(truncateToInt32(inputs[1].values[0]));
    for (size_t j = 0; j < R.cols; ++j)
        for (size_t i = 0; i < R.rows; ++i) {
            volatile double r = k * inputs[0].values[i + j * R.rows];
            r = r + inputs[2].values[j];
            r = r + inputs[3].values[i];
            const double expected = r;
            const double got = R.at(i, j);
            if (!fuzzcall::sameResult(got, expected))
                fuzzcall::fail("an element of R differs from k*A(i,j) + u(j) + v(i)");
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzcall::DecodedCall call = fuzzcall::decodeCall(data, size);
    const standin::CallResult result = standin::call(mexFunction, call.nlhs, call.inputs);
    if (result.failed) {
        fuzzcall::checkOutcome(result, {});
        return 0;
    }
    fuzzcall::checkAcceptedInputs(result, call.inputs,
                                  {ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double});
    // R has the shape of A.
    fuzzcall::checkOutcome(result, {{call.inputs[0].rows, call.inputs[0].cols}});
    if (call.inputs[0].values.size() != call.inputs[0].rows * call.inputs[0].cols)
        fuzzcall::fail("the call succeeded with a matrix beyond the 32-bit sizes");
    if (call.inputs[1].values.empty() || call.inputs[2].values.size() != call.inputs[0].cols
        || call.inputs[3].values.size() != call.inputs[0].rows)
        fuzzcall::fail("the call succeeded with an empty multiplier or offsets of the wrong length");
    checkValues(result.outputs[0], call.inputs);
    return 0;
}
