% DEMO  What the toolbox's four functions are for, together, on one point cloud.
%
%   With the built modules on the path, from GNU Octave or MATLAB:
%     addpath('build/mex'); run('examples/demo.m')
%   (bash scripts/demo.sh does the set-up, the build and this run.)
%
%   1. scaleshift gives all pairwise squared distances of a point cloud.
%   2. ksmallest takes each point's k nearest neighbours from them.
%   3. The neighbour lists become quadgather's compressed form. The cloud
%      carries a hidden metric Q: each neighbour's target is its squared
%      distance under Q. The least-squares fit over symmetric Q, with every
%      point's scale fixed to 1, recovers Q.
%   4. pairstress drives a gradient descent that embeds the cloud, from a
%      random start, using the neighbours' squared distances only.
%
%   The data come from a fixed seed. Every step checks its result and ends
%   in an error when it is wrong, so a script or a CI job running this demo
%   fails on a wrong result.

modules = {'scaleshift', 'ksmallest', 'quadgather', 'pairstress'};
for m = 1:numel(modules)
  if exist(modules{m}) ~= 3 %#ok<EXIST>
    error('demo:path', ['%s is not on the path as a compiled module: build the toolbox ' ...
                        '(scripts/build.sh or build_toolbox) and addpath its folder'], modules{m});
  end
end
started = tic;

if exist('OCTAVE_VERSION', 'builtin')
  rand('state', 7); randn('state', 7); %#ok<RAND>
else
  rng(7);
end

M = 3;       % dimensions
N = 400;     % points
k = 8;       % neighbours per point
X = randn(M, N);
fprintf('Point cloud: %d points in %d dimensions; %d neighbours per point.\n\n', N, M, k);

%% 1. All pairwise squared distances: |x_i - x_j|^2 = |x_i|^2 + |x_j|^2 - 2 x_i'x_j
sq = sum(X .^ 2, 1);
D = scaleshift(X' * X, -2, sq, sq);
direct = zeros(N, N);
for j = 1:N
  direct(:, j) = sum((X - X(:, j)) .^ 2, 1)';
end
err = max(abs(D(:) - direct(:))) / max(direct(:));
fprintf('1. scaleshift: %d-by-%d squared distances; largest deviation from the direct sums %.2g (relative)\n', ...
        size(D), err);
if err > 1e-12
  error('demo:scaleshift', 'scaleshift distances deviate from the direct sums by %g', err);
end

%% 2. Each point's k nearest neighbours: column j of D, a point is not its own neighbour
D(1:N + 1:end) = Inf;
[dist, nb] = ksmallest(D, k);
[sorted, order] = sort(D, 1);
if ~isequal(dist, sorted(1:k, :)) || ~isequal(nb, order(1:k, :))
  error('demo:ksmallest', 'ksmallest disagrees with a full sort of the distance columns');
end
fprintf('2. ksmallest: the %d nearest neighbours of all %d points (the same as a full sort);\n', k, N);
fprintf('   point 1''s neighbours are %s at squared distances %s\n\n', ...
        mat2str(nb(:, 1)'), mat2str(dist(:, 1)', 3));

%% 3. The neighbour lists in quadgather's compressed form, targets under a hidden metric
L = [1.0 0 0; 0.6 0.8 0; -0.3 0.4 0.5];
Qtrue = L * L';                                  % symmetric positive definite
NB = int32(nb(:) - 1);                           % 0-based neighbour columns
OFFS = int32(0:k:k * N);                         % point i owns entries OFFS(i)+1 .. OFFS(i+1)
owner = repmat(1:N, k, 1);
delta = X(:, owner(:)) - X(:, nb(:));
targets = sum(delta .* (Qtrue * delta), 1);      % squared distances under the hidden metric
[A, B, c] = quadgather(X, NB, OFFS, targets, int32(0));
% Least squares over symmetric Q with every scale s_i = 1: q = P*theta, where
% theta holds the upper triangle of Q and P copies each entry to both halves.
upper = find(triu(ones(M)));
P = zeros(M * M, numel(upper));
for t = 1:numel(upper)
  [a, b] = ind2sub([M M], upper(t));
  P(sub2ind([M M], a, b), t) = 1;
  P(sub2ind([M M], b, a), t) = 1;
end
s = ones(N, 1);
theta = (P' * A * P) \ (P' * B * s);
Qfit = reshape(P * theta, M, M);
Qfit = (Qfit + Qfit') / 2;
objective = theta' * P' * A * P * theta - 2 * theta' * P' * B * s + c' * s .^ 2;
relerr = norm(Qfit - Qtrue, 'fro') / norm(Qtrue, 'fro');
fprintf('3. quadgather: A is %d-by-%d, B is %d-by-%d, c is %d-by-1, from %d neighbour entries\n', ...
        size(A), size(B), numel(c), numel(NB));
fprintf('   hidden metric Q:\n');
fprintf('     %10.6f %10.6f %10.6f\n', Qtrue');
fprintf('   recovered Q (least squares, scales fixed to 1):\n');
fprintf('     %10.6f %10.6f %10.6f\n', Qfit');
fprintf('   relative error %.2g; objective at the fit %.2g (of %.3g at Q = 0)\n\n', ...
        relerr, objective, sum(c));
if relerr > 1e-9
  error('demo:quadgather', 'the recovered metric is off: relative error %g', relerr);
end

%% 4. Embedding from the neighbours' squared distances, by gradient descent on the stress
% Each neighbour pair enters in both directions, the list sorted by first point
% (pairstress needs the pairs grouped by first point). G(:,p) then sums over
% every pair that touches p, so G is one eighth of the stress gradient.
first = [owner(:); nb(:)];
second = [nb(:); owner(:)];
T = [dist(:); dist(:)];
[first, order] = sort(first);
second = second(order);
T = T(order);

[G, stress] = pairstress(X, first, second, T);
fprintf('4. pairstress: %d pairs; stress of the true cloud %.2g\n', numel(T), stress);
if stress > 1e-20 * sum(T .^ 2)
  error('demo:pairstress', 'the true cloud should have zero stress, not %g', stress);
end
% The gradient against central differences of the stress, along a random direction.
Y = randn(M, N);
V = randn(M, N);
h = 1e-6;
[G, stress] = pairstress(Y, first, second, T);
[~, above] = pairstress(Y + h * V, first, second, T);
[~, below] = pairstress(Y - h * V, first, second, T);
slope = (above - below) / (2 * h);
gap = abs(slope - 8 * sum(G(:) .* V(:))) / abs(slope);
fprintf('   8*G against central differences of the stress: relative gap %.2g\n', gap);
if gap > 1e-6
  error('demo:pairstress', 'the gradient disagrees with the stress: relative gap %g', gap);
end

Y = 0.1 * randn(M, N);                           % a small random start
[G, stress] = pairstress(Y, first, second, T);
initial = stress;
step = 0.01;
iterations = 1000;
fprintf('   from a random start: iteration 0, stress %.6g\n', stress);
for it = 1:iterations
  % One step against the gradient; halve the step until the stress goes down.
  while true
    Ynext = Y - step * G;
    [Gnext, stressNext] = pairstress(Ynext, first, second, T);
    if stressNext < stress
      break;
    end
    step = step / 2;
    if step < 1e-12
      error('demo:pairstress', 'no step lowers the stress at iteration %d', it);
    end
  end
  Y = Ynext; G = Gnext; stress = stressNext;
  step = step * 1.2;
  if mod(it, 100) == 0
    fprintf('   iteration %4d, stress %.6g\n', it, stress);
  end
end
reduction = initial / stress;
fprintf(['   stress went from %.6g to %.6g: reduced %.3g-fold in %d iterations\n' ...
         '   (%.2g of the sum of the squared targets; a random start can leave folds)\n\n'], ...
        initial, stress, reduction, iterations, stress / sum(T .^ 2));
if reduction < 50
  error('demo:pairstress', 'the descent reduced the stress only %.3g-fold', reduction);
end

fprintf('All four checks passed in %.1f s.\n', toc(started));
