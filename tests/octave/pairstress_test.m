function pairstress_test()
% PAIRSTRESS_TEST  pairstress as a MEX module: worked cases bit for bit,
% calls with 0, 1 and 2 outputs, refusals, and its help text.

  % Point 1 at (0, 0), point 2 at (3, 4): squared distance 25.
  X = [0 3; 0 4];

  % name, I, J, T, expected G, expected stress
  cases = {
    'one pair',            1,             2,             20,           [-15 0; -20 0],  25
    'two runs',            [1 2],         [2 1],         [20 20],      [-15 15; -20 20], 50
    'second run replaces', [1 2 1],       [2 1 2],       [20 20 24],   [-3 15; -4 20],  51
    'fractional indices',  [1.9 2.5 1.9], [2.5 1.9 2.5], [20 20 24],   [-3 15; -4 20],  51
    'self pair',           2,             2,             3,            zeros(2, 2),     9
    'empty list',          zeros(1, 0),   zeros(1, 0),   zeros(1, 0),  zeros(2, 2),     0
  };
  for k = 1:rows(cases)
    [name, I, J, T, G_expected, stress_expected] = cases{k, :};
    [G, stress] = pairstress(X, I, J, T);
    assert_same_bits(G, G_expected, [name ': G']);
    assert_same_bits(stress, stress_expected, [name ': stress']);
  end

  % No coordinates: G is 0-by-N and the stress sums the squared targets.
  [G, stress] = pairstress(zeros(0, 3), [1 3], [2 2], [3 -4]);
  assert_same_bits(G, zeros(0, 3), 'no coordinates: G');
  assert_same_bits(stress, 25, 'no coordinates: stress');

  % Index lists of any shape, read only up to the number of targets.
  [G, stress] = pairstress(X, [1; 2; 0; NaN], [2 1 7], [20; 20]);
  assert_same_bits(G, [-15 15; -20 20], 'longer index lists: G');
  assert_same_bits(stress, 50, 'longer index lists: stress');

  % Zero and one output.
  G = pairstress(X, [1 2], [2 1], [20 20]);
  assert_same_bits(G, [-15 15; -20 20], 'one output');
  pairstress(X, [1 2], [2 1], [20 20]);
  assert_same_bits(ans, [-15 15; -20 20], 'no output');

  % Compact double arrays in every position (ranges, diagonal and
  % permutation matrices), one at a time and all at once.
  assert_compact_inputs(@pairstress, {eye(3), [1 2 3], [3 2 1], [0.5 1 1.5]}, 2);
  assert_compact_inputs(@pairstress, {diag([1 2 -1]), [1 1 2 3], [2 3 1 1], [1 2 3 4]}, 2);
  assert_compact_inputs(@pairstress, {eye(3)(:, [3 1 2]), [1 2 3], [2 3 1], [2 2]}, 2);
  assert_compact_inputs(@pairstress, {[0 1 2 3], [1 2 3 4], [4 3 2 1], [1 2 3 4]}, 2);
  % No pairs: the index lists are not read.
  assert_compact_inputs(@pairstress, {eye(2), 1:4, 3:5, zeros(1, 0)}, 2);

  % Refusals; the session goes on after each.
  assert_refusals('pairstress', {
    @() pairstress(X, 1, 2), 'nargin', 'Four input arguments required.'
    @() pairstress(X, 1, 2, 20, 0), 'nargin', 'Four input arguments required.'
    @() call_with_three_outputs(X), 'nargout', 'Too many output arguments.'
    @() pairstress(single(X), 1, 2, 20), 'X', 'Input array must be of type double.'
    @() pairstress(int32(X), 1, 2, 20), 'X', 'Input array must be of type double.'
    @() pairstress(X, int32(1), 2, 20), 'I', 'Input 2 (I) must be a real, full double array.'
    @() pairstress(X, 1, 2, single(20)), 'T', 'Input 4 (T) must be a real, full double array.'
    @() pairstress(X + 1i, 1, 2, 20), 'X', 'Input 1 (X) must be a real, full double matrix.'
    @() pairstress(X, sparse(1), 2, 20), 'I', 'Input 2 (I) must be a real, full double array.'
    @() pairstress(X, 1, [], 20), 'J', 'Input 3 (J) must have at least as many elements as input 4 (T).'
  });
  bad = {0, '0'; 3, '3'; 0.5, '0.5'; -1, '-1'; NaN, 'NaN'; Inf, 'Inf'; -Inf, '-Inf'; 2^31, '2147483648'; ...
         2^32 + 1, '4294967297'; 2.9999999999999996 + 1, '3.9999999999999996'};
  for k = 1:rows(bad)
    [value, text] = bad{k, :};
    assert_refusals('pairstress', {
      @() pairstress(X, [1 value], [2 1], [20 20]), 'I', ...
          ['Input 2 (I) element 2 is ' text ', which does not truncate to a point number from 1 to 2, ' ...
           'the number of columns of input 1 (X).']
      @() pairstress(X, [1 2 1], [2 1 value], [20 20 20]), 'J', ...
          ['Input 3 (J) element 3 is ' text ', which does not truncate to a point number from 1 to 2, ' ...
           'the number of columns of input 1 (X).']
    });
  end
  % The first of two faults, in a range.
  assert_refusals('pairstress', {
    @() pairstress(X, 1:4, ones(1, 4), 1:4), 'I', ...
        ['Input 2 (I) element 3 is 3, which does not truncate to a point number from 1 to 2, the number ' ...
         'of columns of input 1 (X).']
    @() pairstress(zeros(2, 0), 1, 1, 1), 'I', 'Input 2 (I) element 1 is 1, but input 1 (X) has no columns to name.'
  });
  [G, stress] = pairstress(X, [1 2], [2 1], [20 20]);
  assert_same_bits(stress, 50, 'a call after the refusals');

  % The help file describes the calling form.
  text = evalc('help pairstress');
  if isempty(strfind(text, '[G, stress] = pairstress(X, I, J, T)'))
    error('pairstress_test: help pairstress does not show the calling form');
  end
end

function call_with_three_outputs(X)
  [a, b, c] = pairstress(X, 1, 2, 20);
end
