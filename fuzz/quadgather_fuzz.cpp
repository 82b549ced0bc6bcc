// libFuzzer target: any call of quadgather either gives A, B and c of the
// documented shapes, bit for bit those of the plain accumulation, or ends in
// an error, and leaves nothing behind.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_call.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using standin::ClassId;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    standin::setOutputByteLimit(fuzzcall::kFuzzOutputByteLimit);
    return 0;
}

namespace {

struct Coefficients {
    std::vector<double> A, B, c;
};

// The accumulation on full storage, entry by entry: element (k, t), k <= t, of
// A receives p[t]*p[k] with the unit multiplier, (p[t]*w)*p[k] otherwise.
Coefficients plainAccumulation(const std::vector<standin::Arg>& in)
{
    const size_t M = in[0].rows, N = in[0].cols, n = M * M;
    const std::vector<double>& X = in[0].values;
    Coefficients out{std::vector<double>(n * n, 0.0), std::vector<double>(n * N, 0.0), std::vector<double>(N, 0.0)};
    const bool absolute = in[4].values[0] == 0.0;
    std::vector<double> delta(M), p(n);
    for (size_t i = 0; i < N; ++i) {
        const int64_t s = static_cast<int64_t>(in[2].values[i]);
        const int64_t e = static_cast<int64_t>(in[2].values[i + 1]) - 1;
        if (e <= s)
            continue;
        if (s < 0 || static_cast<size_t>(e) >= in[1].values.size() || static_cast<size_t>(e) >= in[3].values.size())
            fuzzcall::fail("the call succeeded with a range outside the neighbours or the targets");
        for (int64_t j = s; j <= e; ++j) {
            if (!(in[1].values[j] >= 0 && in[1].values[j] < static_cast<double>(N)))
                fuzzcall::fail("the call succeeded with a neighbour number outside 0 .. N-1");
            const size_t b = static_cast<size_t>(in[1].values[j]);
            const double d = in[3].values[j];
            for (size_t a = 0; a < M; ++a)
                delta[a] = X[a + i * M] - X[a + b * M];
            for (size_t t = 0; t < M; ++t)
                for (size_t r = 0; r < M; ++r)
                    p[r + t * M] = delta[t] * delta[r];
            const double w = absolute ? 1.0 : 1.0 / (d * d);
            for (size_t t = 0; t < n; ++t) {
                const double wt = w == 1.0 ? p[t] : p[t] * w;
                for (size_t k = 0; k <= t; ++k)
                    out.A[k + t * n] = out.A[k + t * n] + wt * p[k];
            }
            const double scale = absolute ? d : 1.0 / d;
            for (size_t k = 0; k < n; ++k)
                out.B[k + i * n] = out.B[k + i * n] + scale * p[k];
            out.c[i] = out.c[i] + (absolute ? d * d : 1.0);
        }
    }
    for (size_t t = 0; t < n; ++t)
        for (size_t k = t + 1; k < n; ++k)
            out.A[k + t * n] = out.A[t + k * n];
    return out;
}

bool sameResult(double got, double expected)
{
    return std::memcmp(&got, &expected, sizeof got) == 0 || (std::isnan(got) && std::isnan(expected));
}

void checkAgainstPlain(const standin::CallResult& result, const std::vector<standin::Arg>& inputs)
{
    const standin::Arg& X = inputs[0];
    if (X.values.size() != X.rows * X.cols || inputs[2].values.size() < X.cols + 1 || inputs[4].values.empty())
        fuzzcall::fail("the call succeeded with points beyond the 32-bit sizes, too few offsets or no mode");
    const Coefficients expected = plainAccumulation(inputs);
    const std::vector<double>* parts[3] = {&expected.A, &expected.B, &expected.c};
    for (int o = 0; o < result.slotsOffered; ++o)
        for (size_t i = 0; i < parts[o]->size(); ++i)
            if (!sameResult(result.outputs[o].values[i], (*parts[o])[i]))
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
