#include "receive_timeout.h"

#include <cmath>

// Windows has no sockets of this kind in its C library (Winsock holds them,
// with descriptors that are not small integers): there the call sets nothing.
#if !defined(_WIN32)
#define NBKERNELS_POSIX_SOCKETS 1
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

ReceiveTimeout receiveTimeoutOf(double seconds)
{
    const double whole = std::floor(seconds);
    // The fraction is exact; its microseconds round to 0 .. 1000000.
    const double microseconds = std::round((seconds - whole) * 1e6);
    ReceiveTimeout timeout = {static_cast<int64_t>(whole), static_cast<int32_t>(microseconds)};
    if (timeout.microseconds == 1000000) {
        timeout.seconds += 1;
        timeout.microseconds = 0;
    }
    if (seconds > 0 && timeout.seconds == 0 && timeout.microseconds == 0)
        timeout.microseconds = 1;
    return timeout;
}

#if defined(NBKERNELS_POSIX_SOCKETS)
namespace {

// True, with *port the remote port, when descriptor fd is a connected IPv4
// or IPv6 stream socket.
bool remotePortOfStreamSocket(int fd, int* port)
{
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage peer = {};
    socklen_t peerLength = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return false;
    if (peer.ss_family == AF_INET) {
        *port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        return true;
    }
    if (peer.ss_family == AF_INET6) {
        *port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        return true;
    }
    return false;
}

// Marks in open[fd] the descriptors below FD_SETSIZE that are open, with one
// poll (which flags a closed one POLLNVAL) rather than a call per
// descriptor: most of them are closed, and this runs before every answer
// blockknn reads. poll refuses more descriptors than the process may open;
// those above that limit cannot be open. Where poll fails, every one is
// marked, to be looked at one by one.
void markOpenDescriptors(bool* open)
{
    nfds_t count = FD_SETSIZE;
    rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < count)
        count = static_cast<nfds_t>(limit.rlim_cur);
    pollfd probe[FD_SETSIZE];
    for (nfds_t fd = 0; fd < count; ++fd)
        probe[fd] = {static_cast<int>(fd), 0, 0};
    const bool polled = poll(probe, count, 0) >= 0;
    for (nfds_t fd = 0; fd < FD_SETSIZE; ++fd)
        open[fd] = fd < count && (!polled || (probe[fd].revents & POLLNVAL) == 0);
}

bool isListedPort(const double* ports, int32_t portCount, int port)
{
    for (int32_t i = 0; i < portCount; ++i)
        if (ports[i] == static_cast<double>(port))
            return true;
    return false;
}

}  // namespace

int32_t setReceiveTimeout(const double* ports, int32_t portCount, double seconds)
{
    const ReceiveTimeout timeout = receiveTimeoutOf(seconds);
    timeval interval = {};
    interval.tv_sec = static_cast<time_t>(timeout.seconds);
    interval.tv_usec = static_cast<suseconds_t>(timeout.microseconds);
    bool open[FD_SETSIZE];
    markOpenDescriptors(open);
    int32_t set = 0;
    for (int fd = 0; fd < FD_SETSIZE; ++fd) {
        int port = 0;
        if (!open[fd] || !remotePortOfStreamSocket(fd, &port) || !isListedPort(ports, portCount, port))
            continue;
        set += setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof interval) == 0 ? 1 : 0;
    }
    return set;
}

#else

int32_t setReceiveTimeout(const double*, int32_t, double)
{
    return 0;
}

#endif
