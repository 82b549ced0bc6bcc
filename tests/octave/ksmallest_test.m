function ksmallest_test()
% KSMALLEST_TEST  ksmallest as a MEX module: worked cases, refusals, output
% counts and the help text. Errors on the first failure.

  % {A, k, expected values, expected row numbers}
  cases = {
    [5; 5; 5],           2,      [5; 5],          [2; 1]
    [5; 5; 5; 1],        2,      [1; 5],          [4; 2]
    [4; 2; 7; 2; 9; 1],  3,      [1; 2; 2],       [6; 4; 2]
    [3; 1],              4,      [1; 3; Inf; Inf], [2; 1; 0; 0]
    zeros(0, 2),         2,      Inf(2, 2),       zeros(2, 2)
    zeros(3, 0),         2,      zeros(2, 0),     zeros(2, 0)
    [3; NaN; Inf; 2],    3,      [2; 3; Inf],     [4; 1; 0]
    [NaN; NaN],          2,      [Inf; Inf],      [0; 0]
    [1; -Inf; 0; -Inf],  3,      [-Inf; -Inf; 0], [4; 2; 3]
    [0; -0],             2,      [-0; 0],         [2; 1]
    [3 9; 1 8; 2 7],     2,      [1 7; 2 8],      [2 3; 3 2]
    [3; 1; 2],           2.9,    [1; 2],          [2; 3]
    [3; 1; 2],           [2 5],  [1; 2],          [2; 3]
  };
  for c = 1:rows(cases)
    [A, k, v, r] = cases{c, :};
    what = sprintf('case %d', c);
    [V, I] = ksmallest(A, k);
    assert_same_bits(V, v, [what ' values']);
    assert_same_bits(I, r, [what ' row numbers']);
  end

  % Fewer outputs: the values are the same.
  A = [3 9; 1 8; 2 7];
  V = ksmallest(A, 2);
  assert_same_bits(V, [1 7; 2 8], 'one output');
  ksmallest(A, 2);
  assert_same_bits(ans, [1 7; 2 8], 'no output');

  % The example of the help text.
  x = [0 1 3 7];
  D = abs(x' - x);
  D(logical(eye(4))) = Inf;
  [dist, nb] = ksmallest(D, 2);
  assert_same_bits(dist, [1 1 2 4; 3 2 3 6], 'neighbour distances');
  assert_same_bits(nb, [2 1 2 3; 3 3 1 2], 'neighbour numbers');

  % Compact double arrays in every position (ranges, diagonal and
  % permutation matrices), one at a time and all at once.
  assert_compact_inputs(@ksmallest, {eye(4), [2 5]}, 2);
  assert_compact_inputs(@ksmallest, {diag([3 -1 2]), [1 2]}, 2);
  assert_compact_inputs(@ksmallest, {eye(4)(:, [3 1 4 2]), [3 2 1]}, 2);
  assert_compact_inputs(@ksmallest, {[1 2 3 4 5], [2 2.5]}, 2);

  % Refusals, and the session goes on.
  not_double_k = 'Input 2 (k) must be a real, full double array.';
  below_one = 'Input 2 (k) must be at least 1 once truncated toward zero, and not NaN.';
  beyond = 'Input 2 (k) must be finite and below 2^31.';
  assert_refusals('ksmallest', {
    @() ksmallest(A),                   'nargin',  'Two input arguments required.'
    @() ksmallest(A, 2, 3),             'nargin',  'Two input arguments required.'
    @() call_with_three_outputs(A),     'nargout', 'Too many output arguments.'
    @() ksmallest(single(A), 2),        'A',       'Input array must be of type double.'
    @() ksmallest(int32(A), 2),         'A',       'Input array must be of type double.'
    @() ksmallest(A, int32(2)),         'k',       not_double_k
    @() ksmallest(A, 2 + 1i),           'k',       not_double_k
    @() ksmallest(A, sparse(2)),        'k',       not_double_k
    @() ksmallest(A, []),               'k',       'Input 2 (k) must have at least one element.'
    @() ksmallest(A, 0.5),              'k',       below_one
    @() ksmallest(A, 0),                'k',       below_one
    @() ksmallest(A, -2),               'k',       below_one
    @() ksmallest(A, NaN),              'k',       below_one
    @() ksmallest(A, -Inf),             'k',       below_one
    @() ksmallest(A, Inf),              'k',       beyond
    @() ksmallest(A, 2^31),             'k',       beyond
    @() ksmallest(sparse(A), 2),        'A',       'Input 1 (A) must be a real, full double matrix.'
    @() ksmallest(A + 1i, 2),           'A',       'Input 1 (A) must be a real, full double matrix.'
    @() ksmallest(zeros(0, 3), 2^30),   'k', ...
        'Input 2 (k) times the number of columns of input 1 (A) must be below 2^31.'
  });
  % Outputs beyond the machine's memory (V and I of 2^31-1 rows, 34.4 GB,
  % twice that as Octave copies them on return) are refused before they are
  % made.
  assert_memory_refusals('ksmallest', 'Out of memory:', {
    @() ksmallest(zeros(0, 1), 2^31 - 1), 32 * (2^31 - 1)
  });
  % k is read from a range without its conversion (1:2^30 in full is 8.6 GB).
  [V, I] = ksmallest([3; 1; 2], 1:2^30);
  assert_same_bits(V, 1, 'k from a range');
  [V, I] = ksmallest([2; 1], 1);
  assert_same_bits(V, 1, 'value after the refusals');
  assert_same_bits(I, 2, 'row number after the refusals');

  % A function inf of the user's own that shadows the built-in one: its
  % answer is refused unless it is a real, full double array with at least
  % one element.
  check_own_inf();

  % help prints the help file.
  text = evalc('help ksmallest');
  for fragment = {'[V, I] = ksmallest(A, k)', 'later row comes first', '+Inf in V and 0 in I', ...
                  'ksmallest(D, 2)'}
    if isempty(strfind(text, fragment{1}))
      error('ksmallest_test: help text lacks "%s"', fragment{1});
    end
  end
end

function call_with_three_outputs(A)
  [a, b, c] = ksmallest(A, 2);
end

function check_own_inf()
  refusal = ['ksmallest: The function inf did not return a real, full double array with at least one ' ...
             'element; an inf of your own on the path most likely shadows the built-in one.'];
  A = [3 1; 2 NaN; 7 -4];
  folder = tempname();
  mkdir(folder);
  shadowing = warning('off', 'Octave:shadowed-function');
  unwind_protect
    answers = {'sparse(1, 1)', 'zeros(0, 1)', '"inf"', 'int32(7)', 'single(Inf)', 'complex(Inf, 0)'};
    for a = 1:numel(answers)
      with_own_inf(folder, answers{a}, @() assert_error(@() ksmallest(A, 2), refusal, 'nbkernels:ksmallest:inf'));
    end
    % A double answer of several elements gives its first.
    with_own_inf(folder, '[Inf 0 0]', @() check_selection(A, 'an inf of several elements'));
  unwind_protect_cleanup
    warning(shadowing);
    confirm_recursive_rmdir(false, 'local');
    rmdir(folder, 's');
  end_unwind_protect
  % The built-in inf serves again.
  check_selection(A, 'after the own inf is gone');
end

function check_selection(A, what)
  [V, I] = ksmallest(A, 2);
  assert_same_bits(V, [2 -4; 3 1], ['values, ' what]);
  assert_same_bits(I, [2 3; 1 1], ['row numbers, ' what]);
end

% Runs CHECK with FOLDER first on the path, holding an inf.m that returns ANSWER.
function with_own_inf(folder, answer, check)
  file = fullfile(folder, 'inf.m');
  fid = fopen(file, 'w');
  fprintf(fid, 'function r = inf(varargin)\n  r = %s;\nend\n', answer);
  fclose(fid);
  addpath(folder);
  unwind_protect
    % Octave notices a rewritten file by its time stamp; forget the old one.
    clear('inf');
    check();
  unwind_protect_cleanup
    rmpath(folder);
    clear('inf');
  end_unwind_protect
end
