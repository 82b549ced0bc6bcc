// libFuzzer target: any call of pairstress either gives the gradient and the
// stress in their documented shapes, bit for bit those of the plain procedure,
// or ends in an error, and leaves nothing behind.
#include <cstddef>
#include <vector>

#include "fuzz_call.h"
#include "support/pairstress_reference.h"

namespace {

using standin::Arg;
using standin::ClassId;

// G is d x N for d x N points; the stress is 1 x 1.
std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    const Arg& X = inputs[0];
    const size_t P = inputs[3].values.size();
    if (X.values.size() != X.rows * X.cols || P != inputs[3].rows * inputs[3].cols || inputs[1].values.size() < P
        || inputs[2].values.size() < P)
        fuzzcall::fail("the call succeeded with inputs beyond the 32-bit sizes or a short index list");
    return {{X.rows, X.cols}, {1, 1}};
}

void checkValues(const standin::CallResult& result, const std::vector<Arg>& inputs)
{
    const Arg& X = inputs[0];
    const size_t P = inputs[3].values.size();
    const std::vector<double> I(inputs[1].values.begin(), inputs[1].values.begin() + P);
    const std::vector<double> J(inputs[2].values.begin(), inputs[2].values.begin() + P);
    const reference::PairStress expected = reference::pairStressGradient(
        X.values, static_cast<int>(X.rows), static_cast<int>(X.cols), I, J, inputs[3].values);
    fuzzcall::checkSameBits(result.outputs[0].values, expected.G, "the gradient");
    if (result.slotsOffered == 2)
        fuzzcall::checkSameBits(result.outputs[1].values, {expected.stress}, "the stress");
}

const fuzzcall::FuzzTarget kTarget = {
    {ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double}, outputShapes, checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
