function quadgather_test()
% QUADGATHER_TEST  quadgather loaded as a real MEX module.
  X = [0 3; 0 4];
  NB = int32([1 1 0 0]);
  OFFS = int32([0 2 4]);
  p = [9; 12; 12; 16];

  % Absolute mode: every entry has p = (9, 12, 12, 16).
  [A, B, c] = quadgather(X, NB, OFFS, [5 5 2 2], int32(0));
  assert_same_bits(A, 4 * (p * p'), 'A, absolute');
  assert_same_bits(B, [10 * p, 4 * p], 'B, absolute');
  assert_same_bits(c, [50; 8], 'c, absolute');

  % Relative mode, any nonzero first element of the mode.
  [A, B, c] = quadgather(X, NB, OFFS, [2 2 2 2], int32([-3 0]));
  assert_same_bits(A, p * p', 'A, relative');
  assert_same_bits(B, [p, p], 'B, relative');
  assert_same_bits(c, [2; 2], 'c, relative');

  % The coefficients give the objective: Q = I, s = 1 fits D = 25 exactly.
  [A, B, c] = quadgather(X, NB, OFFS, [25 25 25 25], int32(0));
  q = reshape(eye(2), [], 1);
  s = [1; 1];
  assert(q' * A * q - 2 * q' * B * s + c' * s .^ 2 == 0);

  % One-entry, empty and reversed ranges contribute nothing and are not read.
  [A, B, c] = quadgather([0 1 5], int32([2 99]), int32([0 1 1 -40]), [3 4], int32(0));
  assert_same_bits(A, 0, 'A, short ranges');
  assert_same_bits(B, [0 0 0], 'B, short ranges');
  assert_same_bits(c, [0; 0; 0], 'c, short ranges');

  % No points, and points with no coordinates.
  [A, B, c] = quadgather(zeros(2, 0), int32([]), int32(0), [], int32(0));
  assert_same_bits(A, zeros(4, 4), 'A, N = 0');
  assert(isequal(size(B), [4 0]) && isequal(size(c), [0 1]));
  [A, B, c] = quadgather(zeros(0, 2), NB, OFFS, [5 5 2 2], int32(0));
  assert(isempty(A) && isequal(size(B), [0 2]));
  assert_same_bits(c, [50; 8], 'c, M = 0');

  % Zero, one and all outputs give the same first output.
  full = quadgather(X, NB, OFFS, [5 5 2 2], int32(0));
  quadgather(X, NB, OFFS, [5 5 2 2], int32(0));
  [A, B] = quadgather(X, NB, OFFS, [5 5 2 2], int32(0));
  assert_same_bits(A, full, 'A with two outputs');
  assert_same_bits(ans, full, 'ans with no output');

  % Refusals: the session goes on after each.
  assert_error(@() quadgather(X, NB, OFFS, [5 5 2 2]), 'five inputs');
  assert_error(@() quadgather(X, double(NB), OFFS, [5 5 2 2], int32(0)), 'Input 2 (neighbours)');
  assert_error(@() quadgather(single(X), NB, OFFS, [5 5 2 2], int32(0)), 'Input 1 (points)');
  assert_error(@() quadgather(sparse(X), NB, OFFS, [5 5 2 2], int32(0)), 'Input 1 (points)');
  assert_error(@() quadgather(X, NB, OFFS, [5 5 2 2], 0), 'Input 5 (mode)');
  assert_error(@() quadgather(X, NB, int32([0 2]), [5 5 2 2], int32(0)), 'Input 3 (offsets)');
  assert_error(@() quadgather(X, int32([1 2 0 0]), OFFS, [5 5 2 2], int32(0)), 'Input 2 (neighbours)');
  assert_error(@() quadgather(X, NB, int32([0 2 9]), [5 5 2 2], int32(0)), 'outside input 2');
  assert_error(@() quadgather(X, NB, OFFS, [5 5 2], int32(0)), 'outside input 4');
  assert_error(@() quadgather(X, NB, OFFS, [5 5 2 2], int32([])), 'Input 5 (mode)');
  assert_error(@() quadgather(zeros(216, 1), NB, int32([0 0]), [5 5 2 2], int32(0)), 'too large');

  text = evalc('help quadgather');
  assert(~isempty(strfind(text, '[A, B, c] = quadgather(X, NB, OFFS, D, MODE)')));
  printf('quadgather: all Octave checks passed\n');
end
