function cluster_test()
% CLUSTER_TEST  blockknn on a three-server cluster of this machine (started by
% with_cluster.sh) gives the bits of one machine: with every server working,
% with one server whose blocks fail, with one server killed in the middle of a
% run (on a network it shares with another server, which goes down with it),
% with one server stopped (SIGSTOP), which only the per-block timeout can
% catch, and with no live server left.
  [networks, hosts, namespaces] = cluster_connect();
  if numel(networks) ~= 3
    error('cluster_test: expected three servers, got %d', numel(networks));
  end

  exactOnEveryServer(networks);
  % Servers 1 and 2 also share one network: server 1 killed takes both down
  % (with the block in flight on each), so server 3 runs them again.
  shared = pconnect(hosts(1:2), struct('use_tls', false));
  network_set(shared, 'nlocaljobs', 1);
  reval(sprintf('addpath(''%s'');', getenv('NBK_CLUSTER_PATH')), shared(2:3));
  runs = {
    % what      signal  victim  cluster                    lost (server: reason)
    'killed',   'KILL', 1,      {shared, networks{3}},     {1, 'closed'; 2, 'closed'}
    'stopped',  'STOP', 2,      networks,                  {1, 'closed'; 2, 'timeout'}
  };
  [X, k, local] = heavyCase();
  for r = 1:size(runs, 1)
    [what, signal, victim, cluster, expectLost] = runs{r, :};
    cluster_signal(namespaces{victim}, signal, 0.8);
    t0 = clock();
    [NB, DIST, B, c, info] = blockknn(X, k, 'Cluster', cluster, 'BlockSize', 400, 'Timeout', 3);
    seconds = etime(clock(), t0);
    checkSame({NB, DIST, B, c}, local, sprintf('server %d %s', victim, what));
    [~, order] = sort([info.lost.server]);
    lost = [num2cell([info.lost(order).server]'), {info.lost(order).reason}'];
    if ~isequal(lost, expectLost)
      error('cluster_test: server %d %s: servers given up: %s, expected %s', victim, what, ...
            describeLost(lost), describeLost(expectLost));
    end
    rerun = find(info.attempts > 1);
    if isempty(rerun) || any(info.server ~= 3 & info.attempts > 1) || any(info.server == 0)
      error('cluster_test: server %d %s: its block was not run again on server 3 (attempts %s, servers %s)', ...
            victim, what, mat2str(info.attempts), mat2str(info.server));
    end
    fprintf('cluster_test: server %d %s mid-run: %s given up, blocks %s run again on server 3, same bits, %.1f s\n', ...
            victim, what, describeLost(lost), mat2str(rerun), seconds);
  end
  % Server 1 dead, server 2 still stopped: both given up before any block is
  % sent, and every block runs on this machine.
  warning('off', 'blockknn:local');
  [NB, DIST, B, c, info] = blockknn(X, k, 'Cluster', networks(1:2), 'BlockSize', 400, 'Timeout', 1);
  warning('on', 'blockknn:local');
  checkSame({NB, DIST, B, c}, local, 'no server left');
  [~, order] = sort([info.lost.server]);
  lost = [num2cell([info.lost(order).server]'), {info.lost(order).reason}'];
  if ~isequal(lost, {1, 'closed'; 2, 'timeout'}) || any(info.server ~= 0) || any(info.attempts ~= 1)
    error('cluster_test: with no server left: given up %s, servers %s', describeLost(lost), ...
          mat2str(info.server));
  end
  fprintf('cluster_test: no server left (%s): every block on this machine, same bits\n', describeLost(lost));
end

function exactOnEveryServer(networks)
% Ties, duplicate points and a zero point, against the single full call.
  rand('state', 7); %#ok<RAND>
  X = round(4 * rand(4, 900)) - 2;
  X(:, 11:20) = X(:, 1:10);
  X(:, 30) = 0;
  k = 6;
  [NB, DIST, B, c] = blockknn_reference(X, k, false);
  cases = {'blocks of 70', {'BlockSize', 70}; ...
           'one block each', {'BlockSize', 300}; ...
           'relative mode, unit targets', {'BlockSize', 128, 'Mode', 1, 'Targets', 1}};
  for t = 1:size(cases, 1)
    [name, options] = cases{t, :};
    [local{1:4}] = blockknn(X, k, options{:});
    [remote{1:4}, info] = blockknn(X, k, options{:}, 'Cluster', networks);
    checkSame(remote, local, [name, ' (cluster against local)']);
    if any(info.server == 0) || ~isempty(info.lost)
      error('cluster_test: %s: servers lost or blocks run locally', name);
    end
    if numel(info.server) >= 3 && numel(unique(info.server)) ~= 3
      error('cluster_test: %s: blocks ran on servers %s only', name, mat2str(unique(info.server)));
    end
  end
  % Server 1 without the toolbox on its path: its first block fails there
  % and runs again on the others.
  toolbox = getenv('NBK_CLUSTER_PATH');
  reval(sprintf('rmpath(''%s'');', toolbox), networks{1}(2));
  [remote{1:4}, info] = blockknn(X, k, 'BlockSize', 70, 'Cluster', networks);
  reval(sprintf('addpath(''%s'');', toolbox), networks{1}(2));
  checkSame(remote, {NB, DIST, B, c}, 'cluster against the single full call');
  if numel(info.lost) ~= 1 || info.lost.server ~= 1 || ~strcmp(info.lost.reason, 'error') ...
      || any(info.server == 1 | info.server == 0) || sum(info.attempts) ~= numel(info.attempts) + 1
    error('cluster_test: a block that fails on server 1 was not run again on the others');
  end
  columns = [900 3 17 450 2];
  [remote{1:2}] = blockknn(X, 3, 'Columns', columns, 'Self', true, 'BlockSize', 2, 'Cluster', networks);
  [NBs, DISTs] = blockknn_reference(X, 3, true);
  checkSame(remote, {NBs(:, columns), DISTs(:, columns)}, 'chosen columns, self included');
  fprintf('cluster_test: three servers give the single full call''s bits (ties, duplicates, modes, columns)\n');
end

function [X, k, local] = heavyCase()
% Blocks heavy enough (about 0.1 s each) that every server is busy when one
% of them is signalled: the neighbour lists take milliseconds, quadgather's B
% and c over 28 coordinates the rest.
  randn('state', 11); %#ok<RAND>
  X = randn(28, 12000);
  k = 8;
  [local{1:4}] = blockknn(X, k, 'BlockSize', 400);
end

function checkSame(actual, expected, what)
  names = {'NB', 'DIST', 'B', 'c'};
  for o = 1:numel(expected)
    assert_same_bits(actual{o}, expected{o}, sprintf('%s: %s', what, names{o}));
  end
end

function text = describeLost(lost)
% "1 closed, 2 timeout" for a cell array of server numbers and reasons.
  text = strjoin(cellfun(@(n, r) sprintf('%d %s', n, r), lost(:, 1)', lost(:, 2)', ...
                         'UniformOutput', false), ', ');
end
