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

const InputRule kInputRules[INPUT_COUNT] = {
    {"A", isRealFullDouble, "a real, full double matrix", InputForm::matrix},
};
const EntryRules kEntry = {"copy_floor", kInputRules, INPUT_COUNT};

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "One input argument required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkInputRules(kEntry, prhs);

    const int32_t m = rowCount(prhs[IN_A]);
    const int32_t n = columnCount(prhs[IN_A]);
    mxArray* copy = createDoubleOutput(nlhs, plhs, OUT_COPY, m, n);
    if (m > 0 && n > 0)
        std::memcpy(writableDoubleData(copy), doubleData(prhs[IN_A]),
                    static_cast<size_t>(m) * static_cast<size_t>(n) * sizeof(double));
    releaseUnofferedOutput(nlhs, OUT_COPY, copy);
}
