// libFuzzer target: any call of knnblock either gives, for each query column
// J(q) of Y, the K nearest columns of X exactly as the full composition
// (Gram matrix in coordinate order, scaleshift, ksmallest) gives them, or
// ends in an error, and leaves nothing behind; whatever the thread count.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_call.h"
#include "support/knn_reference.h"

namespace {

using standin::Arg;
using standin::ClassId;

enum Input { IN_X, IN_Y, IN_J, IN_K, IN_SELF, IN_THREADS };

std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    const Arg& X = inputs[IN_X];
    const Arg& Y = inputs[IN_Y];
    if (X.values.size() != X.rows * X.cols || Y.values.size() != Y.rows * Y.cols || X.rows != Y.rows)
        fuzzcall::fail("the call succeeded with X or Y beyond the 32-bit sizes or of different rows");
    for (double j : inputs[IN_J].values)
        if (!(j >= 1 && j <= static_cast<double>(Y.cols) && j == static_cast<double>(static_cast<int64_t>(j))))
            fuzzcall::fail("the call succeeded with a query number outside Y");
    double k, self, threads;
    if (!fuzzcall::firstValue(inputs[IN_K], &k) || inputs[IN_K].values.size() != 1 || !(k >= 1)
        || !fuzzcall::firstValue(inputs[IN_SELF], &self) || !(self == 0 || self == 1)
        || !fuzzcall::firstValue(inputs[IN_THREADS], &threads) || !(threads >= 0 && threads <= 1024))
        fuzzcall::fail("the call succeeded with K, SELF or THREADS outside their ranges");
    return {{static_cast<size_t>(k), inputs[IN_J].values.size()},
            {static_cast<size_t>(k), inputs[IN_J].values.size()}};
}

void checkValues(const standin::CallResult& result, const std::vector<Arg>& inputs)
{
    const Arg& X = inputs[IN_X];
    const reference::Neighbours expected = reference::nearestNeighbours(
        X.values, static_cast<int32_t>(X.rows), static_cast<int32_t>(X.cols), inputs[IN_Y].values,
        inputs[IN_J].values, inputs[IN_SELF].values[0] == 0, static_cast<int32_t>(inputs[IN_K].values[0]));
    if (result.outputs.size() > 0)
        fuzzcall::checkSameBits(result.outputs[0].values, expected.neighbours, "NB");
    if (result.outputs.size() > 1)
        fuzzcall::checkSameBits(result.outputs[1].values, expected.distances, "DIST");
}

const fuzzcall::FuzzTarget kTarget = {
    {ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double, ClassId::Double},
    outputShapes,
    checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
