% NNSEARCH  Nearest neighbours, neighbours with ties, or neighbours within a radius, by coordinate differences.
%
%   [IDX, D]        = nnsearch(X, Y, 'knn',   K, DISTANCE, PARAMETER, METHOD, LEAFSIZE, THREADS, LAYOUT, SELF)
%   [IDX, D, COUNT] = nnsearch(X, Y, 'ties',  K, DISTANCE, PARAMETER, METHOD, LEAFSIZE, THREADS, LAYOUT, SELF)
%   [IDX, D, COUNT] = nnsearch(X, Y, 'range', R, DISTANCE, PARAMETER, METHOD, LEAFSIZE, THREADS, LAYOUT, SELF)
%
%   For each query point y (a row of Y, or a column with LAYOUT 'columns')
%   the points of X nearest to it. Every distance is formed from the
%   coordinate differences d(j) = x(j) - y(j), j = 1..M in order, each
%   operation a double operation rounded on its own, sums taken from 0:
%     'euclidean'         key = d(1)*d(1) + ... + d(M)*d(M); D = sqrt(key)
%     'squaredeuclidean'  key = D = the same sum
%     'seuclidean'        the same of e(j) = d(j) / s(j); D = sqrt(key)
%     'cityblock'         key = D = |d(1)| + ... + |d(M)|
%     'chebychev'         key = D = max |d(j)| (NaN where a d(j) is NaN)
%     'minkowski'         key = |d(1)|^P + ... + |d(M)|^P; D = key^(1/P)
%                         (P = 1, 2, Inf: 'cityblock', 'euclidean', 'chebychev')
%     'metric'            z(i) = T(i,i)*d(i) + ... + T(i,M)*d(M), key =
%                         z(1)*z(1) + ... + z(M)*z(M); D = sqrt(key)
%     'cosine'            key = D = 1 - dot(x, y) / (norm(x) * norm(y)), the
%                         sums in coordinate order (NaN for a zero vector)
%     'correlation'       the same of x - mean(x) and y - mean(y), the mean
%                         being sum(x) / M
%   so distances stay accurate however far the points lie from the origin:
%   Euclidean distances are within a relative (M+2)*eps of the exact ones.
%
%   The candidates of a query are ranked by (key, point number): equal keys
%   lower point number first, NaN keys after every other, -0 equal to +0.
%   'knn' gives each query's min(K, N) first; 'ties' those and every further
%   candidate whose key equals the K-th one's; 'range' every candidate whose
%   D is at most R, in ranking order. Each query's answers depend on its own
%   point alone: the bits are the same for every METHOD, LEAFSIZE, THREADS,
%   LAYOUT and instruction set, and those of the plain double loop.
%
%   nbknnsearch and nbrangesearch give knnsearch's and rangesearch's forms;
%   blockknn's 'Distance' option calls nnsearch too.
%
%   Inputs
%     X          N-by-M (LAYOUT 'rows') or M-by-N ('columns') real full
%                double or single: the points. Single values are read
%                exactly as doubles; every distance is computed in double.
%     Y          NY-by-M or M-by-NY, the same classes: the query points.
%     K          'knn', 'ties': whole number from 1 to 2^31-1.
%     R          'range': a number from 0 to Inf, the largest D taken.
%     DISTANCE   one of the names above.
%     PARAMETER  [] except: 'seuclidean' the M scales s (each above 0,
%                finite); 'minkowski' the exponent P (above 0, Inf
%                allowed); 'metric' an M-by-M matrix T, finite on and above
%                the diagonal (the part below it is not read).
%     METHOD     'exhaustive' (every pair) or 'kdtree' (a k-d tree built
%                for the call; 'euclidean', 'squaredeuclidean',
%                'seuclidean', 'cityblock', 'chebychev', 'minkowski' only).
%     LEAFSIZE   whole number from 1 to 2^31-1: the most points of a leaf
%                of the tree (not used by 'exhaustive').
%     THREADS    whole number from 0 to 1024: the threads the queries are
%                spread over, the calling one included; 0 for every core
%                this process may run on.
%     LAYOUT     'rows' (a point per row) or 'columns' (a point per column).
%     SELF       [] or NY whole numbers from 1 to N: point SELF(q) is no
%                candidate of query q (for the neighbours of X's own points).
%
%   Outputs
%     IDX    'knn': NY-by-min(K,N) ('rows') or min(K,N)-by-NY ('columns')
%            double, the point numbers, row (or column) q for query q; N
%            counts the candidates, one fewer with SELF. 'ties', 'range':
%            a column, the lists of the queries one after another, query 1
%            first, each in ranking order.
%     D      the same shape: the distances, single when X or Y is single
%            (each rounded once from the double), double otherwise.
%     COUNT  NY-by-1 double: the length of each query's list ('knn': each
%            min(K,N)).
%
%   Memory: the outputs; per thread a panel of at most 32768 doubles of
%   candidates, its block of at most 64 queries and, for 'knn' and 'ties',
%   16 bytes per query of the block and neighbour kept; for 'cosine' and
%   'correlation' 16 bytes per point and per query. 'ties' and 'range' keep
%   their lists (16 bytes a neighbour, 24 a query) in memory of their own
%   until the outputs, whose size is known only then, are made; the memory
%   available is checked before the search and again before the outputs.
%   'kdtree' takes, in place of the panels, the tree: 8*M+16 bytes a
%   point (its coordinates as doubles in the tree's order, its number),
%   16*M bytes a node and 12 more an inner one (fewer than 4*N/LEAFSIZE+2
%   nodes, half of them inner), 16 bytes a query unless Y is X itself, and
%   per thread 16 bytes a neighbour kept.
%
%   Example
%     >> X = [0 0; 1 0; 0 2; 3 0];
%     >> [IDX, D] = nnsearch(X, [0 0; 3 1], 'knn', 2, 'cityblock', [], 'exhaustive', 1, 1, 'rows', [])
%     IDX =
%
%        1   2
%        4   2
%
%     D =
%
%        0   1
%        1   3
%
%
%   See also NBKNNSEARCH, NBRANGESEARCH, BLOCKKNN, KNNBLOCK.

%!shared X, Y
%! X = [0 0; 1 0; 0 2; 3 0];
%! Y = [0 0; 3 1];
%!test
%! % The example, and the same in the columns layout.
%! [IDX, D] = nnsearch(X, Y, 'knn', 2, 'cityblock', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(IDX, [1 2; 4 2]);
%! assert(D, [0 1; 1 3]);
%! [IDX, D] = nnsearch(X', Y', 'knn', 2, 'cityblock', [], 'exhaustive', 1, 1, 'columns', []);
%! assert(IDX, [1 4; 2 2]);
%! assert(D, [0 1; 1 3]);
%!test
%! % Every distance against its formula, written out here.
%! randn('state', 3);
%! P = randn(30, 4); Q = randn(5, 4); s = [1 2 0.5 3]; T = triu(randn(4)) + 3 * eye(4);
%! cases = {'euclidean', [], @(d) sqrt(sum(d .^ 2, 2)); 'squaredeuclidean', [], @(d) sum(d .^ 2, 2); ...
%!          'seuclidean', s, @(d) sqrt(sum((d ./ s) .^ 2, 2)); 'cityblock', [], @(d) sum(abs(d), 2); ...
%!          'chebychev', [], @(d) max(abs(d), [], 2); 'minkowski', 3, @(d) sum(abs(d) .^ 3, 2) .^ (1/3); ...
%!          'metric', T, @(d) sqrt(sum((d * T') .^ 2, 2))};
%! for c = 1:rows(cases)
%!   [IDX, D] = nnsearch(P, Q, 'knn', 30, cases{c, 1}, cases{c, 2}, 'exhaustive', 1, 2, 'rows', []);
%!   for q = 1:5
%!     [e, order] = sort(cases{c, 3}(P - Q(q, :)));
%!     assert(IDX(q, :), order', 0);
%!     assert(D(q, :), e', 1e-12);
%!   end
%! end
%! Pc = P - mean(P, 2); Qc = Q - mean(Q, 2);
%! [IDX, D] = nnsearch(P, Q, 'knn', 30, 'correlation', [], 'exhaustive', 1, 2, 'rows', []);
%! e = 1 - (Pc * Qc(2, :)') ./ (sqrt(sum(Pc .^ 2, 2)) * norm(Qc(2, :)));
%! assert(D(2, :), sort(e)', 1e-12);
%!test
%! % Far from the origin the distances keep their digits.
%! Z = 1e8 + [0 0 0; 3 4 0; 1 1 1];
%! [IDX, D] = nnsearch(Z, Z(1, :), 'knn', 3, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(IDX, [1 3 2]);
%! assert(D, [0 sqrt(3) 5]);
%!test
%! % Ties: equal keys lower point number first; 'ties' takes the rest.
%! G = [1 0; 0 1; -1 0; 0 -1; 2 0];
%! [IDX, D] = nnsearch(G, [0 0], 'knn', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(IDX, [1 2]);
%! [IDX, D, COUNT] = nnsearch(G, [0 0], 'ties', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(IDX, [1; 2; 3; 4]);
%! assert(D, [1; 1; 1; 1]);
%! assert(COUNT, 4);
%!test
%! % Range: every D <= R, the lists one after another; SELF leaves a point out.
%! [IDX, D, COUNT] = nnsearch(X, X, 'range', 2, 'euclidean', [], 'exhaustive', 1, 3, 'rows', 1:4);
%! assert(IDX, [2; 3; 1; 4; 1; 2]);
%! assert(D, [1; 2; 1; 2; 2; 2]);
%! assert(COUNT, [2; 2; 1; 1]);
%!test
%! % Single inputs give single distances, rounded once.
%! [IDX, D] = nnsearch(single(X), Y, 'knn', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(class(D), 'single');
%! assert(class(IDX), 'double');
%! assert(D, single([0; 1]));
%!test
%! % No points, no queries, no coordinates.
%! [IDX, D] = nnsearch(zeros(0, 2), Y, 'knn', 3, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(size(IDX), [2 0]);
%! [IDX, D, COUNT] = nnsearch(X, zeros(0, 2), 'range', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(size(IDX), [0 1]);
%! assert(size(COUNT), [0 1]);
%! [IDX, D] = nnsearch(zeros(3, 0), zeros(1, 0), 'knn', 2, 'euclidean', [], 'exhaustive', 1, 1, 'rows', []);
%! assert(IDX, [1 2]);
%! assert(D, [0 0]);
%!error <Eleven input arguments required.> nnsearch(X, Y, 'knn', 1)
%!error <Too many output arguments.> [a, b, c, d] = nnsearch(X, Y, 'knn', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 1 \(X\) must be a real, full double or single matrix.> nnsearch(int32(X), Y, 'knn', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 3 \(KIND\) must be 'knn', 'ties' or 'range'.> nnsearch(X, Y, 'near', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 5 \(DISTANCE\) must be 'euclidean',> nnsearch(X, Y, 'knn', 1, 'hamming', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 2 \(Y\) must have as many columns as input 1 \(X\).> nnsearch(X, Y(:, 1), 'knn', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 4 \(K\) must be a whole number from 1 to 2\^31-1.> nnsearch(X, Y, 'knn', 0, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 4 \(K\) must be a number from 0 to Inf.> nnsearch(X, Y, 'range', -1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error <Input 6 \(PARAMETER\) must be the exponent> nnsearch(X, Y, 'knn', 1, 'minkowski', 0, 'exhaustive', 1, 1, 'rows', [])
%!error <Input 7 \(METHOD\) must be 'exhaustive' for the distances> nnsearch(X, Y, 'knn', 1, 'cosine', [], 'kdtree', 1, 1, 'rows', [])
%!error <Input 9 \(THREADS\) must be a whole number from 0 to 1024.> nnsearch(X, Y, 'knn', 1, 'euclidean', [], 'exhaustive', 1, 2000, 'rows', [])
%!error <Input 11 \(SELF\) must hold point numbers, whole numbers from 1 to 4.> nnsearch(X, Y, 'knn', 1, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [0 1])
%!error id=nbkernels:nnsearch:K nnsearch(X, Y, 'knn', 0, 'euclidean', [], 'exhaustive', 1, 1, 'rows', [])
%!error id=nbkernels:nnsearch:nargin nnsearch(X, Y)
%!demo
%! % Far from the origin the distances still come from the differences: the
%! % 2 nearest of 3 points at an offset of 1e8, Euclidean, by the k-d tree.
%! X = 1e8 + [0 0; 1 0; 0 2];
%! [IDX, D] = nnsearch (X, X, 'knn', 2, 'euclidean', [], 'kdtree', 1, 1, 'rows', [])
