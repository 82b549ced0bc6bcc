function [state, answer] = pollServer(conn)
% 'answer' with the next result queued on CONN, 'waiting' when there is none
% yet, 'closed' when the connection is closed or broken, 'error' when the
% server reported an error (ANSWER then holds the message). select_sockets
% and precv are never called on a closed connection (the one aborts the
% client, the other hangs).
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
  try
    answer = quietly(@() precv(conn));
  catch failure
    % A connection that broke in the middle of an answer: its stream is
    % lost whatever network_get_info says yet.
    state = 'closed';
    answer = failure.message;
    return;
  end
  answer = answer{1};
  state = 'answer';
end
