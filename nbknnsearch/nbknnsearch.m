% NBKNNSEARCH  The k nearest neighbours in X of each row of Y, exactly, in knnsearch's form (points as rows).
%
%   IDX = nbknnsearch(X, Y)
%   [IDX, D] = nbknnsearch(X, Y, NAME, VALUE, ...)
%
%   knnsearch's calling form under the toolbox's own name, so that it
%   shadows neither MATLAB's knnsearch nor the statistics or nan package's:
%   a call knnsearch(X, Y, ...) becomes nbknnsearch(X, Y, ...). Points are
%   the rows of X (N-by-M), queries the rows of Y (NY-by-M); for each query
%   the distances to all N points come from the coordinate differences, as
%   the compiled module nnsearch computes them (help nnsearch gives each
%   distance operation by operation), so they stay accurate far from the
%   origin. Row q of IDX holds the point numbers (1-based) of the nearest
%   points to Y(q,:), nearest first, equal distances lower point number
%   first (knnsearch's order), a NaN distance after every other; D holds
%   their distances. Y = X counts each point as its own nearest neighbour,
%   as knnsearch does. The lists have the same bits whatever the method,
%   the bucket size and the thread count.
%
%   Inputs
%     X   N-by-M real, full double or single matrix: the points, one per row.
%     Y   NY-by-M real, full double or single matrix: the queries, one per
%         row (required, as in knnsearch: nbknnsearch(X, X, ...) for the
%         neighbours of X's own points).
%     Single inputs are read in place (never converted to a double copy);
%     every distance is computed in double and rounded to single once.
%
%   Options (NAME, VALUE pairs; names in any case)
%     'K'            whole number >= 1: the neighbours per query (default 1).
%                    K larger than N gives N columns, as knnsearch does.
%     'IncludeTies'  true: IDX and D are NY-by-1 cells, row q holding every
%                    point whose distance (ranking key) equals that of the
%                    K-th nearest besides the K nearest (default false).
%     'Distance'     'euclidean' (default); 'squaredeuclidean'; 'seuclidean',
%                    each coordinate divided by 'Scale' (M positive finite
%                    numbers; default the standard deviation of each column
%                    of X over its entries that are not NaN); 'cityblock';
%                    'chebychev'; 'minkowski', exponent 'P' (positive, Inf
%                    allowed; default 2); 'mahalanobis', sqrt(d'*inv(C)*d)
%                    for the symmetric positive definite 'Cov' C (default
%                    the covariance of the rows of X without a NaN), taken
%                    as the norm of T*d for T = chol(inv(C)); 'cosine',
%                    1 - x'y/(|x||y|); 'correlation', the same on each
%                    vector less the mean of its coordinates.
%     'NSMethod'     'exhaustive' (every pair) or 'kdtree' (a k-d tree for
%                    the distances euclidean, squaredeuclidean, seuclidean,
%                    cityblock, chebychev and minkowski). Both give the same
%                    bits. Default, where each was measured faster: 'kdtree'
%                    for those distances when M <= 3, when M <= 8 and
%                    N >= 10000, or when M <= 10 and N >= 1e5; else
%                    'exhaustive'.
%     'BucketSize'   whole number >= 1: the most points in a leaf of the tree
%                    (default 32, measured faster than knnsearch's 50; no
%                    effect with 'exhaustive').
%     'SortIndices'  accepted, true or false: the lists always come sorted.
%     'Threads'      whole number from 0 to 1024: the threads the queries are
%                    split over; 0, the default, is every core this process
%                    may run on.
%   Anything else is refused with a message that lists what there is:
%   other distances ('hamming', 'jaccard', 'spearman', a function handle),
%   searcher objects, names knnsearch has and these forms do not.
%
%   Outputs
%     IDX  NY-by-min(K, N) double: the neighbours' point numbers, or with
%          'IncludeTies' an NY-by-1 cell of row vectors.
%     D    the same size (or cells): their distances, double, or single
%          when X or Y is single.
%
%   Memory. The outputs, 2*NY*min(K, N) numbers, and nnsearch's working
%   memory (help nnsearch). With 'IncludeTies', the lists are made in the
%   module's memory, copied out as two columns, then into the cells (each
%   entry twice more, and a cell's overhead per query). The default Cov
%   takes a double copy of the rows of X without a NaN; the default Scale
%   one column of X at a time.
%
%   Refusals carry the identifier nbkernels:nbknnsearch:WHAT, WHAT the
%   input or option at fault (X, Y, K, Distance, Cov, ...) or nargin,
%   options.
%
%   Example (knnsearch's order: the duplicate points 1 and 3, lower first)
%     >> X = [0 0; 1 0; 0 0; 5 5];
%     >> [IDX, D] = nbknnsearch(X, X, 'K', 2)
%     IDX =
%
%        1   3
%        2   1
%        1   3
%        4   2
%
%     D =
%
%             0        0
%             0   1.0000
%             0        0
%             0   6.4031
%
%
%   See also NBRANGESEARCH, NNSEARCH, BLOCKKNN.
function [IDX, D] = nbknnsearch(X, Y, varargin)
  if nargin < 2
    error('nbkernels:nbknnsearch:nargin', 'Two input arguments (X and Y) required: nbknnsearch(X, Y, ...).');
  end
  if ~isPointMatrix(X)
    error('nbkernels:nbknnsearch:X', ['Input 1 (X) must be a real, full double or single matrix ', ...
                                      'with one point per row (searcher objects are not taken).']);
  end
  if ~isPointMatrix(Y) || size(Y, 2) ~= size(X, 2)
    error('nbkernels:nbknnsearch:Y', ['Input 2 (Y) must be a real, full double or single matrix with ', ...
                                      'as many columns as X (%d): nbknnsearch(X, X, ...) for the ', ...
                                      'neighbours of the points of X.'], size(X, 2));
  end
  opts = searchOptions('nbknnsearch', varargin, X, {'IncludeTies', 'K'});
  if opts.ties
    [idx, d, count] = nnsearch(X, Y, 'ties', opts.k, opts.distance, opts.parameter, opts.method, ...
                               opts.leafSize, opts.threads, 'rows', []);
    IDX = mat2cell(idx.', 1, count.').';
    idx = [];   % released before D's cells are made
    D = mat2cell(d.', 1, count.').';
  else
    [IDX, D] = nnsearch(X, Y, 'knn', opts.k, opts.distance, opts.parameter, opts.method, ...
                        opts.leafSize, opts.threads, 'rows', []);
  end
end

%!shared X
%! X = [0 0; 1 0; 0 0; 5 5];
%!test
%! % The example of the help: duplicates in knnsearch's order.
%! [IDX, D] = nbknnsearch(X, X, 'K', 2);
%! assert(IDX, [1 3; 2 1; 1 3; 4 2]);
%! assert(D, [0 0; 0 1; 0 0; 0 sqrt(41)]);
%!test
%! % Ties, the tree, K beyond N, single.
%! [IDX, D] = nbknnsearch(X, [0 1], 'K', 1, 'IncludeTies', true);
%! assert(IDX, {[1 3]});
%! assert(D, {[1 1]});
%! assert(nbknnsearch(X, [4 4], 'NSMethod', 'kdtree', 'BucketSize', 1), 4);
%! [IDX, D] = nbknnsearch(single(X), [5 4], 'K', 9, 'Distance', 'cityblock');
%! assert(IDX, [4 2 1 3]);
%! assert(D, single([1 8 9 9]));
%!error <Unknown option "Querry"; the options are BucketSize, Cov, Distance, IncludeTies, K, NSMethod, P, Scale, SortIndices, Threads.> nbknnsearch(X, X, 'Querry', X)
%!error <Option Distance must be one of 'euclidean'> nbknnsearch(X, X, 'Distance', 'hamming')
%!error <Input 2 \(Y\)> nbknnsearch(X, 'K', 2)
%!demo
%! % A knnsearch script after the one-word change: the 3 nearest of 1000
%! % points in a 10 m cube a million metres from the origin, with ties kept.
%! X = 1e6 + 10 * rand (1000, 3);
%! [IDX, D] = nbknnsearch (X, X(1:2, :), 'K', 3, 'IncludeTies', true)
