function nnsearch_test()
% NNSEARCH_TEST  nnsearch in the host against the plain double loop written
% here: every kind of search, both layouts, double and single, several thread
% counts, on random, tied, far-off and non-finite points; compact inputs;
% refusals that leave the session working.
  randn('state', 7); %#ok<RAND>
  rand('state', 8); %#ok<RAND>
  awkward = randn(30, 3);
  awkward(4, 2) = NaN;
  awkward(9, 1) = Inf;
  awkward(12, :) = -0;
  sets = {
    'random 4-D',       randn(40, 4),                 randn(9, 4)
    'grid ties',        round(2 * rand(50, 2)) - 1,   round(2 * rand(6, 2)) - 1
    'far off, 1e8',     1e8 + rand(30, 3),            1e8 + rand(5, 3)
    'NaN and Inf',      awkward,                      awkward(1:7, :)
    'no coordinates',   zeros(6, 0),                  zeros(2, 0)
  };
  distances = {'euclidean', []; 'cityblock', []; 'seuclidean', 'scales'; 'cosine', []; 'minkowski', 2.5};
  kinds = {'knn', 3; 'ties', 2; 'range', 1.5};
  for s = 1:size(sets, 1)
    [name, X, Y] = sets{s, :};
    M = columns(X);
    for d = 1:size(distances, 1)
      [distance, parameter] = distances{d, :};
      if ischar(parameter)
        parameter = 0.5 + (1:M) / 4;
      end
      for k = 1:size(kinds, 1)
        [kind, K] = kinds{k, :};
        [IDX, D, COUNT] = plain_search(X, Y, kind, K, distance, parameter);
        for threads = [1 3 0]
          what = sprintf('%s, %s, %s, %d threads', name, distance, kind, threads);
          [gotIDX, gotD, gotCOUNT] = nnsearch(X, Y, kind, K, distance, parameter, 'exhaustive', 10, threads, 'rows', []);
          assert_same_bits(gotIDX, IDX, [what, ': IDX']);
          assert_same_bits(gotD, D, [what, ': D']);
          assert_same_bits(gotCOUNT, COUNT, [what, ': COUNT']);
          [gotIDX, gotD] = nnsearch(X', Y', kind, K, distance, parameter, 'exhaustive', 10, threads, 'columns', []);
          if strcmp(kind, 'knn')
            assert_same_bits(gotIDX, IDX', [what, ', columns: IDX']);
            assert_same_bits(gotD, D', [what, ', columns: D']);
          else
            assert_same_bits(gotIDX, IDX, [what, ', columns: IDX']);
            assert_same_bits(gotD, D, [what, ', columns: D']);
          end
        end
        [gotIDX, gotD] = nnsearch(single(X), Y, kind, K, distance, parameter, 'exhaustive', 10, 2, 'rows', []);
        [IDX, D] = plain_search(double(single(X)), Y, kind, K, distance, parameter);
        assert_same_bits(gotIDX, IDX, [name, ', single X: IDX']);
        assert(isa(gotD, 'single'), 'D of single inputs must be single');
        assert_same_bits(double(gotD), double(single(D)), [name, ', single X: D']);
      end
    end
  end
  X = randn(12, 3);
  assert_compact_inputs(@nnsearch, {X, X, 'knn', 2, 'euclidean', [], 'exhaustive', 10, 1, 'rows', 1:12}, 2);
  assert_compact_inputs(@nnsearch, {eye(4), eye(4), 'range', 1.5, 'cityblock', [], 'exhaustive', 1, 2, 'rows', []}, 3);

  refusals = {
    {X, X, 'knn', 2},                                                    'Eleven input arguments required.'
    {X, X, 'nearest', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []}, 'Input 3 (KIND) must be ''knn'', ''ties'' or ''range''.'
    {X, X(:, 1:2), 'knn', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []}, 'Input 2 (Y) must have as many columns as input 1 (X).'
    {X, X, 'knn', 2, 'euclidean', [], 'exhaustive', 1, 1025, 'rows', []}, 'Input 9 (THREADS) must be a whole number from 0 to 1024.'
    {X, sparse(X), 'knn', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []}, 'Input 2 (Y) must be a real, full double or single matrix.'
  };
  for t = 1:size(refusals, 1)
    [args, message] = refusals{t, :};
    assert_error(@() nnsearch(args{:}), ['nnsearch: ', message]);
  end
  [IDX, D] = nnsearch(X, X, 'knn', 3, 'euclidean', [], 'exhaustive', 1, 2, 'rows', 1:12);
  assert_same_bits(IDX, plain_search(X, X, 'knn', 3, 'euclidean', [], 1:12), 'after the refusals');
  fprintf('nnsearch_test: the bits of the plain double loop for every kind, layout, class and thread count\n');
end

function [IDX, D, COUNT] = plain_search(X, Y, kind, K, distance, parameter, self)
% The plain procedure: each query's keys by a loop over the coordinates in
% order, ranked by key (NaN last) then point number.
  if nargin < 7
    self = [];
  end
  [N, M] = size(X);
  NY = rows(Y);
  lists = cell(NY, 2);
  for q = 1:NY
    y = Y(q, :);
    key = zeros(N, 1);
    switch distance
      case 'euclidean'
        for j = 1:M, e = X(:, j) - y(j); key = key + e .* e; end
        value = sqrt(key);
      case 'seuclidean'
        for j = 1:M, e = (X(:, j) - y(j)) / parameter(j); key = key + e .* e; end
        value = sqrt(key);
      case 'cityblock'
        for j = 1:M, key = key + abs(X(:, j) - y(j)); end
        value = key;
      case 'minkowski'
        for j = 1:M, key = key + abs(X(:, j) - y(j)) .^ parameter; end
        value = key .^ (1 / parameter);
      case 'cosine'
        dots = zeros(N, 1); xx = zeros(N, 1); yy = 0;
        for j = 1:M
          dots = dots + X(:, j) * y(j);
          xx = xx + X(:, j) .* X(:, j);
          yy = yy + y(j) * y(j);
        end
        key = 1 - dots ./ (sqrt(xx) * sqrt(yy));
        value = key;
    end
    candidates = (1:N)';
    if ~isempty(self)
      candidates(self(q)) = [];
    end
    [~, order] = sort(key(candidates));  % stable: equal keys keep the point order; NaN last
    ranked = candidates(order);
    switch kind
      case 'knn'
        take = ranked(1:min(K, numel(ranked)));
      case 'ties'
        take = ranked(1:min(K, numel(ranked)));
        if ~isempty(take)
          last = key(take(end));
          rest = ranked(numel(take) + 1:end);
          take = [take; rest(key(rest) == last | (isnan(last) & isnan(key(rest))))];
        end
      case 'range'
        take = ranked(value(ranked) <= K);
    end
    lists(q, :) = {take, value(take)};
  end
  COUNT = cellfun(@numel, lists(:, 1));
  if strcmp(kind, 'knn')
    IDX = reshape([lists{:, 1}], [], NY)';
    D = reshape([lists{:, 2}], [], NY)';
    if isempty(IDX)
      IDX = zeros(NY, min(K, N - ~isempty(self)));
      D = IDX;
    end
  else
    IDX = vertcat(zeros(0, 1), lists{:, 1});
    D = vertcat(zeros(0, 1), lists{:, 2});
  end
end
