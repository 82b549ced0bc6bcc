function nbrangesearch_test()
% NBRANGESEARCH_TEST  nbrangesearch against the plain double loop for every
% distance and method, radii at and between the distances (0, a tie, Inf),
% on tied, duplicated, offset and non-finite points; single; the cells'
% form; refusals.
  rand('state', 31); %#ok<RAND>
  randn('state', 32); %#ok<RAND>
  grid = round(3 * rand(30, 2)) - 1;
  duplicated = randn(20, 3);
  duplicated(11:20, :) = duplicated(1:10, :);
  nonfinite = randn(20, 3);
  nonfinite(3, 2) = NaN;
  nonfinite(7, 1) = Inf;
  points = {
    % name          X                    Y
    'grid',         grid,                grid(1:6, :)
    'duplicated',   duplicated,          [duplicated(8:12, :); NaN 0 0]
    'offset 1e8',   1e8 + randn(25, 2),  1e8 + randn(5, 2)
    'non-finite',   nonfinite,           nonfinite(1:8, :)
  };
  for p = 1:rows(points)
    [name, X, Y] = points{p, :};
    M = columns(X);
    distances = {
      % nbrangesearch's options           nnsearch's distance and parameter
      {},                                 'euclidean',   []
      {'Distance', 'squaredeuclidean'},   'squaredeuclidean', []
      {'Distance', 'seuclidean', 'Scale', 1:M}, 'seuclidean', (1:M)'
      {'Distance', 'cityblock'},          'cityblock',   []
      {'Distance', 'chebychev'},          'chebychev',   []
      {'Distance', 'minkowski', 'P', 3},  'minkowski',   3
      {'Distance', 'mahalanobis', 'Cov', eye(M) + 0.25}, 'metric', chol(symmetric(inv(eye(M) + 0.25)))
      {'Distance', 'correlation'},        'correlation', []
    };
    for t = 1:rows(distances)
      [options, distance, parameter] = distances{t, :};
      [~, every] = knnsearch_reference(X, Y, 'knn', rows(X), distance, parameter);
      finite = sort(every(isfinite(every)));
      % Exact duplicates alone, a radius equal to a distance, one between
      % two; Inf (every distance but NaN) where some are NaN or Inf.
      radii = [0, finite(ceil(end / 3)), (finite(ceil(end / 2)) + finite(ceil(end / 2) + 1)) / 2];
      if ~all(isfinite(every(:)))
        radii(end + 1) = Inf;
      end
      methods = {{'NSMethod', 'exhaustive', 'Threads', 2}};
      if t <= 6
        methods = [methods, {{'NSMethod', 'kdtree', 'BucketSize', 2}}];
      end
      for r = radii
        [IDX, D, count] = knnsearch_reference(X, Y, 'range', r, distance, parameter);
        for m = 1:numel(methods)
          what = sprintf('%s, %s, R %.17g, %s', name, distance, r, strtrim(evalc('disp(methods{m})')));
          [gotI, gotD] = nbrangesearch(X, Y, r, options{:}, methods{m}{:});
          assert(iscell(gotI) && iscell(gotD) && isequal(size(gotI), [rows(Y) 1]), '%s: no cells', what);
          assert(isequal(cellfun(@numel, gotI), count), '%s: list lengths', what);
          assert(all(cellfun(@(c) rows(c) == 1, gotI)), '%s: lists not rows', what);
          assert_same_bits([gotI{:}, zeros(1, 0)]', IDX, [what, ': IDX']);
          assert_same_bits([gotD{:}, zeros(1, 0)]', D, [what, ': D']);
        end
      end
    end
  end

  % Single in, single out; the radius compared with the double distance.
  Xs = single([0 0; 3 4; 0.1 0.2]);
  [IDX, D] = nbrangesearch(Xs, single([0 0]), 5);
  assert(isequal(IDX, {[1 3 2]}) && isa(D{1}, 'single'), 'single: lists');
  assert(isequal(D{1}, single(sqrt(double([0, 0.1^2 + 0.2^2, 25])))), 'single: D');
  [IDX, D] = nbrangesearch(zeros(0, 2), [1 1; 2 2], 1);
  assert(isequal(IDX, {zeros(1, 0); zeros(1, 0)}) && isequal(size(D), [2 1]), 'no points');
  [IDX, D] = nbrangesearch(Xs, zeros(0, 2), 1);
  assert(isequal(size(IDX), [0 1]) && isequal(size(D), [0 1]), 'no queries');

  X = randn(5, 2);
  options = 'BucketSize, Cov, Distance, NSMethod, P, Scale, SortIndices, Threads';
  cases = {
    % call                               WHAT        message
    {X, X},                              'nargin',   'Three input arguments (X, Y and R) required: nbrangesearch(X, Y, R, ...).'
    {X, X, -1},                          'R',        'Input 3 (R) must be a real scalar of at least 0.'
    {X, X, NaN},                         'R',        'Input 3 (R) must be a real scalar of at least 0.'
    {X, X, [1 2]},                       'R',        'Input 3 (R) must be a real scalar of at least 0.'
    {X, X, 'a'},                         'R',        'Input 3 (R) must be a real scalar of at least 0.'
    {X, X(:, 1), 1},                     'Y',        'Input 2 (Y) must be a real, full double or single matrix with as many columns as X (2).'
    {{X}, X, 1},                         'X',        'Input 1 (X) must be a real, full double or single matrix with one point per row (searcher objects are not taken).'
    {X, X, 1, 'K', 2},                   'options',  ['Unknown option "K"; the options are ', options, '.']
    {X, X, 1, 'IncludeTies', true},      'options',  ['Unknown option "IncludeTies"; the options are ', options, '.']
    {X, X, 1, 4, 2},                     'options',  ['Input 4 is not an option name; the options are ', options, '.']
    {X, X, 1, 'Distance', 'jaccard'},    'Distance', 'Option Distance must be one of ''euclidean'', ''squaredeuclidean'', ''seuclidean'', ''cityblock'', ''chebychev'', ''minkowski'', ''mahalanobis'', ''cosine'', ''correlation''.'
    {X, X, 1, 'NSMethod', 'kdtree', 'Distance', 'correlation'}, 'NSMethod', 'Option NSMethod ''kdtree'' takes option Distance ''euclidean'', ''squaredeuclidean'', ''seuclidean'', ''cityblock'', ''chebychev'', ''minkowski''.'
    {X, X, 1, 'SortIndices', []},        'SortIndices', 'Option SortIndices must be true or false.'
  };
  for c = 1:rows(cases)
    [args, what, message] = cases{c, :};
    assert_error(@() nbrangesearch(args{:}), message, ['nbkernels:nbrangesearch:' what]);
  end
  fprintf('nbrangesearch_test: every distance, method and radius gives the plain loop''s lists\n');
end

function S = symmetric(A)
  S = (A + A.') / 2;
end
