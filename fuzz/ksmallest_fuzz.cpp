// libFuzzer target: any call of ksmallest either gives values and row numbers
// of k x n, bit for bit those of the plain insertion procedure, or ends in an
// error, and leaves nothing behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/truncation.h"
#include "fuzz_call.h"
#include "tests/support/ksmallest_reference.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

namespace {

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkSelection(const standin::CallResult& result, const standin::Arg& A, int32_t k)
{
    const int32_t m = static_cast<int32_t>(A.rows), n = static_cast<int32_t>(A.cols);
    const reference::Selection expected = reference::selectSmallestPerColumn(A.values.data(), m, n, k, HUGE_VAL);
    for (size_t i = 0; i < expected.values.size(); ++i) {
        if (!sameBits(result.outputs[0].values[i], expected.values[i]))
            fuzzcall::fail("the values differ from the plain insertion procedure");
        if (result.slotsOffered == 2 && !sameBits(result.outputs[1].values[i], expected.rowNumbers[i]))
            fuzzcall::fail("the row numbers differ from the plain insertion procedure");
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
    fuzzcall::checkAcceptedInputs(result, call.inputs, {ClassId::Double, ClassId::Double});
    // Both outputs are k x n, k being the first element of input 2 truncated.
    double first;
    if (!fuzzcall::firstValue(call.inputs[1], &first) || !(first >= 1.0) || !truncatesIntoInt32(first))
        fuzzcall::fail("the call succeeded without a k of at least 1");
    const size_t k = static_cast<size_t>(truncateToInt32(first));
    const size_t n = call.inputs[0].cols;
    fuzzcall::checkOutcome(result, {{k, n}, {k, n}});
    if (call.inputs[0].values.size() != call.inputs[0].rows * n)
        fuzzcall::fail("the call succeeded with a matrix beyond the 32-bit sizes");
    checkSelection(result, call.inputs[0], static_cast<int32_t>(k));
    return 0;
}
