function cluster_test()
% CLUSTER_TEST  blockknn on a three-server cluster of this machine (started by
% with_cluster.sh) gives the bits of one machine: with every server working
% (each holding more than one block at a time), with servers whose toolbox is
% missing or shadowed (given up at the greeting), with one whose blocks fail,
% with one stopped (SIGSTOP) while X is being sent, with one killed in the
% middle of a run (on a network it shares with another server, which goes
% down with it), with one stopped mid-run, which only the timeout can catch,
% and with no live server left; a later call does not wait for a given-up
% server again at full timeout, or at all with 'Skip'; the last, a server cut
% off by an nftables partition while X is being sent.
  [networks, hosts, namespaces] = cluster_connect();
  if numel(networks) ~= 3
    error('cluster_test: expected three servers, got %d', numel(networks));
  end
  warning('off', 'nbkernels:blockknn:givenUp');
  warning('off', 'blockknn:local');

  exactOnEveryServer(networks);
  serverChecks(networks);
  [Xbig, kbig, columns, localBig] = largeSendCase();
  stalledSend(networks(1), Xbig, kbig, columns, localBig, 'STOP', namespaces{1}, 3);
  cluster_signal(namespaces{1}, 'CONT', '0');

  % Servers 1 and 2 also share one network: server 1 killed takes both down
  % (with the blocks in flight on each), so server 3 runs them again.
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
    cluster_signal(namespaces{victim}, signal, 'sent:200000');
    t0 = clock();
    [NB, DIST, B, c, info] = blockknn(X, k, 'Columns', 1:120000, 'Cluster', cluster, 'BlockSize', 400, 'Timeout', 3, 'Threads', 1, ...
                                      'Progress', false);
    seconds = etime(clock(), t0);
    assert_same_outputs({NB, DIST, B, c}, local, sprintf('server %d %s', victim, what));
    expectGivenUp(info, expectLost, sprintf('server %d %s', victim, what));
    rerun = find(info.attempts > 1);
    if isempty(rerun) || any(info.server ~= 3 & info.attempts > 1) || any(info.server == 0)
      error('cluster_test: server %d %s: its blocks were not run again on server 3 (attempts %s, servers %s)', ...
            victim, what, mat2str(info.attempts), mat2str(info.server));
    end
    fprintf('cluster_test: server %d %s mid-run: %s given up, blocks %s run again on server 3, same bits, %.1f s\n', ...
            victim, what, describeLost(info), mat2str(rerun), seconds);
  end
  noServerLeft(networks(1:2), X, k, local);
  stalledSend(networks(3), Xbig, kbig, columns, localBig, 'partition', namespaces{3}, 3);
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
           'relative mode, unit targets', {'BlockSize', 128, 'Mode', 1, 'Targets', 1}; ...
           'no timeout', {'BlockSize', 200, 'Timeout', Inf}};
  for t = 1:size(cases, 1)
    [name, options] = cases{t, :};
    [local{1:4}] = blockknn(X, k, options{:});
    [printed, remote{1:4}, info] = evalcQuiet(@() blockknn(X, k, options{:}, 'Cluster', networks, ...
                                                           'Progress', true));
    assert_same_outputs(remote, local, [name, ' (cluster against local)']);
    last = sprintf('blockknn: %d of %d blocks done, [0-9.]+ s, 3 servers live, 0 given up\n$', ...
                   numel(info.blocks), numel(info.blocks));
    if isempty(regexp(printed, last, 'once'))
      error('cluster_test: %s: no final progress line; printed:\n%s', name, printed);
    end
    if any(info.server == 0) || ~isempty(info.lost)
      error('cluster_test: %s: servers lost or blocks run locally', name);
    end
    if numel(info.server) >= 3 && numel(unique(info.server)) ~= 3
      error('cluster_test: %s: blocks ran on servers %s only', name, mat2str(unique(info.server)));
    end
    if numel(info.server) >= 6 && max(info.held) < 2
      error('cluster_test: %s: no server held two blocks at once (held %s)', name, mat2str(info.held));
    end
  end
  columns = [900 3 17 450 2];
  [remote{1:2}] = blockknn(X, 3, 'Columns', columns, 'Self', true, 'BlockSize', 2, 'Cluster', networks);
  [NBs, DISTs] = blockknn_reference(X, 3, true);
  assert_same_outputs(remote, {NBs(:, columns), DISTs(:, columns)}, 'chosen columns, self included');
  fprintf('cluster_test: three servers give the single full call''s bits (ties, duplicates, modes, columns), up to %d blocks held at once\n', ...
          max(info.held));
end

function serverChecks(networks)
% Server 1 without the toolbox on its path, with a stray blockknn.m ahead of
% it, with another version's nbkernels_version, and with blocks that fail
% there: the first three are given up at the greeting ('mismatch', with a
% warning), the last at its first block ('error'), and every block runs on
% servers 2 and 3.
  rand('state', 3); %#ok<RAND>
  X = rand(3, 600);
  [NB, DIST] = blockknn(X, 5);
  toolbox = getenv('NBK_CLUSTER_PATH');
  stray = fullfile(fileparts(toolbox), 'stray');
  failing = fullfile(fileparts(toolbox), 'failing');
  writeFunction(stray, 'blockknn', 'error(''a stray blockknn'');');
  writeFunction(failing, 'nthargout', 'error(''this server fails every block'');');
  older = fullfile(fileparts(toolbox), 'older');
  writeFunction(older, 'nbkernels_version', 'varargout = {''0.0.1''};');
  cases = {
    % what                     before on server 1               after                          reason      detail
    'toolbox not on its path', sprintf('rmpath(''%s'');', toolbox), sprintf('addpath(''%s'');', toolbox), 'mismatch', 'blockknn is not on its path'
    'a stray blockknn.m',      sprintf('addpath(''%s'');', stray),  sprintf('rmpath(''%s'');', stray),    'mismatch', 'shadowing'
    'another version',         sprintf('addpath(''%s'');', older),  sprintf('rmpath(''%s'');', older),    'mismatch', 'version "0.0.1"'
    'failing blocks',          sprintf('addpath(''%s'');', failing), sprintf('rmpath(''%s'');', failing), 'error',    ''
  };
  for t = 1:size(cases, 1)
    [what, before, after, reason, detail] = cases{t, :};
    reval(before, networks{1}(2));
    lastwarn('');
    warning('on', 'nbkernels:blockknn:givenUp');
    [~, remote{1:2}, ~, ~, info] = evalcQuiet(@() blockknn(X, 5, 'BlockSize', 60, 'Cluster', networks));
    warning('off', 'nbkernels:blockknn:givenUp');
    [message, id] = lastwarn();
    restore(after, networks{1}(2));
    assert_same_outputs(remote, {NB, DIST}, what);
    if numel(info.lost) ~= 1 || info.lost.server ~= 1 || ~strcmp(info.lost.reason, reason) ...
        || (~isempty(detail) && isempty(strfind(info.lost.detail, detail))) || any(info.server == 1 | info.server == 0)
      error('cluster_test: %s on server 1: given up %s (%s), servers %s', what, describeLost(info), ...
            strjoin({info.lost.detail}, '; '), mat2str(info.server));
    end
    if ~strcmp(id, 'nbkernels:blockknn:givenUp') || isempty(strfind(message, 'server 1'))
      error('cluster_test: %s on server 1: no warning nbkernels:blockknn:givenUp (last: %s)', what, message);
    end
    % A failing server's blocks (as many as it held) run again elsewhere.
    expectAttempts = numel(info.attempts) + strcmp(reason, 'error') * info.held(1);
    if sum(info.attempts) ~= expectAttempts
      error('cluster_test: %s on server 1: %d dispatches for %d blocks', what, sum(info.attempts), ...
            numel(info.attempts));
    end
    fprintf('cluster_test: server 1 with %s: given up (%s: %s), the others give the same bits\n', ...
            what, info.lost.reason, info.lost.detail);
  end
end

function stalledSend(cluster, X, k, columns, local, how, namespace, timeout)
% The one server of CLUSTER stopped (SIGSTOP) or cut off (an nftables
% partition) while X, tens of MB, is being sent to it (once 8 MB of it
% have come): it is given up at the chunk it does not answer, within the
% timeout, and the call ends with the same bits. One server alone, so that
% the call cannot end on another server's answers before the timeout has
% run out.
  t0 = clock();
  if strcmp(how, 'STOP')
    cluster_signal(namespace, 'STOP', 'received:8000000');
  else
    cluster_partition(namespace, 'on', 'received:8000000');
  end
  [NB, DIST, ~, ~, info] = blockknn(X, k, 'Columns', columns, 'Cluster', cluster, 'Timeout', timeout);
  seconds = etime(clock(), t0);
  assert_same_outputs({NB, DIST}, local, ['stalled send, ', how]);
  if isempty(info.lost) || info.lost(1).server ~= 1 || ~strcmp(info.lost(1).reason, 'timeout') ...
      || isempty(strfind(info.lost(1).detail, 'chunk'))
    error('cluster_test: server %s during the send: given up %s (%s)', how, describeLost(info), ...
          strjoin({info.lost.detail}, '; '));
  end
  % The timeout, the greeting and the blocks after it (a second or two here).
  if seconds > timeout + 10
    error('cluster_test: server %s during the send: the call took %.1f s with a %g s timeout', ...
          how, seconds, timeout);
  end
  fprintf('cluster_test: server %s during the send of %.0f MB: given up (%s), same bits, %.1f s with a %g s timeout\n', ...
          how, numel(X) * 8 / 1e6, info.lost(1).detail, seconds, timeout);
end

function noServerLeft(cluster, X, k, local)
% Server 1 dead, server 2 still stopped: both given up before any block is
% sent, and every block runs on this machine. A later call with the default
% timeout waits for the stopped server only as long as a greeting may take,
% and one given INFO's servers to skip contacts neither; its progress lines
% say so. Server 2 is given up as 'timeout', or as 'closed' when the call
% that stopped it caught it in the middle of an answer (a read that timed
% out, after which octave-parallel refuses further calls on its network,
% though network_get_info still shows it open); the later calls then say
% the same.
  [NB, DIST, B, c, info] = blockknn(X, k, 'Columns', 1:120000, 'Cluster', cluster, 'BlockSize', 400, 'Timeout', 1, 'Progress', false);
  assert_same_outputs({NB, DIST, B, c}, local, 'no server left');
  stopped = 'timeout';
  second = info.lost([info.lost.server] == 2);
  if isscalar(second) && strcmp(second.reason, 'closed')
    stopped = 'closed';
  end
  expectGivenUp(info, {1, 'closed'; 2, stopped}, 'no server left');
  if any(info.server ~= 0) || any(info.attempts ~= 1)
    error('cluster_test: with no server left: servers %s, attempts %s', mat2str(info.server), ...
          mat2str(info.attempts));
  end
  fprintf('cluster_test: no server left (%s): every block on this machine, same bits\n', describeLost(info));
  t0 = clock();
  [NB, DIST, ~, ~, again] = blockknn(X, k, 'Columns', 1:120000, 'Cluster', cluster, 'BlockSize', 400, 'Progress', false);
  seconds = etime(clock(), t0);
  assert_same_outputs({NB, DIST}, local(1:2), 'the next call');
  expectGivenUp(again, {1, 'closed'; 2, stopped}, 'the next call');
  if seconds > 60
    error('cluster_test: the next call waited %.0f s for the stopped server (timeout 300 s)', seconds);
  end
  t0 = clock();
  [printed, NB, DIST, ~, ~, skipped] = evalcQuiet(@() blockknn(X, k, 'Columns', 1:120000, 'Cluster', cluster, 'BlockSize', 400, ...
                                                   'Skip', [info.lost.server], 'Progress', true));
  skipSeconds = etime(clock(), t0);
  assert_same_outputs({NB, DIST}, local(1:2), 'servers skipped');
  expectGivenUp(skipped, {1, 'skipped'; 2, 'skipped'}, 'servers skipped');
  if isempty(regexp(printed, 'blockknn: 0 of 300 blocks done, [0-9.]+ s, 0 servers live, 2 given up', 'once')) ...

    error('cluster_test: progress lines missing; printed:\n%s', printed);
  end
  fprintf(['cluster_test: the next call with the default 300 s timeout: given up again in %.1f s; ', ...
           'with Skip: none contacted, %.1f s, progress printed:\n%s'], seconds, skipSeconds, printed);
end

function [X, k, local] = heavyCase()
% Blocks heavy enough (400 query points against 200000, 300 blocks; the
% mid-run cases run them on one thread per server, some seconds in all on
% any machine) that every server is busy when one of them is signalled,
% once it has sent its first answers (200 KB), with answers small enough
% (tens of KB) that a signal mostly lands in the work, not in the middle of
% an answer (whose read then times out, and the stream is lost:
% noServerLeft).
  randn('state', 11); %#ok<RAND>
  X = randn(3, 200000);
  k = 8;
  [local{1:4}] = blockknn(X, k, 'Columns', 1:120000, 'BlockSize', 400, 'Progress', false);
end

function [X, k, columns, local] = largeSendCase()
% 96 MB of points, which take about a second to send, and a few query
% points.
  randn('state', 13); %#ok<RAND>
  X = randn(3, 4e6);
  k = 4;
  columns = 1:8:64;
  [local{1:2}] = blockknn(X, k, 'Columns', columns);
end

function restore(command, conn)
% Runs COMMAND on the server; each block that failed there (two may have
% been in flight) left an error report on the connection first.
  for attempt = 1:3
    try
      evalc('reval(command, conn);');
      return;
    catch
    end
  end
  reval(command, conn);
end

function writeFunction(folder, name, body)
% A folder with one function file NAME.m of BODY, readable by the servers.
  mkdir(folder);
  fid = fopen(fullfile(folder, [name, '.m']), 'w');
  fprintf(fid, 'function varargout = %s(varargin)\n  %s\nend\n', name, body);
  fclose(fid);
  system(sprintf('chmod -R a+rX "%s"', folder));
end

function [printed, varargout] = evalcQuiet(f)
% What F prints, kept back, and F's outputs.
  outputs = cell(1, nargout - 1);
  printed = evalc('[outputs{:}] = f();');
  varargout = outputs;
end

function expectGivenUp(info, expected, what)
% INFO.lost, sorted by server, must be EXPECTED {server, reason; ...}.
  [~, order] = sort([info.lost.server]);
  lost = [num2cell([info.lost(order).server]'), {info.lost(order).reason}'];
  if ~isequal(lost, expected)
    error('cluster_test: %s: servers given up: %s, expected %s', what, describeLost(info), ...
          strjoin(cellfun(@(n, r) sprintf('%d %s', n, r), expected(:, 1)', expected(:, 2)', ...
                          'UniformOutput', false), ', '));
  end
end

function text = describeLost(info)
% "1 closed, 2 timeout" for INFO.lost, by server.
  [~, order] = sort([info.lost.server]);
  lost = info.lost(order);
  text = strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), lost, 'UniformOutput', false), ', ');
end
