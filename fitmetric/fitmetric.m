% FITMETRIC  Least-squares fit of a symmetric metric, and optionally per-point scales, to neighbour targets.
%
%   Q = fitmetric(X, NB, T)
%   [Q, s] = fitmetric(X, K, T, NAME, VALUE, ...)
%   [Q, s, R, info] = fitmetric(X, NB, T, NAME, VALUE, ...)
%
%   Points are the columns of X (M-by-N); point i owns the neighbour entries
%   of column i of NB. For an entry of point i with neighbour b, target d
%   and e = X(:,i) - X(:,b), the residual is
%       'Mode' 0 (absolute, default):  r = e'*Q*e - s(i)*d
%       'Mode' other (relative):       r = e'*Q*e / d - s(i)
%   and FITMETRIC returns the symmetric M-by-M matrix Q (and, with 'Scales',
%   'free', the scales s) that minimise the sum of r^2 over every entry:
%   the least-squares problem whose coefficients quadgather gathers, solved
%   over the M*(M+1)/2 distinct entries of Q, so that the redundant
%   unknowns Q(a,b) - Q(b,a) never enter the solve.
%
%   Scales. By default every scale is 1 ('Scales', 'fixed'), or the scales
%   given as a vector. With 'Scales', 'free' the scales are unknowns too;
%   then Q = 0 with every s(i) = 0 makes every residual 0, so the fit needs
%   a normalisation, chosen by 'Normalise':
%       'scales' (default)  the mean of s over the points that own entries is 1
%       'trace'             trace(Q) = M
%   and minimises over the Q and s that satisfy it. For a given Q (and the
%   normalisation's multiplier) the best scale of a point is a function of
%   its own entries alone, so the scales are eliminated point by point and
%   the fit solves for Q in a system of order M*(M+1)/2 + 1, whatever N.
%
%   A point whose list holds a single entry (or none) does not enter the fit,
%   as quadgather counts it: with its scale free, one entry is always
%   fitted exactly. Its residual is still given in R.
%
%   Inputs
%     X   M-by-N real, full double matrix: the points, one per column.
%     NB  K-by-N neighbour point numbers 1..N, 0 for no entry (the lists
%         of blockknn, whose NB has this form); or a whole number K: then
%         blockknn(X, K) chooses each point's K nearest neighbours (in the
%         Euclidean metric of X, a point not its own neighbour).
%     T   the targets: an array the size of NB (an entry per neighbour), a
%         real scalar for every entry, or a function handle called once as
%         T(I, J) with the column vectors of owners I and neighbours J of
%         every entry, returning their targets (so that with K given the
%         targets follow the lists blockknn chooses). Targets must be
%         finite, and nonzero in relative mode.
%
%   Options (NAME, VALUE pairs)
%     'Scales'     'fixed' (every scale 1, default), an N-element vector of
%                  given scales, or 'free'.
%     'Normalise'  with free scales, 'scales' (default) or 'trace', as above.
%     'Mode'       0 for absolute residuals (default), any other number for
%                  relative ones, as quadgather's MODE.
%     'PSD'        true to return the nearest positive semidefinite matrix
%                  to the fitted Q in the Frobenius norm: its eigenvalues
%                  below zero set to zero (the host's eig). With free scales
%                  the scales are then fitted again to that Q and both are
%                  rescaled by one positive factor to meet the
%                  normalisation. This is the projection of the fit, not
%                  the least-squares optimum over the semidefinite matrices.
%     'Threads'    blockknn's threads when K is given (default: every core).
%
%   Outputs
%     Q     M-by-M symmetric double matrix, Q(a,b) and Q(b,a) the same bits.
%     s     N-by-1 scales: those used (fixed) or fitted (free: for a point
%           of one entry the scale that fits it exactly, NaN for a point
%           without entries or whose targets are all 0).
%     R     K-by-N residuals of the returned Q and s, entry by entry as
%           NB (NaN where NB is 0); R(:,i) follows the formula above
%           with the sums over e's coordinates taken in the order
%           a = 1..M, b = a..M.
%     info  struct: objective (the sum of R.^2 over the entries that enter
%           the fit), rms (the root mean square of R over every entry),
%           entries (the entries that enter the fit), unknowns
%           (M*(M+1)/2, plus one multiplier with free scales), rcond (the
%           reciprocal condition of the solved system, its rows and columns
%           scaled to a unit diagonal), and NB (the lists used).
%
%   How it is computed. quadgather(X, lists, offsets, targets, MODE) gives
%   A, B and c in one call, point by point and entry by entry. Its rows for
%   Q(a,b) and Q(b,a) hold the same products, so the reduced problem over
%   the distinct entries takes A and B at the rows a <= b and doubles the
%   off-diagonal ones (exact). With fixed scales the right side sums the
%   columns of B times s in point order; with free scales the eliminated
%   scales subtract sum over points of b*b'/c, also in point order, and the
%   normalisation is one linear constraint (a Lagrange multiplier). Only the
%   final solve, of order M*(M+1)/2 (+1), is the host's (LAPACK's Cholesky
%   or LU, through BLAS): its last bits can differ between BLAS libraries;
%   everything before it is the same bits on every machine.
%
%   Memory: quadgather's A (8*M^4 bytes), B (8*M^2*N) and c, the entries'
%   lists and targets (about 24 bytes per entry), and for R or info the
%   coordinate differences of every entry (8*M per entry).
%
%   Refusals carry the identifier nbkernels:fitmetric:WHAT, WHAT the input
%   or option at fault (X, NB, T, Scales, Normalise, Mode, PSD, Threads),
%   nargin, nargout, options (the pairs), or underdetermined: fewer entries
%   than unknowns enter the fit, or the entries leave Q (or, with free
%   scales, its direction) not fixed, the rcond of the scaled system being
%   below 1e-13.
%
%   Example: a hidden metric, each point's two nearest neighbours, targets
%   their squared distances under it; the fit recovers it.
%     >> Qtrue = [2 0.5; 0.5 1];
%     >> X = [0 1 0 2 1 3 2; 0 0 1 1 2 1 3];
%     >> under = @(I, J) sum((X(:, I) - X(:, J)) .* (Qtrue * (X(:, I) - X(:, J))), 1)';
%     >> Q = fitmetric(X, 2, under, 'Threads', 1)
%     Q =
%
%        2.0000   0.5000
%        0.5000   1.0000
%
%
%   See also QUADGATHER, BLOCKKNN, STRESSEMBED.
function [Q, s, R, info] = fitmetric(X, NB, T, varargin)
  if nargout > 4
    error('nbkernels:fitmetric:nargout', 'Too many output arguments.');
  end
  if nargin < 3
    error('nbkernels:fitmetric:nargin', 'Three input arguments required.');
  end
  if ~isa(X, 'double') || ~isreal(X) || issparse(X) || ndims(X) ~= 2 || ~all(isfinite(X(:)))
    error('nbkernels:fitmetric:X', 'Input 1 (X) must be a real, full, finite double matrix.');
  end
  [M, N] = size(X);
  opts = parseOptions(varargin, N);
  if isPlainNumber(NB) && isscalar(NB) && N > 1
    if ~(NB >= 1) || NB ~= fix(NB) || NB > double(intmax('int32'))
      error('nbkernels:fitmetric:NB', 'Input 2 (K) must be a whole number of at least 1.');
    end
    state = warning('off', 'nbkernels:blockknn:KExceedsCandidates');
    state(2) = warning('off', 'nbkernels:blockknn:pointsAsRows');
    threads = {};
    if opts.threads > 0
      threads = {'Threads', opts.threads};
    end
    NB = blockknn(X, NB, 'Progress', false, threads{:});
    warning(state);
  elseif ~isnumeric(NB) || ~isreal(NB) || issparse(NB) || ndims(NB) ~= 2 || size(NB, 2) ~= N ...
      || any(NB(:) ~= fix(NB(:))) || any(NB(:) < 0 | NB(:) > N)
    error('nbkernels:fitmetric:NB', ...
          'Input 2 (NB) must be a K-by-N array of point numbers 1..N (0 for no entry), N = %d, or a whole number K.', N);
  end
  NB = double(NB);
  K = size(NB, 1);
  valid = NB > 0;
  owner = repmat(1:N, K, 1);
  I = owner(valid);
  J = NB(valid);
  D = targets(T, I, J, NB, valid, opts.mode);

  % quadgather's coefficients, in its point-by-point order.
  counts = sum(valid, 1);
  offs = int32([0, cumsum(counts)]);
  [A, B, c] = quadgather(X, int32(J - 1), offs, D, int32(opts.mode ~= 0));
  [ia, ib] = find(triu(true(M)));
  upper = sub2ind([M M], ia, ib);
  w = 1 + (ia ~= ib);
  p = numel(upper);
  Ap = A(upper, upper) .* (w * w');
  inFit = counts' >= 2;                            % quadgather's rule for a point to count
  entries = sum(counts(inFit));

  if ~opts.free
    s = opts.scales;
    if entries < p
      refuseCount(entries, p, 'the metric');
    end
    % The sums over points, in point order; doubling a sum is exact, so w
    % may scale it afterwards, and a scale of 1 multiplies nothing.
    if all(s == 1)
      rhs = sum(B, 2);
    else
      rhs = sum(B .* s', 2);
    end
    rhs = w .* rhs(upper);
    [theta, rc] = solveScaled(Ap, rhs, p);
  else
    used = inFit & c > 0;                          % the points whose scale the fit fixes
    n = nnz(used);
    free = entries - n;                            % each point's scale takes one entry
    if free < p - 1
      refuseCount(free, p - 1, 'the metric up to its normalisation (with free scales, each point''s scale takes one of its entries)');
    end
    Bu = (B(upper, used) .* w)';                   % a row per point
    cu = c(used);
    S = Ap;
    Bc = Bu ./ cu;
    for t = 1:p
      S(t:p, t) = S(t:p, t) - sum(Bu(:, t:p) .* Bc(:, t), 1)';
    end
    S = tril(S) + tril(S, -1)';
    % Stationarity with the normalisation's multiplier mu: S*theta + mu*u = 0
    % and u'*theta - gamma*mu = level, where for the trace u picks Q's
    % diagonal and gamma = 0 (s = B'*theta./c), and for the mean scale
    % u = sum of b/c over the points, gamma = sum of 1/c and
    % s = (B'*theta - mu)./c, each sum in point order.
    if strcmp(opts.normalise, 'trace')
      u = double(ia == ib);
      gamma = 0;
      level = M;
    else
      u = sum(Bc, 1)';
      gamma = sum(1 ./ cu);
      level = n;
    end
    [sol, rc] = solveScaled([S, u; u', -gamma], [zeros(p, 1); level], p + 1);
    theta = sol(1:p);
    mu = sol(p + 1) * ~strcmp(opts.normalise, 'trace');
  end
  Q = assemble(theta, upper, M);
  if opts.psd
    [V, L] = eig((Q + Q') / 2);
    Q = V * diag(max(diag(L), 0)) * V';
    Q = (triu(Q) + triu(Q, 1)');
    theta = Q(upper);
    mu = 0;                                        % the scales fitted to this Q, then rescaled
  end
  if opts.free
    s = NaN(N, 1);
    s(used) = (sum(Bu .* theta', 2) - mu) ./ cu;
    % A point of one entry: the scale that fits it exactly.
    lone = find(counts' == 1);
    if ~isempty(lone)
      k = double(offs(lone)) + 1;
      e = X(:, lone) - X(:, J(k));
      quad = zeros(1, numel(lone));
      for t = 1:p
        quad = quad + (w(t) * Q(ia(t), ib(t))) * (e(ia(t), :) .* e(ib(t), :));
      end
      s(lone) = quad' ./ D(k);
      s(lone(D(k) == 0)) = NaN;
    end
    if opts.psd
      if strcmp(opts.normalise, 'trace')
        factor = trace(Q) / M;
      else
        factor = sum(s(used)) / nnz(used);
      end
      if factor > 0
        Q = Q / factor;
        s = s / factor;
      end
    end
  end

  if nargout > 2
    R = NaN(K, N);
    delta = X(:, I) - X(:, J);
    quad = zeros(1, numel(I));
    for t = 1:p
      quad = quad + (w(t) * Q(ia(t), ib(t))) * (delta(ia(t), :) .* delta(ib(t), :));
    end
    si = s(I)';
    if opts.mode == 0
      r = quad - si .* D(:)';
    else
      r = quad ./ D(:)' - si;
    end
    R(valid) = r;
    enters = inFit(I)';
    info = struct('objective', sum(r(enters) .^ 2), 'rms', sqrt(sum(r .^ 2) / max(numel(r), 1)), ...
                  'entries', entries, 'unknowns', p + opts.free, 'rcond', rc, 'NB', NB);
  end
end

function D = targets(T, I, J, NB, valid, mode)
% The target of every entry, in the order of NB(valid).
  if isa(T, 'function_handle')
    D = T(I, J);
    if ~isa(D, 'double') || ~isreal(D) || numel(D) ~= numel(I)
      error('nbkernels:fitmetric:T', ...
            'Input 3 (T), a function, must return a real double target for each of its %d pairs.', numel(I));
    end
    D = D(:);
  elseif isa(T, 'double') && isreal(T) && ~issparse(T) && isscalar(T)
    D = repmat(T, numel(I), 1);
  elseif isa(T, 'double') && isreal(T) && ~issparse(T) && isequal(size(T), size(NB))
    D = T(valid);
  else
    error('nbkernels:fitmetric:T', ...
          'Input 3 (T) must be a real double array the size of NB, a scalar or a function handle.');
  end
  if ~all(isfinite(D)) || (mode ~= 0 && any(D == 0))
    error('nbkernels:fitmetric:T', 'Input 3 (T) must give finite targets (nonzero in relative mode).');
  end
  D = D(:) + 0;
end

function [x, rc] = solveScaled(S, rhs, order)
% Solves S*x = rhs after scaling S's rows and columns to a unit diagonal
% (where nonzero); refuses a system whose scaled rcond is below 1e-13.
  d = sqrt(abs(diag(S)));
  d(d == 0) = 1;
  Ss = S ./ (d * d');
  rc = rcond(Ss);
  if ~(rc >= 1e-13)
    error('nbkernels:fitmetric:underdetermined', ...
          ['The neighbour entries do not fix the metric: its system of order %d has a reciprocal ' ...
           'condition of %.3g (below 1e-13); give more, or more varied, neighbours.'], order, rc);
  end
  x = (Ss \ (rhs ./ d)) ./ d;
end

function refuseCount(have, need, what)
  error('nbkernels:fitmetric:underdetermined', ...
        'The neighbour entries do not fix %s: %d entries enter the fit, at least %d are needed.', ...
        what, have, need);
end

function Q = assemble(theta, upper, M)
  Q = zeros(M);
  Q(upper) = theta;
  Q = Q + triu(Q, 1)';
end

function opts = parseOptions(args, N)
  opts = struct('free', false, 'scales', ones(N, 1), 'normalise', 'scales', 'mode', 0, ...
                'psd', false, 'threads', 0);
  if mod(numel(args), 2) ~= 0
    error('nbkernels:fitmetric:options', 'Options must come in NAME, VALUE pairs.');
  end
  for a = 1:2:numel(args)
    name = args{a};
    value = args{a + 1};
    if ~ischar(name) || ~isrow(name)
      error('nbkernels:fitmetric:options', 'Input %d must be an option name.', a + 3);
    end
    switch lower(name)
      case 'scales'
        if ischar(value) && any(strcmpi(value, {'fixed', 'free'}))
          opts.free = strcmpi(value, 'free');
        elseif isa(value, 'double') && isreal(value) && ~issparse(value) && numel(value) == N ...
            && all(isfinite(value(:)))
          opts.scales = value(:);
        else
          error('nbkernels:fitmetric:Scales', ...
                'Option Scales must be ''fixed'', ''free'' or %d finite real scales, one per point.', N);
        end
      case 'normalise'
        if ~ischar(value) || ~any(strcmpi(value, {'scales', 'trace'}))
          error('nbkernels:fitmetric:Normalise', 'Option Normalise must be ''scales'' or ''trace''.');
        end
        opts.normalise = lower(value);
      case 'mode'
        if ~isPlainNumber(value) || ~isfinite(value)
          error('nbkernels:fitmetric:Mode', 'Option Mode must be a real number (0: absolute).');
        end
        opts.mode = double(value);
      case 'psd'
        if ~isPlainNumber(value) || ~(value == 0 || value == 1)
          error('nbkernels:fitmetric:PSD', 'Option PSD must be true or false.');
        end
        opts.psd = logical(value);
      case 'threads'
        if ~isPlainNumber(value) || ~(value >= 0 && value <= 1024) || value ~= fix(value)
          error('nbkernels:fitmetric:Threads', 'Option Threads must be a whole number from 0 to 1024 (0: every core).');
        end
        opts.threads = double(value);
      otherwise
        error('nbkernels:fitmetric:options', 'Unknown option %s.', name);
    end
  end
end

function ok = isPlainNumber(v)
  ok = (isnumeric(v) || islogical(v)) && isreal(v) && isscalar(v) && ~issparse(v);
end

%!shared X, Qtrue, under
%! X = [0 1 0 2 1 3 2; 0 0 1 1 2 1 3];
%! Qtrue = [2 0.5; 0.5 1];
%! under = @(I, J) sum((X(:, I) - X(:, J)) .* (Qtrue * (X(:, I) - X(:, J))), 1)';
%!test
%! % The example of the help: the hidden metric, every scale 1.
%! [Q, s, R, info] = fitmetric(X, 2, under, 'Threads', 1);
%! assert(Q, Qtrue, 1e-12);
%! assert(isequal(Q, Q') && isequal(s, ones(7, 1)) && max(abs(R(:))) < 1e-12);
%! assert([info.entries, info.unknowns], [14 3]);
%!test
%! % Free scales, targets of half the squared distances: under a mean scale
%! % of 1, Q is half the metric; under trace(Q) = 2, Q is 2/3 of it and
%! % every scale 4/3.
%! [Q, s] = fitmetric(X, 2, @(I, J) under(I, J) / 2, 'Scales', 'free');
%! assert(Q, Qtrue / 2, 1e-12);
%! assert(s, ones(7, 1), 1e-12);
%! [Q, s] = fitmetric(X, 2, @(I, J) under(I, J) / 2, 'Scales', 'free', 'Normalise', 'trace');
%! assert(Q, Qtrue * 2 / 3, 1e-12);
%! assert(s, 4 / 3 * ones(7, 1), 1e-12);
%!test
%! % An indefinite fit and its nearest semidefinite matrix.
%! Q = fitmetric(X, 2, @(I, J) (X(1, I) - X(1, J))' .^ 2 - (X(2, I) - X(2, J))' .^ 2);
%! assert(Q, [1 0; 0 -1], 1e-12);
%! assert(fitmetric(X, 2, @(I, J) (X(1, I) - X(1, J))' .^ 2 - (X(2, I) - X(2, J))' .^ 2, 'PSD', true), ...
%!        [1 0; 0 0], 1e-12);
%!error id=nbkernels:fitmetric:underdetermined fitmetric([0 1 2 3; 0 0 0 0], 2, 1)
%!error id=nbkernels:fitmetric:NB fitmetric([0 1; 0 1], [3 1], [1 1])
%!error id=nbkernels:fitmetric:T fitmetric([0 1 0; 0 0 1], [2 1 1; 3 3 2], ones(3))
%!error id=nbkernels:fitmetric:Scales fitmetric([0 1 0; 0 0 1], 2, 1, 'Scales', 'some')
%!demo
%! % A hidden metric, each point's 4 nearest neighbours, targets their
%! % squared distances under the metric divided by a scale per point: with
%! % the scales free (mean 1), the fit recovers the metric and the scales up
%! % to one factor.
%! X = [0 1 0 1 2 2 0 0.5 1.5 2; 0 0 1 1 0 1 2 2 2 0.5];
%! Qtrue = [2 0.5; 0.5 1];
%! scale = 1 + (1:10)' / 10;
%! under = @(I, J) sum((X(:, I) - X(:, J)) .* (Qtrue * (X(:, I) - X(:, J))), 1)' ./ scale(I);
%! [Q, s, R, info] = fitmetric(X, 4, under, 'Scales', 'free')
%! Q * mean(scale)
%! s' * mean(scale)
