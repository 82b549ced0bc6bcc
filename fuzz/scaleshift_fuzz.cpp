// libFuzzer target: any call of scaleshift either gives R = k*A(i,j) + u(j) +
// v(i), m x n, bit for bit, or ends in an error, and leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/truncation.h"
#include "fuzz_call.h"
#include "support/scaleshift_reference.h"

namespace {

using standin::Arg;
using standin::ClassId;

// R has the shape of A.
std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    const Arg& A = inputs[0];
    if (A.values.size() != A.rows * A.cols)
        fuzzcall::fail("the call succeeded with a matrix beyond the 32-bit sizes");
    if (inputs[1].values.empty() || inputs[2].values.size() != A.cols || inputs[3].values.size() != A.rows)
        fuzzcall::fail("the call succeeded with an empty multiplier or offsets of the wrong length");
    return {{A.rows, A.cols}};
}

// The product first, then the column offset, then the row offset, each rounded.
void checkValues(const standin::CallResult& result, const std::vector<Arg>& inputs)
{
    const Arg& A = inputs[0];
    std::vector<double> expected(A.values.size());
    reference::scaleAndShift(A.values.data(), static_cast<int32_t>(A.rows), static_cast<int32_t>(A.cols),
                             truncateToInt32(inputs[1].values[0]), inputs[2].values.data(), inputs[3].values.data(),
                             expected.data());
    fuzzcall::checkSameBits(result.outputs[0].values, expected, "R");
}

const fuzzcall::FuzzTarget kTarget = {
    {ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double}, outputShapes, checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
