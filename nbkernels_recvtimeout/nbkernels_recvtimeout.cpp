// nbkernels_recvtimeout: the receive timeout of the process's connected TCP
// sockets, chosen by their remote port.
//
//   N = nbkernels_recvtimeout(PORTS, SECONDS)
//
// Sets SO_RCVTIMEO to SECONDS (0: no timeout) on every connected IPv4 or IPv6
// stream socket among the descriptors below FD_SETSIZE whose remote port is
// one of PORTS, and returns how many it set (receive_timeout.h).
//
// The call is checked in this order, and the first failure is reported:
//   1. input count (two);
//   2. output count (at most one);
//   3. class and storage of each input in turn (real, full double);
//   4. sizes of each input in turn (element counts below 2^31);
//   5. every element of PORTS is a whole number from 1 to 65535;
//   6. SECONDS is one number from 0 to 2^31 - 1 (so finite, not NaN).
// The output is created only once every check has passed.
#include "host/host.h"
#include "receive_timeout.h"

namespace {

enum Input { IN_PORTS, IN_SECONDS, INPUT_COUNT };
enum Output { OUT_N, OUTPUT_COUNT };

const InputRule kInputRules[INPUT_COUNT] = {
    {"PORTS", isRealFullDouble, "a real, full double array", InputForm::elements},
    {"SECONDS", isRealFullDouble, "a real, full double array", InputForm::elements},
};
const EntryRules kEntry = {"nbkernels_recvtimeout", kInputRules, INPUT_COUNT};

constexpr double kHighestPort = 65535;
constexpr double kMostSeconds = 2147483647;

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    checkInputCount(kEntry, nrhs, "Two input arguments required.");
    checkOutputCount(kEntry, nlhs, OUTPUT_COUNT);
    checkInputRules(kEntry, prhs);

    const int32_t portCount = elementCount(prhs[IN_PORTS]);
    const double* ports = doubleData(prhs[IN_PORTS]);
    for (int32_t i = 0; i < portCount; ++i)
        if (!isWholeNumberIn(ports[i], 1, kHighestPort))
            reportInputError(kEntry, IN_PORTS, "must hold whole numbers from 1 to 65535.");
    if (elementCount(prhs[IN_SECONDS]) != 1)
        reportInputError(kEntry, IN_SECONDS, "must be one number from 0 to 2^31-1.");
    const double seconds = firstDoubleElement(prhs[IN_SECONDS]);
    if (!(seconds >= 0 && seconds <= kMostSeconds))
        reportInputError(kEntry, IN_SECONDS, "must be one number from 0 to 2^31-1.");

    mxArray* count = createDoubleOutput(nlhs, plhs, OUT_N, 1, 1);
    writableDoubleData(count)[0] = setReceiveTimeout(ports, portCount, seconds);
    releaseUnofferedOutput(nlhs, OUT_N, count);
}
