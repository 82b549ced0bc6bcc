% PAIRSTRESS  Stress of a point configuration against target squared distances, and its gradient.
%
%   [G, stress] = pairstress(X, I, J, T)
%
%   Given N points in d dimensions (the columns of X) and a list of P point
%   pairs, pair k joining point I(k) to point J(k) with target T(k),
%   PAIRSTRESS returns
%
%       stress = sum over k of e(k)^2,   e(k) = sum((X(:,I(k)) - X(:,J(k))).^2) - T(k)
%
%   and, for every point p that is the first point of a run of pairs,
%
%       G(:,p) = sum over the pairs k of the run of e(k) * (X(:,p) - X(:,J(k)))
%
%   No factor is applied: G(:,p) is one quarter of the derivative of those
%   pairs' stress terms with respect to X(:,p). Pairs in which p is only the
%   second point add nothing to G(:,p), and the column of a point that begins
%   no run is zero. To descend on the stress, list each pair in both
%   directions, sorted by first point: G is then one eighth of the gradient.
%   STRESSEMBED runs such a descent, with a step that cannot diverge, and
%   lists and sorts the pairs itself.
%
%   The pairs must be grouped by first point: all pairs with first point p
%   consecutive in the list (the groups in any order of points, the pairs
%   within a group in any order). A run is a maximal stretch of consecutive
%   pairs with the same first point; if a point has more than one run, the
%   column of its last run replaces the earlier ones, while the stress still
%   counts every pair.
%
%   Inputs
%     X  d-by-N real, full double matrix; column p is point p. An N-d array
%        is taken as the matrix size(X,1)-by-numel(X)/size(X,1), and G then
%        has that shape.
%     I  real, full double array with at least P elements, any shape; the
%        first point of each pair, as a point number 1..N. Values are
%        truncated toward zero, so 2 and 2.9 both name point 2.
%     J  real, full double array with at least P elements, any shape; the
%        second point of each pair, as I.
%     T  real, full double array, any shape; the target squared distance of
%        each pair. Its number of elements gives P; only the first P elements
%        of I and J are read.
%
%   Outputs
%     G       d-by-N double matrix, the gradient columns.
%     stress  1-by-1 double, the stress.
%
%   Memory: G takes 8*d*N bytes; the call works in d doubles of its own,
%   released before it returns. GNU Octave copies each output when the call
%   returns, so a call peaks at about twice the size of G, 16*d*N bytes.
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
%   two outputs, an input of another class or storage, I or J shorter than T,
%   an index value that does not truncate to a point number 1..N, NaN and
%   infinities included) ends in an error that names the argument. Its
%   identifier is nbkernels:pairstress:WHAT, WHAT being the argument at fault
%   as named here (X, I, J or T), or nargin, nargout or outOfMemory, so that
%   a script can catch it by err.identifier. Sums are
%   taken pair by pair in list order and coordinate by coordinate, so the
%   results are the same bit for bit on every machine.
%
%   Examples
%
%   Two points at squared distance 25, each pair asking for 20:
%
%     >> [G, stress] = pairstress([0 3; 0 4], [1 2], [2 1], [20 20])
%     G =
%
%       -15   15
%       -20   20
%
%     stress = 50
%
%
%   Pairs not grouped by first point: point 1's second run (target 24)
%   replaces the column of its first, while the stress counts all three:
%
%     >> [G, stress] = pairstress([0 3; 0 4], [1 2 1], [2 1 2], [20 20 24])
%     G =
%
%        -3   15
%        -4   20
%
%     stress = 51
%
%
%   See also STRESSEMBED, QUADGATHER, KSMALLEST, SCALESHIFT.

%!test
%! % Two points at squared distance 25, each pair asking for 20.
%! [G, stress] = pairstress([0 3; 0 4], [1 2], [2 1], [20 20]);
%! assert(G, [-15 15; -20 20]);
%! assert(stress, 50);
%!test
%! % A point that is only ever a second point keeps a zero column.
%! [G, stress] = pairstress([0 3; 0 4], 1, 2, 20);
%! assert(G, [-15 0; -20 0]);
%! assert(stress, 25);
%!test
%! % Index values are truncated toward zero: 1.9 names point 1, 2.5 point 2.
%! [G, stress] = pairstress([0 3; 0 4], [1.9 2.5], [2.5 1.9], [20 20]);
%! assert(G, [-15 15; -20 20]);
%! assert(stress, 50);
%!test
%! % A later run of a point replaces its column; the stress counts every pair.
%! [G, stress] = pairstress([0 3; 0 4], [1 2 1], [2 1 2], [20 20 24]);
%! assert(G, [-3 15; -4 20]);
%! assert(stress, 51);
%!test
%! % Listed in both directions and sorted by first point, 8*G is the gradient.
%! X = [0 3 1; 0 4 -2]; I = [1 1 2 2 3 3]; J = [2 3 1 3 1 2];
%! T = [20 3 20 30 3 30];
%! stress_of = @(Y) sum((sum((Y(:, I) - Y(:, J)) .^ 2, 1) - T) .^ 2);
%! [G, stress] = pairstress(X, I, J, T);
%! assert(stress, stress_of(X));
%! h = 1e-6;
%! for e = 1:numel(X)
%!   step = zeros(size(X)); step(e) = h;
%!   slope = (stress_of(X + step) - stress_of(X - step)) / (2 * h);
%!   assert(8 * G(e), slope, 1e-6 * max(1, abs(slope)));
%! end
%!error <Input 2 \(I\)> pairstress([0 3; 0 4], 3, 1, 20)
%!error <Input 3 \(J\)> pairstress([0 3; 0 4], 1, NaN, 20)
%!error <Input 2 \(I\)> pairstress([0 3; 0 4], [], 1, 20)
%!error <Input array must be of type double> pairstress(single([0 3; 0 4]), 1, 2, 20)
%!error <Too many output arguments> [a, b, c] = pairstress([0 3; 0 4], 1, 2, 20)
%!error id=nbkernels:pairstress:I pairstress ([0 3; 0 4], [1 3], [2 1], [20 20])
%!demo
%! % Three points and the squared distance 1 asked of every pair: the stress
%! % and its gradient, and a step against the gradient that lowers the stress.
%! X = [0 1 0; 0 0 2];
%! I = [1 1 2 2 3 3];  J = [2 3 1 3 1 2];  T = ones (1, 6);
%! [G, stress] = pairstress (X, I, J, T)
%! [~, after_one_step] = pairstress (X - 0.05 * G, I, J, T)
