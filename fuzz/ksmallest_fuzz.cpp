// libFuzzer target: any call of ksmallest either gives values and row numbers
// of k x n, bit for bit those of the plain insertion procedure, or ends in an
// error, and leaves nothing behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/truncation.h"
#include "fuzz_call.h"
#include "support/ksmallest_reference.h"

namespace {

using standin::Arg;

// Both outputs are k x n, k being the first element of input 2 truncated.
std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    double first;
    if (!fuzzcall::firstValue(inputs[1], &first) || !(first >= 1.0) || !truncatesIntoInt32(first))
        fuzzcall::fail("the call succeeded without a k of at least 1");
    if (inputs[0].values.size() != inputs[0].rows * inputs[0].cols)
        fuzzcall::fail("the call succeeded with a matrix beyond the 32-bit sizes");
    const size_t k = static_cast<size_t>(truncateToInt32(first));
    return {{k, inputs[0].cols}, {k, inputs[0].cols}};
}

void checkValues(const standin::CallResult& result, const std::vector<Arg>& inputs)
{
    const Arg& A = inputs[0];
    const int32_t k = truncateToInt32(inputs[1].values[0]);
    const reference::Selection expected = reference::selectSmallestPerColumn(
        A.values.data(), static_cast<int32_t>(A.rows), static_cast<int32_t>(A.cols), k, HUGE_VAL);
    fuzzcall::checkSameBits(result.outputs[0].values, expected.values, "the values");
    if (result.slotsOffered == 2)
        fuzzcall::checkSameBits(result.outputs[1].values, expected.rowNumbers, "the row numbers");
}

const fuzzcall::FuzzTarget kTarget = {
    {standin::ClassId::Double, standin::ClassId::Double}, outputShapes, checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
