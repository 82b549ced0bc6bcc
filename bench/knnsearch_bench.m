function knnsearch_bench(stage)
% KNNSEARCH_BENCH  nbknnsearch beside its peers: every point's K = 10 nearest
% neighbours, each point its own nearest (queries = the points, as
% knnsearch(X, X) gives them), uniform random points in [0, 1)^M, every core.
%
%   knnsearch_bench()          every stage below, one after another
%   knnsearch_bench('speed')   the times and peak memory
%   knnsearch_bench('nan')     octave-nan's knnsearch beside nbknnsearch
%   knnsearch_bench('accuracy')  distances against long double at offsets
%
% 'speed': M = 3 at N = 1e5 and 1e6, M = 2, 5, 8 at N = 1e6, M = 16 and 128
% at N = 20000. Tools: scikit-learn's NearestNeighbors (algorithm 'brute' and
% 'kd_tree', n_jobs=-1), SciPy's cKDTree (query workers=-1, the build timed
% too), each in a Python process of its own (bench/knnsearch_peer.py);
% blockknn(X', 10, 'Self', true) and nbknnsearch(X, X, 'K', 10) with the
% automatic method and with 'NSMethod' 'exhaustive' and 'kdtree', in this
% process. At N = 1e6 the methods that visit every pair (sklearn brute,
% blockknn, nbknnsearch exhaustive) search the neighbours of the first 5e4
% points only, among all N, and their time is scaled by N/5e4 (their work
% grows with the queries in proportion); so does sklearn's kd_tree at M = 8
% (1e5 queries: about 6 minutes for all 1e6, its tree's build a small share of
% that). Each time is the least of 3 calls
% (1 call at N = 1e6, or when one takes more than 5 s); the memory is the
% growth of the process's peak resident size (VmHWM) over the calls, outputs
% included. Every list is compared with cKDTree's: the same set of
% neighbours, and in the same order. A tool that fails is reported as such.
%
% 'nan': octave-nan's knnsearch (bench/knnsearch_nan.m, an Octave process of
% its own, one thread; its memory grows as N*P*M for P queries, so it takes
% them 250 at a time) on the first 1000 of N = 20000 points at M = 16, its
% time scaled by 20, beside nbknnsearch on all 20000, for every distance
% both have (euclidean, seuclidean with the columns' standard deviations,
% cityblock, minkowski P = 3, mahalanobis with the covariance of X, cosine,
% correlation); the lists of the 1000 are compared.
%
% 'accuracy': 3000 and 1e5 points in 3-D, OFFSET + rand at offsets 0, 1e2,
% 1e4, 1e6, 1e8; every point's 10 nearest others (not itself) from blockknn's
% default (the Gram formula, 'Squared', false for distances), nbknnsearch and
% sklearn brute; bench/knnsearch_accuracy.py gives the largest relative
% error of a returned distance against long double and the lists exactly
% right (numbers and order of the exact list).
%
% Needs the modules, blockknn and nbknnsearch on the path, Debian's
% python3-sklearn and python3-scipy for /usr/bin/python3 and octave-nan;
% OpenBLAS (libopenblas0-pthread) is loaded for the Python peers alone, by
% path, so that Octave's libblas.so.3 stays as it is.
% scripts/knnsearch_bench.sh builds and runs it.
  if nargin < 1
    stage = 'all';
  end
  env = setUp();
  cleanup = onCleanup(@() removeFiles(env.files));
  printf('%s; %d cores; load average at the start: %s\n', env.cpu, nproc(), loadAverage());
  printf('peer BLAS: %s; Octave''s libblas.so.3: %s\n', env.blas, ...
         strtrim(nthargout(2, @system, 'readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3')));
  if any(strcmp(stage, {'all', 'speed'}))
    speed(env);
  end
  if any(strcmp(stage, {'all', 'nan'}))
    againstNan(env);
  end
  if any(strcmp(stage, {'all', 'accuracy'}))
    accuracy(env);
  end
  printf('load average at the end: %s\n', loadAverage());
end

function env = setUp()
  here = fileparts(mfilename('fullpath'));
  env.here = here;
  env.openblas = '/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0';
  if ~exist(env.openblas, 'file')
    error('knnsearch_bench:peer', 'OpenBLAS not found at %s (apt-get install libopenblas0-pthread)', env.openblas);
  end
  base = tempname();
  env.points = [base, '_points.bin'];
  env.lists = [base, '_lists.bin'];
  env.dists = [base, '_dists.bin'];
  env.params = [base, '_params.bin'];
  env.files = {env.points, env.lists, env.dists, env.params};
  for t = 1:4
    env.files{end + 1} = sprintf('%s_tool%d_lists.bin', base, t);
    env.files{end + 1} = sprintf('%s_tool%d_dists.bin', base, t);
  end
  env.base = base;
  [~, cpu] = system('grep -m1 "model name" /proc/cpuinfo | cut -d: -f2');
  env.cpu = strtrim(cpu);
  writePoints(env.points, rand(20, 3));
  [~, ~, ~, blas] = runPeer(env, 'ckdtree', 3, 20, 3, 20, 1);
  env.blas = blas;
end

% ---------------------------------------------------------------- speed

function speed(env)
  K = 10;
  % M, N, the queries of sklearn's kd_tree (scaled as the brute methods')
  cases = [3 1e5 1e5; 3 1e6 1e6; 2 1e6 1e6; 5 1e6 1e6; 8 1e6 1e5; 16 2e4 2e4; 128 2e4 2e4];
  printf('\nEvery point''s %d nearest neighbours, itself included; seconds (x: scaled from the first queries),\n', K);
  printf('ratio = the fastest peer''s time / the tool''s, peak MB = growth of the peak resident size during the call\n');
  for c = 1:size(cases, 1)
    M = cases(c, 1);
    N = cases(c, 2);
    rand('seed', 1000 * M + log10(N)); %#ok<RAND>
    X = rand(N, M);
    writePoints(env.points, X);
    repeats = 3 - 2 * (N >= 1e6);
    subset = N;
    if N >= 1e6
      subset = 5e4;
    end
    tools = {};
    % name, peer?, queries, run
    tools(end + 1, :) = {'scipy cKDTree', true, N, 'ckdtree'};
    tools(end + 1, :) = {'sklearn kd_tree', true, cases(c, 3), 'sklearn_kdtree'};
    tools(end + 1, :) = {'sklearn brute', true, subset, 'sklearn_brute'};
    tools(end + 1, :) = {'blockknn', true, subset, @(Q) blockknnLists(X, K, Q)};
    if exist('nbknnsearch', 'file')
      tools(end + 1, :) = {'nbknnsearch auto', false, N, @(Q) nbLists(X, K, Q, {})};
      tools(end + 1, :) = {'nbknnsearch exhaustive', false, subset, @(Q) nbLists(X, K, Q, {'NSMethod', 'exhaustive'})};
      tools(end + 1, :) = {'nbknnsearch kdtree', false, N, @(Q) nbLists(X, K, Q, {'NSMethod', 'kdtree'})};
    end
    n = size(tools, 1);
    seconds = zeros(n, 1);
    peak = zeros(n, 1);
    lists = cell(n, 1);
    failed = cell(n, 1);
    for t = 1:n
      Q = tools{t, 3};
      try
        if ischar(tools{t, 4})
          [seconds(t), peak(t), lists{t}] = runPeer(env, tools{t, 4}, M, N, K, Q, repeats);
        else
          [seconds(t), peak(t), lists{t}] = timeHere(tools{t, 4}, Q, repeats);
        end
        seconds(t) = seconds(t) * N / Q;
      catch err
        seconds(t) = NaN;
        failed{t} = err.message;
      end
    end
    printf('\nM = %d, N = %d (load average %s)\n', M, N, loadAverage());
    printf('%-24s | %10s | %8s | %9s | %17s | %17s\n', 'tool', 'seconds', 'ratio', 'peak MB', 'same set as cKDTree', ...
           'same order');
    fastest = min(seconds(cell2mat(tools(:, 2))));
    for t = 1:n
      Q = tools{t, 3};
      if ~isempty(failed{t})
        printf('%-24s | failed: %s\n', tools{t, 1}, failed{t});
        continue
      end
      ref = lists{1}(1:Q, :);
      same = nnz(all(sort(lists{t}, 2) == sort(ref, 2), 2));
      order = nnz(all(lists{t} == ref, 2));
      printf('%-24s | %9.3f%s | %8.2f | %9.1f | %8d of %-6d | %8d of %-6d\n', tools{t, 1}, seconds(t), ...
             ifelse(Q < N, 'x', ' '), fastest / seconds(t), peak(t) / 1e6, same, Q, order, Q);
    end
  end
end

function L = blockknnLists(X, K, Q)
  if Q == size(X, 1)
    NB = blockknn(X', K, 'Self', true, 'Progress', false);
  else
    NB = blockknn(X', K, 'Self', true, 'Progress', false, 'Columns', 1:Q);
  end
  L = NB';
end

function L = nbLists(X, K, Q, options)
  if Q == size(X, 1)
    L = nbknnsearch(X, X, 'K', K, options{:});
  else
    L = nbknnsearch(X, X(1:Q, :), 'K', K, options{:});
  end
end

function [best, peak, L] = timeHere(run, Q, repeats)
% The least time of REPEATS calls, after a small one that loads the modules.
  best = Inf;
  before = residentPeak(true);
  for r = 1:repeats
    tic();
    L = run(Q);
    best = min(best, toc());
    if r == repeats || best > 5
      break
    end
    clear L
  end
  peak = residentPeak(false) - before;
end

% ---------------------------------------------------------------- octave-nan

function againstNan(env)
  M = 16;
  N = 20000;
  Q = 1000;
  K = 10;
  rand('seed', 16); %#ok<RAND>
  X = rand(N, M);
  writePoints(env.points, X);
  S = std(X);
  C = cov(X);
  distances = {
    'euclidean',   [], {}
    'seuclidean',  S, {'Scale', S}
    'cityblock',   [], {}
    'minkowski',   3, {'P', 3}
    'mahalanobis', C, {'Cov', C}
    'cosine',      [], {}
    'correlation', [], {}
  };
  printf('\noctave-nan''s knnsearch (its first %d queries, time x %d) beside nbknnsearch (all %d), M = %d, K = %d\n', ...
         Q, N / Q, N, M, K);
  printf('(load average %s)\n', loadAverage());
  printf('%-12s | %12s | %12s | %9s | %10s %10s | %18s | %18s\n', 'distance', 'octave-nan s', 'nbknnsearch', 'ratio', ...
         'nan MB', 'ours MB', sprintf('same set (of %d)', Q), 'same order');
  for d = 1:size(distances, 1)
    [name, p, options] = distances{d, :};
    fid = fopen(env.params, 'w');
    fwrite(fid, p, 'double');
    fclose(fid);
    command = sprintf(['octave-cli --norc --no-history --quiet --eval "addpath(''%s''); ', ...
                       'knnsearch_nan(''%s'', %d, %d, %d, 250, ''%s'', ''%s'', ''%s'', ''%s'')"'], env.here, ...
                      env.points, N, M, Q, name, env.params, env.lists, env.dists);
    [status, text] = system(command);
    if status ~= 0
      error('knnsearch_bench:nan', 'octave-nan''s knnsearch failed: %s', text);
    end
    values = str2double(strsplit(strtrim(text), "\n"));
    tNan = values(end - 1) * N / Q;
    peakNan = values(end);
    nanLists = readMatrix(env.lists, K, Q);
    [tOurs, peakOurs, L] = timeHere(@(~) nbknnsearch(X, X, 'K', K, 'Distance', name, options{:}), N, 3);
    ours = L(1:Q, :);
    same = nnz(all(sort(ours, 2) == sort(nanLists, 2), 2));
    order = nnz(all(ours == nanLists, 2));
    printf('%-12s | %12.2f | %12.4f | %9.0f | %10.1f %10.1f | %10d of %d | %10d of %d\n', name, tNan, tOurs, ...
           tNan / tOurs, peakNan / 1e6, peakOurs / 1e6, same, Q, order, Q);
  end
end

% ---------------------------------------------------------------- accuracy

function accuracy(env)
  K = 10;
  M = 3;
  printf('\nEvery point''s %d nearest others in 3-D at offsets: largest relative error of a returned distance\n', K);
  printf('against long double, and lists exactly right (numbers and order)\n');
  printf('%7s | %6s | %-26s | %-26s | %-26s\n', 'N', 'offset', 'blockknn default', 'nbknnsearch', 'sklearn brute');
  for N = [3000 1e5]
    for offset = [0 1e2 1e4 1e6 1e8]
      rand('seed', N + log10(offset + 1)); %#ok<RAND>
      X = offset + rand(N, M);
      writePoints(env.points, X);
      [NB, DIST] = blockknn(X', K, 'Squared', false, 'Progress', false);
      files = toolFiles(env, 1);
      writeLists(files, NB, DIST);
      [IDX, D] = nbknnsearch(X, X, 'K', K + 1);
      [IDX, D] = dropSelf(IDX, D);
      files = [files, toolFiles(env, 2)];
      writeLists(files(3:4), IDX', D');
      [~, ~, ~, ~] = runPeer(env, 'sklearn_brute_self', M, N, K, N, 1, toolFiles(env, 3));
      files = [files, toolFiles(env, 3)];
      command = sprintf('/usr/bin/python3 %s %s %d %d %d %.17g blockknn %s %s nbknnsearch %s %s sklearn %s %s', ...
                        fullfile(env.here, 'knnsearch_accuracy.py'), env.points, M, N, K, offset, files{:});
      [status, text] = system(command);
      if status ~= 0
        error('knnsearch_bench:accuracy', 'the check failed: %s', text);
      end
      lines = strsplit(strtrim(text), "\n");
      cells = cell(1, 3);
      for t = 1:3
        f = strsplit(lines{t});
        cells{t} = sprintf('%9s, %6.2f %% right', f{2}, 100 * str2double(f{3}) / str2double(f{4}));
      end
      printf('%7d | %6.0e | %-26s | %-26s | %-26s\n', N, offset, cells{:});
    end
  end
end

function files = toolFiles(env, t)
  files = {sprintf('%s_tool%d_lists.bin', env.base, t), sprintf('%s_tool%d_dists.bin', env.base, t)};
end

function [IDX, D] = dropSelf(IDX, D)
% Each row less its own point (or less its last entry where the point is
% missing from it).
  n = size(IDX, 1);
  keep = true(size(IDX));
  for q = 1:n
    at = find(IDX(q, :) == q, 1);
    if isempty(at)
      at = size(IDX, 2);
    end
    keep(q, at) = false;
  end
  IDX = reshape(IDX', [], 1)(reshape(keep', [], 1));
  D = reshape(D', [], 1)(reshape(keep', [], 1));
  IDX = reshape(IDX, [], n)';
  D = reshape(D, [], n)';
end

function writeLists(files, NB, DIST)
% NB and DIST K-by-N, written point after point.
  fid = fopen(files{1}, 'w');
  fwrite(fid, NB, 'double');
  fclose(fid);
  fid = fopen(files{2}, 'w');
  fwrite(fid, DIST, 'double');
  fclose(fid);
end

% ---------------------------------------------------------------- helpers

function [t, peak, L, blas] = runPeer(env, tool, M, N, K, Q, repeats, distFiles)
  lists = env.lists;
  dists = '';
  if nargin > 7
    lists = distFiles{1};
    dists = distFiles{2};
  end
  [status, text] = system(sprintf('LD_PRELOAD=%s /usr/bin/python3 %s %s %s %d %d %d %d %d %s %s', env.openblas, ...
                                  fullfile(env.here, 'knnsearch_peer.py'), tool, env.points, M, N, K, Q, ...
                                  repeats, lists, dists));
  if status ~= 0
    error('knnsearch_bench:peer', 'the peer %s failed: %s', tool, text);
  end
  lines = strsplit(strtrim(text), "\n");
  t = str2double(lines{1});
  peak = str2double(lines{2});
  blas = lines{3};
  L = readMatrix(lists, K, Q);
end

function writePoints(file, X)
% X N-by-M, written point after point.
  fid = fopen(file, 'w');
  fwrite(fid, X', 'double');
  fclose(fid);
end

function L = readMatrix(file, K, Q)
% Q-by-K from K numbers per query, query after query.
  fid = fopen(file, 'r');
  L = reshape(fread(fid, Inf, 'double'), K, Q)';
  fclose(fid);
end

function text = loadAverage()
  text = strtrim(fileread('/proc/loadavg'));
  text = strjoin(strsplit(text)(1:3), ' ');
end

function bytes = residentPeak(reset)
% The process's peak resident size in bytes; with RESET, first set the peak to
% the present size and return that (as bench/knn_memory.m).
  if reset
    fid = fopen('/proc/self/clear_refs', 'w');
    fprintf(fid, '5');
    fclose(fid);
  end
  status = fileread('/proc/self/status');
  field = 'VmHWM';
  if reset
    field = 'VmRSS';
  end
  kb = regexp(status, [field, ':\s*(\d+)'], 'tokens', 'once');
  bytes = str2double(kb{1}) * 1024;
end

function removeFiles(files)
  for f = 1:numel(files)
    if exist(files{f}, 'file')
      delete(files{f});
    end
  end
end
