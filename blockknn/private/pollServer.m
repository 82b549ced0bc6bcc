function [state, answer] = pollServer(conn, patience)
% 'answer' with the next result queued on CONN, 'waiting' when there is none
% yet, 'closed' when the connection is closed or broken, 'error' when the
% server reported an error (ANSWER then holds the message), 'timeout' when
% an answer began to come but the server then sent nothing more for
% PATIENCE seconds (its stream is lost). select_sockets and precv are never
% called on a closed connection (the one aborts the client, the other
% hangs).
  answer = {};
  if ~connectionOpen(conn)
    state = 'closed';
    return;
  end
  try
    ready = ~isempty(quietly(@() select_sockets(conn, 0)));
  catch failure
    state = failureState(conn, failure);
    answer = failure.message;
    return;
  end
  if ~ready
    state = 'waiting';
    return;
  end
  started = tic();
  try
    answer = readAnswer(conn, patience);
  catch failure
    % A connection that broke in the middle of an answer: its stream is
    % lost whatever network_get_info says yet.
    state = 'closed';
    if toc(started) >= 0.9 * patience
      state = 'timeout';
    end
    answer = failure.message;
    return;
  end
  answer = answer{1};
  state = 'answer';
end

function answer = readAnswer(conn, patience)
% precv on CONN, which reads a message to its end with blocking reads: a
% server that stops in the middle of one (stopped, frozen, cut off) would
% hold it for good. For the read, every wait of this machine's connections
% to cluster servers fails after PATIENCE seconds without data (a receive
% timeout on their sockets, which only this read uses meanwhile); after it,
% they wait as long as it takes again, as octave-parallel expects. A
% PATIENCE beyond what a socket takes (an infinite 'Timeout') waits as long.
  seconds = patience;
  if ~(patience <= 2^31 - 1)
    seconds = 0;
  end
  nbkernels_recvtimeout(serverPorts(), seconds);
  restore = onCleanup(@() nbkernels_recvtimeout(serverPorts(), 0));
  answer = quietly(@() precv(conn));
end
