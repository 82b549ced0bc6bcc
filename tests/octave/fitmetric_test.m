function fitmetric_test()
% FITMETRIC_TEST  fitmetric against the least squares over the explicit
% design matrix (fixed and free scales, both normalisations, both modes),
% exact recovery of a hidden metric and scales, the semidefinite
% projection, the residuals, the lists from K, and refused calls.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'fitmetric'));
  randn('state', 5); %#ok<RAND>
  rand('state', 5); %#ok<RAND>

  % The demo's cloud and hidden metric: every scale 1, and scales free.
  X = round(64 * randn(3, 400)) / 64;
  Qtrue = [1 0.625 -0.25; 0.625 1 0.125; -0.25 0.125 0.5];
  under = @(I, J) sum((X(:, I) - X(:, J)) .* (Qtrue * (X(:, I) - X(:, J))), 1)';
  [Q, s, R, info] = fitmetric(X, 8, under, 'Threads', 2);
  check(relative(Q, Qtrue) < 1e-12 && isequal(Q, Q') && isequal(s, ones(400, 1)), 'hidden metric, fixed scales');
  check(max(abs(R(:))) < 1e-12 && info.entries == 3200 && info.unknowns == 6, 'residuals of an exact fit');
  check(isequal(info.NB, blockknn(X, 8, 'Progress', false)), 'the lists of blockknn');
  [Q2, s2] = fitmetric(X, info.NB, reshape(under(repmat(1:400, 8, 1)(:), info.NB(:)), 8, 400));
  check(isequal(Q2, Q) && isequal(s2, s), 'targets as an array give the bits of the function');
  % Targets d = e'*Q*e / s(i) with hidden scales: free scales recover both,
  % up to the normalisation.
  strue = 0.5 + rand(400, 1);
  owner = repmat(1:400, 8, 1);
  T = reshape(under(owner(:), info.NB(:)), 8, 400) ./ strue';
  [Q, s] = fitmetric(X, info.NB, T, 'Scales', 'free');
  f = mean(strue);
  check(relative(Q, Qtrue / f) < 1e-11 && relative(s, strue / f) < 1e-11, 'hidden scales, mean 1');
  [Q, s] = fitmetric(X, info.NB, T, 'Scales', 'free', 'Normalise', 'trace');
  f = trace(Qtrue) / 3;
  check(relative(Q, Qtrue / f) < 1e-11 && relative(s, strue / f) < 1e-11, 'hidden scales, trace 3');
  [Q, s] = fitmetric(X, info.NB, T, 'Scales', strue);
  check(relative(Q, Qtrue) < 1e-11 && isequal(s, strue), 'given scales');

  % Noisy targets, lists with gaps and a point of one entry: the explicit
  % least squares, solved by the host over every unknown at once.
  X = randn(3, 40);
  NB = zeros(5, 40);
  for i = 1:40
    NB(:, i) = mod(i + [0 1 3 7 12]', 40) + 1;
  end
  NB(4:5, 3:6) = 0;
  NB(2:5, 9) = 0;
  T = 1 + rand(5, 40);
  cases = {
    % scales   normalise  mode
    'fixed',   'scales',  0
    'fixed',   'scales',  1
    'free',    'scales',  0
    'free',    'trace',   0
    'free',    'scales',  1
    'free',    'trace',   1
  };
  for k = 1:size(cases, 1)
    [scales, normalise, mode] = cases{k, :};
    what = sprintf('%s scales, %s, mode %d', scales, normalise, mode);
    [Q, s, R, info] = fitmetric(X, NB, T, 'Scales', scales, 'Normalise', normalise, 'Mode', mode);
    [Qref, sref, Rref] = explicitFit(X, NB, T, strcmp(scales, 'free'), normalise, mode);
    check(relative(Q, Qref) < 1e-10 && isequal(Q, Q'), [what, ': Q']);
    % Point 9 has one entry: with free scales its scale fits it exactly.
    known = ~isnan(sref);
    check(~any(isnan(s)) && relative(s(known), sref(known)) < 1e-10, [what, ': s']);
    compared = ~isnan(Rref);
    check(isequal(isnan(R), NB == 0) && max(abs(R(compared) - Rref(compared))) < 1e-9, [what, ': R']);
    check(~strcmp(scales, 'free') || abs(R(1, 9)) < 1e-12, [what, ': R of a point of one entry']);
    inFit = NB > 0 & repmat(sum(NB > 0, 1) >= 2, 5, 1);
    check(abs(info.objective - sum(R(inFit) .^ 2)) <= 1e-12 * info.objective && info.entries == nnz(inFit), ...
          [what, ': objective']);
  end

  % The nearest semidefinite matrix: an indefinite fit, projected.
  X = randn(2, 60);
  T = 1 + rand(4, 60);
  NB = mod((1:60) + [5; 11; 23; 40] - 1, 60) + 1;
  Q = fitmetric(X, NB, -T .* (NB > 30) + T .* (NB <= 30));
  [V, L] = eig(Q);
  Qpsd = fitmetric(X, NB, -T .* (NB > 30) + T .* (NB <= 30), 'PSD', true);
  check(any(diag(L) < 0) && relative(Qpsd, V * max(L, 0) * V') < 1e-12 && isequal(Qpsd, Qpsd'), 'PSD projection');
  [Qf, sf] = fitmetric(X, NB, T, 'Scales', 'free', 'PSD', true);
  check(all(eig(Qf) >= -1e-12) && abs(mean(sf) - 1) < 1e-12, 'PSD with free scales keeps the normalisation');

  % Refused calls, each with its identifier.
  X = randn(2, 10);
  NB = mod((1:10) + [1; 2; 3] - 1, 10) + 1;
  T = ones(3, 10);
  refusals = {
    'X',                @() fitmetric(single(X), NB, T)
    'X',                @() fitmetric([X, [NaN; 0]], [NB, [1; 2; 3]], [T, ones(3, 1)])
    'NB',               @() fitmetric(X, NB(:, 1:9), T(:, 1:9))
    'NB',               @() fitmetric(X, NB + 1, T)
    'NB',               @() fitmetric(X, NB - 0.5, T)
    'T',                @() fitmetric(X, NB, T(1:2, :))
    'T',                @() fitmetric(X, NB, NaN)
    'T',                @() fitmetric(X, NB, @(I, J) ones(3, 1))
    'T',                @() fitmetric(X, NB, 0, 'Mode', 1)
    'Scales',           @() fitmetric(X, NB, T, 'Scales', ones(9, 1))
    'Normalise',        @() fitmetric(X, NB, T, 'Normalise', 'mean')
    'PSD',              @() fitmetric(X, NB, T, 'PSD', 2)
    'options',          @() fitmetric(X, NB, T, 'Scales')
    'options',          @() fitmetric(X, NB, T, 'Colour', 1)
    'nargin',           @() fitmetric(X, NB)
    'underdetermined',  @() fitmetric(X, [NB(1, :); zeros(2, 10)], T)
    'underdetermined',  @() fitmetric(X(:, 1:2), [2 1; 2 1], ones(2))
    'underdetermined',  @() fitmetric([0 1 2 3 4; 0 0 0 0 0], 2, 1)
    'underdetermined',  @() fitmetric(X(:, 1:3), [2 0 0; 3 0 0], ones(2, 3), 'Scales', 'free')
  };
  for k = 1:size(refusals, 1)
    try
      refusals{k, 2}();
      error('fitmetric_test:refusal', 'refusal %d (%s) went through', k, refusals{k, 1});
    catch err
      check(strcmp(err.identifier, ['nbkernels:fitmetric:' refusals{k, 1}]), ...
            sprintf('refusal %d: identifier %s, message %s', k, err.identifier, err.message));
    end
  end
  printf('fitmetric_test: passed\n');
end

function [Q, s, R] = explicitFit(X, NB, T, free, normalise, mode)
% The least squares written out: a row per entry of a point with two
% entries or more, a column per distinct entry of Q and, with free scales,
% one per such point, solved with the normalisation as one more equation
% of a Lagrange system over all unknowns.
  [M, N] = size(X);
  [a, b] = find(triu(true(M)));
  p = numel(a);
  inFit = sum(NB > 0, 1) >= 2;
  owner = repmat(1:N, size(NB, 1), 1);
  valid = NB > 0 & inFit(owner);
  I = owner(valid);
  J = NB(valid);
  d = T(valid);
  e = X(:, I) - X(:, J);
  Phi = zeros(numel(I), p);
  for t = 1:p
    Phi(:, t) = (1 + (a(t) ~= b(t))) * (e(a(t), :) .* e(b(t), :))';
  end
  if mode ~= 0
    Phi = Phi ./ d;
  end
  if ~free
    y = d;
    if mode ~= 0
      y = ones(size(d));
    end
    theta = Phi \ y;
    s = ones(N, 1);
  else
    points = find(inFit);
    [~, column] = ismember(I, points);
    S = sparse(1:numel(I), column, d, numel(I), numel(points));
    if mode ~= 0
      S = sparse(1:numel(I), column, 1, numel(I), numel(points));
    end
    Z = full([Phi, -S]);
    if strcmp(normalise, 'trace')
      u = [double(a == b); zeros(numel(points), 1)];
      level = M;
    else
      u = [zeros(p, 1); ones(numel(points), 1) / numel(points)];
      level = 1;
    end
    H = Z' * Z;
    sol = [H, u; u', 0] \ [zeros(size(H, 1), 1); level];
    theta = sol(1:p);
    s = NaN(N, 1);
    s(points) = sol(p + 1:p + numel(points));
  end
  Q = zeros(M);
  Q(sub2ind([M M], a, b)) = theta;
  Q = Q + triu(Q, 1)';
  R = NaN(size(NB));
  all = NB > 0;
  Ia = owner(all);
  e = X(:, Ia) - X(:, NB(all));
  quad = sum(e .* (Q * e), 1)';
  if mode == 0
    R(all) = quad - s(Ia) .* T(all);
  else
    R(all) = quad ./ T(all) - s(Ia);
  end
end

function r = relative(A, B)
  r = norm(A(:) - B(:)) / norm(B(:));
end

function check(ok, what)
  if ~ok
    error('fitmetric_test:failed', 'fitmetric_test: %s', what);
  end
end
