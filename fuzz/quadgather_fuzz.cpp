// libFuzzer target: any call of quadgather either gives A, B and c of the
// documented shapes or ends in an error, and leaves nothing behind.
#include <cstddef>
#include <cstdint>

#include "fuzz_call.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzcall::DecodedCall call = fuzzcall::decodeCall(data, size);
    const standin::CallResult result = standin::call(mexFunction, call.nlhs, call.inputs);
    if (result.failed) {
        fuzzcall::checkOutcome(result, {});
        return 0;
    }
    fuzzcall::checkAcceptedInputs(result, call.inputs,
                                  {ClassId::Double, ClassId::Int32, ClassId::Int32, ClassId::Double, ClassId::Int32});
    // A is M^2 x M^2, B is M^2 x N and c is N x 1 for M x N points.
    const size_t M = call.inputs[0].rows;
    const size_t N = call.inputs[0].cols;
    fuzzcall::checkOutcome(result, {{M * M, M * M}, {M * M, N}, {N, 1}});
    return 0;
}
