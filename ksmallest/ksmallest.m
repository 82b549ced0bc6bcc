% KSMALLEST  The k smallest entries of every column, with their row numbers.
%
%   [V, I] = ksmallest(A, k)
%
%   For every column j of A, V(:, j) holds the k smallest entries of A(:, j)
%   in ascending order, and I(:, j) the rows of A(:, j) they come from, so
%   that V(i, j) == A(I(i, j), j) wherever I(i, j) is not 0.
%
%   Inputs
%     A     m-by-n real, full double matrix (m or n may be 0).
%     k     real double array; its first element, truncated toward zero,
%           is the number of entries kept per column and must be at least 1
%           (2.9 keeps 2; further elements are ignored).
%
%   Outputs
%     V     k-by-n double matrix, each column ascending.
%     I     k-by-n double matrix of 1-based row numbers within each column.
%
%   Ties: among equal values the later row comes first; once a column has k
%   entries, a later entry equal to the largest kept one is not taken.
%   Thus for k = 2 the column [5; 5; 5] gives V = [5; 5] and I = [2; 1].
%   Negative and positive zero count as equal, and each keeps its sign.
%
%   NaN and +Inf entries are never selected; -Inf entries are, and come
%   first. Positions for which a column has no entry left (k greater than
%   the number of rows, or a column of NaN) hold +Inf in V and 0 in I.
%
%   Example: the 2 nearest neighbours of each of 4 points on a line
%     x = [0 1 3 7];
%     D = abs(x' - x);              % distance matrix
%     D(logical(eye(4))) = Inf;     % a point is not its own neighbour
%     [dist, nb] = ksmallest(D, 2)
%     % dist = [1 1 2 4; 3 2 3 6],  nb = [2 1 2 3; 3 3 1 2]
%
%   See also QUADGATHER, PAIRSTRESS, SCALESHIFT.
