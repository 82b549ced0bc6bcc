% STRESSEMBED  Points in d dimensions whose squared distances fit given targets, by descent on pairstress's stress.
%
%   Y = stressembed(I, J, T, d)
%   [Y, history, info] = stressembed(I, J, T, d, NAME, VALUE, ...)
%   [Y, history, info] = stressembed(X, d, NAME, VALUE, ...)
%
%   Given pairs of points, pair k joining point I(k) to point J(k) with the
%   target squared distance T(k), STRESSEMBED returns the d-by-N matrix Y
%   that minimises the stress
%       sum over k of (sum((Y(:,I(k)) - Y(:,J(k))).^2) - T(k))^2
%   from a start of its own or the user's. Given points X instead (M-by-N,
%   one per column), it chooses the pairs as a dense embedding needs them:
%   each point's 'Neighbours' nearest neighbours (blockknn), which carry the
%   local shape, and 'Partners' random partners per point, which hold the
%   whole cloud together, each with its squared distance in X, summed
%   coordinate by coordinate in order.
%
%   The pairs. Each pair enters the stress once as given; the descent lists
%   it in both directions and sorts the list by first point, then second
%   point, then target (a stable sort), so that pairstress's G is one eighth
%   of the gradient and the order in which the pairs are given never
%   changes a bit of the result. A pair of a point with itself adds only a
%   constant and is left out.
%
%   The descent. Limited-memory BFGS (the last 5 steps) with a
%   backtracking line search on the stress: a step is taken only when it
%   lowers the stress by at least 1e-4 of the decrease the slope promises
%   (Armijo), otherwise it is halved, so the stress never rises and the
%   descent cannot diverge. A direction that does not descend, or a search
%   that halves 30 times, drops the remembered steps and goes down the
%   gradient. Sums over coordinates of dot products are taken in order
%   (no BLAS), so the result is the same bits on every machine.
%
%   The start. 'Start' 'classical' (the default when the pairs join every
%   two of the N points) is classical scaling of the targets: the N-by-N
%   matrix of targets (a pair given more than once: their mean), doubly
%   centred, and its d leading eigenvectors by subspace iteration from a
%   fixed start (up to 100 iterations, in point order, no BLAS), scaled by
%   the square roots of their eigenvalues (negative ones taken as zero).
%   'random' (the default otherwise) is uniform in a cube of side
%   0.1*sqrt(mean(T)) from the generator of 'Seed'. A d-by-N matrix is a
%   start of the user's.
%
%   Inputs
%     I, J  real arrays of point numbers 1..N, one element per pair, any
%           shape; N is the largest of them (or option 'Points').
%     T     real, finite array, one target squared distance per pair.
%     d     whole number of at least 1: the embedding's dimension.
%     X     M-by-N real, finite double matrix, the points (second form).
%
%   Options (NAME, VALUE pairs)
%     'Start'          'classical', 'random' or a d-by-N real matrix.
%     'Points'         N, at least the largest point number (pairs form).
%     'Neighbours'     neighbours per point, points form (default 8).
%     'Partners'       random partners per point, points form (default 4).
%     'Seed'           whole number 1..2^31-2 for the random partners and
%                      the random start (default 1).
%     'Tolerance'      stop when an iteration lowers the stress by less
%                      than this fraction of it (default 1e-10).
%     'MaxIterations'  most iterations (default 10000).
%     'MaxTime'        most seconds, checked after each iteration
%                      (default Inf).
%     'Threads'        blockknn's threads, points form (default every core).
%     'Progress'       true to print the iteration, the stress and the time
%                      every few seconds, and the end (default false).
%
%   Outputs
%     Y        d-by-N double, the embedding (fixed up to rotation,
%              reflection and shift; points in no pair keep their start).
%     history  1-by-(iterations + 1) double, the stress at the start and
%              after each iteration, never rising.
%     info     struct: iterations, evaluations (pairstress calls), seconds,
%              stop ('rounding': the stress is below sum((4*eps*T).^2)
%              over the pairs both ways, the rounding of the targets and
%              distances; 'tolerance'; 'iterations'; 'time'; or 'step':
%              no step lowers the stress any more at this precision),
%              start ('classical', 'random' or 'given'), pairs (the pairs
%              that enter the stress) and N.
%
%   Memory: the pair list in both directions, 48 bytes per pair, and while
%   it is sorted its keys, order and copies: about 160 bytes per pair at
%   the peak, the inputs I, J and T included (bench/embed_bench.m measures
%   158 at 1.2 million pairs, N = 10^5); the descent's
%   10 remembered d-by-N arrays and about 8 more of its own; the classical start
%   three N-by-N matrices (only where every pair is given, so the pairs
%   take as much); the points form also the neighbour lists (16 bytes
%   per neighbour) and the partners (8 bytes each).
%
%   Refusals carry the identifier nbkernels:stressembed:WHAT, WHAT the input
%   or option at fault (I, J, T, d, X, Start, Points, Neighbours, ...),
%   nargin, nargout or options (the pairs).
%
%   Example: the four corners of a unit square from their six squared
%   distances; the embedding's squared distances match them.
%     >> I = [1 1 1 2 2 3];  J = [2 3 4 3 4 4];  T = [1 2 1 1 2 1];
%     >> [Y, history] = stressembed(I, J, T, 2);
%     >> fitted = round(1e6 * sum((Y(:, I) - Y(:, J)) .^ 2, 1)) / 1e6
%     fitted =
%
%        1   2   1   1   2   1
%
%     >> history(end) < 1e-20
%     ans = 1
%
%
%   See also PAIRSTRESS, BLOCKKNN, FITMETRIC.
function [Y, history, info] = stressembed(varargin)
  if nargout > 3
    error('nbkernels:stressembed:nargout', 'Too many output arguments.');
  end
  clock0 = tic;
  pairsForm = nargin >= 4 && ~ischar(varargin{3});
  if ~pairsForm && nargin < 2
    error('nbkernels:stressembed:nargin', 'Two input arguments (X, d) or four (I, J, T, d) required.');
  end
  d = varargin{2 + 2 * pairsForm};
  if ~isPlainNumber(d) || ~(d >= 1) || d ~= fix(d) || d > 2^31
    error('nbkernels:stressembed:d', 'Input %d (d) must be a whole number of at least 1.', 2 + 2 * pairsForm);
  end
  d = double(d);
  if pairsForm
    opts = parseOptions(varargin(5:end), 4);
    [first, second, t, N] = pairsGiven(varargin{1:3}, opts);
  else
    opts = parseOptions(varargin(3:end), 2);
    [first, second, t, N] = pairsOfPoints(varargin{1}, opts);
  end
  [first, second, t] = canonical(first, second, t, N);
  [Y, start] = startingPoint(first, second, t, N, d, opts);

  [Y, history, iterations, evaluations, stop] = descend(Y, first, second, t, opts, clock0);
  info = struct('iterations', iterations, 'evaluations', evaluations, 'seconds', toc(clock0), ...
                'stop', stop, 'start', start, 'pairs', numel(t) / 2, 'N', N);
  if opts.progress
    printf('stressembed: stopped (%s) after %d iterations, stress %.6g, %.1f s\n', stop, iterations, ...
           history(end), info.seconds);
  end
end

function [first, second, t, N] = pairsGiven(I, J, T, opts)
  if ~isRealArray(T) || ~all(isfinite(T(:)))
    error('nbkernels:stressembed:T', 'Input 3 (T) must be a real array of finite targets.');
  end
  P = numel(T);
  names = {'I', 'J'};
  lists = {I, J};
  for a = 1:2
    v = lists{a};
    if ~isRealArray(v) || numel(v) ~= P || any(v(:) ~= fix(v(:))) || any(~(v(:) >= 1))
      error(['nbkernels:stressembed:' names{a}], ...
            'Input %d (%s) must hold one point number (a whole number of at least 1) per target.', a, names{a});
    end
  end
  N = max([0; double(I(:)); double(J(:))]);
  if ~isempty(opts.points)
    if opts.points < N
      error('nbkernels:stressembed:Points', 'Option Points (%d) must be at least the largest point number (%d).', ...
            opts.points, N);
    end
    N = opts.points;
  end
  first = double(I(:));
  second = double(J(:));
  t = double(T(:));
end

function [first, second, t, N] = pairsOfPoints(X, opts)
  if ~isa(X, 'double') || ~isreal(X) || issparse(X) || ndims(X) ~= 2 || ~all(isfinite(X(:)))
    error('nbkernels:stressembed:X', 'Input 1 (X) must be a real, full, finite double matrix.');
  end
  N = size(X, 2);
  if ~isempty(opts.points)
    error('nbkernels:stressembed:Points', 'Option Points is for pairs (I, J, T); X gives N itself.');
  end
  K = min(opts.neighbours, N - 1);
  first = zeros(0, 1);
  second = zeros(0, 1);
  if K >= 1
    threads = {};
    if opts.threads > 0
      threads = {'Threads', opts.threads};
    end
    state = warning('off', 'nbkernels:blockknn:pointsAsRows');
    NB = blockknn(X, K, 'Progress', false, threads{:});
    warning(state);
    owner = repmat(1:N, K, 1);
    first = owner(:);
    second = NB(:);
  end
  R = opts.partners;
  if R >= 1 && N >= 2
    partner = floor(N * uniforms(N * R, opts.seed)) + 1;
    owner = repmat(1:N, R, 1);
    first = [first; owner(:)];
    second = [second; partner];
  end
  t = zeros(numel(first), 1);
  for r = 1:size(X, 1)
    t = t + (X(r, first) - X(r, second))' .^ 2;
  end
end

function [first, second, t] = canonical(first, second, t, N)
% Both directions, self pairs left out, sorted by first point, second point
% and target; -0 targets become +0.
  keep = first ~= second;
  first = first(keep);
  second = second(keep);
  t = t(keep) + 0;
  first = [first; second];
  second = [second; first(1:numel(second))];
  t = [t; t];
  key = (first - 1) * N + (second - 1);
  [key, order] = sort(key);
  first = first(order);
  second = second(order);
  t = t(order);
  repeated = find(key(2:end) == key(1:end - 1));
  if ~isempty(repeated)
    % A pair given more than once: its copies by target.
    [~, order] = sortrows([key, t]);
    first = first(order);
    second = second(order);
    t = t(order);
  end
end

function [Y, start] = startingPoint(first, second, t, N, d, opts)
  if isnumeric(opts.start)
    if ~isequal(size(opts.start), [d N])
      error('nbkernels:stressembed:Start', 'Option Start must be a d-by-N matrix (%d-by-%d), ''classical'' or ''random''.', d, N);
    end
    Y = double(opts.start);
    start = 'given';
    return;
  end
  complete = false;
  if numel(t) >= N * (N - 1) && N >= 2
    % The list is sorted by (first, second) and holds no self pair.
    distinct = 1 + nnz(first(2:end) ~= first(1:end - 1) | second(2:end) ~= second(1:end - 1));
    complete = distinct == N * (N - 1);
  end
  start = opts.start;
  if isempty(start)
    start = 'random';
    if complete
      start = 'classical';
    end
  end
  if strcmp(start, 'classical')
    if ~complete
      error('nbkernels:stressembed:Start', ...
            'Option Start ''classical'' needs a target for every two of the N = %d points.', N);
    end
    Y = classical(first, second, t, N, d, opts.seed);
  else
    side = 0.1 * sqrt(sum(t) / max(numel(t), 1));
    Y = side * (reshape(uniforms(d * N, opts.seed), d, N) - 0.5);
  end
end

function Y = classical(first, second, t, N, d, seed)
% Classical scaling: B = -1/2 of the doubly centred targets, its d leading
% eigenvectors by subspace iteration, every sum in point order.
  D = accumarray([first, second], t, [N N]) ./ accumarray([first, second], 1, [N N]);
  D(1:N + 1:end) = 0;
  rows = sum(D, 1) / N;
  B = -0.5 * ((D - rows) - rows' + sum(rows) / N);
  clear D;
  d0 = min(d, N);
  V = orthonormal(reshape(uniforms(N * d0, seed), N, d0) - 0.5);
  for it = 1:100
    Z = zeros(N, d0);
    for k = 1:d0
      Z(:, k) = sum(B .* V(:, k), 1)';            % B is symmetric: its columns' sums
    end
    H = inner(V, Z);
    change = Z - combine(V, H);
    V = orthonormal(Z);
    if sum(change(:) .^ 2) <= 1e-24 * sum(Z(:) .^ 2)
      break;
    end
  end
  Z = zeros(N, d0);
  for k = 1:d0
    Z(:, k) = sum(B .* V(:, k), 1)';
  end
  H = inner(V, Z);
  L = clippedCholesky((H + H') / 2);
  Y = zeros(d, N);
  Y(1:d0, :) = combine(V, L)';                     % Y'*Y = V*L*L'*V'
end

function H = inner(V, Z)
  k = size(V, 2);
  H = zeros(k, size(Z, 2));
  for a = 1:k
    for b = 1:size(Z, 2)
      H(a, b) = sum(V(:, a) .* Z(:, b));
    end
  end
end

function Z = combine(V, H)
% V*H with each sum in column order.
  Z = zeros(size(V, 1), size(H, 2));
  for b = 1:size(H, 2)
    for a = 1:size(V, 2)
      Z(:, b) = Z(:, b) + V(:, a) * H(a, b);
    end
  end
end

function V = orthonormal(Z)
% Modified Gram-Schmidt, columns in order; a column that vanishes stays zero.
  V = Z;
  for a = 1:size(V, 2)
    for b = 1:a - 1
      V(:, a) = V(:, a) - sum(V(:, b) .* V(:, a)) * V(:, b);
    end
    len = sqrt(sum(V(:, a) .^ 2));
    if len > 0
      V(:, a) = V(:, a) / len;
    end
  end
end

function L = clippedCholesky(H)
% Lower L with L*L' = H where H is positive semidefinite; a pivot at or
% below zero gives a zero column.
  k = size(H, 1);
  L = zeros(k);
  for j = 1:k
    pivot = H(j, j) - sum(L(j, 1:j - 1) .^ 2);
    if pivot > 0
      L(j, j) = sqrt(pivot);
      for i = j + 1:k
        L(i, j) = (H(i, j) - sum(L(i, 1:j - 1) .* L(j, 1:j - 1))) / L(j, j);
      end
    end
  end
end

function [Y, history, iterations, evaluations, stop] = descend(Y, first, second, t, opts, clock0)
  memory = 5;
  [G, f] = pairstress(Y, first, second, t);
  g = 8 * G;
  evaluations = 1;
  history = zeros(1, min(opts.maxIterations, 1e5) + 1);
  history(1) = f;
  [S, Z, rho] = deal({}, {}, []);                  % the remembered steps, gradient changes, 1/(s'z)
  gamma = 1;                                       % s'z/z'z of the latest step
  iterations = 0;
  stop = 'iterations';
  lastPrint = toc(clock0);
  % Each residual carries the rounding of its target and squared distance,
  % a few eps of the target: a stress below this bound is that rounding.
  roundingLevel = sum((4 * eps * t) .^ 2);
  while iterations < opts.maxIterations
    if f <= roundingLevel
      stop = 'rounding';
      break;
    end
    p = direction(g, S, Z, rho, gamma);
    slope = dotp(g, p);
    if ~(slope < 0)
      [S, Z, rho] = deal({}, {}, []);
      p = -g;
      slope = -dotp(g, g);
    end
    if isempty(S)
      a = f / -slope;                             % the step that would reach zero stress on the tangent
    else
      a = 1;
    end
    taken = false;
    for halving = 0:30
      Ynext = Y + a * p;
      if isequal(Ynext, Y)
        break;                                    % the step no longer moves a point
      end
      [Gnext, fnext] = pairstress(Ynext, first, second, t);
      evaluations = evaluations + 1;
      if fnext <= f + 1e-4 * a * slope
        taken = fnext < f;
        break;
      end
      a = a / 2;
    end
    if ~taken
      if isempty(S)
        stop = 'step';
        break;
      end
      [S, Z, rho] = deal({}, {}, []);
      continue;
    end
    gnext = 8 * Gnext;
    step = Ynext - Y;
    change = gnext - g;
    sz = dotp(step, change);
    if sz > 0
      S{end + 1} = step; %#ok<AGROW>
      Z{end + 1} = change; %#ok<AGROW>
      rho(end + 1) = 1 / sz; %#ok<AGROW>
      gamma = sz / dotp(change, change);
      if numel(S) > memory
        S(1) = [];
        Z(1) = [];
        rho(1) = [];
      end
    end
    decrease = f - fnext;
    Y = Ynext;
    g = gnext;
    fold = f;
    f = fnext;
    iterations = iterations + 1;
    if iterations + 1 > numel(history)
      history(2 * numel(history)) = 0;
    end
    history(iterations + 1) = f;
    now = toc(clock0);
    if opts.progress && now - lastPrint >= 2
      printf('stressembed: iteration %d, stress %.6g, %.1f s\n', iterations, f, now);
      lastPrint = now;
    end
    if decrease < opts.tolerance * fold
      stop = 'tolerance';
      break;
    end
    if now > opts.maxTime
      stop = 'time';
      break;
    end
  end
  history = history(1:iterations + 1);
end

function p = direction(g, S, Z, rho, gamma)
% The two-loop recursion: minus the inverse Hessian estimate times g, the
% estimate starting from gamma times the identity.
  k = numel(S);
  q = g;
  alpha = zeros(1, k);
  for i = k:-1:1
    alpha(i) = rho(i) * dotp(S{i}, q);
    q = q - alpha(i) * Z{i};
  end
  if k > 0
    q = gamma * q;
  end
  for i = 1:k
    beta = rho(i) * dotp(Z{i}, q);
    q = q + (alpha(i) - beta) * S{i};
  end
  p = -q;
end

function v = dotp(a, b)
  v = sum(a(:) .* b(:));
end

function opts = parseOptions(args, before)
  opts = struct('start', '', 'points', [], 'neighbours', 8, 'partners', 4, 'seed', 1, ...
                'tolerance', 1e-10, 'maxIterations', 10000, 'maxTime', Inf, 'threads', 0, 'progress', false);
  if mod(numel(args), 2) ~= 0
    error('nbkernels:stressembed:options', 'Options must come in NAME, VALUE pairs.');
  end
  for a = 1:2:numel(args)
    name = args{a};
    value = args{a + 1};
    if ~ischar(name) || ~isrow(name)
      error('nbkernels:stressembed:options', 'Input %d must be an option name.', a + before);
    end
    switch lower(name)
      case 'start'
        if ischar(value) && any(strcmpi(value, {'classical', 'random'}))
          opts.start = lower(value);
        elseif isRealArray(value) && ndims(value) == 2 && all(isfinite(value(:)))
          opts.start = double(value);
        else
          error('nbkernels:stressembed:Start', 'Option Start must be ''classical'', ''random'' or a finite d-by-N matrix.');
        end
      case 'points'
        opts.points = wholeNumber(value, 0, 'Points');
      case 'neighbours'
        opts.neighbours = wholeNumber(value, 0, 'Neighbours');
      case 'partners'
        opts.partners = wholeNumber(value, 0, 'Partners');
      case 'seed'
        opts.seed = wholeNumber(value, 1, 'Seed');
        if opts.seed > 2147483646
          error('nbkernels:stressembed:Seed', 'Option Seed must be a whole number from 1 to 2^31-2.');
        end
      case 'tolerance'
        if ~isPlainNumber(value) || ~(value >= 0)
          error('nbkernels:stressembed:Tolerance', 'Option Tolerance must be a number of at least 0.');
        end
        opts.tolerance = double(value);
      case 'maxiterations'
        opts.maxIterations = wholeNumber(value, 0, 'MaxIterations');
      case 'maxtime'
        if ~isPlainNumber(value) || ~(value >= 0)
          error('nbkernels:stressembed:MaxTime', 'Option MaxTime must be a number of seconds of at least 0.');
        end
        opts.maxTime = double(value);
      case 'threads'
        opts.threads = wholeNumber(value, 0, 'Threads');
        if opts.threads > 1024
          error('nbkernels:stressembed:Threads', 'Option Threads must be a whole number from 0 to 1024 (0: every core).');
        end
      case 'progress'
        if ~isPlainNumber(value) || ~(value == 0 || value == 1)
          error('nbkernels:stressembed:Progress', 'Option Progress must be true or false.');
        end
        opts.progress = logical(value);
      otherwise
        error('nbkernels:stressembed:options', 'Unknown option %s.', name);
    end
  end
end

function v = wholeNumber(value, least, name)
  if ~isPlainNumber(value) || ~(value >= least) || value ~= fix(value) || value > 2^31
    error(['nbkernels:stressembed:' name], 'Option %s must be a whole number of at least %d.', name, least);
  end
  v = double(value);
end

function ok = isRealArray(v)
  ok = isnumeric(v) && isreal(v) && ~issparse(v);
end

function ok = isPlainNumber(v)
  ok = (isnumeric(v) || islogical(v)) && isreal(v) && isscalar(v) && ~issparse(v);
end

%!test
%! % The example of the help: a unit square from its six squared distances.
%! I = [1 1 1 2 2 3];  J = [2 3 4 3 4 4];  T = [1 2 1 1 2 1];
%! [Y, history, info] = stressembed(I, J, T, 2);
%! assert(sum((Y(:, I) - Y(:, J)) .^ 2, 1), T, 1e-12);
%! assert(strcmp(info.start, 'classical') && history(end) < 1e-20);
%!test
%! % The pairs in another order and direction give the same bits.
%! I = [1 1 1 2 2 3];  J = [2 3 4 3 4 4];  T = [1 2 1 1 2 1];
%! assert(isequal(stressembed(I, J, T, 2), stressembed(J([6 1 5 2 4 3]), I([6 1 5 2 4 3]), T([6 1 5 2 4 3]), 2)));
%!test
%! % From points: neighbours and random partners, a random start; the
%! % stress never rises and ends at the rounding of the targets.
%! X = [0 1 0 1 0.5 2 2 0.25; 0 0 1 1 0.5 0 1 2];
%! [Y, history, info] = stressembed(X, 2, 'Neighbours', 4, 'Partners', 2, 'Threads', 1);
%! assert(strcmp(info.start, 'random') && all(diff(history) <= 0));
%! D = @(Z) sum((permute(Z, [2 3 1]) - permute(Z, [3 2 1])) .^ 2, 3);
%! assert(D(Y), D(X), 1e-9);
%!error id=nbkernels:stressembed:Start stressembed([1 2], [2 3], [1 1], 2, 'Start', 'classical')
%!error id=nbkernels:stressembed:I stressembed([0 1], [1 2], [1 1], 2)
%!error id=nbkernels:stressembed:d stressembed([1 2], [2 1], [1 1], 0)
%!demo
%! % 300 points in 3-D from each one's 8 nearest neighbours and 4 random
%! % partners, from a random start, aligned to the cloud afterwards.
%! randn('state', 1);
%! X = randn(3, 300);
%! [Y, history, info] = stressembed(X, 3, 'Progress', true);
%! info
%! c = mean(X, 2);
%! [U, ~, W] = svd((X - c) * (Y - mean(Y, 2))');
%! aligned_rms_error = sqrt(mean(sum((U * W' * (Y - mean(Y, 2)) + c - X) .^ 2, 1)))
