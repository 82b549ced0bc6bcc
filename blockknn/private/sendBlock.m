function [ok, state, message] = sendBlock(conn, key, tag, J, k, opts, nout)
% Asks the server for the outputs of blockknn over the query points J of the
% X it keeps under KEY, answered as {TAG, outputs}.
  remote = @(tag, key, J, k, self, targets, mode, nout) ...
      {tag, nthargout(1:nout, @blockknn, getappdata(0, key), k, 'Columns', J, ...
                      'BlockSize', numel(J), 'Self', self, 'Targets', targets, 'Mode', mode)};
  ok = false;
  state = 'closed';
  message = '';
  try
    quietly(@() rfeval(remote, tag, key, J, k, opts.self, opts.targets, opts.mode, nout, 1, [], conn));
    ok = true;
    state = '';
  catch failure
    state = failureState(conn, failure);
    message = failure.message;
  end
end
