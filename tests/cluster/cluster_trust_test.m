function cluster_trust_test()
% CLUSTER_TRUST_TEST  blockknn checks every answer a server sends: on a
% three-server cluster (with_cluster.sh with NBK_CLUSTER_FAULTS=1, whose
% toolbox copy can damage its answers on demand), server 1 answers wrong in
% one way after another; each time it is given up as 'invalid' with a
% warning, its block runs again on the others, and the result has the bits
% of one machine. Then no server is faulty and none is given up. Last,
% server 1 stops in the middle of writing an answer: it is given up at the
% timeout, and the next call does not wait for it.
  [networks] = cluster_connect();
  if numel(networks) ~= 3
    error('cluster_trust_test: expected three servers, got %d', numel(networks));
  end
  randn('state', 5); %#ok<RAND>
  X = randn(3, 600);
  X(:, 41:50) = X(:, 1:10);   % ties
  k = 5;
  [local{1:4}] = blockknn(X, k, 'BlockSize', 50);
  faults = {
    % fault     outputs  what it stands for
    'ones',     2,       'a toolbox whose ksmallest is a stub (ones and zeros)'
    'swap',     4,       'rows 1 and 2 swapped'
    'short',    2,       'a column short'
    'extra',    2,       'an extra row'
    'empty',    4,       'empty outputs'
    'ulp',      2,       'one distance one ulp off'
    'next',     2,       'the wrong neighbours with their true distances (only the full column shows it)'
    'cplus',    4,       'c one ulp off'
  };
  server = networks{1}(2);
  backtrace = warning('off', 'backtrace');
  for f = 1:size(faults, 1)
    [fault, nout, what] = faults{f, :};
    reval(sprintf('setappdata(0, ''nbk_fault'', ''%s'');', fault), server);
    lastwarn('');
    remote = cell(1, 4);
    unwind_protect
      if nout == 4
        [remote{:}, info] = blockknn(X, k, 'BlockSize', 50, 'Cluster', networks);
      else
        [remote{1:2}, ~, ~, info] = blockknn(X, k, 'BlockSize', 50, 'Cluster', networks);
      end
    unwind_protect_cleanup
      reval('rmappdata(0, ''nbk_fault'');', server);
    end_unwind_protect
    [message, id] = lastwarn();
    assert_same_outputs(remote(1:nout), local(1:nout), sprintf('server 1 %s', what));
    if numel(info.lost) ~= 1 || info.lost.server ~= 1 || ~strcmp(info.lost.reason, 'invalid')
      error('cluster_trust_test: server 1 %s: given up %s, expected 1 invalid', what, ...
            describeLost(info.lost));
    end
    if ~strcmp(id, 'nbkernels:blockknn:invalid')
      error('cluster_trust_test: server 1 %s: no warning nbkernels:blockknn:invalid (last: %s %s)', ...
            what, id, message);
    end
    if any(info.server == 1 | info.server == 0) || ~any(info.attempts > 1)
      error('cluster_trust_test: server 1 %s: its block was not run again on the others (servers %s, attempts %s)', ...
            what, mat2str(info.server), mat2str(info.attempts));
    end
    fprintf('cluster_trust_test: server 1 with %s: given up as invalid (%s), same bits\n', what, message);
  end
  warning(backtrace);
  [remote{1:4}, info] = blockknn(X, k, 'BlockSize', 50, 'Cluster', networks);
  assert_same_outputs(remote, local, 'no fault');
  if ~isempty(info.lost) || any(info.server == 0)
    error('cluster_trust_test: with no fault, servers given up: %s', describeLost(info.lost));
  end
  fprintf('cluster_trust_test: with every server right, no answer refused\n');
  stalledAnswer(networks, X, k, local);
end

function stalledAnswer(networks, X, k, local)
% Server 1 stops in the middle of writing an answer, its first megabyte
% sent and read: given up at the timeout rather than waited for (a minute),
% and its blocks run again on the others; the next call gives it up at once.
% Last, since its stream is lost.
  timeout = 2;
  reval('setappdata(0, ''nbk_fault'', ''stall'');', networks{1}(2));
  t0 = clock();
  [NB, DIST, ~, ~, info] = blockknn(X, k, 'BlockSize', 50, 'Cluster', networks, 'Timeout', timeout);
  seconds = etime(clock(), t0);
  assert_same_outputs({NB, DIST}, local(1:2), 'server 1 stalled inside an answer');
  if numel(info.lost) ~= 1 || info.lost.server ~= 1 || ~strcmp(info.lost.reason, 'timeout')
    error('cluster_trust_test: server 1 stalled inside an answer: given up %s, expected 1 timeout', ...
          describeLost(info.lost));
  end
  % The timeout, the greeting and the blocks of the others (a second here).
  if seconds > timeout + 10
    error('cluster_trust_test: server 1 stalled inside an answer: the call took %.1f s with a %g s timeout', ...
          seconds, timeout);
  end
  fprintf('cluster_trust_test: server 1 stalled inside an answer: given up (%s), same bits, %.1f s\n', ...
          info.lost.detail, seconds);
  % Its stream is lost: octave-parallel refuses further calls on its
  % network, and the next call gives it up at once.
  t0 = clock();
  [NB, DIST, ~, ~, info] = blockknn(X, k, 'BlockSize', 50, 'Cluster', networks, 'Timeout', timeout);
  seconds = etime(clock(), t0);
  assert_same_outputs({NB, DIST}, local(1:2), 'the call after the stalled answer');
  if numel(info.lost) ~= 1 || info.lost.server ~= 1 || ~strcmp(info.lost.reason, 'closed') || seconds > timeout
    error('cluster_trust_test: the call after the stalled answer: given up %s, %.1f s (expected 1 closed at once)', ...
          describeLost(info.lost), seconds);
  end
  fprintf('cluster_trust_test: the next call: server 1 given up at once as closed, %.1f s\n', seconds);
end

function text = describeLost(lost)
  text = strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), lost, 'UniformOutput', false), ', ');
  if isempty(text)
    text = 'none';
  end
end
