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
%   no run is zero.
%
%   The pairs must be grouped by first point: all pairs with first point p
%   consecutive in the list (the groups in any order of points, the pairs
%   within a group in any order). A run is a maximal stretch of consecutive
%   pairs with the same first point; if a point has more than one run, the
%   column of its last run replaces the earlier ones, while the stress still
%   counts every pair.
%
%   Inputs
%     X   d-by-N real double matrix; column p is point p.
%     I   real double array with at least P elements; the first point of each
%         pair, as a point number 1..N. Values are truncated toward zero, so
%         2 and 2.9 both name point 2.
%     J   real double array with at least P elements; the second point of
%         each pair, as I.
%     T   real double array; the target squared distance of each pair. Its
%         number of elements gives P. Only the first P elements of I and J
%         are read.
%
%   Outputs
%     G       d-by-N double matrix, the gradient columns.
%     stress  1-by-1 double, the stress.
%
%   Sums are taken pair by pair in list order and coordinate by coordinate,
%   so the results are the same bit for bit on every machine. Index values
%   that do not name a point 1..N, index lists shorter than T, and inputs
%   that are not real full double arrays end in an error that names the
%   argument.
%
%   Example: two points at squared distance 25, each pair asking for 20
%     X = [0 3; 0 4];
%     [G, stress] = pairstress(X, [1 2], [2 1], [20 20])
%     % G = [-15 15; -20 20], stress = 50
%
%   See also QUADGATHER, KSMALLEST, SCALESHIFT.
