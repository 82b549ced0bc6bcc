// A TCP connection over the loopback interface within the test process: a
// listener on port 0 (the system picks a free port), a client connected to
// it and the end the listener accepted. Every socket is closed when the
// connection goes out of scope.
#ifndef NBKERNELS_TESTS_SUPPORT_LOOPBACK_CONNECTION_H
#define NBKERNELS_TESTS_SUPPORT_LOOPBACK_CONNECTION_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace testsupport {

struct LoopbackConnection {
    int listener = -1;
    int client = -1;
    int accepted = -1;
    int listenerPort = 0;  // the client's remote port
    int clientPort = 0;    // the accepted end's remote port

    LoopbackConnection() = default;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection()
    {
        for (int fd : {accepted, client, listener})
            if (fd >= 0)
                close(fd);
    }
};

// The port of a socket's own address (remote = false) or its peer's.
inline int portOf(int fd, bool remote)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    sockaddr* a = reinterpret_cast<sockaddr*>(&address);
    if ((remote ? getpeername(fd, a, &length) : getsockname(fd, a, &length)) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The loopback address of `family` (AF_INET: 127.0.0.1, AF_INET6: ::1) with `port`.
inline socklen_t loopbackAddress(int family, int port, sockaddr_storage* address)
{
    std::memset(address, 0, sizeof *address);
    if (family == AF_INET6) {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(static_cast<uint16_t>(port));
        return sizeof *a;
    }
    sockaddr_in* a = reinterpret_cast<sockaddr_in*>(address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a->sin_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
}

// Opens the connection over the loopback address of `family`; false when the
// system refuses any step (no IPv6 on the machine, say).
inline bool openLoopbackConnection(int family, LoopbackConnection* connection)
{
    sockaddr_storage address;
    socklen_t length = loopbackAddress(family, 0, &address);
    connection->listener = socket(family, SOCK_STREAM, 0);
    if (connection->listener < 0 || bind(connection->listener, reinterpret_cast<sockaddr*>(&address), length) != 0
        || listen(connection->listener, 1) != 0)
        return false;
    connection->listenerPort = portOf(connection->listener, false);
    length = loopbackAddress(family, connection->listenerPort, &address);
    connection->client = socket(family, SOCK_STREAM, 0);
    if (connection->client < 0 || connect(connection->client, reinterpret_cast<sockaddr*>(&address), length) != 0)
        return false;
    connection->accepted = accept(connection->listener, nullptr, nullptr);
    if (connection->accepted < 0)
        return false;
    connection->clientPort = portOf(connection->client, false);
    return connection->listenerPort > 0 && connection->clientPort > 0;
}

// The receive timeout that the socket option holds now ({-1, -1} when it
// cannot be read).
inline timeval receiveTimeoutOfSocket(int fd)
{
    timeval interval = {-1, -1};
    socklen_t length = sizeof interval;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &interval, &length) != 0)
        return {-1, -1};
    return interval;
}

}  // namespace testsupport

#endif
