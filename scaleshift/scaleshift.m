% SCALESHIFT  Matrix scaled by a whole number, plus one offset per column and one per row.
%
%   R = scaleshift(A, k, u, v)
%
%   R(i,j) = t*A(i,j) + u(j) + v(i) for every row i and column j of A, where
%   the multiplier t is the first element of k truncated toward zero to a
%   32-bit integer: 2.7 acts as 2, -2.7 as -2, and 0.9 and 0.5 as 0. A NaN, an
%   infinity or a value whose integer part lies outside -2^31 .. 2^31-1 acts
%   as -2^31. Further elements of k are ignored.
%
%   Each element takes three double operations, each rounded before the
%   next: first the product t*A(i,j), then u(j) is added, then v(i). The two
%   offsets are never added to each other first, so with A(i,j) = 1e16, t = 1
%   and both offsets 1 the result is exactly 1e16. The results are the same
%   bit for bit on every machine.
%
%   Inputs
%     A  m-by-n real, full double matrix. An N-d array is taken as the
%        matrix of its first dimension by the product of the others:
%        m = size(A,1) and n = numel(A)/m.
%     k  real, full double array with at least one element; the multiplier.
%     u  real, full double array of n elements, any shape; u(j) is added to
%        the whole of column j.
%     v  real, full double array of m elements, any shape; v(i) is added to
%        the whole of row i.
%
%   Output
%     R  m-by-n double matrix: the shape of a matrix A, and for an N-d A the
%        2-D m-by-numel(A)/m (reshape(R, size(A)) gives A's shape back).
%
%   Memory: R takes 8*m*n bytes; the call obtains no working memory. GNU
%   Octave copies the output when the call returns, so a call peaks at about
%   twice the size of R, 16*m*n bytes.
%
%   Before it makes anything, the call compares the memory it needs at its
%   peak (its outputs and working memory while it runs; in GNU Octave, which
%   copies the outputs as the call returns, twice the outputs then) with the
%   memory the machine has available at that moment (MemAvailable on Linux,
%   the physical memory elsewhere). A call that needs more is refused with an
%   error that gives both sizes, its message beginning "Out of memory:", so that it
%   cannot end the session when the pages are written; memory that other
%   programs take after the check is not foreseen.
%
%   A call outside these rules (a count of inputs other than four, more than
%   one output, an input of another class or storage, an empty k, offset
%   counts that do not match A) ends in an error that names the argument.
%   Its identifier is nbkernels:scaleshift:WHAT, WHAT being the argument at
%   fault (A, k, u or v), or nargin, nargout or outOfMemory, so that a script
%   can catch it by err.identifier. The first element of k is read without
%   converting k, so a range such as 1:2^30 costs nothing.
%
%   Examples
%
%   Squared distances between the columns of X and those of Y,
%   |x|^2 + |y|^2 - 2*x'*y:
%
%     >> X = [0 1; 0 0];  Y = [0 3; 0 4];
%     >> D = scaleshift(X'*Y, -2, sum(Y.^2, 1), sum(X.^2, 1))
%     D =
%
%         0   25
%         1   20
%
%
%   The multiplier is truncated toward zero: 0.5 acts as 0 and NaN as -2^31:
%
%     >> scaleshift([1 2; 3 4], 0.5, [10 20], [100 200])
%     ans =
%
%        110   120
%        210   220
%
%     >> scaleshift(1, NaN, 0, 0) == -2^31
%     ans = 1
%
%
%   See also QUADGATHER, PAIRSTRESS, KSMALLEST.

%!test
%! % The multiplier is truncated toward zero; u and v may take any shape.
%! A = [1 2 3; 4 5 6]; u = [10 20 30]; v = [100 200];
%! cases = {2,    [112 124 136; 218 230 242]
%!          2.7,  [112 124 136; 218 230 242]
%!          -2.7, [108 116 124; 202 210 218]
%!          0.9,  [110 120 130; 210 220 230]
%!          0.5,  [110 120 130; 210 220 230]
%!          [2 7], [112 124 136; 218 230 242]};
%! for t = 1:rows(cases)
%!   assert(scaleshift(A, cases{t, 1}, u, v), cases{t, 2});
%!   assert(scaleshift(A, cases{t, 1}, u', v'), cases{t, 2});
%! end
%!test
%! % NaN, infinities and values beyond the 32-bit range act as -2^31.
%! for k = [NaN, Inf, -Inf, 2^31, -2^31 - 1]
%!   assert(scaleshift(1, k, 0, 0), -2^31);
%! end
%!test
%! % u(j) goes to the whole of column j and v(i) to the whole of row i.
%! assert(scaleshift([1 2; 3 4], 1, [10 20], [100 200]), [111 122; 213 224]);
%! assert(scaleshift([1 2; 3 4], 1, [100 200], [10 20]), [111 212; 123 224]);
%!test
%! % Each offset is added on its own: 1e16 + 1 + 1 rounds back to 1e16.
%! assert(scaleshift(1e16, 1, 1, 1), 1e16);
%!error <Input 3 \(u\)> scaleshift([1 2 3; 4 5 6], 2, [10 20], [100 200 300])
%!error <Input 4 \(v\)> scaleshift([1 2 3; 4 5 6], 2, [10 20 30], [100 200 300])
%!error <Input 2 \(k\)> scaleshift([1 2 3; 4 5 6], [], [10 20 30], [100 200])
%!error <Input array must be of type double> scaleshift(int32([1 2]), 2, [1 2], 3)
%!error <Too many output arguments> [a, b] = scaleshift(1, 1, 1, 1)
%!test
%! % An N-d A is taken as size(A,1)-by-numel(A)/size(A,1), and so is R.
%! A = reshape (1:24, 2, 3, 4) + 0;
%! R = scaleshift (A, 1, zeros (1, 12), [0 0]);
%! assert (size (R), [2 12]);
%! assert (reshape (R, size (A)), A);
%!error id=nbkernels:scaleshift:u scaleshift ([1 2 3; 4 5 6], 2, [10 20], [100 200])
%!demo
%! % Squared distances between the columns of X and those of Y,
%! % |x|^2 + |y|^2 - 2*x'*y, beside the direct ones.
%! X = [0 1 2; 0 0 1];  Y = [0 3; 0 4];
%! D = scaleshift (X' * Y, -2, sum (Y .^ 2, 1), sum (X .^ 2, 1))
%! direct = [sum((X - Y(:, 1)) .^ 2, 1)', sum((X - Y(:, 2)) .^ 2, 1)']
