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
%   Memory: the outputs (2*K*numel(J) doubles), and working memory of
%   N + numel(J) + 24 doubles plus, per thread, a panel of
%   max(32768, 24*M) doubles or fewer, obtained before any thread starts
%   and released before the call returns.
%
%   Example
%     X = [0 1 0 3; 0 0 2 0];
%     [NB, DIST] = knnblock(X, X, [1 4], 2, 0, 1)
%     % NB = [2 2; 3 1], DIST = [1 4; 4 9]
%
%   See also BLOCKKNN, KSMALLEST, SCALESHIFT.

%!shared X
%! X = [0 1 0 3; 0 0 2 0];
%!test
%! [NB, DIST] = knnblock(X, X, [1 4], 2, 0, 1);
%! assert(NB, [2 2; 3 1]);
%! assert(DIST, [1 4; 4 9]);
