function blockknn_test()
% BLOCKKNN_TEST  blockknn on one machine: every block size gives the bits of
% the single call over the full distance matrix (NB, DIST, quadgather's B
% and c), on random, tied, degenerate and non-finite point sets; chosen
% columns; refused calls.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'blockknn'));

  % The example of the help text.
  [NB, DIST] = blockknn([0 1 0 3; 0 0 2 0], 2, 'BlockSize', 3);
  assert_same_bits(NB, [2 1 1 2; 3 4 2 1], 'help example NB');
  assert_same_bits(DIST, [1 1 4 4; 4 4 5 9], 'help example DIST');

  randn('state', 3); %#ok<RAND>
  rand('state', 4); %#ok<RAND>
  tied = round(3 * rand(2, 60)) - 1;
  tied(:, 41:50) = tied(:, 1:10);
  zeros_signed = [0 -0 0 -0 1; -0 0 -0 0 -1];
  nonfinite = randn(3, 25);
  nonfinite(2, 4) = NaN;
  nonfinite(1, 9) = Inf;
  nonfinite(3, 12) = -Inf;
  wide = randn(2, 40) * 1e150;
  cases = {
    % name                     X                k   blocks
    'random 3-D',              randn(3, 97),    5,  [1 7 50 97 200]
    'ties and duplicates',     tied,            4,  [1 9 60]
    'signed zeros',            zeros_signed,    2,  [1 2 5]
    'NaN and infinities',      nonfinite,       3,  [1 4 25]
    'overflowing squares',     wide,            3,  [3 40]
    'more neighbours than points', randn(2, 6), 9,  [1 4]
    'as many neighbours as points', randn(2, 6), 6, [2 6]
    'one point',               randn(4, 1),     2,  1
    'no coordinates',          zeros(0, 8),     3,  [1 3]
    'no points',               zeros(3, 0),     2,  1
  };
  for t = 1:size(cases, 1)
    [name, X, k, blockSizes] = cases{t, :};
    for self = [false true]
      for mode = [0 1]
        [NB, DIST, B, c] = blockknn_reference(X, k, self, mode);
        for bs = blockSizes
          what = sprintf('%s, self %d, mode %d, blocks of %d', name, self, mode, bs);
          [got{1:4}] = blockknn(X, k, 'BlockSize', bs, 'Self', self, 'Mode', mode);
          assert_same_bits(got{1}, NB, [what, ': NB']);
          assert_same_bits(got{2}, DIST, [what, ': DIST']);
          assert_same_bits(got{3}, B, [what, ': B']);
          assert_same_bits(got{4}, c, [what, ': c']);
        end
      end
    end
  end

  % Chosen columns, in any order, and a scalar target for every entry.
  X = randn(3, 80);
  columns = [80 1 33 2 79 40];
  [NB, DIST, B, c] = blockknn_reference(X, 4, false, 1, 2.5);
  [got{1:4}] = blockknn(X, 4, 'Columns', columns, 'BlockSize', 4, 'Targets', 2.5, 'Mode', 1);
  expected = {NB(:, columns), DIST(:, columns), B(:, columns), c(columns)};
  for o = 1:4
    assert_same_bits(got{o}, expected{o}, sprintf('chosen columns: output %d', o));
  end
  % Two outputs: the same lists, without quadgather.
  [NB2, DIST2] = blockknn(X, 4, 'Columns', columns);
  assert_same_bits(NB2, expected{1}, 'two outputs: NB');
  assert_same_bits(DIST2, expected{2}, 'two outputs: DIST');

  refusals = {
    {X},                              'Two input arguments required.'
    {single(X), 2},                   'Input 1 (X) must be a real, full double matrix.'
    {sparse(X), 2},                   'Input 1 (X) must be a real, full double matrix.'
    {X + 1i, 2},                      'Input 1 (X) must be a real, full double matrix.'
    {X, 0},                           'Input 2 (K) must be a whole number of at least 1.'
    {X, 2.5},                         'Input 2 (K) must be a whole number of at least 1.'
    {X, NaN},                         'Input 2 (K) must be a whole number of at least 1.'
    {X, [2 3]},                       'Input 2 (K) must be a whole number of at least 1.'
    {X, 2, 'Columns', [1 1]},         'Option Columns must hold distinct point numbers from 1 to 80.'
    {X, 2, 'Columns', 81},            'Option Columns must hold distinct point numbers from 1 to 80.'
    {X, 2, 'BlockSize', 0},           'Option BlockSize must be a whole number of at least 1.'
    {zeros(1, 50000), 2, 'BlockSize', 50000}, 'Input 2 (K) or option BlockSize gives a block of more than 2^31-1 elements.'
    {X, 2, 'Targets', [1 2]},         'Option Targets must be [] or a real double scalar.'
    {X, 2, 'Cluster', 3},             'Option Cluster must be pconnect''s result or a cell array of them.'
    {X, 2, 'Timeout', -1},            'Option Timeout must be a positive number of seconds.'
    {X, 2, 'Blocks'},                 'Options must come in NAME, VALUE pairs.'
    {X, 2, 'Blocks', 3},              'Unknown option "Blocks".'
  };
  for t = 1:size(refusals, 1)
    [args, message] = refusals{t, :};
    assert_error(@() blockknn(args{:}), message);
  end
  assert_error(@() nthargout(6, @blockknn, X, 2), 'blockknn: function called with too many outputs');
  fprintf('blockknn_test: every block size gives the bits of the single full call\n');
end
