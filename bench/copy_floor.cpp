// copy_floor: a benchmark-only module that returns a copy of its input.
//
//   R = copy_floor(A)
//
// It creates a real double output of the size of A through the host and
// copies A into it: the least that any module returning a matrix of that
// size costs the caller. Built only with the benchmarks, never shipped.
#include <cstring>

#include "host/host.h"

namespace {

enum Input { IN_A, INPUT_COUNT };
enum Output { OUT_COPY, OUTPUT_COUNT };

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs != INPUT_COUNT)
        reportError("One input argument required.");
    if (nlhs > OUTPUT_COUNT)
        reportError("Too many output arguments.");
    if (!isRealFullDouble(prhs[IN_A]))
        reportError("Input 1 (A) must be a real, full double matrix.");
    if (!hasInt32Sizes(prhs[IN_A]))
        reportError("Input 1 (A) must have fewer than 2^31 rows, columns and elements.");

    const int32_t m = rowCount(prhs[IN_A]);
    const int32_t n = columnCount(prhs[IN_A]);
    mxArray* copy = createDoubleOutput(nlhs, plhs, OUT_COPY, m, n);
    if (m > 0 && n > 0)
        std::memcpy(writableDoubleData(copy), doubleData(prhs[IN_A]),
                    static_cast<size_t>(m) * static_cast<size_t>(n) * sizeof(double));
    releaseUnofferedOutput(nlhs, OUT_COPY, copy);
}
