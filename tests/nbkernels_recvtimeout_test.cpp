// The nbkernels_recvtimeout entry through the stand-in host: the count it
// gives, the timeout it passes on, refusals and the order of the checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "standin/standin.h"
#include "support/bits.h"
#include "support/loopback_connection.h"
#include "support/refused.h"

// Tables of calls are run through the host against the gateway function declared here, and each
// result is compared with its row. The accepting test opens a loopback connection first, puts its
// listener's port in the rows and reads the timeout back from the client's socket, so a row sees
// what earlier rows left there. The refusing test compares identifier and message; rows that break
// several rules at once show which check comes first. The last test passes the extreme accepted
// values.
extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

using testsupport::Refused;

namespace {

using standin::Arg;
using standin::ClassId;
using standin::matrix;
using standin::scalar;
using standin::shapeOnly;
using standin::zeros;

// The shift is done in size_t because 2^31 does not fit a 32-bit int. This is the smallest element
// count that is refused. The rows reach it as 1 x 2^31, as 2^31 x 1 and, halved, as 2 x 2^30,
// where neither dimension alone is too large but the product is.
constexpr size_t k2to31 = size_t(1) << 31;

// Each constant pairs the part that identifierOf combines with the entry's name and the full
// message. Several share PORTS or SECONDS, so only the message tells a storage refusal from a size
// or value refusal of the same input.
const Refused kInputCount = {"nargin", "Two input arguments required."};
const Refused kTooManyOutputs = {"nargout", "Too many output arguments."};
const Refused kPortsStorage = {"PORTS", "Input 1 (PORTS) must be a real, full double array."};
const Refused kSecondsStorage = {"SECONDS", "Input 2 (SECONDS) must be a real, full double array."};
const Refused kPortsSize = {"PORTS", "Input 1 (PORTS) must have fewer than 2^31 elements."};
const Refused kSecondsSize = {"SECONDS", "Input 2 (SECONDS) must have fewer than 2^31 elements."};
const Refused kPortValues = {"PORTS", "Input 1 (PORTS) must hold whole numbers from 1 to 65535."};
const Refused kSecondsValue = {"SECONDS", "Input 2 (SECONDS) must be one number from 0 to 2^31-1."};

// Works on its own copy, so the port and seconds shared by the rows stay double. Only the class
// tag changes, which is enough for rows that must be refused on class.
Arg ofClass(ClassId classId, Arg arg)
{
    arg.classId = classId;
    return arg;
}

// The count, for zero and one output, and the timeout the client's socket
// then holds (timeouts in half seconds, which Linux holds exactly in ticks of
// 1/100, 1/250, 1/300 or 1/1000 s).
TEST(RecvTimeout, CountsTheSocketsItSetsAndPassesTheTimeoutOn)
{
    // Opened before the table because the rows need the port, and kept for the whole loop so that
    // each row acts on the same client socket.
    testsupport::LoopbackConnection c;
    ASSERT_TRUE(testsupport::openLoopbackConnection(AF_INET, &c));
    const double port = c.listenerPort;
    // The order of the rows matters: the two that match no socket come after the one that removes
    // the timeout, so reading back 0 shows that their 5 seconds were not set.
    const struct {
        const char* name;
        int nlhs;
        std::vector<Arg> inputs;
        // Counts sockets, not listed ports: the 2 x 2 matrix names the port twice and still gives
        // 1.
        double count;
        // The two parts of the timeout read back, so 2.5 is expected as 2 and 500000.
        long wholeSeconds, microseconds;
    } cases[] = {
        {"the listener's port", 1, {scalar(port), scalar(2.5)}, 1, 2, 500000},
        {"no output", 0, {matrix(2, 2, {1, port, 65535, port}), scalar(7)}, 1, 7, 0},
        {"a compact SECONDS", 1, {scalar(port), standin::asCompact(scalar(4))}, 1, 4, 0},
        {"0 removes the timeout", 1, {matrix(1, 2, {port, 9}), scalar(0)}, 1, 0, 0},
        {"no port", 1, {zeros(ClassId::Double, 0, 3), scalar(5)}, 0, 0, 0},
        {"a port nobody uses", 1, {scalar(1), scalar(5)}, 0, 0, 0},
        {"a compact PORTS", 1, {standin::asCompact(matrix(1, 2, {port, port})), scalar(-0.0)}, 1, 0, 0},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const standin::CallResult result = standin::call(mexFunction, t.nlhs, t.inputs);
        // Stops the test here on failure, since the lines below index the first output.
        ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
        // One output is expected even when none is asked for, as MATLAB then assigns it to ans.
        ASSERT_EQ(result.outputs.size(), 1u);
        EXPECT_TRUE(result.outputs[0].isDouble);
        EXPECT_EQ(result.outputs[0].rows, 1u);
        EXPECT_EQ(result.outputs[0].cols, 1u);
        EXPECT_EQ(result.outputs[0].values[0], t.count);
        // Asks the socket itself, so a right count with a wrong or unset timeout still fails.
        const timeval interval = testsupport::receiveTimeoutOfSocket(c.client);
        EXPECT_EQ(interval.tv_sec, t.wholeSeconds);
        EXPECT_EQ(interval.tv_usec, t.microseconds);
    }
}

// A row expects exactly one refusal, even where several would apply. One int32 input with two
// outputs breaks the input count, output count and class rules, and must be refused for the input
// count.
TEST(RecvTimeout, RefusesBadCallsInOrder)
{
    // Both are acceptable inputs, so a row that uses one of them is refused for what its other
    // parts get wrong.
    const Arg port = scalar(80);
    const Arg seconds = scalar(5);
    const struct {
        const char* name;
        int nlhs;
        std::vector<Arg> inputs;
        Refused refused;
    } cases[] = {
        // Input count first, whatever else is wrong.
        {"no input", 1, {}, kInputCount},
        {"one input", 1, {port}, kInputCount},
        {"three inputs", 1, {port, seconds, seconds}, kInputCount},
        {"one input, of class int32", 2, {standin::int32Column({80})}, kInputCount},
        // Then the output count.
        {"two outputs", 2, {port, seconds}, kTooManyOutputs},
        {"two outputs, PORTS single", 2, {ofClass(ClassId::Single, port), seconds}, kTooManyOutputs},
        // Class and storage of each input in turn, before any size or value.
        {"PORTS single", 1, {ofClass(ClassId::Single, port), seconds}, kPortsStorage},
        {"PORTS int32", 1, {standin::int32Column({80}), seconds}, kPortsStorage},
        {"PORTS char", 1, {ofClass(ClassId::Char, port), seconds}, kPortsStorage},
        {"PORTS sparse", 1, {standin::asSparse(port), seconds}, kPortsStorage},
        {"PORTS complex, SECONDS single",
         1,
         {standin::asComplex(port), ofClass(ClassId::Single, seconds)},
         kPortsStorage},
        {"PORTS huge and single", 1, {shapeOnly(ClassId::Single, k2to31, 2), seconds}, kPortsStorage},
        {"SECONDS logical", 1, {port, ofClass(ClassId::Logical, seconds)}, kSecondsStorage},
        {"SECONDS complex", 1, {port, standin::asComplex(seconds)}, kSecondsStorage},
        {"SECONDS sparse, PORTS huge",
         1,
         {shapeOnly(ClassId::Double, k2to31, 1), standin::asSparse(seconds)},
         kSecondsStorage},
        // Sizes, after every class and storage test.
        {"PORTS of 2^31 elements", 1, {shapeOnly(ClassId::Double, 1, k2to31), seconds}, kPortsSize},
        {"PORTS of 2^31 elements, SECONDS empty",
         1,
         {shapeOnly(ClassId::Double, 2, k2to31 / 2), zeros(ClassId::Double, 0, 0)},
         kPortsSize},
        {"SECONDS of 2^31 elements",
         1,
         {matrix(1, 2, {0, 0}), shapeOnly(ClassId::Double, k2to31, 1)},
         kSecondsSize},
        // The ports' values, then SECONDS.
        {"port 0", 1, {scalar(0), seconds}, kPortValues},
        {"port 65536", 1, {matrix(1, 2, {80, 65536}), seconds}, kPortValues},
        {"port -1", 1, {scalar(-1), seconds}, kPortValues},
        {"port 80.5", 1, {scalar(80.5), seconds}, kPortValues},
        {"port NaN", 1, {matrix(1, 3, {80, 81, testsupport::kNaN}), seconds}, kPortValues},
        {"port Inf", 1, {scalar(testsupport::kInf), seconds}, kPortValues},
        {"port 0, SECONDS -1", 1, {scalar(0), scalar(-1)}, kPortValues},
        {"SECONDS empty", 1, {port, zeros(ClassId::Double, 0, 0)}, kSecondsValue},
        {"SECONDS of two elements", 1, {port, matrix(1, 2, {1, 1})}, kSecondsValue},
        {"SECONDS -1", 1, {port, scalar(-1)}, kSecondsValue},
        {"SECONDS below zero by a little", 1, {port, scalar(-1e-300)}, kSecondsValue},
        {"SECONDS 2^31", 1, {port, scalar(2147483648.0)}, kSecondsValue},
        {"SECONDS Inf", 1, {port, scalar(testsupport::kInf)}, kSecondsValue},
        {"SECONDS NaN", 1, {port, scalar(testsupport::kNaN)}, kSecondsValue},
        {"SECONDS NaN, no port", 0, {zeros(ClassId::Double, 0, 0), scalar(testsupport::kNaN)}, kSecondsValue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const standin::CallResult result = standin::call(mexFunction, c.nlhs, c.inputs);
        // Expectations rather than assertions, so one wrong row does not hide the rows after it;
        // nothing below indexes an output.
        EXPECT_TRUE(standin::refusedCleanly(result)) << result.misuse;
        EXPECT_EQ(result.identifier, testsupport::identifierOf("nbkernels_recvtimeout", c.refused));
        EXPECT_EQ(result.message, c.refused.message);
    }
}

// The largest SECONDS and the widest ports pass.
TEST(RecvTimeout, AcceptsTheBoundsOfEachInput)
{
    // 2147483647 is 2^31-1, one below the value refused in the table above, and 1 and 65535 are
    // the neighbours of the refused ports 0 and 65536.
    const standin::CallResult result =
        standin::call(mexFunction, 1, {matrix(1, 2, {1, 65535}), scalar(2147483647.0)});
    ASSERT_TRUE(standin::succeededCleanly(result)) << result.message << result.misuse;
    // Zero holds as long as the test process has no TCP socket connected to remote port 1 or
    // 65535; this test opens none.
    EXPECT_EQ(result.outputs[0].values[0], 0);
}

}  // namespace
