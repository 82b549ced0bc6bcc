// libFuzzer target: any call of nbkernels_recvtimeout either gives N = 0 (the
// fuzzer's process holds no connected TCP socket, so no port is matched) as a
// 1 x 1 double, accepting only whole ports from 1 to 65535 and one SECONDS
// from 0 to 2^31-1, or ends in an error, and leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_call.h"

namespace {

using standin::Arg;
using standin::ClassId;

enum Input { IN_PORTS, IN_SECONDS };

std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    for (double port : inputs[IN_PORTS].values)
        if (!(port >= 1 && port <= 65535 && port == static_cast<double>(static_cast<int32_t>(port))))
            fuzzcall::fail("the call succeeded with a port that is not a whole number from 1 to 65535");
    const Arg& seconds = inputs[IN_SECONDS];
    if (seconds.values.size() != 1 || !(seconds.values[0] >= 0 && seconds.values[0] <= 2147483647.0))
        fuzzcall::fail("the call succeeded with SECONDS other than one number from 0 to 2^31-1");
    return {{1, 1}};
}

void checkValues(const standin::CallResult& result, const std::vector<Arg>&)
{
    fuzzcall::checkSameBits(result.outputs[0].values, {0.0}, "N");
}

const fuzzcall::FuzzTarget kTarget = {{ClassId::Double, ClassId::Double}, outputShapes, checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
