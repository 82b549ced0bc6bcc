% NBRANGESEARCH  Every point of X within distance R of each row of Y, exactly, in rangesearch's form (points as rows).
%
%   IDX = nbrangesearch(X, Y, R)
%   [IDX, D] = nbrangesearch(X, Y, R, NAME, VALUE, ...)
%
%   rangesearch's calling form under the toolbox's own name, so that it
%   shadows neither MATLAB's rangesearch nor a package's. Points are the
%   rows of X (N-by-M), queries the rows of Y (NY-by-M). IDX{q} lists, as a
%   row vector, the point numbers (1-based) of every point whose distance D
%   to Y(q,:) is at most R, nearest first, equal distances lower point
%   number first; D{q} their distances. The distances come from the
%   coordinate differences, as the compiled module nnsearch computes them
%   (help nnsearch), and each is compared with R as a double, before any
%   rounding to single. A query with no point in range has empty lists
%   (1-by-0). The lists have the same bits whatever the method, the bucket
%   size and the thread count.
%
%   Inputs
%     X   N-by-M real, full double or single matrix: the points, one per row.
%     Y   NY-by-M real, full double or single matrix: the queries, one per row.
%     R   real scalar >= 0 (Inf takes every point at a distance that is not
%         NaN): the radius.
%     Single inputs are read in place (never converted to a double copy).
%
%   Options (NAME, VALUE pairs; names in any case): as nbknnsearch's,
%   without K and IncludeTies: 'Distance' with 'Scale', 'P' and 'Cov',
%   'NSMethod' (the same automatic choice: 'kdtree' for a tree distance
%   when M <= 3, M <= 8 and N >= 10000, or M <= 10 and N >= 1e5),
%   'BucketSize' (default 32), 'SortIndices' (accepted; the
%   lists always come sorted) and 'Threads' (0, the default, every core).
%   help nbknnsearch describes each. Anything else is refused with a
%   message that lists what there is.
%
%   Outputs
%     IDX  NY-by-1 cell of row vectors of doubles: the point numbers.
%     D    NY-by-1 cell of row vectors: their distances, double, or single
%          when X or Y is single.
%
%   Memory. The lists are made in the module's memory as they grow, copied
%   out as two columns of all the lists' entries, then into the cells (each
%   entry twice more, and a cell's overhead per query), besides nnsearch's
%   working memory (help nnsearch). A large R can make the lists N*NY long.
%
%   Refusals carry the identifier nbkernels:nbrangesearch:WHAT, WHAT the
%   input or option at fault (X, Y, R, Distance, ...) or nargin, options.
%
%   Example
%     >> X = [0 0; 1 0; 0 0; 5 5];
%     >> [IDX, D] = nbrangesearch(X, [0 0; 4 4], 1.2)
%     IDX =
%     {
%       [1,1] =
%
%          1   3   2
%
%       [2,1] = [](1x0)
%     }
%
%     D =
%     {
%       [1,1] =
%
%          0   0   1
%
%       [2,1] = [](1x0)
%     }
%
%
%   See also NBKNNSEARCH, NNSEARCH.
function [IDX, D] = nbrangesearch(X, Y, R, varargin)
  if nargin < 3
    error('nbkernels:nbrangesearch:nargin', ...
          'Three input arguments (X, Y and R) required: nbrangesearch(X, Y, R, ...).');
  end
  if ~isPointMatrix(X)
    error('nbkernels:nbrangesearch:X', ['Input 1 (X) must be a real, full double or single matrix ', ...
                                        'with one point per row (searcher objects are not taken).']);
  end
  if ~isPointMatrix(Y) || size(Y, 2) ~= size(X, 2)
    error('nbkernels:nbrangesearch:Y', ['Input 2 (Y) must be a real, full double or single matrix ', ...
                                        'with as many columns as X (%d).'], size(X, 2));
  end
  if ~(isnumeric(R) && isreal(R) && ~issparse(R) && isscalar(R) && R >= 0)
    error('nbkernels:nbrangesearch:R', 'Input 3 (R) must be a real scalar of at least 0.');
  end
  % The options' helpers are nbknnsearch's: every build path ships the
  % functions and their private folders into one folder.
  opts = searchOptions('nbrangesearch', varargin, X, {});
  [idx, d, count] = nnsearch(X, Y, 'range', double(R), opts.distance, opts.parameter, opts.method, ...
                             opts.leafSize, opts.threads, 'rows', []);
  IDX = mat2cell(idx.', 1, count.').';
  idx = [];   % released before D's cells are made
  D = mat2cell(d.', 1, count.').';
end

%!shared X
%! X = [0 0; 1 0; 0 0; 5 5];
%!test
%! % The example of the help.
%! [IDX, D] = nbrangesearch(X, [0 0; 4 4], 1.2);
%! assert(IDX, {[1 3 2]; zeros(1, 0)});
%! assert(D, {[0 0 1]; zeros(1, 0)});
%!test
%! % The tree, another distance, single.
%! [IDX, D] = nbrangesearch(single(X), [4 4], 2, 'Distance', 'chebychev', 'NSMethod', 'kdtree');
%! assert(IDX, {4});
%! assert(D, {single(1)});
%!error <Input 3 \(R\) must be a real scalar of at least 0.> nbrangesearch(X, X, -1)
%!error <Unknown option "K"; the options are BucketSize, Cov, Distance, NSMethod, P, Scale, SortIndices, Threads.> nbrangesearch(X, X, 1, 'K', 2)
%!demo
%! % Every point within 1.5 (city-block distance) of two query points on an
%! % integer grid, nearest first, ties by lower point number.
%! [a, b] = meshgrid (0:3);
%! X = [a(:) b(:)];
%! [IDX, D] = nbrangesearch (X, [0 0; 2 2], 1.5, 'Distance', 'cityblock')
