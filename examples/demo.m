% DEMO  What nbkernels' four functions are for, together, on one point cloud.
%
%   With the built modules on the path, from GNU Octave or MATLAB:
%     addpath('build/mex'); run('examples/demo.m')
%   (bash scripts/demo.sh does the set-up, the build and this run.)
%
%   1. scaleshift gives all pairwise squared distances of a point cloud.
%   2. ksmallest takes each point's k nearest neighbours from them.
%   3. The neighbour lists become quadgather's compressed form. The cloud
%      carries a hidden metric Q: each neighbour's target is its squared
%      distance under Q. fitmetric's least-squares fit over symmetric Q, with
%      every point's scale fixed to 1, recovers Q.
%   4. stressembed, a descent on pairstress's stress, embeds the cloud from a
%      random start, given only the squared distances of the neighbour pairs
%      and of a few random pairs per point; aligned to the cloud, the
%      embedding matches it.
%
%   The data come from a fixed seed, and the coordinates lie on a grid of
%   1/64, where every squared distance is exact whatever order its sums take:
%   what the demo prints is the same on every machine running GNU Octave,
%   and the grid gives the neighbour lists some tied distances. Every step
%   checks its result and ends in an error when it is wrong, so a script or
%   a CI job running this demo fails on a wrong result.
%
%   Pictures: three PNG files (embedding.png, stress.png, metric.png), written
%   into the folder named by the variable picture_folder when it is set before
%   the run, and otherwise into nbkernels-demo in the system's temporary
%   folder (tempdir); picture_folder = '' writes none. The demo prints where it
%   wrote them. Where no graphics toolkit can write a picture, it says so and
%   runs every check all the same.

modules = {'scaleshift', 'ksmallest', 'quadgather', 'pairstress'};
for m = 1:numel(modules)
  if exist(modules{m}) ~= 3 %#ok<EXIST>
    error('demo:path', ['%s is not on the path as a compiled module: build nbkernels ' ...
                        '(scripts/build.sh or build_toolbox) and addpath its folder'], modules{m});
  end
end
functions = {'fitmetric', 'stressembed', 'blockknn'};
for m = 1:numel(functions)
  if exist(functions{m}) ~= 2 %#ok<EXIST>
    error('demo:path', '%s is not on the path: addpath the folder of the nbkernels build', functions{m});
  end
end
if ~exist('picture_folder', 'var')
  picture_folder = fullfile(tempdir, 'nbkernels-demo');
end

if exist('OCTAVE_VERSION', 'builtin')
  rand('state', 7); randn('state', 7); %#ok<RAND>
else
  rng(7);
end

M = 3;       % dimensions
N = 400;     % points
k = 8;       % neighbours per point
X = round(64 * randn(M, N)) / 64;
fprintf('Point cloud: %d points in %d dimensions; %d neighbours per point.\n\n', N, M, k);

%% 1. All pairwise squared distances: |x_i - x_j|^2 = |x_i|^2 + |x_j|^2 - 2 x_i'x_j
sq = sum(X .^ 2, 1);
D = scaleshift(X' * X, -2, sq, sq);
direct = zeros(N, N);
for j = 1:N
  direct(:, j) = sum((X - X(:, j)) .^ 2, 1)';
end
if ~isequal(D, direct)
  error('demo:scaleshift', 'scaleshift distances deviate from the direct sums by up to %g', ...
        max(abs(D(:) - direct(:))));
end
fprintf('1. scaleshift: %d-by-%d squared distances, equal to the direct sums bit for bit\n\n', size(D));

%% 2. Each point's k nearest neighbours: column j of D, a point is not its own neighbour
D(1:N + 1:end) = Inf;
[dist, nb] = ksmallest(D, k);
% A check that holds on tied data too: the values are those of a full sort,
% each row number names its value, no row is named twice in a column, and
% equal values stand the later row first.
sorted = sort(D, 1);
named = D(sub2ind(size(D), nb, repmat(1:N, k, 1)));
ascendingRows = sort(nb, 1);
tied = dist(1:end - 1, :) == dist(2:end, :);
if ~isequal(dist, sorted(1:k, :)) || ~isequal(named, dist) ...
    || any(any(ascendingRows(1:end - 1, :) == ascendingRows(2:end, :))) ...
    || any(nb([tied; false(1, N)]) <= nb([false(1, N); tied]))
  error('demo:ksmallest', 'ksmallest disagrees with a full sort of the distance columns');
end
fprintf(['2. ksmallest: the %d nearest neighbours of all %d points, the values of a full sort;\n' ...
         '   %d tied pairs among them, each the later row first (sort lists the earlier first)\n'], ...
        k, N, nnz(tied));
fprintf('   point 1''s neighbours are %s at squared distances %s\n\n', ...
        mat2str(nb(:, 1)'), mat2str(dist(:, 1)', 3));

%% 3. The neighbour lists in quadgather's compressed form, targets under a hidden metric
Qtrue = [1 0.625 -0.25; 0.625 1 0.125; -0.25 0.125 0.5];  % symmetric positive definite
NB = int32(nb(:) - 1);                           % 0-based neighbour columns
OFFS = int32(0:k:k * N);                         % point i owns entries OFFS(i)+1 .. OFFS(i+1)
owner = repmat(1:N, k, 1);
delta = X(:, owner(:)) - X(:, nb(:));
targets = zeros(1, numel(NB));                   % squared distances under the hidden metric
for a = 1:M
  for b = 1:M
    targets = targets + Qtrue(a, b) * (delta(a, :) .* delta(b, :));
  end
end
[A, B, c] = quadgather(X, NB, OFFS, targets, int32(0));
% fitmetric solves the least squares these coefficients define, over the
% distinct entries of the symmetric Q, with every scale s_i = 1.
[Qfit, ~, ~, fit] = fitmetric(X, nb, reshape(targets, k, N));
objective = fit.objective;
relerr = norm(Qfit - Qtrue, 'fro') / norm(Qtrue, 'fro');
fprintf('3. quadgather: A is %d-by-%d, B is %d-by-%d, c is %d-by-1, from %d neighbour entries\n', ...
        size(A), size(B), numel(c), numel(NB));
fprintf('   hidden metric Q:\n');
fprintf('     %10.6f %10.6f %10.6f\n', Qtrue');
fprintf('   recovered Q (fitmetric: least squares over symmetric Q, scales fixed to 1):\n');
fprintf('     %10.6f %10.6f %10.6f\n', Qfit');
% The fit is exact; what is left is the rounding of the solve, which differs
% between machines, so the demo prints the bounds it checks.
if relerr > 1e-12 || abs(objective) > 1e-12 * sum(c)
  error('demo:quadgather', 'the recovered metric is off: relative error %g, objective %g', ...
        relerr, objective);
end
fprintf(['   relative error below 1e-12; objective at the fit below 1e-12 of its value at Q = 0 ' ...
         '(%.4g)\n\n'], sum(c));

%% 4. Embedding from squared distances, by gradient descent on the stress
% The pairs: each point's k neighbours, which carry the local shape, and r
% random partners per point, which hold the whole cloud together (neighbour
% distances alone leave the descent folded). Each pair enters in both
% directions, the list sorted by first point (pairstress needs the pairs
% grouped by first point). G(:,p) then sums over every pair that touches p,
% so G is one eighth of the stress gradient.
r = 4;
partner = ceil(N * rand(r, N));
self = repmat(1:N, r, 1);
distinct = partner(:) ~= self(:);
a = [owner(:); self(distinct)];
b = [nb(:); partner(distinct)];
known = D(sub2ind([N N], b, a));                 % the squared distances the descent is given
first = [a; b];
second = [b; a];
T = [known; known];
[first, order] = sort(first);
second = second(order);
T = T(order);

[G, stress] = pairstress(X, first, second, T);
fprintf(['4. pairstress: %d pairs (the neighbours and %d random partners per point, both ways);\n' ...
         '   stress of the true cloud %.2g\n'], numel(T), r, stress);
if stress ~= 0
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
% stressembed takes each pair once, lists it both ways and descends
% (limited-memory BFGS, every step lowering the stress) until the stress is
% the rounding of the targets.
[Y, history, descent] = stressembed(a, b, known, M, 'Start', Y);
stress = history(end);
iterations = descent.iterations;
fprintf('   stressembed from a random start: iteration 0, stress %.6g\n', history(1));
for it = 100:100:iterations
  fprintf('   iteration %4d, stress %.6g\n', it, history(it + 1));
end
reduction = history(1) / stress;
% The embedding is fixed only up to rotation, reflection and shift: align it
% to the cloud by the best of those (orthogonal Procrustes) and measure.
centre = mean(X, 2);
[U, ~, W] = svd((X - centre) * (Y - mean(Y, 2))');
aligned = U * W' * (Y - mean(Y, 2)) + centre;
offBy = sqrt(mean(sum((aligned - X) .^ 2, 1)));
radius = sqrt(mean(sum((X - centre) .^ 2, 1)));
fprintf(['   stress went from %.6g to %.3g: reduced %.2g-fold in %d iterations\n' ...
         '   aligned to the cloud by the best rotation (or reflection) and shift, the embedding\n' ...
         '   is off by %.1g rms, against the cloud''s rms radius of %.3g\n\n'], ...
        history(1), stress, reduction, iterations, offBy, radius);
if reduction < 1e12 || offBy > 1e-9 * radius
  error('demo:pairstress', 'the descent reduced the stress %.3g-fold and ends %g rms off the cloud', ...
        reduction, offBy);
end

%% Pictures
if isempty(picture_folder)
  fprintf('Pictures: none asked for (picture_folder is empty).\n\n');
else
  [pictures, toolkit, why] = demo_pictures(picture_folder, X, aligned, history, Qtrue, Qfit);
  if isempty(pictures)
    fprintf('Pictures: none written: %s\n   Every check above ran all the same.\n\n', why);
  else
    fprintf('Pictures, written with the %s graphics toolkit into %s:\n', toolkit, picture_folder);
    for p = 1:size(pictures, 1)
      fprintf('   %-14s %s\n', pictures{p, :});
    end
    fprintf('\n');
  end
end

fprintf('All four checks passed.\n');
