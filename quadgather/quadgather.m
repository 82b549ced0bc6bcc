% QUADGATHER  Coefficients of a least-squares fit of a metric to neighbour distances.
%
%   [A, B, c] = quadgather(X, NB, OFFS, D, MODE)
%
%   Given N points in M dimensions and, for every point, a range of entries of
%   a compressed neighbour list, each with a target value d, QUADGATHER returns
%   the coefficients of the objective
%
%       sum of r^2  =  q'*A*q - 2*q'*B*s + sum_i c(i)*s(i)^2
%
%   over a symmetric M-by-M matrix Q (as q = Q(:)) and one scale s(i) per
%   point. For an entry of point i with neighbour b, let e = X(:,i) - X(:,b):
%       MODE 0 (absolute):       r = e'*Q*e - s(i)*d
%       MODE other (relative):   r = e'*Q*e / d - s(i)
%   It only gathers the coefficients; it does not minimise the objective.
%
%   Inputs
%     X     M-by-N real double matrix; column i is point i.
%     NB    int32 array; entry j names its neighbour as a 0-based column of X.
%     OFFS  int32 array with at least N+1 elements; point i owns the entries
%           at 0-based positions OFFS(i+1) to OFFS(i+2)-1 of NB and D.
%           A point contributes only when its range holds two entries or more;
%           shorter (or reversed) ranges are not read.
%     D     real double array; the target of each entry.
%     MODE  int32 array; its first element selects the mode.
%
%   Outputs
%     A     M^2-by-M^2 symmetric double matrix, the quadratic term.
%     B     M^2-by-N double matrix; column i couples q with s(i).
%     c     N-by-1 double vector; c(i) is the coefficient of s(i)^2.
%
%   Sums are taken point by point, and within a point entry by entry, so the
%   results are the same bit for bit on every machine. A zero target in
%   relative mode gives infinite coefficients, as IEEE arithmetic says.
%   Neighbour numbers, ranges and classes are checked, and a bad call ends
%   in an error that names the argument.
%
%   Example: two points, each the other's neighbour twice
%     X = [0 3; 0 4];
%     NB = int32([1 1 0 0]); OFFS = int32([0 2 4]); D = [25 25 25 25];
%     [A, B, c] = quadgather(X, NB, OFFS, D, int32(0));
%     % Q = eye(2), s = ones(2,1) fits exactly:
%     q = reshape(eye(2), [], 1); s = [1; 1];
%     q'*A*q - 2*q'*B*s + c'*(s.^2)     % 0
%
%   See also PAIRSTRESS, KSMALLEST, SCALESHIFT.
