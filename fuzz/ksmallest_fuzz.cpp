// libFuzzer target: any call of ksmallest either gives values and row numbers
// of k x n or ends in an error, and leaves nothing behind. Every column of the
// values ascends, and each row number names the entry beside it (0 beside the
// +Inf fill).
#include <cmath>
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

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void checkSelection(const standin::Matrix& values, const standin::Matrix& rowNumbers, const standin::Arg& A)
{
    for (size_t j = 0; j < values.cols; ++j)
        for (size_t i = 0; i < values.rows; ++i) {
            const double v = values.at(i, j);
            const double r = rowNumbers.at(i, j);
            if (i > 0 && !(values.at(i - 1, j) <= v))
                fuzzcall::fail("a column of values does not ascend");
            if (r == 0.0) {
                if (!(v == HUGE_VAL))
                    fuzzcall::fail("row number 0 beside a value other than +Inf");
                continue;
            }
            if (!(r >= 1.0 && r <= static_cast<double>(A.rows) && r == std::trunc(r)))
                fuzzcall::fail("a row number outside 1 .. m");
            if (!sameBits(v, A.values[static_cast<size_t>(r) - 1 + j * A.rows]))
                fuzzcall::fail("a value differs from the entry its row number names");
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
    if (result.slotsOffered == 2)
        checkSelection(result.outputs[0], result.outputs[1], call.inputs[0]);
    return 0;
}
