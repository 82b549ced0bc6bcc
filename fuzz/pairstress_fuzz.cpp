// libFuzzer target: any call of pairstress either gives the gradient and the
// stress in their documented shapes, bit for bit those of the plain procedure,
// or ends in an error, and leaves nothing behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/truncation.h"
#include "fuzz_call.h"
#include "tests/support/pairstress_reference.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

namespace {

void checkAgainstReference(const standin::CallResult& result, const std::vector<standin::Arg>& inputs)
{
    const standin::Arg& X = inputs[0];
    const size_t P = inputs[3].values.size();
    if (X.values.size() != X.rows * X.cols || P != inputs[3].rows * inputs[3].cols || inputs[1].values.size() < P
        || inputs[2].values.size() < P)
        fuzzcall::fail("the call succeeded with inputs beyond the 32-bit sizes or a short index list");
    const std::vector<double> I(inputs[1].values.begin(), inputs[1].values.begin() + P);
    const std::vector<double> J(inputs[2].values.begin(), inputs[2].values.begin() + P);
    const reference::PairStress expected = reference::pairStressGradient(
        X.values, static_cast<int>(X.rows), static_cast<int>(X.cols), I, J, inputs[3].values);
    for (size_t i = 0; i < expected.G.size(); ++i)
        if (!fuzzcall::sameResult(result.outputs[0].values[i], expected.G[i]))
            fuzzcall::fail("the gradient differs from the plain procedure");
    if (result.slotsOffered == 2 && !fuzzcall::sameResult(result.outputs[1].values[0], expected.stress))
        fuzzcall::fail("the stress differs from the plain procedure");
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
    // G is d x N for d x N points; the stress is 1 x 1.
    const size_t d = call.inputs[0].rows;
    const size_t N = call.inputs[0].cols;
    fuzzcall::checkOutcome(result, {{d, N}, {1, 1}});
    checkAgainstReference(result, call.inputs);
    return 0;
}
