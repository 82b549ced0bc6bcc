// libFuzzer target: any call of pairstress either gives the gradient and the
// stress in their documented shapes or ends in an error, and leaves nothing
// behind. The gradient column of a point that begins no run must be zero.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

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

// Every column of G whose point is no pair's first point holds +0 only.
void checkColumnsOfNoRun(const standin::Matrix& G, const std::vector<standin::Arg>& inputs)
{
    if (G.values.empty())
        return;
    const size_t P = inputs[3].values.size();
    if (P != inputs[3].rows * inputs[3].cols || inputs[1].values.size() < P)
        fuzzcall::fail("the call succeeded with a pair list beyond the 32-bit sizes");
    std::vector<bool> beginsRun(G.cols, false);
    for (size_t k = 0; k < P; ++k) {
        const int32_t t = truncateToInt32(inputs[1].values[k]) - 1;
        if (t >= 0 && static_cast<size_t>(t) < G.cols)
            beginsRun[t] = true;
    }
    for (size_t c = 0; c < G.cols; ++c)
        for (size_t r = 0; !beginsRun[c] && r < G.rows; ++r)
            if (G.at(r, c) != 0.0 || std::signbit(G.at(r, c)))
                fuzzcall::fail("a gradient column of a point that begins no run is not zero");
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
    checkColumnsOfNoRun(result.outputs[0], call.inputs);
    return 0;
}
