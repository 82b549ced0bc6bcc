// libFuzzer target: any call of quadgather either gives A, B and c of the
// documented shapes, bit for bit those of the plain accumulation, or ends in
// an error, and leaves nothing behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_call.h"
#include "support/quadgather_reference.h"

namespace {

using standin::Arg;
using standin::ClassId;

// Refuses a successful call whose contributing ranges or neighbour numbers
// the entry should have refused; afterwards the plain procedure may run.
void checkRangesWereValid(const std::vector<Arg>& in)
{
    const size_t N = in[0].cols;
    for (size_t i = 0; i < N; ++i) {
        const int64_t s = static_cast<int64_t>(in[2].values[i]);
        const int64_t e = static_cast<int64_t>(in[2].values[i + 1]) - 1;
        if (e <= s)
            continue;
        if (s < 0 || static_cast<size_t>(e) >= in[1].values.size() || static_cast<size_t>(e) >= in[3].values.size())
            fuzzcall::fail("the call succeeded with a range outside the neighbours or the targets");
        for (int64_t j = s; j <= e; ++j)
            if (!(in[1].values[j] >= 0 && in[1].values[j] < static_cast<double>(N)))
                fuzzcall::fail("the call succeeded with a neighbour number outside 0 .. N-1");
    }
}

// A is M^2 x M^2, B is M^2 x N and c is N x 1 for M x N points.
std::vector<fuzzcall::Shape> outputShapes(const std::vector<Arg>& inputs)
{
    const Arg& X = inputs[0];
    if (X.values.size() != X.rows * X.cols || inputs[2].values.size() < X.cols + 1 || inputs[4].values.empty())
        fuzzcall::fail("the call succeeded with points beyond the 32-bit sizes, too few offsets or no mode");
    checkRangesWereValid(inputs);
    const size_t M = X.rows, N = X.cols;
    return {{M * M, M * M}, {M * M, N}, {N, 1}};
}

// The inputs as the module reads them, and the plain procedure over them.
void checkValues(const standin::CallResult& result, const std::vector<Arg>& in)
{
    const auto asInt32 = [](const std::vector<double>& values) {
        return std::vector<int32_t>(values.begin(), values.end());
    };
    const std::vector<int32_t> neighbours = asInt32(in[1].values), offsets = asInt32(in[2].values);
    const reference::Coefficients expected = reference::accumulateNeighbourPairs(
        in[0].values.data(), neighbours.data(), offsets.data(), in[3].values.data(),
        static_cast<int32_t>(in[4].values[0]), static_cast<int32_t>(in[0].rows), static_cast<int32_t>(in[0].cols));
    const std::vector<double>* parts[3] = {&expected.A, &expected.B, &expected.c};
    for (int o = 0; o < result.slotsOffered; ++o)
        fuzzcall::checkSameBits(result.outputs[o].values, *parts[o], "output " + std::to_string(o + 1));
}

const fuzzcall::FuzzTarget kTarget = {
    {ClassId::Double, ClassId::Int32, ClassId::Int32, ClassId::Double, ClassId::Int32}, outputShapes, checkValues};

}  // namespace

NBKERNELS_FUZZ_TARGET(kTarget)
