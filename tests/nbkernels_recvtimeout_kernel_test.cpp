// setReceiveTimeout on loopback connections made by the test: the option is
// set on exactly the sockets whose remote port is listed, reads back as set,
// and makes a read with no data fail; receiveTimeoutOf rounds to microseconds
// and never turns a positive timeout into none.
#include "nbkernels_recvtimeout/receive_timeout.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/select.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "support/loopback_connection.h"

namespace {

using testsupport::LoopbackConnection;
using testsupport::openLoopbackConnection;
using testsupport::receiveTimeoutOfSocket;

bool isNoTimeout(const timeval& t)
{
    return t.tv_sec == 0 && t.tv_usec == 0;
}

int32_t setFor(std::vector<double> ports, double seconds)
{
    return setReceiveTimeout(ports.data(), static_cast<int32_t>(ports.size()), seconds);
}

TEST(ReceiveTimeoutOf, RoundsToMicrosecondsAndKeepsAPositiveTimeout)
{
    const struct {
        double seconds;
        int64_t wholeSeconds;
        int32_t microseconds;
    } cases[] = {
        {0, 0, 0},
        {-0.0, 0, 0},
        {1e-300, 0, 1},  // below half a microsecond: 1, not "no timeout"
        {1e-9, 0, 1},
        {4.9e-7, 0, 1},
        {1e-6, 0, 1},
        {1.4e-6, 0, 1},
        {1.6e-6, 0, 2},
        {0.25, 0, 250000},
        {0.02, 0, 20000},
        {1.0000004, 1, 0},  // rounds down to a whole second, which is a timeout
        {0.9999996, 1, 0},  // the microseconds carry into the seconds
        {2, 2, 0},
        {2.5, 2, 500000},
        {2147483647 - std::ldexp(1.0, -22), 2147483647, 0},
        {2147483647, 2147483647, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const ReceiveTimeout t = receiveTimeoutOf(c.seconds);
        EXPECT_EQ(t.seconds, c.wholeSeconds);
        EXPECT_EQ(t.microseconds, c.microseconds);
    }
}

// On one connection: only the end whose remote port is listed is set, to
// the timeout asked for; 0 removes it; a tiny timeout stays a timeout; and a
// read that waits on the set end fails rather than blocking.
void checkConnection(int family)
{
    LoopbackConnection c;
    if (!openLoopbackConnection(family, &c))
        GTEST_SKIP() << "no loopback connection for this address family on this machine";
    ASSERT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.client)));
    const double unrelatedPort = 1;
    ASSERT_NE(c.listenerPort, 1);
    ASSERT_NE(c.clientPort, 1);

    EXPECT_EQ(setFor({}, 2), 0);
    EXPECT_EQ(setFor({unrelatedPort}, 2), 0);
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.client)));
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.accepted)));

    // The client's remote port is the listener's; the accepted end's remote
    // port is the client's own, so it is untouched, as is the listener.
    EXPECT_EQ(setFor({unrelatedPort, double(c.listenerPort), double(c.listenerPort)}, 2), 1);
    timeval t = receiveTimeoutOfSocket(c.client);
    EXPECT_EQ(t.tv_sec, 2);
    EXPECT_EQ(t.tv_usec, 0);
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.accepted)));
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.listener)));

    EXPECT_EQ(setFor({double(c.clientPort)}, 3), 1);
    t = receiveTimeoutOfSocket(c.accepted);
    EXPECT_EQ(t.tv_sec, 3);
    EXPECT_EQ(t.tv_usec, 0);
    EXPECT_EQ(receiveTimeoutOfSocket(c.client).tv_sec, 2);

    EXPECT_EQ(setFor({double(c.clientPort), double(c.listenerPort)}, 0), 2);
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.client)));
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.accepted)));

    // The system may round 1 microsecond up to its clock's tick, but never to none.
    EXPECT_EQ(setFor({double(c.listenerPort)}, 1e-9), 1);
    EXPECT_FALSE(isNoTimeout(receiveTimeoutOfSocket(c.client)));

    EXPECT_EQ(setFor({double(c.listenerPort)}, 0.02), 1);
    ASSERT_FALSE(isNoTimeout(receiveTimeoutOfSocket(c.client)));  // else the read below would wait for good
    char byte = 0;
    errno = 0;
    EXPECT_EQ(recv(c.client, &byte, 1, 0), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
}

TEST(SetReceiveTimeout, SetsTheSocketsOfTheListedRemotePortsOverIPv4)
{
    checkConnection(AF_INET);
}

TEST(SetReceiveTimeout, SetsTheSocketsOfTheListedRemotePortsOverIPv6)
{
    checkConnection(AF_INET6);
}

// Stream sockets of another family, connected datagram sockets and
// descriptors that are not sockets are passed over, whatever the ports.
TEST(SetReceiveTimeout, PassesOverAllButConnectedTcpSockets)
{
    LoopbackConnection c;
    ASSERT_TRUE(openLoopbackConnection(AF_INET, &c));
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const int datagram = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(datagram, 0);
    sockaddr_storage address;
    const socklen_t length = testsupport::loopbackAddress(AF_INET, c.listenerPort, &address);
    ASSERT_EQ(connect(datagram, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(testsupport::portOf(datagram, true), c.listenerPort);

    EXPECT_EQ(setFor({double(c.listenerPort)}, 5), 1);  // the client alone
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(datagram)));
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(pair[0])));
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(pair[1])));
    close(datagram);
    close(pair[0]);
    close(pair[1]);
}

// A descriptor from FD_SETSIZE up is not looked at: the client moved there
// keeps no timeout.
TEST(SetReceiveTimeout, LooksOnlyBelowFdSetSize)
{
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur <= FD_SETSIZE) {
        if (limit.rlim_max <= FD_SETSIZE)
            GTEST_SKIP() << "this process may not open descriptor FD_SETSIZE";
        rlimit raised = limit;
        raised.rlim_cur = FD_SETSIZE + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    LoopbackConnection c;
    ASSERT_TRUE(openLoopbackConnection(AF_INET, &c));
    ASSERT_EQ(dup2(c.client, FD_SETSIZE), FD_SETSIZE);
    close(c.client);
    c.client = FD_SETSIZE;

    EXPECT_EQ(setFor({double(c.listenerPort)}, 5), 0);
    EXPECT_TRUE(isNoTimeout(receiveTimeoutOfSocket(c.client)));
    // A descriptor below it on the same socket is counted and sets it.
    const int low = dup(c.client);
    ASSERT_LT(low, FD_SETSIZE);
    EXPECT_EQ(setFor({double(c.listenerPort)}, 5), 1);
    EXPECT_EQ(receiveTimeoutOfSocket(c.client).tv_sec, 5);
    close(low);
}

// A process that may open fewer descriptors than FD_SETSIZE still has its
// sockets below that limit found (the open ones are learnt with one poll,
// which takes no more descriptors than the limit).
TEST(SetReceiveTimeout, FindsSocketsUnderALowDescriptorLimit)
{
    LoopbackConnection c;
    ASSERT_TRUE(openLoopbackConnection(AF_INET, &c));
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(c.client + 1);
    ASSERT_LT(lowered.rlim_cur, static_cast<rlim_t>(FD_SETSIZE));
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int32_t set = setFor({double(c.listenerPort)}, 3);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(set, 1);
    EXPECT_EQ(receiveTimeoutOfSocket(c.client).tv_sec, 3);
}

}  // namespace
