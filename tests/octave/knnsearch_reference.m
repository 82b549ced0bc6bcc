function [IDX, D, COUNT] = knnsearch_reference(X, Y, kind, k, distance, parameter, self)
% KNNSEARCH_REFERENCE  The plain double loop of nnsearch's searches, points and
% queries as rows: KIND 'knn' (IDX, D NY-by-min(K, N)), 'ties' or 'range'
% (IDX, D columns of every query's list one after another, COUNT their
% lengths); K the count or, for 'range', the radius. DISTANCE and PARAMETER
% as nnsearch takes them ('metric' with an upper-triangular T). SELF, [] or
% one point number per query, leaves that point out of the query's
% candidates. Each key is formed one coordinate at a time, every operation
% rounded on its own, in nnsearch's order; the candidates are ranked by
% (key, point number), a NaN key last. D is single when X or Y is single.
  if nargin < 7
    self = [];
  end
  asSingle = isa(X, 'single') || isa(Y, 'single');
  X = double(X);
  Y = double(Y);
  [N, M] = size(X);
  NY = size(Y, 1);
  if strcmp(distance, 'minkowski')
    names = {'cityblock', 'euclidean', 'chebychev'};
    which = find(parameter == [1 2 Inf]);
    if ~isempty(which)
      distance = names{which};
    end
  end
  lists = cell(NY, 2);
  for q = 1:NY
    [key, d] = pairKeys(X, Y(q, :), distance, parameter);
    candidates = (1:N)';
    if ~isempty(self)
      candidates(self(q)) = [];
    end
    [~, order] = sort(key(candidates));   % stable: equal keys by point number, NaN last
    ranked = candidates(order);
    switch kind
      case 'knn'
        taken = ranked(1:min(k, numel(ranked)));
      case 'ties'
        last = min(k, numel(ranked));
        if last > 0
          kth = key(ranked(last));
          while last < numel(ranked) && (key(ranked(last + 1)) == kth || (isnan(kth) && isnan(key(ranked(last + 1)))))
            last = last + 1;
          end
        end
        taken = ranked(1:last);
      case 'range'
        taken = ranked(d(ranked) <= k);
    end
    lists(q, :) = {taken(:)', d(taken)'};
  end
  COUNT = cellfun(@numel, lists(:, 1));
  if strcmp(kind, 'knn')
    width = min(k, N - ~isempty(self));
    IDX = reshape([lists{:, 1}, zeros(1, 0)], width, NY)';
    D = reshape([lists{:, 2}, zeros(1, 0)], width, NY)';
  else
    IDX = [lists{:, 1}, zeros(1, 0)]';
    D = [lists{:, 2}, zeros(1, 0)]';
  end
  if asSingle
    D = single(D);
  end
end

function [key, d] = pairKeys(X, y, distance, parameter)
% The keys and distances of every row of X to the query y.
  [N, M] = size(X);
  key = zeros(N, 1);
  switch distance
    case {'euclidean', 'squaredeuclidean'}
      for j = 1:M
        e = X(:, j) - y(j);
        key = key + e .* e;
      end
    case 'seuclidean'
      for j = 1:M
        e = (X(:, j) - y(j)) / parameter(j);
        key = key + e .* e;
      end
    case 'cityblock'
      for j = 1:M
        key = key + abs(X(:, j) - y(j));
      end
    case 'chebychev'
      for j = 1:M
        a = abs(X(:, j) - y(j));
        larger = ~(a <= key) & ~isnan(key);
        key(larger) = a(larger);
      end
    case 'minkowski'
      for j = 1:M
        key = key + powEach(abs(X(:, j) - y(j)), parameter);
      end
    case 'metric'
      for i = 1:M
        z = zeros(N, 1);
        for j = i:M
          z = z + parameter(i, j) * (X(:, j) - y(j));
        end
        key = key + z .* z;
      end
    case {'cosine', 'correlation'}
      cx = zeros(N, 1);
      cy = 0;
      if strcmp(distance, 'correlation')
        for j = 1:M
          cx = cx + X(:, j);
          cy = cy + y(j);
        end
        cx = cx / M;
        cy = cy / M;
      end
      dot = zeros(N, 1);
      nx = zeros(N, 1);
      ny = 0;
      for j = 1:M
        ex = X(:, j) - cx;
        ey = y(j) - cy;
        dot = dot + ex * ey;
        nx = nx + ex .* ex;
        ny = ny + ey * ey;
      end
      key = 1 - dot ./ (sqrt(nx) * sqrt(ny));
  end
  switch distance
    case {'euclidean', 'seuclidean', 'metric'}
      d = sqrt(key);
    case 'minkowski'
      d = powEach(key, 1 / parameter);
    otherwise
      d = key;
  end
end

function p = powEach(a, e)
% pow(a, e) of each element, one scalar power at a time: the C library's
% pow, as the module calls it (Octave's .^ over an array may take a
% vector routine that rounds otherwise).
  p = arrayfun(@(v) v ^ e, a);
end
