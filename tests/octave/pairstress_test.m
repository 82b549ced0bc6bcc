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

  % Refusals; the session goes on after each.
  assert_error(@() pairstress(X, 1, 2), 'Four inputs are required');
  assert_error(@() pairstress(X, 1, 2, 20, 0), 'Four inputs are required');
  assert_error(@() call_with_three_outputs(X), 'Too many output arguments.');
  assert_error(@() pairstress(single(X), 1, 2, 20), 'Input array must be of type double.');
  assert_error(@() pairstress(int32(X), 1, 2, 20), 'Input array must be of type double.');
  assert_error(@() pairstress(X, int32(1), 2, 20), 'Input 2 (first point numbers) must be of class double.');
  assert_error(@() pairstress(X, 1, 2, single(20)), 'Input 4 (targets) must be of class double.');
  assert_error(@() pairstress(X + 1i, 1, 2, 20), 'Input 1 (points) must be a real, full matrix');
  assert_error(@() pairstress(X, sparse(1), 2, 20), 'Input 2 (first point numbers) must be real and full');
  assert_error(@() pairstress(X, 1, [], 20), ...
               'Input 3 (second point numbers) must have at least as many elements as input 4');
  bad = {0, 3, 0.5, -1, NaN, Inf, -Inf, 2^31, 2^32 + 1};
  for k = 1:numel(bad)
    assert_error(@() pairstress(X, [1 bad{k}], [2 1], [20 20]), ...
                 'Input 2 (first point numbers) must hold');
    assert_error(@() pairstress(X, [1 2], [2 bad{k}], [20 20]), ...
                 'Input 3 (second point numbers) must hold');
  end
  % The message reaches the caller prefixed with the function name.
  try
    pairstress(X, 1, 2);
    error('pairstress_test: no error raised');
  catch err
    if isempty(strfind(err.message, 'pairstress: Four inputs are required'))
      error('pairstress_test: unexpected message "%s"', err.message);
    end
  end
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
