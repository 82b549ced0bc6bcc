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

  % Compact double arrays in every position that takes doubles (X and D):
  % ranges, diagonal and permutation matrices, one at a time and all at once.
  assert_compact_inputs(@quadgather, {eye(3), int32([1 2 2 0 0 1]), int32(0:2:6), [1 2 3 4 5 6], int32(0)}, 3);
  assert_compact_inputs(@quadgather, {diag([1 2 3]), int32([1 2 2 0 0 1]), int32(0:2:6), [2 1.5 1 0.5 0 -0.5], ...
                                     int32(1)}, 3);
  assert_compact_inputs(@quadgather, {eye(3)(:, [2 3 1]), int32([1 2 2 0 0 1]), int32(0:2:6), [1 1 1 1 1 1], ...
                                     int32(0)}, 3);
  assert_compact_inputs(@quadgather, {[0 1 3 6], int32([1 2 0 3]), int32([0 2 2 4 4]), [3 4 5 6], int32(2)}, 3);

  % Refusals: the session goes on after each.
  D = [5 5 2 2];
  % Neighbour numbers and ranges: the first faulty element, and the likely
  % cause where it is known (1-based values where 0-based ones are expected).
  assert_refusals('quadgather', {
    @() quadgather(X, NB, OFFS, D), 'nargin', 'Five input arguments required.'
    @() quadgather(X, double(NB), OFFS, D, int32(0)), 'NB', 'Input 2 (NB) must be a real, full int32 array.'
    @() quadgather(single(X), NB, OFFS, D, int32(0)), 'X', 'Input 1 (X) must be a real, full double matrix.'
    @() quadgather(sparse(X), NB, OFFS, D, int32(0)), 'X', 'Input 1 (X) must be a real, full double matrix.'
    @() quadgather(X, NB, OFFS, single(D), int32(0)), 'D', 'Input 4 (D) must be a real, full double array.'
    @() quadgather(X, NB, OFFS, D, 0), 'MODE', 'Input 5 (MODE) must be a real, full int32 array.'
    @() quadgather(X, NB, int32([0 2]), D, int32(0)), 'OFFS', ...
        'Input 3 (OFFS) must have at least N+1 elements, N being the number of columns of input 1 (X).'
    @() quadgather(X, NB, OFFS, D, int32([])), 'MODE', 'Input 5 (MODE) must have at least one element.'
    @() quadgather(zeros(216, 1), NB, int32([0 0]), D, int32(0)), 'X', ...
        ['Input 1 (X) is too large: with M rows and N columns, M^4, M^2*N and M^2*(M^2+1)/2 must each ' ...
         'be below 2^31.']
    @() quadgather(X, NB + 1, OFFS, D, int32(0)), 'NB', ...
        ['Input 2 (NB) element 1 is 2, equal to the number of columns of input 1 (X), where a column ' ...
         'number from 0 to 1 is expected; this most often means 1-based neighbour numbers where ' ...
         '0-based ones are expected.']
    @() quadgather(X, int32([1 1 0 -1]), OFFS, D, int32(0)), 'NB', ...
        'Input 2 (NB) element 4 is -1, where a column number of input 1 (X) from 0 to 1 is expected.'
    @() quadgather(X, NB, OFFS + 1, D, int32(0)), 'OFFS', ...
        ['Input 3 (OFFS) element 3 is 5, so the range of point 2 ends one past the end of input 2 (NB), ' ...
         'which has 4 elements; this most often means 1-based offsets where 0-based ones are expected.']
    % 0-based offsets over an NB one element short: NB is to blame, not the offsets.
    @() quadgather(X, NB(1:3), OFFS, D, int32(0)), 'OFFS', ...
        ['Input 3 (OFFS) element 3 is 4, so the range of point 2 ends past the end of input 2 (NB), ' ...
         'which has 3 elements.']
    @() quadgather(X, int32(1), int32([0 0 2]), D, int32(0)), 'OFFS', ...
        ['Input 3 (OFFS) element 3 is 2, so the range of point 2 ends past the end of input 2 (NB), ' ...
         'which has 1 element.']
    @() quadgather(X, NB, int32([0 2 9]), D, int32(0)), 'OFFS', ...
        ['Input 3 (OFFS) element 3 is 9, so the range of point 2 ends past the end of input 2 (NB), ' ...
         'which has 4 elements.']
    @() quadgather(X, NB, int32([-1 2 4]), D, int32(0)), 'OFFS', ...
        'Input 3 (OFFS) element 1 is -1, so the range of point 1 starts before the first element of input 2 (NB).'
    @() quadgather(X, NB, OFFS, [5 5 2], int32(0)), 'OFFS', ...
        ['Input 3 (OFFS) element 3 is 4, so the range of point 2 ends past the end of input 4 (D), ' ...
         'which has 3 elements.']
  });
  % Calls beyond the machine's memory are refused before anything is made:
  % M = 215 (A alone is 17.1 GB, twice that as Octave copies it on return)
  % and M = 180 with the largest N (A, B and c are 25.6 GB).
  N = 66280;
  assert_memory_refusals('quadgather', 'Out of memory..cannot allocate working space..', {
    @() quadgather(zeros(215, 0), int32([]), int32(0), [], int32(1)), 16 * 215^4
    @() three_outputs(zeros(180, N), int32([]), zeros(N + 1, 1, 'int32'), [], int32(1)), ...
        16 * (180^4 + 180^2 * N + N)
  });
  [A, B, c] = quadgather(X, NB, OFFS, D, int32(0));
  assert_same_bits(c, [50; 8], 'c after the refusals');

  text = evalc('help quadgather');
  assert(~isempty(strfind(text, '[A, B, c] = quadgather(X, NB, OFFS, D, MODE)')));
  printf('quadgather: all Octave checks passed\n');
end

function three_outputs(varargin)
  [A, B, c] = quadgather(varargin{:});
end
