function bytes = fixedWindow()
% The bytes of X a server may owe answers for when its connection's send
% buffer is not known: one chunk of 32 KB, which the send buffer of any TCP
% connection holds from its start (Linux starts one at 16 KB and sizes it
% for the first congestion window, some 64 KB, once connected), so that a
% send to a server cut off while X is on its way does not block.
  bytes = 2^15;
end
