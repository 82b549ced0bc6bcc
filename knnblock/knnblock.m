% KNNBLOCK  The K nearest neighbours of a block of query points, exactly, on several cores.
%
%   [NB, DIST] = knnblock(X, Y, J, K, SELF, THREADS)
%
%   For each query point y = Y(:, J(q)) the K nearest columns of X by the
%   squared distances
%       D(i) = (-2*G(i) + sq(y)) + sq(X(:,i)),   i = 1..N,
%   where G(i) = X(1,i)*y(1) + X(2,i)*y(2) + ... and sq(x) = x(1)*x(1) +
%   x(2)*x(2) + ..., each product rounded, the sums taken from 0 in
%   coordinate order, and -2*G, + sq(y), + sq(x) each rounded in that
%   order: the bits of scaleshift(G, -2, sq(Y(:,J)), sq(X)). The neighbours
%   of query q are [DIST(:,q), NB(:,q)] = ksmallest(D, K) over that column,
%   ksmallest's order included (among equal distances the later point
%   first; NaN and Inf never taken; Inf and 0 where fewer than K qualify),
%   computed tile by tile: the N-by-numel(J) matrix of distances is never
%   formed. Each column of the result depends on its own query point only,
%   so the bits are the same for every THREADS, every block of queries and
%   every instruction set the machine runs.
%
%   blockknn calls knnblock once per block of query points; call blockknn
%   for the whole problem.
%
%   Inputs
%     X        M-by-N real full double: the points, one per column.
%     Y        M-by-P real full double: the query points (X itself for the
%              neighbours of X's own points).
%     J        numel(J) whole numbers from 1 to P: the query columns of Y.
%     K        whole number from 1 to 2^31-1, K*numel(J) below 2^31.
%     SELF     1 to let point J(q) of X be a neighbour of query q; 0 to
%              leave it out (for Y = X, where query q is that point).
%     THREADS  whole number from 0 to 1024: the threads the queries are
%              split over, the calling one included; 0 for every core this
%              process may run on.
%
%   Outputs
%     NB    K-by-numel(J) double: neighbour point numbers (0 = none).
%     DIST  K-by-numel(J) double: their squared distances, ascending.
%
%   Ctrl-C stops the call within a moment, every thread included (the
%   threads take the queries in blocks and look for it before each panel
%   of candidates): the call then ends in the error nbkernels:interrupted,
%   returns nothing, and holds no memory.
%
%   Memory: the outputs (2*K*numel(J) doubles), and working memory of
%   N + numel(J) + 24 doubles plus, per thread, a panel of
%   max(32768, 24*M) doubles or fewer, obtained before any thread starts
%   and released before the call returns. The check of the memory
%   available counts numel(J) doubles more, since a range J (1:n) becomes
%   a full array when its values are read, which they are only after that
%   check: a call whose outputs cannot be held is refused before.
%
%   Example
%     >> X = [0 1 0 3; 0 0 2 0];
%     >> [NB, DIST] = knnblock(X, X, [1 4], 2, 0, 1)
%     NB =
%
%        2   2
%        3   1
%
%     DIST =
%
%        1   4
%        4   9
%
%
%   See also BLOCKKNN, KSMALLEST, SCALESHIFT.

%!shared X
%! X = [0 1 0 3; 0 0 2 0];
%!test
%! % The example: points 1 and 4 of X, each left out of its own list.
%! [NB, DIST] = knnblock(X, X, [1 4], 2, 0, 1);
%! assert(NB, [2 2; 3 1]);
%! assert(DIST, [1 4; 4 9]);
%!test
%! % The composition it replaces: the full Gram matrix, scaleshift, ksmallest;
%! % the same bits for every thread count and every split of the queries.
%! randn('state', 1);
%! Y = randn(4, 60); Y(:, 31:40) = Y(:, 1:10); Y(2, 7) = -0;
%! G = zeros(60); sq = zeros(1, 60);
%! for r = 1:4
%!   G = G + Y(r, :)' .* Y(r, :);
%!   sq = sq + Y(r, :) .* Y(r, :);
%! end
%! D = scaleshift(G, -2, sq, sq);
%! D(1:61:end) = Inf;
%! [dist, nb] = ksmallest(D, 5);
%! for threads = [1 3 0]
%!   [NB, DIST] = knnblock(Y, Y, 1:60, 5, 0, threads);
%!   assert(isequal(NB, nb) && isequal(DIST, dist));
%!   [NB2, DIST2] = knnblock(Y, Y, 31:60, 5, 0, threads);
%!   assert(isequal(NB2, nb(:, 31:60)) && isequal(DIST2, dist(:, 31:60)));
%! end
%!test
%! % Fewer candidates than K: Inf and 0 fill; SELF 1 keeps the point itself.
%! [NB, DIST] = knnblock(X, X, 2, 5, 1, 1);
%! assert(NB, [2; 1; 4; 3; 0]);
%! assert(DIST, [0; 1; 4; 5; Inf]);
%!test
%! % Query points of their own, and no points at all.
%! [NB, DIST] = knnblock(X, [3; 1], 1, 2, 1, 2);
%! assert(NB, [4; 2]);
%! assert(DIST, [1; 5]);
%! [NB, DIST] = knnblock(zeros(2, 0), [3; 1], 1, 2, 1, 2);
%! assert(NB, [0; 0]);
%! assert(DIST, [Inf; Inf]);
%!error <Six input arguments required.> knnblock(X, X, 1, 2, 0)
%!error <Too many output arguments.> [a, b, c] = knnblock(X, X, 1, 2, 0, 1)
%!error <Input 1 \(X\) must be a real, full double matrix.> knnblock(single(X), X, 1, 2, 0, 1)
%!error <Input 2 \(Y\) must have as many rows as input 1 \(X\).> knnblock(X, [X; X], 1, 2, 0, 1)
%!error <Input 3 \(J\) must hold column numbers of input 2 \(Y\), whole numbers from 1 to 4.> knnblock(X, X, 5, 2, 0, 1)
%!error <Input 4 \(K\) must be a whole number from 1 to 2\^31-1.> knnblock(X, X, 1, 0, 0, 1)
%!error <Input 5 \(SELF\) must be 0 or 1.> knnblock(X, X, 1, 2, 2, 1)
%!error <Input 6 \(THREADS\) must be a whole number from 0 to 1024.> knnblock(X, X, 1, 2, 0, 2000)
%!error id=nbkernels:knnblock:K knnblock(X, X, 1, 0, 0, 1)
%!error id=nbkernels:knnblock:nargin knnblock(X, X, 1, 2, 0)
%!demo
%! % The 2 nearest neighbours of the first 4 of 8 points on a circle, each
%! % point left out of its own list, on 2 threads.
%! t = 2 * pi * (0:7) / 8;
%! X = round (1e6 * [cos(t); sin(t)]) / 1e6;
%! [NB, DIST] = knnblock (X, X, 1:4, 2, 0, 2)
