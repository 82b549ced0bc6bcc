function [ok, state, message] = sendBlock(conn, key, tag, J, k, opts, nout)
% Asks the server for the outputs of blockknn over the query points J of the
% X it keeps under KEY, with the call's options (and its threads, when the
% call names them), answered as {TAG, outputs}.
  remote = @(tag, key, J, k, nout, options) ...
      {tag, nthargout(1:nout, @blockknn, getappdata(0, key), k, 'Columns', J, ...
                      'BlockSize', numel(J), options{:})};
  options = {'Self', opts.self, 'Targets', opts.targets, 'Mode', opts.mode, 'Progress', false};
  if isfield(opts, 'threads') && opts.threads > 0
    options = [options, {'Threads', opts.threads}];
  end
  [ok, state, message] = onServer(conn, {@() rfeval(remote, tag, key, J, k, nout, options, 1, [], conn)});
end
