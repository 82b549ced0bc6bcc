function octave_bench(repeats)
% OCTAVE_BENCH  Times each module beside what an Octave user would write
% instead, in one run, and prints the ratios anchor time / module time.
%
%   octave_bench()      9 timed calls of each after one warm-up call
%   octave_bench(n)     n timed calls (at least 7)
%
% Each time is the median of the timed calls; the anchor and the module are
% called in turn, so both see the same machine state. Before timing, every
% anchor is checked to give the module's numbers (bit for bit where both do
% the same operations in the same order, up to rounding where the order of a
% sum differs), so the comparison is between equal work.
%
% Needs the modules (build/mex) and bench/mex/copy_floor.mex on the path;
% scripts/bench.sh sets that up.

  if nargin < 1
    repeats = 9;
  end
  repeats = max(repeats, 7);
  rand('seed', 1);  %#ok<RAND> fixed data from run to run
  randn('seed', 1); %#ok<RAND>

  table = {};
  % {label, target text, anchor time, module time}; each row is printed as
  % it is measured, and the whole table again at the end.
  print_header();

  % ---- ksmallest against sort -------------------------------------------------
  A = rand(4000, 2000);
  for k = [10 100 2000]
    check_ksmallest(A, k);
    [ta, tm] = time_pair(@() sort_anchor(A, k), @() ksmallest_both(A, k), repeats);
    table = add_row(table, sprintf('ksmallest 4000x2000 k=%d', k), target_ks(k), ta, tm);
  end
  D = sort(rand(4000, 200), 'descend');
  check_ksmallest(D, 100);
  [ta, tm] = time_pair(@() sort_anchor(D, 100), @() ksmallest_both(D, 100), repeats);
  table = add_row(table, 'ksmallest 4000x200 descending k=100', '>= 1.5', ta, tm);
  clear A D;

  % ---- scaleshift against broadcasting, and against the copy floor -------------
  for m = [300 3000]
    A = randn(m, m);
    u = randn(1, m);
    v = randn(m, 1);
    R = scaleshift(A, -2, u, v);
    same_bits((-2*A + u) + v, R, 'scaleshift anchor');
    same_bits(copy_floor(A), A, 'copy floor');
    [ta, tm] = time_pair(@() (-2*A + u) + v, @() scaleshift(A, -2, u, v), repeats);
    target = '>= 3';
    if m == 3000
      target = '>= 1.5';
    end
    table = add_row(table, sprintf('scaleshift %dx%d', m, m), target, ta, tm);
    [tf, tm] = time_pair(@() copy_floor(A), @() scaleshift(A, -2, u, v), repeats);
    floor_target = '';
    if m == 3000
      floor_target = '>= 1/1.1 = 0.91';
    end
    table = add_row(table, sprintf('  copy floor %dx%d (floor/module)', m, m), floor_target, tf, tm);
  end
  clear A R;

  % ---- pairstress against a vectorised formulation ----------------------------
  d = 3;
  N = 20000;
  per = 20;
  X = randn(d, N);
  I = repelem(1:N, per);                      % runs of 20 pairs per point
  J = randi(N, 1, N * per);
  T = rand(1, N * per) * 2 * d;
  [Ga, sa] = pairstress_anchor(X, I, J, T);
  [G, s] = pairstress(X, I, J, T);
  close_to(Ga, G, 1e-9, 'pairstress gradient');
  close_to(sa, s, 1e-12, 'pairstress stress');
  [ta, tm] = time_pair(@() pairstress_anchor(X, I, J, T), @() pairstress_both(X, I, J, T), repeats);
  table = add_row(table, 'pairstress d=3 N=20000 20 pairs/point', '>= 10', ta, tm);
  clear X I J T Ga G;

  % ---- quadgather (absolute mode) against a vectorised formulation -------------
  N = 2000;
  per = 10;
  for M = [3 6 10]
    X = randn(M, N);
    nb = zeros(per, N);
    for i = 1:N
      others = randperm(N - 1, per);
      others(others >= i) += 1;               % neighbours other than the point
      nb(:, i) = others;
    end
    I = repelem(1:N, per);
    J = nb(:)';
    dist = rand(1, N * per);
    neighbours = int32(J - 1);
    offsets = int32(0:per:N * per);
    [Aa, Ba, ca] = quadgather_anchor(X, I, J, dist, M, N);
    [Am, Bm, cm] = quadgather(X, neighbours, offsets, dist, int32(0));
    close_to(Aa, Am, 1e-12, sprintf('quadgather A, M=%d', M));
    close_to(Ba, Bm, 1e-12, sprintf('quadgather B, M=%d', M));
    close_to(ca, cm, 1e-12, sprintf('quadgather c, M=%d', M));
    [ta, tm] = time_pair(@() quadgather_anchor(X, I, J, dist, M, N), ...
                         @() quadgather_all(X, neighbours, offsets, dist), repeats);
    target = '>= 8';
    if M == 3
      target = '';
    end
    table = add_row(table, sprintf('quadgather abs N=2000 10 nb M=%d', M), target, ta, tm);
  end

  % ---- the table -------------------------------------------------------------
  printf('\n');
  print_header();
  for r = 1:rows(table)
    print_row(table(r, :));
  end
  printf('\nmedian of %d calls after one warm-up call each; ratio = anchor / module\n', repeats);
end

function table = add_row(table, label, target, ta, tm)
  table(end+1, :) = {label, target, ta, tm};
  print_row(table(end, :));
end

function print_header()
  printf('%-42s %12s %12s %9s  %s\n', 'case', 'anchor [ms]', 'module [ms]', 'ratio', 'target');
end

function print_row(row)
  [label, target, ta, tm] = row{:};
  printf('%-42s %12.3f %12.3f %9.2f  %s\n', label, 1e3 * ta, 1e3 * tm, ta / tm, target);
  fflush(stdout);
end

% ---- timing ---------------------------------------------------------------------

% Medians of `repeats` calls of each function, called in turn after a warm-up.
function [ta, tb] = time_pair(fa, fb, repeats)
  fa();
  fb();
  times = zeros(repeats, 2);
  for r = 1:repeats
    t0 = tic();
    fa();
    times(r, 1) = toc(t0);
    t0 = tic();
    fb();
    times(r, 2) = toc(t0);
  end
  ta = median(times(:, 1));
  tb = median(times(:, 2));
end

% ---- anchors: what a user would write instead -----------------------------------

function [s, i] = sort_anchor(A, k)
  [s, i] = sort(A);
  s = s(1:k, :);
  i = i(1:k, :);
end

function [V, I] = ksmallest_both(A, k)
  [V, I] = ksmallest(A, k);
end

% Squared distances of the gathered columns, residuals, and the gradient
% sum_k e_k * (x_f - x_s) collected per first point by accumarray.
function [G, stress] = pairstress_anchor(X, I, J, T)
  [d, N] = size(X);
  D = X(:, I) - X(:, J);
  e = sum(D .^ 2, 1) - T;
  stress = sum(e .^ 2);
  W = D .* e;
  G = zeros(d, N);
  for r = 1:d
    G(r, :) = accumarray(I(:), W(r, :)', [N 1])';
  end
end

function [G, stress] = pairstress_both(X, I, J, T)
  [G, stress] = pairstress(X, I, J, T);
end

% The outer products of the differences as the columns of P, A = P*P', and B
% and c collected per point by accumarray.
function [A, B, c] = quadgather_anchor(X, I, J, dist, M, N)
  D = X(:, I) - X(:, J);
  E = columns(D);
  P = reshape(reshape(D, M, 1, E) .* reshape(D, 1, M, E), M * M, E);
  A = P * P';
  n = M * M;
  B = accumarray([repmat((1:n)', E, 1), repelem(I(:), n)], reshape(P .* dist, [], 1), [n N]);
  c = accumarray(I(:), dist(:) .^ 2, [N 1]);
end

function [A, B, c] = quadgather_all(X, neighbours, offsets, dist)
  [A, B, c] = quadgather(X, neighbours, offsets, dist, int32(0));
end

% ---- checks that anchor and module give the same numbers ------------------------

function check_ksmallest(A, k)
  [s, i] = sort_anchor(A, k);
  [V, I] = ksmallest(A, k);
  same_bits(s, V, sprintf('ksmallest values, k=%d', k));
  % The rows name entries of those values; uniform random data holds a few
  % equal values, which the stable sort gives earlier row first and ksmallest
  % later row first, so the rows agree exactly away from ties.
  [m, n] = size(A);
  same_bits(A(I + (0:n-1) * m), V, sprintf('ksmallest rows name the values, k=%d', k));
  tie = false(size(V));
  tie(2:end, :) = V(2:end, :) == V(1:end-1, :);
  tie(1:end-1, :) |= tie(2:end, :);
  if any(i(~tie) ~= I(~tie))
    error('octave_bench: ksmallest rows, k=%d, differ from the sort away from ties', k);
  end
end

function same_bits(expected, actual, what)
  if ~isequal(size(expected), size(actual)) ...
      || any(typecast(expected(:), 'uint64') ~= typecast(actual(:), 'uint64'))
    error('octave_bench: %s differs from the module', what);
  end
end

function close_to(expected, actual, tolerance, what)
  scale = max(1, max(abs(expected(:))));
  if ~isequal(size(expected), size(actual)) || max(abs(expected(:) - actual(:))) > tolerance * scale
    error('octave_bench: %s differs from the module beyond rounding', what);
  end
end

function t = target_ks(k)
  switch k
    case 10
      t = '>= 80';
    case 100
      t = '>= 15';
    otherwise
      t = '>= 2';
  end
end
