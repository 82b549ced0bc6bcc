function cluster_bench()
% CLUSTER_BENCH  What a cluster costs and where it pays, on the servers that
% bench/cluster_bench.sh starts on this machine (one network namespace each).
%
% Costs, each as a ratio to one local call of scaleshift on a 4000-by-2000
% matrix (the unit): connecting to a server, one round trip of an empty call,
% moving the 4000-by-2000 matrix to a server, and the same scaleshift call made
% on a server (the matrix there and the result back). Then blockknn's time for
% the neighbour lists of a large point set in small blocks, locally and on 1,
% 2, 4 and every server, and of a larger one in the default blocks, locally
% and on every server, with the speed-ups, on links with the delay that
% cluster_bench.sh sets. On delayed links, last, the default-block call on
% every server with the delay turned off and on in turn, three rounds: what
% the delay itself costs. All figures come from one run, side by side.
  pkg load parallel
  sigterm_dumps_octave_core(false);
  hosts = strsplit(getenv('NBK_CLUSTER_HOSTS'), ' ');
  toolbox = getenv('NBK_CLUSTER_PATH');
  fprintf('cluster_bench: %d servers on this machine (%d cores, shared with other work)\n', ...
          numel(hosts), nproc());

  randn('state', 5); %#ok<RAND>
  A = randn(4000, 2000);
  u = randn(1, 2000);
  v = randn(4000, 1);
  unit = medianTime(@() scaleshift(A, 2, u, v), 5);
  fprintf('unit: one local scaleshift call on 4000-by-2000: %.4f s\n', unit);

  [networks, startup] = connectServers(hosts, toolbox);
  conn = networks{1}(2);
  first = rfeval(@scaleshift, A, 2, u, v, 1, [], conn); %#ok<NASGU> loads the module there
  roundTrip = medianTime(@() rfeval(@() [], 1, [], conn), 20);
  fprintf('%-46s %10s %8s\n', 'cost', 'seconds', 'x unit');
  row = @(name, t) fprintf('%-46s %10.4f %8.2f\n', name, t, t / unit);
  row('start-up: connect one server, first call', median(startup));
  row('round trip: an empty call', roundTrip);
  if strcmp(delayText(), '0')
    % Over delayed links the relay (wirefilter), not the link, would set
    % the bandwidth: moves are measured on the plain links only.
    row('move 4000-by-2000 (64 MB) to a server', medianTime(@() rfeval(@(m) [], A, 1, [], conn), 5));
    row('scaleshift on a server, data there and back', ...
        medianTime(@() rfeval(@scaleshift, A, 2, u, v, 1, [], conn), 5));
  end

  % Work that pays: the neighbour lists of 24000 query points among 200000
  % points in 3-D, in blocks of 400 (60 blocks, each 8e7 distances), on one
  % thread per machine ('Threads', 1 here and on every server).
  X = randn(3, 200000);
  k = 10;
  opts = {'Columns', 1:24000, 'BlockSize', 400, 'Threads', 1, 'Progress', false};
  t0 = tic();
  [NB, DIST] = blockknn(X, k, opts{:});
  local = toc(t0);
  fprintf('blockknn, 24000 of 200000 points in 3-D, k = %d, 60 blocks of 400, one thread, link delay %s ms:\n', ...
          k, delayText());
  fprintf('  %-12s %8.2f s  speed-up  1.00\n', 'local', local);
  for s = unique([1, 2, 4, numel(hosts)])
    onServers(X, k, opts, networks(1:s), NB, DIST, local);
  end

  % The default blocks (about a second of work each): every point's lists
  % among 300000 points in 3-D, one thread per machine, locally and on every
  % server.
  X = randn(3, 300000);
  opts = {'Threads', 1, 'Progress', false};
  t0 = tic();
  [NB, DIST, ~, ~, info] = blockknn(X, k, opts{:});
  local = toc(t0);
  fprintf('blockknn, all of 300000 points in 3-D, k = %d, default blocks (%d of %d), one thread, link delay %s ms:\n', ...
          k, numel(info.blocks), numel(info.blocks{1}), delayText());
  fprintf('  %-12s %8.2f s  speed-up  1.00\n', 'local', local);
  onServers(X, k, opts, networks, NB, DIST, local);

  % The delay's own cost, side by side: with the links' delay turned off
  % and on in turn (the same relays, the same machine's speed), the same
  % call on every server, three rounds, each on new connections (one
  % carried over would bring its congestion window from the other delay).
  wires = strsplit(strtrim(getenv('NBK_CLUSTER_WIRES')), ' ');
  if ~isempty(wires{1})
    fprintf('blockknn, the same call on every server, link delay 0 and %s ms in turn, three rounds:\n', delayText());
    fprintf('  %-8s %10s %10s %12s\n', 'delay', 'median s', 'least s', 'round trip');
    times = zeros(3, 2);
    trips = zeros(1, 2);
    delays = {'0', delayText()};
    for r = 1:3
      for d = 1:2
        setDelay(wires, delays{d});
        cellfun(@sclose, networks);
        networks = connectServers(hosts, toolbox);
        trips(d) = medianTime(@() rfeval(@() [], 1, [], networks{1}(2)), 5);
        times(r, d) = onServers(X, k, opts, networks, NB, DIST, local, true);
      end
    end
    for d = 1:2
      fprintf('  %-8s %10.2f %10.2f %12.4f\n', [delays{d}, ' ms'], median(times(:, d)), min(times(:, d)), trips(d));
    end
    fprintf('  speed-up with delay / without: %.2f (medians), %.2f (least times)\n', ...
            median(times(:, 1)) / median(times(:, 2)), min(times(:, 1)) / min(times(:, 2)));
    setDelay(wires, delays{2});
  end
end

function [networks, startup] = connectServers(hosts, toolbox)
% One network per server, the toolbox on its path; STARTUP holds the seconds
% each took to connect and answer a first call.
  networks = cell(1, numel(hosts));
  startup = zeros(1, numel(hosts));
  for s = 1:numel(hosts)
    t0 = tic();
    networks{s} = pconnect(hosts(s), struct('use_tls', false));
    network_set(networks{s}, 'nlocaljobs', 1);
    reval(sprintf('addpath(''%s'');', toolbox), networks{s}(2));
    first = rfeval(@() 1, 1, [], networks{s}(2)); %#ok<NASGU> (an output: wait for it)
    startup(s) = toc(t0);
  end
end

function setDelay(wires, ms)
% Sets every relay's delay to MS milliseconds (a text, with its jitter).
  for w = 1:numel(wires)
    [~, out] = system(sprintf('unixcmd -f /etc/vde2/vdecmd -s ''%s'' delay %s 2>&1', wires{w}, ms));
    if ~isempty(strtrim(out))
      error('cluster_bench: the relay %s did not take delay %s: %s', wires{w}, ms, out);
    end
  end
end

function t = onServers(X, k, opts, networks, NB, DIST, local, silent)
% Times blockknn on the servers of NETWORKS (T seconds), checks that it gives
% the local call's bits (NB, DIST) and prints its speed-up over LOCAL seconds
% unless SILENT.
  s = numel(networks);
  t0 = tic();
  [NBc, DISTc, ~, ~, info] = blockknn(X, k, opts{:}, 'Cluster', networks);
  t = toc(t0);
  if ~isequal(NBc, NB) || ~isequal(typecast(DISTc(:), 'uint64'), typecast(DIST(:), 'uint64'))
    error('cluster_bench: %d servers gave other bits than one machine', s);
  end
  if nargin > 7 && silent
    return;
  end
  fprintf('  %-12s %8.2f s  speed-up %5.2f  (same bits, up to %d blocks held per server)\n', ...
          sprintf('%d server(s)', s), t, local / t, max(info.held));
end

function text = delayText()
  text = getenv('NBK_CLUSTER_DELAY');
  if isempty(text)
    text = '0';
  end
end

function t = medianTime(f, repeats)
% Median seconds of REPEATS calls of F.
  times = zeros(1, repeats);
  for r = 1:repeats
    t0 = tic();
    out = f();   % an output, so that rfeval waits for its result
    times(r) = toc(t0);
  end
  t = median(times);
end
