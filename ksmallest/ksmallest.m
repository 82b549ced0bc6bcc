% KSMALLEST  The k smallest entries of every column, with their row numbers.
%
%   [V, I] = ksmallest(A, k)
%
%   For every column j of A, V(:,j) holds the k smallest entries of A(:,j) in
%   ascending order and I(:,j) the rows of A(:,j) they come from, so that
%   V(r,j) == A(I(r,j),j) wherever I(r,j) is not 0.
%
%   Inputs
%     A  real, full double matrix, m-by-n (m or n may be 0). Columns are what
%        count: a row vector is a matrix of n one-row columns, so each of its
%        entries is its own column's smallest; an N-d array is taken as the
%        matrix of its first dimension by the product of the others,
%        size(A,1)-by-numel(A)/size(A,1).
%     k  real, full double array with at least one element; its first element,
%        truncated toward zero, is the number of entries kept per column and
%        must be at least 1 and below 2^31 (2.9 keeps 2). Further elements are
%        ignored, and cost nothing: the first is read without converting k,
%        so a range such as 1:2^30 is not made into a full matrix.
%
%   Outputs
%     V  k-by-n double matrix, each column ascending; n = numel(A)/size(A,1)
%        for an N-d A.
%     I  k-by-n double matrix of 1-based row numbers within each column.
%
%   Ties: among equal values the later row comes first. That is the other way
%   round from SORT, which keeps equal values in row order, so I differs from
%   the row numbers of sort(A) wherever a column holds equal values; V does not
%   differ. Once a column has k entries, a later entry equal to the largest
%   kept one is not taken. Negative and positive zero count as equal, and each
%   keeps its sign. To check I on data that may hold ties, check that
%   A(I(r,j),j) == V(r,j) and that no row is named twice in a column, rather
%   than comparing I with sort's row numbers.
%
%   NaN and +Inf entries are never selected; -Inf entries are, and come
%   first. Positions for which a column has no entry left (k greater than
%   the number of rows, or a column of NaN) hold +Inf in V and 0 in I.
%
%   Memory: V and I take 8*k*n bytes each, 16*k*n together (k = 100 over a
%   million columns: 1.6 GB); the call obtains no working memory. GNU Octave
%   copies each output when the call returns, so a call peaks at about twice
%   the size of its outputs, 32*k*n bytes (16*k*n when V alone is asked for:
%   I is then released before the call returns).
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
%   A call outside these rules (a count of inputs other than two, more than
%   two outputs, an input of another class or storage, k below 1, NaN or
%   infinite, k*n at 2^31 or above) ends in an error that names the argument.
%   Its identifier is nbkernels:ksmallest:WHAT, WHAT being the argument at
%   fault (A or k), or nargin, nargout or outOfMemory, or inf when a function
%   inf of your own shadows the built-in one, so that a script can catch it
%   by err.identifier. The results are the same bit for bit on every machine.
%
%   Examples
%
%   The 2 nearest neighbours of each of 4 points on a line:
%
%     >> x = [0 1 3 7];
%     >> D = abs(x' - x);           % distance matrix
%     >> D(logical(eye(4))) = Inf;  % a point is not its own neighbour
%     >> [dist, nb] = ksmallest(D, 2)
%     dist =
%
%        1   1   2   4
%        3   2   3   6
%
%     nb =
%
%        2   1   2   3
%        3   3   1   2
%
%
%   Ties, the later row first (sort names rows 4 and 1 here):
%
%     >> [V, I] = ksmallest([5; 5; 5; 1], 2)
%     V =
%
%        1
%        5
%
%     I =
%
%        4
%        2
%
%
%   A row vector is a matrix of one-row columns; missing positions hold +Inf:
%
%     >> ksmallest([3 1 2], 1)
%     ans =
%
%        3   1   2
%
%     >> [V, I] = ksmallest([3; NaN; -Inf], 4)
%     V =
%
%       -Inf
%          3
%        Inf
%        Inf
%
%     I =
%
%        3
%        1
%        0
%        0
%
%
%   See also QUADGATHER, PAIRSTRESS, SCALESHIFT, SORT.

%!test
%! % The 2 nearest neighbours of each of 4 points on a line.
%! x = [0 1 3 7];
%! D = abs(x' - x);
%! D(logical(eye(4))) = Inf;
%! [dist, nb] = ksmallest(D, 2);
%! assert(dist, [1 1 2 4; 3 2 3 6]);
%! assert(nb, [2 1 2 3; 3 3 1 2]);
%!test
%! % NaN and +Inf are never selected; missing positions hold +Inf and row 0.
%! [v, r] = ksmallest([3; NaN; Inf; 2], 3);
%! assert(v, [2; 3; Inf]);
%! assert(r, [4; 1; 0]);
%!test
%! % Ties: the later row first, the other way round from sort; V agrees with
%! % sort, and a full column does not take an entry equal to its last.
%! cases = {[5; 5; 5],    2, [5; 5],    [2; 1]
%!          [5; 5; 5; 1], 2, [1; 5],    [4; 2]
%!          [4; 2; 7; 2; 9; 1], 3, [1; 2; 2], [6; 4; 2]
%!          [0; -0],      2, [-0; 0],   [2; 1]};
%! for t = 1:rows(cases)
%!   [A, k, values, rows_] = cases{t, :};
%!   [V, I] = ksmallest(A, k);
%!   assert(V, values);
%!   assert(I, rows_);
%!   assert(1 ./ V, 1 ./ values);   % the sign of each zero is kept
%!   s = sort(A);
%!   assert(V, s(1:k));
%! end
%! [~, order] = sort([5; 5; 5; 1]);
%! assert(order(1:2), [4; 1]);
%!test
%! % A row vector is a matrix of one-row columns; an N-d array is a matrix of
%! % its first dimension by the product of the others.
%! [V, I] = ksmallest([3 1 2], 1);
%! assert(V, [3 1 2]);
%! assert(I, [1 1 1]);
%! A = reshape([6 5 4 3 2 1 0 9 8 7 12 11], 3, 2, 2);
%! [V, I] = ksmallest(A, 2);
%! assert(V, [4 1 0 7; 5 2 8 11]);
%! assert(I, [3 3 1 1; 2 2 3 3]);
%!error <Input 2 \(k\)> ksmallest([1 2; 3 4], 0)
%!error <Input 2 \(k\)> ksmallest([1 2; 3 4], NaN)
%!error <Input array must be of type double> ksmallest(single([1 2; 3 4]), 1)
%!error <Two input arguments required> ksmallest([1 2; 3 4])
%!error <Too many output arguments> [a, b, c] = ksmallest([1 2; 3 4], 1)
%!error id=nbkernels:ksmallest:k ksmallest ([3; 1; 2], 0)
%!error id=nbkernels:ksmallest:nargin ksmallest ([3; 1; 2])
%!demo
%! % The 2 nearest neighbours of each of 6 points on a line, from the
%! % distance matrix; a point is not its own neighbour.
%! x = [0 1 3 7 8 12];
%! D = abs (x' - x);
%! D(logical (eye (6))) = Inf;
%! [dist, nb] = ksmallest (D, 2)
