function nbknnsearch_test()
% NBKNNSEARCH_TEST  nbknnsearch against the plain double loop for every
% distance, method, bucket size and thread count, on random, tied,
% duplicated, offset and non-finite points; knnsearch's order; ties; K
% beyond N; single; octave-nan's knnsearch where both apply; every refusal;
% blockknn's Distance and Metric.
  rand('state', 11); %#ok<RAND>
  randn('state', 12); %#ok<RAND>
  grid = round(3 * rand(30, 2)) - 1;           % many equal distances
  duplicated = randn(24, 3);
  duplicated(13:24, :) = duplicated(1:12, :);
  nonfinite = randn(20, 3);
  nonfinite(3, 2) = NaN;
  nonfinite(7, 1) = Inf;
  nonfinite(11, 3) = -Inf;
  signed = [0 -0; -0 0; 1 -1; -1 1; 0 0];
  points = {
    % name          X                         Y
    'random',       randn(40, 3),             randn(9, 3)
    'grid',         grid,                     grid(1:7, :)
    'duplicated',   duplicated,               duplicated(10:15, :)
    'offset 1e6',   1e6 + randn(30, 3),       1e6 + randn(6, 3)
    'offset 1e8',   1e8 + randn(30, 2),       1e8 + randn(6, 2)
    'non-finite',   nonfinite,                [nonfinite(1:5, :); NaN 0 0]
    'signed zeros', signed,                   signed
  };
  for p = 1:rows(points)
    [name, X, Y] = points{p, :};
    M = columns(X);
    C = cov(X(all(isfinite(X), 2), :)) + eye(M);
    distances = {
      % nbknnsearch's options          nnsearch's distance and parameter
      {},                              'euclidean',        []
      {'Distance', 'squaredeuclidean'},'squaredeuclidean', []
      {'Distance', 'seuclidean', 'Scale', 0.5 + (1:M)}, 'seuclidean', 0.5 + (1:M)'
      {'Distance', 'cityblock'},       'cityblock',        []
      {'Distance', 'chebychev'},       'chebychev',        []
      {'Distance', 'minkowski', 'P', 3}, 'minkowski',      3
      {'Distance', 'minkowski', 'P', 0.5}, 'minkowski',    0.5
      {'Distance', 'minkowski', 'P', Inf}, 'minkowski',    Inf
      {'Distance', 'mahalanobis', 'Cov', C}, 'metric',     chol(symmetric(inv(C)))
      {'Distance', 'cosine'},          'cosine',           []
      {'Distance', 'correlation'},     'correlation',      []
    };
    for t = 1:rows(distances)
      [options, distance, parameter] = distances{t, :};
      methods = {{'NSMethod', 'exhaustive', 'Threads', 3}};
      if t <= 8
        methods{end + 1} = {'NSMethod', 'kdtree', 'BucketSize', 1, 'Threads', 2};
      end
      % Every point ranked (K beyond N: N columns), and K = 3 with and
      % without its ties.
      [ranked, rankedD] = knnsearch_reference(X, Y, 'knn', rows(X) + 2, distance, parameter);
      [TI, TD, count] = knnsearch_reference(X, Y, 'ties', 3, distance, parameter);
      for m = 1:numel(methods)
        what = sprintf('%s, %s, %s', name, distance, strtrim(evalc('disp(methods{m})')));
        [gotI, gotD] = nbknnsearch(X, Y, 'K', rows(X) + 2, options{:}, methods{m}{:});
        assert_same_bits(gotI, ranked, [what, ': IDX, K beyond N']);
        assert_same_bits(gotD, rankedD, [what, ': D, K beyond N']);
        [gotI, gotD] = nbknnsearch(X, Y, 'K', 3, options{:}, methods{m}{:});
        assert_same_bits(gotI, ranked(:, 1:3), [what, ': IDX']);
        assert_same_bits(gotD, rankedD(:, 1:3), [what, ': D']);
        [gotI, gotD] = nbknnsearch(X, Y, 'K', 3, 'IncludeTies', true, options{:}, methods{m}{:});
        assert(iscell(gotI) && isequal(size(gotI), [rows(Y) 1]), '%s: IncludeTies gives no cell', what);
        assert_same_bits(cell2mat(gotI')', TI, [what, ': tied IDX']);
        assert_same_bits(cell2mat(gotD')', TD, [what, ': tied D']);
        assert(isequal(cellfun(@numel, gotI), count), '%s: tied list lengths', what);
      end
    end
  end

  % knnsearch's order of duplicates, ties of the grid listed in full, K
  % beyond N, no points or queries.
  Xd = [0 0; 1 0; 0 0; 5 5];
  assert_same_bits(nbknnsearch(Xd, Xd, 'K', 2), [1 3; 2 1; 1 3; 4 2], 'duplicates');
  [IDX, D] = nbknnsearch([0 0; 1 0; -1 0; 0 1; 0 -1; 2 2], [0 0], 'K', 2, 'IncludeTies', true);
  assert(isequal(IDX, {[1 2 3 4 5]}) && isequal(D, {[0 1 1 1 1]}), 'ties at the K-th distance');
  assert(isequal(size(nbknnsearch(Xd, [1 1], 'K', 7)), [1 4]), 'K beyond N: N columns');
  [IDX, D] = nbknnsearch(zeros(0, 2), [1 1; 2 2], 'K', 3);
  assert(isequal(size(IDX), [2 0]) && isequal(size(D), [2 0]), 'no points');
  assert(isequal(size(nbknnsearch(Xd, zeros(0, 2), 'K', 3)), [0 3]), 'no queries');

  % Single in, single out: each distance rounded once from the double one;
  % either input single, and the other double, read as it is.
  Xs = single(randn(50, 3));
  Ys = single(randn(5, 3));
  [IDX, D] = knnsearch_reference(Xs, Ys, 'knn', 3, 'euclidean', []);
  for pair = {{Xs, Ys}, {Xs, double(Ys)}, {double(Xs), Ys}}
    [gotI, gotD] = nbknnsearch(pair{1}{:}, 'K', 3);
    assert(isa(gotD, 'single') && isa(gotI, 'double'), 'single inputs: classes %s, %s', class(gotI), class(gotD));
    assert_same_bits(gotI, IDX, 'single: IDX');
    assert(isequal(typecast(gotD(:), 'uint32'), typecast(D(:), 'uint32')), 'single: D');
  end

  % Defaults: K 1; Scale the standard deviation of each column over its
  % entries that are not NaN; Cov the covariance of the rows without NaN;
  % P 2; the method chosen (the same bits either way).
  X = randn(30, 3);
  X(4, 2) = NaN;
  Y = randn(4, 3);
  scale = [std(X(:, 1)); std(X([1:3, 5:30], 2)); std(X(:, 3))];
  C = cov(X([1:3, 5:30], :));
  defaults = {
    {},                                {'K', 1}
    {'Distance', 'seuclidean'},        {'Distance', 'seuclidean', 'Scale', scale}
    {'Distance', 'mahalanobis'},       {'Distance', 'mahalanobis', 'Cov', C}
    {'Distance', 'minkowski'},         {'Distance', 'euclidean'}
  };
  for t = 1:rows(defaults)
    [short, full] = defaults{t, :};
    [gotI, gotD] = nbknnsearch(X, Y, short{:});
    [wantI, wantD] = nbknnsearch(X, Y, full{:});
    assert_same_bits(gotI, wantI, sprintf('default %d: IDX', t));
    assert_same_bits(gotD, wantD, sprintf('default %d: D', t));
  end
  X = randn(300, 3);
  [IDX, D] = nbknnsearch(X, X(1:20, :), 'K', 3, 'NSMethod', 'exhaustive');
  [gotI, gotD] = nbknnsearch(X, X(1:20, :), 'K', 3);
  assert_same_bits(gotI, IDX, 'automatic method: IDX');
  assert_same_bits(gotD, D, 'automatic method: D');
  % Mahalanobis is the norm under inv(Cov): close to the direct formula.
  X = randn(25, 3);
  Y = randn(3, 3);
  C = [2 0.5 0; 0.5 1 0.2; 0 0.2 0.5];
  [~, D] = nbknnsearch(X, Y, 'K', 25, 'Distance', 'mahalanobis', 'Cov', C);
  [IDX, Dplain] = nbknnsearch(X * sqrtm(inv(C)), Y * sqrtm(inv(C)), 'K', 25);
  assert(max(abs(sort(D, 2)(:) - Dplain(:))) < 1e-12, 'mahalanobis against the plain formula');

  peer_knnsearch();
  refusals();
  blockknn_distance();
  fprintf('nbknnsearch_test: every distance, method and thread count gives the plain loop''s bits\n');
end

function S = symmetric(A)
  S = (A + A.') / 2;
end

function peer_knnsearch()
% octave-nan's knnsearch, where it is installed, for the distances both
% have: the same lists, the distances to rounding. Its package shadows core
% functions (mean, var, ...), so it is loaded only around its own calls.
  if isempty(pkg('list', 'nan'))
    fprintf('nbknnsearch_test: octave-nan not installed, its knnsearch not compared\n');
    return;
  end
  randn('state', 5); %#ok<RAND>
  X = randn(60, 3);
  Y = randn(8, 3);
  scale = [0.5; 1; 2];
  C = [2 0.5 0; 0.5 1 0.2; 0 0.2 0.5];
  cases = {
    {'Distance', 'euclidean'}
    {'Distance', 'seuclidean', 'Scale', scale}
    {'Distance', 'cityblock'}
    {'Distance', 'minkowski', 'P', 3}
    {'Distance', 'mahalanobis', 'Cov', C}
    {'Distance', 'cosine'}
    {'Distance', 'correlation'}
  };
  ours = cell(rows(cases), 2);
  for t = 1:rows(cases)
    [ours{t, :}] = nbknnsearch(X, Y, 'K', 5, cases{t}{:});
  end
  theirs = cell(rows(cases), 2);
  state = warning('off', 'all');
  loaded = false;
  unwind_protect
    pkg('load', 'nan');
    loaded = true;
    for t = 1:rows(cases)
      [theirs{t, :}] = knnsearch(X, Y, 'k', 5, cases{t}{:});
    end
  unwind_protect_cleanup
    if loaded
      pkg('unload', 'nan');
    end
    warning(state);
  end_unwind_protect
  for t = 1:rows(cases)
    what = cases{t}{2};
    assert(isequal(ours{t, 1}, double(theirs{t, 1})), 'octave-nan, %s: other lists', what);
    assert(max(abs(ours{t, 2}(:) - theirs{t, 2}(:))) <= 1e-12 * max(1, max(abs(theirs{t, 2}(:)))), ...
           'octave-nan, %s: other distances', what);
  end
  assert(isempty(strfind(which('mean'), 'nan-')), 'octave-nan left loaded');
end

function refusals()
% Each refusal's identifier, and that its message lists what there is.
  X = randn(6, 2);
  distances = ['''euclidean'', ''squaredeuclidean'', ''seuclidean'', ''cityblock'', ''chebychev'', ', ...
               '''minkowski'', ''mahalanobis'', ''cosine'', ''correlation'''];
  options = 'BucketSize, Cov, Distance, IncludeTies, K, NSMethod, P, Scale, SortIndices, Threads';
  cases = {
    % call                                          WHAT           message
    {X},                                            'nargin',      'Two input arguments (X and Y) required: nbknnsearch(X, Y, ...).'
    {X, 'K', 2},                                    'Y',           'Input 2 (Y) must be a real, full double or single matrix with as many columns as X (2): nbknnsearch(X, X, ...) for the neighbours of the points of X.'
    {X, X(:, 1)},                                   'Y',           'Input 2 (Y) must be a real, full double or single matrix with as many columns as X (2): nbknnsearch(X, X, ...) for the neighbours of the points of X.'
    {int8(X), X},                                   'X',           'Input 1 (X) must be a real, full double or single matrix with one point per row (searcher objects are not taken).'
    {struct('X', X), X},                            'X',           'Input 1 (X) must be a real, full double or single matrix with one point per row (searcher objects are not taken).'
    {X, X, 'Querry', X},                            'options',     ['Unknown option "Querry"; the options are ', options, '.']
    {X, X, 'CacheSize', 1e3},                       'options',     ['Unknown option "CacheSize"; the options are ', options, '.']
    {X, X, 3, 3},                                   'options',     ['Input 3 is not an option name; the options are ', options, '.']
    {X, X, 'K'},                                    'options',     'Options must come in NAME, VALUE pairs.'
    {X, X, 'K', 0},                                 'K',           'Option K must be a whole number of at least 1.'
    {X, X, 'K', 2.5},                               'K',           'Option K must be a whole number of at least 1.'
    {X, X, 'IncludeTies', 'yes'},                   'IncludeTies', 'Option IncludeTies must be true or false.'
    {X, X, 'SortIndices', 2},                       'SortIndices', 'Option SortIndices must be true or false.'
    {X, X, 'Distance', 'hamming'},                  'Distance',    ['Option Distance must be one of ', distances, '.']
    {X, X, 'Distance', 'jaccard'},                  'Distance',    ['Option Distance must be one of ', distances, '.']
    {X, X, 'Distance', 'spearman'},                 'Distance',    ['Option Distance must be one of ', distances, '.']
    {X, X, 'Distance', 'metric'},                   'Distance',    ['Option Distance must be one of ', distances, '.']
    {X, X, 'Distance', @(a, b) sum(a - b)},         'Distance',    ['Option Distance must be one of ', distances, '.']
    {X, X, 'P', 3},                                 'P',           'Option P is for option Distance ''minkowski'' alone.'
    {X, X, 'Distance', 'minkowski', 'P', 0},        'P',           'Option P must be a positive number (Inf allowed).'
    {X, X, 'Distance', 'minkowski', 'P', NaN},      'P',           'Option P must be a positive number (Inf allowed).'
    {X, X, 'Scale', [1 1]},                         'Scale',       'Option Scale is for option Distance ''seuclidean'' alone.'
    {X, X, 'Distance', 'seuclidean', 'Scale', [1 0]}, 'Scale',     'Option Scale must hold M = 2 positive finite numbers.'
    {X, X, 'Distance', 'seuclidean', 'Scale', 1},   'Scale',       'Option Scale must hold M = 2 positive finite numbers.'
    {[X(:, 1), ones(6, 1)], X, 'Distance', 'seuclidean'}, 'Scale', 'The default of option Scale, the standard deviation of each coordinate, is 0 for coordinate 2: give option Scale, M positive finite numbers.'
    {X, X, 'Cov', eye(2)},                          'Cov',         'Option Cov is for option Distance ''mahalanobis'' alone.'
    {X, X, 'Distance', 'mahalanobis', 'Cov', [1 2; 2 1]}, 'Cov',   'Option Cov must be a real, finite, symmetric (equal to its transpose: (C + C.'')/2 makes it so) positive definite 2-by-2 matrix.'
    {X, X, 'Distance', 'mahalanobis', 'Cov', [1 0.1; 0 1]}, 'Cov', 'Option Cov must be a real, finite, symmetric (equal to its transpose: (C + C.'')/2 makes it so) positive definite 2-by-2 matrix.'
    {X, X, 'Distance', 'mahalanobis', 'Cov', eye(3)}, 'Cov',       'Option Cov must be a real, finite, symmetric (equal to its transpose: (C + C.'')/2 makes it so) positive definite 2-by-2 matrix.'
    {X(1:2, :), X, 'Distance', 'mahalanobis'},      'Cov',         'The default of option Cov, the covariance of the points without a NaN, must be a real, finite, symmetric (equal to its transpose: (C + C.'')/2 makes it so) positive definite 2-by-2 matrix.'
    {X, X, 'NSMethod', 'ball'},                     'NSMethod',    'Option NSMethod must be ''exhaustive'' or ''kdtree''.'
    {X, X, 'NSMethod', 'kdtree', 'Distance', 'cosine'}, 'NSMethod', 'Option NSMethod ''kdtree'' takes option Distance ''euclidean'', ''squaredeuclidean'', ''seuclidean'', ''cityblock'', ''chebychev'', ''minkowski''.'
    {X, X, 'BucketSize', 0},                        'BucketSize',  'Option BucketSize must be a whole number of at least 1.'
    {X, X, 'Threads', -1},                          'Threads',     'Option Threads must be a whole number from 0 to 1024 (0: every core).'
    {X, X, 'Threads', 1025},                        'Threads',     'Option Threads must be a whole number from 0 to 1024 (0: every core).'
  };
  for c = 1:rows(cases)
    [args, what, message] = cases{c, :};
    assert_error(@() nbknnsearch(args{:}), message, ['nbkernels:nbknnsearch:' what]);
  end
end

function blockknn_distance()
% blockknn's Distance and Metric: the plain loop's lists over columns, a
% point not its own neighbour unless Self, rows past the candidates (and
% NaN or Inf distances) 0 and Inf; its default unchanged.
  randn('state', 21); %#ok<RAND>
  X = randn(3, 30);
  X(:, 21:30) = X(:, 1:10);
  Q = [2 0.5 0; 0.5 1 0.2; 0 0.2 0.5];
  cases = {
    % blockknn's options                       nnsearch's distance and parameter
    {'Distance', 'euclidean'},                 'euclidean',        []
    {'Distance', 'squaredeuclidean'},          'squaredeuclidean', []
    {'Distance', 'cityblock'},                 'cityblock',        []
    {'Distance', 'minkowski', 'P', 3},         'minkowski',        3
    {'Distance', 'seuclidean', 'Scale', [1 2 3]}, 'seuclidean',    [1; 2; 3]
    {'Distance', 'cosine'},                    'cosine',           []
    {'Metric', Q},                             'metric',           chol(Q)
  };
  N = columns(X);
  for t = 1:rows(cases)
    [options, distance, parameter] = cases{t, :};
    for self = [false true]
      if self
        [IDX, D] = knnsearch_reference(X', X', 'knn', 4, distance, parameter);
      else
        [IDX, D] = knnsearch_reference(X', X', 'knn', 4, distance, parameter, 1:N);
      end
      for bs = [1 7 30]
        what = sprintf('blockknn %s, self %d, blocks of %d', distance, self, bs);
        [NB, DIST] = blockknn(X, 4, options{:}, 'Self', self, 'BlockSize', bs, 'Threads', 2);
        assert_same_bits(NB, IDX', [what, ': NB']);
        assert_same_bits(DIST, D', [what, ': DIST']);
      end
    end
    % Query points, chosen columns.
    Y = randn(3, 5);
    [IDX, D] = knnsearch_reference(X', Y', 'knn', 3, distance, parameter);
    [NB, DIST] = blockknn(X, 3, options{:}, 'Query', Y, 'Columns', [5 2]);
    assert_same_bits(NB, IDX([5 2], :)', sprintf('blockknn %s, Query: NB', distance));
    assert_same_bits(DIST, D([5 2], :)', sprintf('blockknn %s, Query: DIST', distance));
  end
  % Padding past the candidates, and NaN distances (a zero vector's
  % cosine) given no neighbour; B and c from 'squaredeuclidean' as from
  % the default's squared distances, and from a scalar target with any
  % distance.
  state = warning('off', 'nbkernels:blockknn:KExceedsCandidates');
  [NB, DIST] = blockknn([0 1 3; 0 0 0], 4, 'Distance', 'cityblock');
  warning(state);
  assert_same_bits(NB, [2 1 2; 3 3 1; 0 0 0; 0 0 0], 'padding: NB');
  assert_same_bits(DIST, [1 1 2; 3 2 3; Inf Inf Inf; Inf Inf Inf], 'padding: DIST');
  [NB, DIST] = blockknn([0 1 1; 0 0 2], 2, 'Distance', 'cosine');
  assert_same_bits(NB, [0 3 2; 0 0 0], 'cosine of a zero vector: NB');
  assert_same_bits(DIST(:, 1), [Inf; Inf], 'cosine of a zero vector: DIST');
  G = randn(2, 20);
  quad = {
    {'Distance', 'squaredeuclidean'},                  []
    {'Metric', Q(1:2, 1:2), 'Targets', 1, 'Mode', 1},  1
  };
  for t = 1:rows(quad)
    [options, target] = quad{t, :};
    [NB, DIST, B, c] = blockknn(G, 3, options{:}, 'BlockSize', 6);
    valid = NB > 0;
    targets = DIST(valid);
    if ~isempty(target)
      targets(:) = target;
    end
    [~, Bq, cq] = quadgather(G, int32(NB(valid) - 1), int32([0, cumsum(sum(valid, 1))]), targets, ...
                             int32(~isempty(target)));
    assert_same_bits(B, Bq, sprintf('B and c with %s: B', options{1}));
    assert_same_bits(c, cq, sprintf('B and c with %s: c', options{1}));
  end
  % The default keeps its bits: the Gram form and ksmallest's order.
  [NB, DIST] = blockknn(X, 4);
  [wantNB, wantDIST] = blockknn_reference(X, 4, false);
  assert_same_bits(NB, wantNB, 'default: NB');
  assert_same_bits(DIST, wantDIST, 'default: DIST');

  Z = randn(3, 8);
  cases = {
    {Z, 2, 'Distance', 'hamming'},               'Distance', 'Option Distance must be one of ''euclidean'', ''squaredeuclidean'', ''seuclidean'', ''cityblock'', ''chebychev'', ''minkowski'', ''mahalanobis'', ''cosine'', ''correlation''.'
    {Z, 2, 'Metric', [1 2 0; 2 1 0; 0 0 1]},     'Metric',   'Option Metric must be a real, finite, symmetric (equal to its transpose: (C + C.'')/2 makes it so) positive definite 3-by-3 matrix.'
    {Z, 2, 'Metric', eye(3), 'Distance', 'cityblock'}, 'Metric', 'Option Metric is a distance of its own: give option Distance or option Metric, not both.'
    {Z, 2, 'Distance', 'euclidean', 'Squared', false}, 'Squared', 'Option Squared is for the default distance: with option Distance or Metric, DIST holds the distance named.'
    {Z, 2, 'P', 3},                              'P',        'Option P is for option Distance ''minkowski'' alone.'
  };
  for c = 1:rows(cases)
    [args, what, message] = cases{c, :};
    assert_error(@() blockknn(args{:}), message, ['nbkernels:blockknn:' what]);
  end
  assert_error(@() quadOutputs(Z, 'Distance', 'euclidean'), ['Outputs B and c take their targets from ', ...
               'squared Euclidean distances: with option Distance other than ''squaredeuclidean'', or option ', ...
               'Metric, give option Targets a scalar.'], 'nbkernels:blockknn:Targets');
end

function B = quadOutputs(Z, varargin)
  [~, ~, B] = blockknn(Z, 2, varargin{:});
end
