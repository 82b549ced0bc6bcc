function embed_bench(part, varargin)
% EMBED_BENCH  stressembed and fitmetric beside what a user would run instead, in one run.
%
%   embed_bench('dense')   N = 2000 points in 3-D from every exact squared
%                          distance: stressembed, cmdscale (octave-statistics),
%                          scikit-learn's metric SMACOF (bench/embed_peer.py)
%   embed_bench('pairs')   N = 10^5 from neighbour and random pairs:
%                          stressembed, and the demo's descent on the same
%                          pairs from the same start; peak memory of each
%   embed_bench('metric')  fitmetric at N = 10^5, M = 10, K = 10 beside the
%                          same least squares over the explicit design matrix
%   embed_bench('memory')  the peak memory of stressembed and of the demo's
%                          descent on the pairs of 'pairs', each in a fresh
%                          Octave process that reads the pairs from a raw
%                          file (50 iterations: the peak comes in the first)
%
% Every embedding is scored by its aligned error: the rms distance to the
% cloud after the best rotation (or reflection) and shift, over the cloud's
% rms radius; the goal is 1e-6. Needs build/mex (or another build) on the
% path and, for 'dense', python3 with scikit-learn (NBKERNELS_PYTHON names
% another interpreter) and octave-statistics.
  if nargin < 1
    part = 'dense';
  end
  printf('embed_bench %s: %s, %d cores, load %s\n', part, cpuName(), nproc(), loadAverage());
  switch part
    case 'dense'
      dense();
    case 'pairs'
      pairs();
    case 'metric'
      metric();
    case 'memory'
      memory();
    case {'memory-stressembed', 'memory-demo'}
      memoryRun(part(8:end), varargin{1});
    otherwise
      error('embed_bench: part must be dense, pairs or metric');
  end
end

function dense()
  randn('state', 11); %#ok<RAND>
  N = 2000;
  X = randn(3, N);
  [a, b] = find(triu(true(N), 1));
  T = sum((X(:, a) - X(:, b)) .^ 2, 1)';
  D = zeros(N);
  for r = 1:3
    D = D + (X(r, :)' - X(r, :)) .^ 2;
  end
  printf('%d points, %d pairs\n', N, numel(T));
  t0 = tic;
  Y = stressembed(a, b, T, 3);
  ts = toc(t0);
  printf('stressembed (classical start, L-BFGS): %.2f s, aligned error %.2g\n', ts, alignedError(X, Y));

  pkg load statistics
  t0 = tic;
  Yc = cmdscale(sqrt(D));
  tc = toc(t0);
  printf('cmdscale: %.2f s, aligned error %.2g\n', tc, alignedError(X, Yc(:, 1:3)'));

  python = getenv('NBKERNELS_PYTHON');
  if isempty(python)
    python = '/usr/bin/python3';
  end
  here = fileparts(mfilename('fullpath'));
  src = [tempname() '.f64'];
  dst = [tempname() '.f64'];
  fid = fopen(src, 'w');
  fwrite(fid, sqrt(D), 'double', 0, 'ieee-le');
  fclose(fid);
  clear D;
  % numpy runs on the system's BLAS, the reference one here; the last
  % setting runs again on OpenBLAS, loaded by path for the peer alone, where
  % it is installed.
  openblas = '/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3';
  settings = {1e-6, 300, ''; 1e-9, 3000, ''; 1e-12, 20000, ''};
  if exist(openblas, 'file')
    settings(end + 1, :) = {1e-12, 20000, ['LD_PRELOAD=' openblas ' ']};
  end
  for k = 1:size(settings, 1)
    [tolerance, most, preload] = settings{k, :};
    status = system(sprintf('%s%s %s %s %s %d 3 %g %d', preload, python, fullfile(here, 'embed_peer.py'), src, ...
                            dst, N, tolerance, most));
    if status ~= 0
      error('embed_bench: embed_peer.py failed');
    end
    fid = fopen(dst, 'r');
    out = fread(fid, Inf, 'double', 0, 'ieee-le');
    fclose(fid);
    if numel(out) ~= 3 * N + 2
      error('embed_bench: embed_peer.py wrote %d doubles, not %d', numel(out), 3 * N + 2);
    end
    err = alignedError(X, reshape(out(1:3 * N), 3, N));
    blas = 'reference BLAS';
    if ~isempty(preload)
      blas = 'OpenBLAS';
    end
    printf('SMACOF (%s) eps %g, max_iter %d: %.2f s, %d iterations, aligned error %.2g; SMACOF / stressembed %.1f\n', ...
           blas, tolerance, most, out(end - 1), out(end), err, out(end - 1) / ts);
  end
  delete(src);
  delete(dst);
  printf('cmdscale / stressembed %.1f\n', tc / ts);
end

function pairs()
  randn('state', 12); %#ok<RAND>
  rand('state', 12); %#ok<RAND>
  N = 1e5;
  X = randn(3, N);
  % Each point's 8 nearest neighbours and 4 random partners, as
  % stressembed(X, 3) chooses them; the pairs go in once.
  NB = blockknn(X, 8, 'Progress', false);
  a = [reshape(repmat(1:N, 8, 1), [], 1); reshape(repmat(1:N, 4, 1), [], 1)];
  b = [NB(:); ceil(N * rand(4 * N, 1))];
  keep = a ~= b;
  a = a(keep);
  b = b(keep);
  T = sum((X(:, a) - X(:, b)) .^ 2, 1)';
  clear NB keep;
  Y0 = stressembed(a, b, T, 3, 'MaxIterations', 0);    % its start

  base = peakBytes(true);
  t0 = tic;
  [Y, history, info] = stressembed(a, b, T, 3, 'Start', Y0);
  ts = toc(t0);
  peak = peakBytes(false) - base;
  P = info.pairs;
  printf('stressembed: %d pairs, %.1f s, %d iterations (%s), aligned error %.2g, stress %.3g to %.3g\n', ...
         P, ts, info.iterations, info.stop, alignedError(X, Y), history(1), history(end));
  printf('  peak memory over its inputs %.0f MB: %.0f bytes per pair\n', peak / 1e6, peak / P);

  % The demo's loop on the same pairs from the same start: both directions,
  % sorted by first point.
  base = peakBytes(true);
  t0 = tic;
  first = [a; b];
  second = [b; a];
  Tboth = [T; T];
  [first, order] = sort(first);
  second = second(order);
  Tboth = Tboth(order);
  clear order;
  [Yd, iterations, reached] = demoDescent(X, Y0, first, second, Tboth, 1e-6, 4 * ts);
  td = toc(t0);
  peak = peakBytes(false) - base;
  printf('demo loop: %.1f s, %d iterations, aligned error %.2g (%s); demo / stressembed %s%.1f\n', td, ...
         iterations, alignedError(X, Yd), reached, repmat('>', 1, ~strcmp(reached, 'reached')), td / ts);
  printf('  peak memory over its inputs %.0f MB\n', peak / 1e6);
end

function memory()
  randn('state', 12); %#ok<RAND>
  rand('state', 12); %#ok<RAND>
  N = 1e5;
  X = randn(3, N);
  NB = blockknn(X, 8, 'Progress', false);
  a = [reshape(repmat(1:N, 8, 1), [], 1); reshape(repmat(1:N, 4, 1), [], 1)];
  b = [NB(:); ceil(N * rand(4 * N, 1))];
  keep = a ~= b;
  a = a(keep);
  b = b(keep);
  T = sum((X(:, a) - X(:, b)) .^ 2, 1)';
  Y0 = stressembed(a, b, T, 3, 'MaxIterations', 0);
  file = [tempname() '.f64'];
  fid = fopen(file, 'w');
  fwrite(fid, [numel(a); N; a; b; T; Y0(:)], 'double', 0, 'ieee-le');
  fclose(fid);
  here = fileparts(mfilename('fullpath'));
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  for method = {'stressembed', 'demo'}
    status = system(sprintf(['%s --norc --no-history --quiet --eval "addpath(''%s''), addpath(''%s''), ' ...
                             'embed_bench(''memory-%s'', ''%s'')"'], octave, fileparts(which('stressembed')), ...
                            here, method{1}, file));
    if status ~= 0
      error('embed_bench: the memory run of %s failed', method{1});
    end
  end
  delete(file);
end

function memoryRun(method, file)
  addpath(fileparts(which('pairstress')));
  fid = fopen(file, 'r');
  head = fread(fid, 2, 'double', 0, 'ieee-le');
  P = head(1);
  N = head(2);
  a = fread(fid, P, 'double', 0, 'ieee-le');
  b = fread(fid, P, 'double', 0, 'ieee-le');
  T = fread(fid, P, 'double', 0, 'ieee-le');
  Y0 = reshape(fread(fid, 3 * N, 'double', 0, 'ieee-le'), 3, N);
  fclose(fid);
  if numel(Y0) ~= 3 * N
    error('embed_bench: %s is short', file);
  end
  base = peakBytes(true);
  if strcmp(method, 'stressembed')
    stressembed(a, b, T, 3, 'Start', Y0, 'MaxIterations', 50);
  else
    first = [a; b];
    second = [b; a];
    Tboth = [T; T];
    [first, order] = sort(first);
    second = second(order);
    Tboth = Tboth(order);
    clear order;
    demoDescent(zeros(3, N), Y0, first, second, Tboth, 0, Inf, 50);
  end
  peak = peakBytes(false) - base;
  printf('%s: %d pairs, N = %d; peak over its inputs %.0f MB, %.1f bytes per pair (inputs %.0f MB)\n', ...
         method, P, N, peak / 1e6, peak / P, (3 * P + 3 * N) * 8 / 1e6);
end

function [Y, it, reached] = demoDescent(X, Y, first, second, T, goal, limit, iterations)
% examples/demo.m's descent before it called stressembed: a step against
% the gradient, halved until the stress goes down, then grown by 1.2;
% stopped at the aligned error goal (checked every 100 iterations, outside
% the time that counts) or the time limit.
  t0 = tic;
  checking = 0;
  [G, stress] = pairstress(Y, first, second, T);
  step = 0.002;
  it = 0;
  reached = 'time limit';
  if nargin < 8
    iterations = Inf;
  end
  while toc(t0) - checking < limit && it < iterations
    while true
      Ynext = Y - step * G;
      [Gnext, stressNext] = pairstress(Ynext, first, second, T);
      if stressNext < stress
        break;
      end
      step = step / 2;
      if step < 1e-300
        reached = 'no step';
        return;
      end
    end
    Y = Ynext;
    G = Gnext;
    stress = stressNext;
    step = step * 1.2;
    it = it + 1;
    if mod(it, 100) == 0 && goal > 0
      c0 = tic;
      done = alignedError(X, Y) <= goal;
      checking = checking + toc(c0);
      if done
        reached = 'reached';
        return;
      end
    end
  end
end

function metric()
  randn('state', 13); %#ok<RAND>
  N = 1e5;
  M = 10;
  K = 10;
  X = randn(M, N);
  Qtrue = randn(M);
  Qtrue = Qtrue * Qtrue' / M + eye(M);
  NB = blockknn(X, K, 'Progress', false);
  owner = repmat(1:N, K, 1);
  e = X(:, owner(:)) - X(:, NB(:));
  T = reshape(sum(e .* (Qtrue * e), 1), K, N);
  clear e;
  printf('N = %d, M = %d, %d entries, %d unknowns\n', N, M, N * K, M * (M + 1) / 2);
  for round = 1:2
    t0 = tic;
    Q = fitmetric(X, NB, T);
    tf = toc(t0);
    t0 = tic;
    [Qx, formed] = explicitFit(X, NB, T, 'backslash');
    tx = toc(t0);
    t0 = tic;
    Qn = explicitFit(X, NB, T, 'normal');
    tn = toc(t0);
    printf(['fitmetric %.3f s (error %.2g); explicit design, backslash %.2f s (forming %.2f; error %.2g); ' ...
            'normal equations %.2f s; fitmetric - backslash %.2g\n'], tf, relative(Q, Qtrue), tx, formed, ...
           relative(Qx, Qtrue), tn, relative(Q, Qx));
    printf('  backslash / fitmetric %.1f, normal equations / fitmetric %.1f\n', tx / tf, tn / tf);
  end
end

function [Q, formed] = explicitFit(X, NB, T, how)
% The least squares over the explicit design matrix: a row per entry, a
% column per distinct entry of Q, every scale 1.
  [M, N] = size(X);
  t0 = tic;
  K = size(NB, 1);
  owner = repmat(1:N, K, 1);
  e = X(:, owner(:)) - X(:, NB(:));
  [a, b] = find(triu(true(M)));
  Phi = zeros(size(e, 2), numel(a));
  for t = 1:numel(a)
    Phi(:, t) = (1 + (a(t) ~= b(t))) * (e(a(t), :) .* e(b(t), :))';
  end
  formed = toc(t0);
  if strcmp(how, 'backslash')
    theta = Phi \ T(:);
  else
    theta = (Phi' * Phi) \ (Phi' * T(:));
  end
  Q = zeros(M);
  Q(sub2ind([M M], a, b)) = theta;
  Q = Q + triu(Q, 1)';
end

function r = relative(A, B)
  r = norm(A - B, 'fro') / norm(B, 'fro');
end

function err = alignedError(X, Y)
  c = mean(X, 2);
  Yc = Y - mean(Y, 2);
  [U, ~, W] = svd((X - c) * Yc');
  err = sqrt(mean(sum((U * W' * Yc + c - X) .^ 2, 1))) / sqrt(mean(sum((X - c) .^ 2, 1)));
end

function bytes = peakBytes(reset)
% The process's peak resident memory (VmHWM); reset first sets it to the
% present (Linux: clear_refs 5).
  if reset
    fid = fopen('/proc/self/clear_refs', 'w');
    fprintf(fid, '5');
    fclose(fid);
  end
  status = fileread('/proc/self/status');
  kb = sscanf(regexp(status, 'VmHWM:\s*(\d+)', 'tokens', 'once'){1}, '%d');
  bytes = 1024 * kb;
end

function name = cpuName()
  info = fileread('/proc/cpuinfo');
  name = strtrim(regexp(info, 'model name\s*:\s*([^\n]*)', 'tokens', 'once'){1});
end

function s = loadAverage()
  s = strtrim(fileread('/proc/loadavg'));
end
