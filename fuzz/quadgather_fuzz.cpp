// libFuzzer target: any call of quadgather either gives A, B and c of the
// documented shapes, bit for bit those of the plain accumulation, or ends in
// an error, and leaves nothing behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_call.h"
#include "tests/support/quadgather_reference.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

namespace {

// Refuses a successful call whose contributing ranges or neighbour numbers
// the entry should have refused; afterwards the plain procedure may run.
void checkRangesWereValid(const std::vector<standin::Arg>& in)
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

// The inputs as the module reads them, and the plain procedure over them.
reference::Coefficients plainAccumulation(const std::vector<standin::Arg>& in)
{
    const auto asInt32 = [](const std::vector<double>& values) {
        return std::vector<int32_t>(values.begin(), values.end());
    };
    const std::vector<int32_t> neighbours = asInt32(in[1].values), offsets = asInt32(in[2].values);
    return reference::accumulateNeighbourPairs(in[0].values.data(), neighbours.data(), offsets.data(),
                                               in[3].values.data(), static_cast<int32_t>(in[4].values[0]),
                                               static_cast<int32_t>(in[0].rows), static_cast<int32_t>(in[0].cols));
}

void checkAgainstPlain(const standin::CallResult& result, const std::vector<standin::Arg>& inputs)
{
    const standin::Arg& X = inputs[0];
    if (X.values.size() != X.rows * X.cols || inputs[2].values.size() < X.cols + 1 || inputs[4].values.empty())
        fuzzcall::fail("the call succeeded with points beyond the 32-bit sizes, too few offsets or no mode");
    checkRangesWereValid(inputs);
    const reference::Coefficients expected = plainAccumulation(inputs);
    const std::vector<double>* parts[3] = {&expected.A, &expected.B, &expected.c};
    for (int o = 0; o < result.slotsOffered; ++o)
        for (size_t i = 0; i < parts[o]->size(); ++i)
            if (!fuzzcall::sameResult(result.outputs[o].values[i], (*parts[o])[i]))
                fuzzcall::fail("output " + std::to_string(o + 1) + " differs from the plain accumulation");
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
                                  {ClassId::Double, ClassId::Int32, ClassId::Int32, ClassId::Double, ClassId::Int32});
    // A is M^2 x M^2, B is M^2 x N and c is N x 1 for M x N points.
    const size_t M = call.inputs[0].rows;
    const size_t N = call.inputs[0].cols;
    fuzzcall::checkOutcome(result, {{M * M, M * M}, {M * M, N}, {N, 1}});
    checkAgainstPlain(result, call.inputs);
    return 0;
}
