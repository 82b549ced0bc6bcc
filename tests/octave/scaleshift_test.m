function scaleshift_test()
% SCALESHIFT_TEST  scaleshift loaded as a real MEX module.
  A = [1 2 3; 4 5 6];
  u = [10 20 30];
  v = [100; 200];
  times2 = [112 124 136; 218 230 242];

  % Multipliers are truncated toward zero; only the first element counts.
  assert_same_bits(scaleshift(A, 2, u, v), times2, 'multiplier 2');
  assert_same_bits(scaleshift(A, 2.7, u, v), times2, 'multiplier 2.7');
  assert_same_bits(scaleshift(A, -2.7, u, v), [108 116 124; 202 210 218], 'multiplier -2.7');
  assert_same_bits(scaleshift(A, 0.9, u, v), [110 120 130; 210 220 230], 'multiplier 0.9');
  assert_same_bits(scaleshift(A, [2 7], u, v), times2, 'multiplier (2, 7)');

  % Offsets are taken in storage order, whatever their shape.
  assert_same_bits(scaleshift(A, 2, u', v'), times2, 'u column, v row');
  assert_same_bits(scaleshift(A, 2, reshape(u, 1, 1, 3), v), times2, 'u of 1x1x3');

  % u(j) goes to the whole of column j, v(i) to the whole of row i.
  S = [1 2; 3 4];
  assert_same_bits(scaleshift(S, 1, [10 20], [100 200]), [111 122; 213 224], 'square');
  assert_same_bits(scaleshift(S, 1, [100 200], [10 20]), [111 212; 123 224], 'square, swapped');

  % The column offset is added, rounded, and only then the row offset.
  assert_same_bits(scaleshift(1e16, 1, 1, 1), 1e16, 'order of the additions');
  assert_same_bits(scaleshift(-1, 0.9, -0, -0), -0, 'negative zero');

  % Multipliers that do not convert act as -2^31.
  for s = [NaN, Inf, -Inf, 3e9, 2^31]
    assert_same_bits(scaleshift(1, s, 0, 0), -2^31, sprintf('multiplier %g', s));
  end
  assert_same_bits(scaleshift(1, 2^31 - 0.25, 0, 0), 2^31 - 1, 'multiplier just below 2^31');

  % 0 times an infinite element.
  R = scaleshift([Inf 3], 0.5, [1 1], 1);
  assert(isnan(R(1)) && R(2) == 2);

  % Empty matrices.
  assert_same_bits(scaleshift(zeros(0, 3), 2, u, []), zeros(0, 3), '0x3');
  assert_same_bits(scaleshift(zeros(2, 0), 2, [], v), zeros(2, 0), '2x0');

  % Zero and one output give the same result.
  scaleshift(A, 2, u, v);
  assert_same_bits(ans, times2, 'ans with no output');
  R = scaleshift(A, 2, u, v);
  assert_same_bits(R, times2, 'one output');

  % The example of the help text: squared distances between point sets.
  X = [0 1; 0 0];
  Y = [0 3; 0 4];
  assert_same_bits(scaleshift(X' * Y, -2, sum(Y .^ 2, 1), sum(X .^ 2, 1)), [0 25; 1 20], 'distances');

  % Compact double arrays in every position (ranges, diagonal and
  % permutation matrices), one at a time and all at once.
  assert_compact_inputs(@scaleshift, {[0 1 3; 0 2 1], [2 3], [1 2 3], [4 5]}, 1);
  assert_compact_inputs(@scaleshift, {eye(3), [2 3], [10 20 30], [5 7 9]}, 1);
  assert_compact_inputs(@scaleshift, {diag([1 -2 4]), -1, [1 1.5 2], [0 0.25 0.5]}, 1);
  assert_compact_inputs(@scaleshift, {eye(3)(:, [2 3 1]), [3 2 1], [1 2 3], [1 2 3]}, 1);
  assert_compact_inputs(@scaleshift, {[1 2 3 4], 2, [4 3 2 1], 7}, 1);
  for t = 1:10
    scaleshift([0 1 3; 0 2 1], 2, 1:3, [4 5]);
  end

  % Refusals: the session goes on after each.
  assert_refusals('scaleshift', {
    @() scaleshift(A, 2, u), 'nargin', 'Four input arguments required.'
    @() scaleshift(single(A), 2, u, v, v), 'nargin', 'Four input arguments required.'
    @() two_outputs(A, 2, u, v), 'nargout', 'Too many output arguments.'
    @() scaleshift(single(A), 2, u, v), 'A', 'Input array must be of type double.'
    @() scaleshift(int32(A), 2, u, v), 'A', 'Input array must be of type double.'
    @() scaleshift(sparse(A), 2, u, v), 'A', 'Input 1 (A) must be a real, full double matrix.'
    @() scaleshift(A + 1i, 2, u, v), 'A', 'Input 1 (A) must be a real, full double matrix.'
    @() scaleshift(A, single(2), u, v), 'k', 'Input 2 (k) must be a real, full double array.'
    @() scaleshift(A, [], u, v), 'k', 'Input 2 (k) must have at least one element.'
    @() scaleshift(A, 2, single(u), v), 'u', 'Input 3 (u) must be a real, full double array.'
    @() scaleshift(A, 2, u, v + 1i), 'v', 'Input 4 (v) must be a real, full double array.'
    @() scaleshift(A, 2, v, u), 'u', 'Input 3 (u) must have as many elements as input 1 (A) has columns.'
    @() scaleshift(A, 2, u, [v; 1]), 'v', 'Input 4 (v) must have as many elements as input 1 (A) has rows.'
    @() scaleshift(eye(3), 2, 1:2, 1:3), 'u', 'Input 3 (u) must have as many elements as input 1 (A) has columns.'
  });
  assert_same_bits(scaleshift(A, 2, u, v), times2, 'a call after the refusals');

  text = evalc('help scaleshift');
  % The names of the inputs are matched in either case: k, u and v, as the
  % error messages name them, or K, U and V.
  assert(~isempty(strfind(lower(text), 'r = scaleshift(a, k, u, v)')));
  assert(~isempty(strfind(text, 'truncated toward zero')));
  assert(~isempty(strfind(lower(text), 'then u(j) is added, then v(i)')));
  assert(~isempty(strfind(text, 'scaleshift(X''*Y, -2, sum(Y.^2, 1), sum(X.^2, 1))')));
  printf('scaleshift: all Octave checks passed\n');
end

function two_outputs(varargin)
  [a, b] = scaleshift(varargin{:});
end
