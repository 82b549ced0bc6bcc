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
%   It only gathers the coefficients; it does not minimise the objective:
%   FITMETRIC does, over the distinct entries of Q (the objective does not
%   fix Q(a,b) - Q(b,a), so A is singular over all of q), with the scales
%   fixed or free and a normalisation that rules out Q = 0 with s = 0.
%
%   Inputs
%     X     M-by-N real, full double matrix; column i is point i. An N-d
%           array is taken as the matrix size(X,1)-by-numel(X)/size(X,1).
%     NB    real, full int32 array, any shape; entry j names its neighbour as
%           a 0-based column of X (0 for X(:,1)).
%     OFFS  real, full int32 array with at least N+1 elements (further
%           elements are ignored); 0-based range offsets: point i owns the
%           entries at 0-based positions OFFS(i) to OFFS(i+1)-1 of NB and D,
%           that is NB(OFFS(i)+1 : OFFS(i+1)). A point contributes only when
%           its range holds two entries or more; shorter (or reversed) ranges
%           are not read.
%     D     real, full double array, any shape; the target of each entry.
%     MODE  real, full int32 array with at least one element (further
%           elements are ignored); its first element selects the mode.
%
%   Outputs
%     A     M^2-by-M^2 symmetric double matrix, the quadratic term.
%     B     M^2-by-N double matrix; column i couples q with s(i).
%     c     N-by-1 double vector; c(i) is the coefficient of s(i)^2.
%
%   Memory: A alone takes 8*M^4 bytes (800 MB at M = 100, 12.8 GB at
%   M = 200), B 8*M^2*N bytes and c 8*N; B and c are created only when they
%   are asked for. While it works, the call also holds
%   M*M8 + 64*p8 + p*(p+1)/2 + 24 doubles, with p = M*(M+1)/2 and M8 and
%   p8 the numbers M and p rounded up to a multiple of 8: about M^4 bytes (in
%   relative mode M*M8 + 256*p8 + p*(p+1) + 48 doubles, about twice that),
%   released before it returns. GNU Octave copies each output when the call
%   returns, so a call peaks at about twice the size of its outputs: 1.6 GB
%   for A alone at M = 100.
%
%   Before it makes anything, the call compares the memory it needs at its
%   peak (its outputs and working memory while it runs; in GNU Octave, which
%   copies the outputs as the call returns, twice the outputs then) with the
%   memory the machine has available at that moment (MemAvailable on Linux,
%   the physical memory elsewhere). A call that needs more is refused with an
%   error that gives both sizes, its message beginning "Out of memory..cannot allocate
%   working space..", so that it
%   cannot end the session when the pages are written; memory that other
%   programs take after the check is not foreseen.
%
%   A call outside these rules (a count of inputs other than five, more than
%   three outputs, an input of another class or storage, OFFS or MODE too
%   short, a range of two or more entries reaching past NB or D, a neighbour
%   number outside 0..N-1 in such a range, M^4, M^2*N or M^2*(M^2+1)/2 at
%   2^31 or above) ends in an error that names the argument. Its identifier
%   is nbkernels:quadgather:WHAT, WHAT being the argument at fault as named
%   here (X, NB, OFFS, D or MODE), or nargin, nargout or outOfMemory, so that
%   a script can catch it by err.identifier. Sums are taken
%   point by point, and within a point entry by entry, so the results are the
%   same bit for bit on every machine. A zero target in relative mode gives
%   infinite coefficients, as IEEE arithmetic says.
%
%   Examples
%
%   Point 1 owns entries 1 and 2 (OFFS(1) = 0 to OFFS(2)-1 = 1, 0-based),
%   whose neighbours are points 2 and 3; points 2 and 3 own empty ranges:
%
%     >> X = [0 3 1; 0 4 1];
%     >> [A, B, c] = quadgather(X, int32([1 2]), int32([0 2 2 2]), [25 2], int32(0));
%     >> c'
%     ans =
%
%        629     0     0
%
%
%   Two points, each the other's neighbour twice: Q = eye(2) with every
%   scale 1 fits exactly, so the objective there is 0:
%
%     >> X = [0 3; 0 4];
%     >> [A, B, c] = quadgather(X, int32([1 1 0 0]), int32([0 2 4]), [25 25 25 25], int32(0));
%     >> q = reshape(eye(2), [], 1); s = [1; 1];
%     >> q' * A * q - 2 * q' * B * s + c' * s .^ 2
%     ans = 0
%
%
%   See also FITMETRIC, PAIRSTRESS, KSMALLEST, SCALESHIFT.

%!test
%! % Point i owns the entries OFFS(i) .. OFFS(i+1)-1, 0-based.
%! X = [0 3 1; 0 4 1];
%! [A, B, c] = quadgather(X, int32([1 2]), int32([0 2 2 2]), [25 2], int32(0));
%! p2 = [9; 12; 12; 16]; p3 = [1; 1; 1; 1];
%! assert(A, p2 * p2' + p3 * p3');
%! assert(B, [25 * p2 + 2 * p3, zeros(4, 2)]);
%! assert(c, [629; 0; 0]);
%!test
%! % Two points, each the other's neighbour twice: Q = I and s = 1 fit exactly.
%! X = [0 3; 0 4];
%! [A, B, c] = quadgather(X, int32([1 1 0 0]), int32([0 2 4]), [25 25 25 25], int32(0));
%! p = [9; 12; 12; 16];
%! assert(A, 4 * (p * p'));
%! assert(B, [50 * p, 50 * p]);
%! assert(c, [1250; 1250]);
%! q = reshape(eye(2), [], 1); s = [1; 1];
%! assert(q' * A * q - 2 * q' * B * s + c' * s .^ 2, 0);
%!test
%! % A range of one entry contributes nothing; an entry naming its own point
%! % adds only to c; OFFS and MODE may hold more elements than are read.
%! [A, B, c] = quadgather([0 3; 0 4], int32([1 1 0]), int32([0 1 3 99]), [5 5 5], int32([0 1]));
%! p = [9; 12; 12; 16];
%! assert(A, p * p');
%! assert(B, [zeros(4, 1), 5 * p]);
%! assert(c, [0; 50]);
%!test
%! % Relative mode with every target 1 gives the absolute mode's bits.
%! X = [0.5 -2 3; 1 4 -0.25];
%! NB = int32([1 2 0 2 0 1]); OFFS = int32([0 2 4 6]); D = ones(1, 6);
%! [A0, B0, c0] = quadgather(X, NB, OFFS, D, int32(0));
%! [A1, B1, c1] = quadgather(X, NB, OFFS, D, int32(-7));
%! assert(isequal(A0, A1) && isequal(B0, B1) && isequal(c0, c1));
%!test
%! % A zero target in relative mode gives infinite coefficients, no error.
%! [A, B, c] = quadgather([0 3; 0 4], int32([1 1]), int32([0 2 2]), [0 25], int32(1));
%! assert(all(isinf(A(:))) && all(isinf(B(:, 1))) && all(B(:, 2) == 0));
%! assert(c, [2; 0]);
%!test
%! % No points: A is M^2-by-M^2 zeros, B is M^2-by-0, c is 0-by-1.
%! [A, B, c] = quadgather(zeros(2, 0), int32([]), int32(0), [], int32(0));
%! assert(A, zeros(4));
%! assert(size(B), [4 0]);
%! assert(size(c), [0 1]);
%!error <Input 2 \(NB\)> quadgather([0 1], [1 0], int32([0 1 2]), [1 1], int32(0))
%!error <Input 2 \(NB\)> quadgather([0 1; 0 1], int32([2 0]), int32([0 2 2]), [1 1], int32(0))
%!error <Input 3 \(OFFS\)> quadgather([0 1], int32([1 0]), int32([0 2]), [1 1], int32(0))
%!error <Input 5 \(MODE\)> quadgather([0 1], int32([1 0]), int32([0 2 2]), [1 1], int32([]))
%!error id=nbkernels:quadgather:NB quadgather ([0 3; 0 4], int32 ([1 2]), int32 ([0 2 2]), [25 25], int32 (0))
%!demo
%! % A hidden metric Q, and two neighbours per point whose targets are their
%! % squared distances under Q: the least-squares fit, every scale s(i) set
%! % to 1, recovers Q. (A is singular along Q(1,2) - Q(2,1); pinv picks the
%! % symmetric solution.)
%! Q = [2 0.5; 0.5 1];
%! X = [0 1 0 2 1; 0 0 1 1 2];
%! NB = int32 ([1 2  0 3  0 4  1 4  2 3]);   % 0-based columns of X
%! OFFS = int32 (0:2:10);                    % point i owns NB(OFFS(i)+1 : OFFS(i+1))
%! D = zeros (1, 10);
%! for i = 1:5
%!   for j = OFFS(i) + 1 : OFFS(i + 1)
%!     e = X(:, i) - X(:, NB(j) + 1);
%!     D(j) = e' * Q * e;
%!   end
%! end
%! [A, B, c] = quadgather (X, NB, OFFS, D, int32 (0));
%! Qfit = reshape (pinv (A) * (B * ones (5, 1)), 2, 2)
%! % fitmetric solves the same fit over the distinct entries of Q, from the
%! % lists as columns of 1-based point numbers:
%! Qfit = fitmetric (X, reshape (double (NB) + 1, 2, 5), reshape (D, 2, 5))
