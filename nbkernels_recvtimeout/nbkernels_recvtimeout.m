% NBKERNELS_RECVTIMEOUT  Receive timeout of this session's TCP connections to the given ports.
%
%   N = nbkernels_recvtimeout(PORTS, SECONDS)
%
%   Sets the receive timeout (the socket option SO_RCVTIMEO) of every
%   connected TCP socket (IPv4 or IPv6) of this process whose remote port is
%   one of PORTS to SECONDS. A read on such a socket that waits SECONDS with
%   no data arriving then fails instead of waiting for good: for a
%   connection of octave-parallel, precv ends in an error rather than
%   hanging when the server stops sending in the middle of a message.
%   SECONDS = 0 removes the timeout, as a new socket has none.
%
%   SECONDS is rounded to the nearest microsecond, the option's resolution;
%   a positive SECONDS below half a microsecond becomes 1 microsecond, never
%   0, which would mean no timeout. The operating system may round it up
%   further, to its clock's tick.
%
%   Only descriptors below FD_SETSIZE (1024 on Linux) are looked at: the
%   ones whose sockets octave-parallel's select_sockets can watch. On a
%   platform without POSIX sockets (Windows) the call sets nothing and gives 0.
%
%   blockknn calls it for the connections to its cluster's servers; it is
%   not meant to be called directly.
%
%   Inputs
%     PORTS    real, full double array, any shape, possibly empty: whole
%              numbers from 1 to 65535, the remote ports of the sockets.
%     SECONDS  real, full double scalar from 0 to 2^31-1: the timeout.
%
%   Output
%     N  double scalar: the number of descriptors whose option was set. A
%        descriptor the option cannot be set on is passed over and not
%        counted; two descriptors of one socket count twice.
%
%   Memory: none beyond N; the call obtains no working memory.
%
%   A call outside these rules (a count of inputs other than two, more than
%   one output, an input of another class or storage, a port that is not a
%   whole number from 1 to 65535, a SECONDS that is not one number from 0
%   to 2^31-1) ends in an error that names the argument. Its identifier is
%   nbkernels:nbkernels_recvtimeout:WHAT, WHAT being the argument at fault
%   (PORTS or SECONDS), or nargin or nargout.
%
%   Examples
%
%   No socket of this session is connected to port 1, and none to no port:
%
%     >> nbkernels_recvtimeout(1, 5)
%     ans = 0
%     >> nbkernels_recvtimeout([], 0)
%     ans = 0
%
%
%   See also BLOCKKNN.

%!test
%! % No socket is connected to the ports of an empty list, whatever SECONDS.
%! for seconds = [0, 1e-9, 0.25, 2^31 - 1]
%!   assert(nbkernels_recvtimeout([], seconds), 0);
%!   assert(nbkernels_recvtimeout(zeros(1, 0), seconds), 0);
%! end
%!test
%! % Port 1 is served by nothing this session connects to.
%! assert(nbkernels_recvtimeout([1; 1], 5), 0);
%!error <Two input arguments required> nbkernels_recvtimeout(1)
%!error <Too many output arguments> [a, b] = nbkernels_recvtimeout(1, 1)
%!error <Input 1 \(PORTS\) must hold whole numbers from 1 to 65535> nbkernels_recvtimeout(65536, 1)
%!error <Input 1 \(PORTS\) must be a real, full double array> nbkernels_recvtimeout(int32(80), 1)
%!error <Input 2 \(SECONDS\) must be one number from 0 to 2\^31-1> nbkernels_recvtimeout(80, -1)
%!error id=nbkernels:nbkernels_recvtimeout:SECONDS nbkernels_recvtimeout(80, [1 2])
%!demo
%! % A 60 s receive timeout on the connections to two servers' ports, and
%! % then none again; here no socket is connected to them, so N is 0.
%! N = nbkernels_recvtimeout ([8001 8002], 60)
%! N = nbkernels_recvtimeout ([8001 8002], 0)
