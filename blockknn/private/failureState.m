function state = failureState(conn, failure)
% 'closed' when a call on CONN failed because the connection is closed or
% broken, else 'error' (the server reported an error for an earlier call).
  state = 'error';
  if ~connectionOpen(conn) || ~isempty(strfind(failure.message, 'communication error'))
    state = 'closed';
  end
end
