% SCALESHIFT  Matrix scaled by a whole number, plus one offset per column and one per row.
%
%   R = scaleshift(A, K, U, V)
%
%   R(i,j) = k*A(i,j) + U(j) + V(i) for every row i and column j of A, where
%   k is the first element of K truncated toward zero to a 32-bit integer:
%   2.7 acts as 2, -2.7 as -2 and 0.9 as 0. A NaN, an infinity or a value
%   whose integer part lies outside -2^31 .. 2^31-1 acts as -2^31. Further
%   elements of K are ignored.
%
%   Each element takes three double operations, each rounded before the
%   next: first the product k*A(i,j), then U(j) is added, then V(i). The two
%   offsets are never added to each other first, so with A(i,j) = 1e16, k = 1
%   and both offsets 1 the result is exactly 1e16. The results are the same
%   bit for bit on every machine.
%
%   Inputs
%     A  m-by-n real, full double matrix.
%     K  real, full double array with at least one element; the multiplier.
%     U  real, full double array of n elements, any shape; U(j) is added to
%        the whole of column j.
%     V  real, full double array of m elements, any shape; V(i) is added to
%        the whole of row i.
%
%   Output
%     R  m-by-n double matrix, the shape of A.
%
%   Any other call (a count of inputs other than four, two outputs, a class
%   or a storage other than real, full double, an empty K, offset counts
%   that do not match A) ends in an error that names the argument.
%
%   Example: squared distances between the columns of X and those of Y
%     X = [0 1; 0 0];  Y = [0 3; 0 4];
%     D = scaleshift(X'*Y, -2, sum(Y.^2, 1), sum(X.^2, 1))
%     % D(i,j) = |X(:,i) - Y(:,j)|^2:  D = [0 25; 1 20]
%
%   See also QUADGATHER, PAIRSTRESS, KSMALLEST.
