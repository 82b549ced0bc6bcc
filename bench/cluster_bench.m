function cluster_bench()
% CLUSTER_BENCH  blockknn's MPI path against one machine, on the hosts that
% bench/cluster_bench.sh makes on this machine (one network namespace each).
%
% The work: the neighbour lists (k = 10) of 192000 of 200000 points in 3-D,
% in 32 blocks of 6000 query points, each about a second on one core, with
% one thread per machine ('Threads', 1 here and on every host). Timed
% locally, then on 1, 4 and every host, each checked for the local call's
% bits; on delayed links (cluster_bench.sh's second run) the call on every
% host with the links' delay turned off and on in turn, three rounds on the
% same relays: what the delay itself costs. All figures of a run come from
% that run, side by side.
  hosts = strsplit(getenv('NBK_CLUSTER_HOSTS'), ' ');
  options = strsplit(getenv('NBK_CLUSTER_MPIRUN'), ' ');
  fprintf('cluster_bench: %d hosts on this machine (%d cores, shared with other work)\n', numel(hosts), nproc());
  randn('state', 5); %#ok<RAND>
  X = randn(3, 200000);
  k = 10;
  opts = {'Columns', 1:192000, 'BlockSize', 6000, 'Threads', 1, 'Progress', false};
  t0 = tic();
  blockknn(X, k, 'Columns', 1:6000, 'BlockSize', 6000, 'Threads', 1);
  block = toc(t0);
  t0 = tic();
  [NB, DIST] = blockknn(X, k, opts{:});
  local = toc(t0);
  fprintf('blockknn, 192000 of 200000 points in 3-D, k = %d, 32 blocks of 6000 (%.2f s each here), one thread, link delay %s ms:\n', ...
          k, block, delayText());
  fprintf('  %-12s %8.2f s  speed-up  1.00\n', 'local', local);
  for s = unique([1, 4, numel(hosts)])
    for round = 1:2
      t = onHosts(X, k, opts, hosts(1:s), options, NB, DIST);
      fprintf('  %-12s %8.2f s  speed-up %5.2f  (same bits)\n', sprintf('%d host(s)', s), t, local / t);
    end
  end
  wires = strsplit(strtrim(getenv('NBK_CLUSTER_WIRES')), ' ');
  if ~isempty(wires{1})
    fprintf('blockknn on every host, link delay 0 and %s ms in turn, three rounds:\n', delayText());
    delays = {'0', delayText()};
    times = zeros(3, 2);
    for r = 1:3
      for d = 1:2
        setDelay(wires, delays{d});
        times(r, d) = onHosts(X, k, opts, hosts, options, NB, DIST);
      end
    end
    for d = 1:2
      fprintf('  %-8s median %6.2f s, least %6.2f s, speed-up %5.2f (median)\n', [delays{d}, ' ms'], ...
              median(times(:, d)), min(times(:, d)), local / median(times(:, d)));
    end
    fprintf('  speed-up with delay / without: %.2f (medians), %.2f (least times)\n', ...
            median(times(:, 1)) / median(times(:, 2)), min(times(:, 1)) / min(times(:, 2)));
    setDelay(wires, delays{2});
  end
end

function t = onHosts(X, k, opts, hosts, options, NB, DIST)
% Seconds of blockknn on HOSTS; an error unless it gives the local bits.
  t0 = tic();
  [NBc, DISTc, ~, ~, info] = blockknn(X, k, opts{:}, 'Cluster', hosts, 'MpirunOptions', options);
  t = toc(t0);
  if ~isequal(NBc, NB) || ~isequal(typecast(DISTc(:), 'uint64'), typecast(DIST(:), 'uint64')) ...
      || any(info.server == 0)
    error('cluster_bench: %d hosts gave other bits than one machine, or ran blocks here', numel(hosts));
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

function text = delayText()
  text = getenv('NBK_CLUSTER_DELAY');
  if isempty(text)
    text = '0';
  end
end
