// The receive timeout of the calling process's connected TCP sockets, chosen
// by their remote port.
#ifndef NBKERNELS_RECVTIMEOUT_RECEIVE_TIMEOUT_H
#define NBKERNELS_RECVTIMEOUT_RECEIVE_TIMEOUT_H

#include <cstdint>

// A receive timeout as the socket option holds it: whole seconds and
// microseconds, microseconds from 0 to 999999.
struct ReceiveTimeout {
    int64_t seconds;
    int32_t microseconds;
};

// The timeout that stands for `seconds`: rounded to the nearest microsecond
// (halves away from zero), except that a positive number of seconds below
// half a microsecond gives 1 microsecond, since {0, 0} means no timeout at
// all. 0 gives {0, 0}.
//   seconds  [in] from 0 to 2^31 - 1, not NaN
ReceiveTimeout receiveTimeoutOf(double seconds);

// Sets the receive timeout (SO_RCVTIMEO) of every connected IPv4 or IPv6
// stream socket of the calling process, among the descriptors 0 to
// FD_SETSIZE - 1, whose remote port is one of `ports`, to
// receiveTimeoutOf(seconds); 0 seconds removes the timeout. Returns the number
// of descriptors whose option was set; a descriptor the option cannot be set
// on is passed over and not counted. Descriptors from FD_SETSIZE up are not
// looked at; which of them are open is learnt with one poll. Where the
// platform has no POSIX sockets, it sets nothing and returns 0. Allocates
// nothing (a flag and a poll entry per descriptor on the stack, some 9 KB).
//   ports      [in] portCount doubles, each a whole number from 1 to 65535, any order, repeats allowed
//   portCount  [in] from 0 up; 0 sets nothing
//   seconds    [in] from 0 to 2^31 - 1, not NaN
int32_t setReceiveTimeout(const double* ports, int32_t portCount, double seconds);

#endif
