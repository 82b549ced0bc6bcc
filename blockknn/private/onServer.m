function [ok, state, message] = onServer(conn, calls)
% Runs the octave-parallel calls (a cell of function handles) on CONN in
% order, their printed noise kept back; at the first that fails, stops with
% its state ('closed' or 'error', as failureState tells) and its message.
  ok = false;
  state = '';
  message = '';
  try
    for i = 1:numel(calls)
      quietly(calls{i});
    end
    ok = true;
  catch failure
    state = failureState(conn, failure);
    message = failure.message;
  end
end
