function blockknn_test()
% BLOCKKNN_TEST  blockknn on one machine: every block size gives the bits of
% the single call over the full distance matrix (NB, DIST, quadgather's B
% and c), on random, tied, degenerate and non-finite point sets; chosen
% columns; refused calls.
  here = fileparts(mfilename('fullpath'));
  % The build's copy where one is on the path (with the helpers of every
  % function in its private/ folder), else the source's.
  if isempty(which('blockknn'))
    addpath(fullfile(here, '..', '..', 'blockknn'));
  end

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
  state = warning('off', 'nbkernels:blockknn:pointsAsRows');
  state(2) = warning('off', 'nbkernels:blockknn:KExceedsCandidates');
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
  warning(state);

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

  % Threads and blocks: the same bits for 1, 2, 3, 8 and every core, blocks
  % of 1, 97 and all query points.
  X = randn(5, 301);
  [NB, DIST] = blockknn_reference(X, 6, false);
  for threads = [1 2 3 8 nproc()]
    for bs = [1 97 301]
      [gotNB, gotDIST] = blockknn(X, 6, 'Threads', threads, 'BlockSize', bs);
      what = sprintf('%d threads, blocks of %d', threads, bs);
      assert_same_bits(gotNB, NB, [what, ': NB']);
      assert_same_bits(gotDIST, DIST, [what, ': DIST']);
    end
  end

  % Separate query points: the neighbours among X's columns of each column
  % of Y, the composition over the full X-by-Y matrix; Columns pick Y's.
  X = randn(3, 70);
  Y = [randn(3, 20), X(:, 1:5)];
  Y(2, 3) = NaN;
  [NBq, DISTq, Bq, cq] = queryReference(X, Y, 4, 0);
  [got{1:4}] = blockknn(X, 4, 'Query', Y, 'BlockSize', 7);
  expected = {NBq, DISTq, Bq, cq};
  for o = 1:4
    assert_same_bits(got{o}, expected{o}, sprintf('query points: output %d', o));
  end
  pick = [25 3 1 9];
  [got{1:2}] = blockknn(X, 4, 'Query', Y, 'Columns', pick, 'Self', false);
  assert_same_bits(got{1}, NBq(:, pick), 'chosen query points: NB');
  assert_same_bits(got{2}, DISTq(:, pick), 'chosen query points: DIST');

  % Query or Columns given empty select no query point, not every one; a
  % Query without coordinates still has its columns, each a query point.
  X = randn(3, 10);
  [NB, DIST, B, c] = blockknn_reference(X, 2, false);
  [NBq, DISTq, Bq, cq] = queryReference(zeros(0, 4), zeros(0, 7), 2, 0);
  none = zeros(1, 0);
  emptyCases = {
    % name                      X            options                                NB, DIST, B, c
    'Query of no columns',      X,           {'Query', zeros(3, 0)},                {zeros(2, 0), Inf(2, 0), zeros(9, 0), zeros(0, 1)}
    'Columns of none',          X,           {'Columns', find(false(1, 10))},       {NB(:, none), DIST(:, none), B(:, none), c(none)}
    'Columns [] of a Query',    X,           {'Query', X(:, 1:4), 'Columns', []},   {zeros(2, 0), Inf(2, 0), zeros(9, 0), zeros(0, 1)}
    'Query of no coordinates',  zeros(0, 4), {'Query', zeros(0, 7)},                {NBq, DISTq, Bq, cq}
  };
  names = {'NB', 'DIST', 'B', 'c'};
  for t = 1:size(emptyCases, 1)
    [name, Xe, options, expected] = emptyCases{t, :};
    for nout = [2 4]
      got = cell(1, nout);
      [got{:}] = blockknn(Xe, 2, options{:});
      for o = 1:nout
        assert_same_bits(got{o}, expected{o}, sprintf('%s, %d outputs: %s', name, nout, names{o}));
      end
    end
  end

  % Distances rather than their squares: square roots of the squared
  % distances, the formula's small negatives taken as 0; B and c unchanged.
  X = [randn(2, 30), [1e8; 1e8] + [0 1e-8; 0 0]];
  [NB, DIST, B, c] = blockknn_reference(X, 3, false);
  [got{1:4}] = blockknn(X, 3, 'Squared', false);
  assert_same_bits(got{1}, NB, 'unsquared: NB');
  assert_same_bits(got{2}, sqrt(max(DIST, 0)), 'unsquared: DIST');
  assert_same_bits(got{3}, B, 'unsquared: B');
  assert_same_bits(got{4}, c, 'unsquared: c');
  % Near-duplicates far from the origin, whose squared distance the formula
  % rounds below zero: their distance is exactly 0, never the square root
  % of its magnitude.
  nearDuplicates = {
    [1e3, 1e3 + 3 * eps(1e3); 1e3, 1e3]
    [1e5, 1e5 + 4 * eps(1e5); 1e5, 1e5]
    [1e4, 1e4 + 3 * eps(1e4); 1e4, 1e4 + 3 * eps(1e4)]
  };
  for t = 1:numel(nearDuplicates)
    X = nearDuplicates{t};
    [~, D] = blockknn(X, 1);
    assert(all(D < 0), 'near-duplicates %d: squared distances %s, not all below zero', t, mat2str(D));
    [~, DIST] = blockknn(X, 1, 'Squared', false);
    assert_same_bits(DIST, zeros(size(D)), sprintf('near-duplicates %d: distances', t));
  end

  % Points given as rows: a warning with its identifier, and the call still
  % answers for the columns.
  state = warning('error', 'nbkernels:blockknn:pointsAsRows');
  id = '';
  try
    blockknn(randn(40, 3), 2);
  catch err
    id = err.identifier;
  end
  warning('off', 'nbkernels:blockknn:pointsAsRows');
  [NBr, DISTr] = blockknn(randn(40, 3), 2);
  warning(state);
  assert(strcmp(id, 'nbkernels:blockknn:pointsAsRows'), 'no warning for points given as rows');
  assert(isequal(size(NBr), [2 3]) && isequal(size(DISTr), [2 3]), 'points as rows: the answer for the columns');

  % K beyond the candidates (N, or N - 1 when a point is not its own
  % neighbour): the lists of K = candidates padded with rows of 0 and Inf,
  % and one warning with its identifier; none when K fits or when there is
  % no query point.
  X = randn(2, 4);
  Y = randn(2, 3);
  padding = {
    % K   options                         candidates  warns
    10,  {},                              3,          true
    4,   {},                              3,          true
    3,   {},                              3,          false
    5,   {'Self', true},                  4,          true
    4,   {'Self', true},                  4,          false
    5,   {'Query', Y},                    4,          true
    4,   {'Query', Y},                    4,          false
    4,   {'Columns', [2 3], 'BlockSize', 1}, 3,       true
    4,   {'Columns', []},                 3,          false
  };
  message = 'exceeds the number of candidate points';
  for t = 1:size(padding, 1)
    [k, options, candidates, warns] = padding{t, :};
    what = sprintf('K %d with %s', k, strtrim(evalc('disp(options)')));
    lastwarn('', '');
    text = evalc('[NBp, DISTp] = blockknn(X, k, options{:});');
    [~, id] = lastwarn();
    count = numel(strfind(text, message));
    if warns
      assert(count == 1 && strcmp(id, 'nbkernels:blockknn:KExceedsCandidates'), ...
             '%s: %d warnings, the last %s, expected one', what, count, id);
    else
      assert(count == 0 && isempty(id), '%s: a warning (%s) though K fits', what, id);
    end
    [NBf, DISTf] = blockknn(X, min(k, candidates), options{:});
    assert_same_bits(NBp, [NBf; zeros(k - size(NBf, 1), size(NBf, 2))], [what, ': NB']);
    assert_same_bits(DISTp, [DISTf; Inf(k - size(NBf, 1), size(NBf, 2))], [what, ': DIST']);
  end

  % Progress: lines only when asked for.
  X = randn(2, 40);
  quiet = evalc('blockknn(X, 2, ''BlockSize'', 10);');
  shown = evalc('blockknn(X, 2, ''BlockSize'', 10, ''Progress'', true);');
  assert(isempty(quiet), 'progress printed unasked');
  assert(~isempty(strfind(shown, '4 of 4 blocks done')), 'no progress line: %s', shown);

  X = randn(3, 80);
  % K as an option, as knnsearch takes it: the bits of the positional form.
  [NB, DIST] = blockknn(X, 3, 'Columns', [5 1]);
  [NBo, DISTo] = blockknn(X, 'k', 3, 'Columns', [5 1]);
  assert_same_bits(NBo, NB, 'option K: NB');
  assert_same_bits(DISTo, DIST, 'option K: DIST');
  queryHint = ['Input 2 (K) must be a whole number from 1 to 2^31-1; for the neighbours of query points Y call ', ...
               'blockknn(X, K, ''Query'', Y) with points as columns, or nbknnsearch(X, Y, ''K'', K) with ', ...
               'points as rows.'];
  missingK = ['Input 2 (K) must be a whole number from 1 to 2^31-1, or the pair ''K'', K must come once among ', ...
              'the options: blockknn(X, K, ...) or blockknn(X, ''K'', K, ...).'];
  refusals = {
    % arguments                       identifier      message
    {X},                              'nargin',       'Two input arguments required.'
    {single(X), 2},                   'X',            'Input 1 (X) must be a real, full double matrix.'
    {sparse(X), 2},                   'X',            'Input 1 (X) must be a real, full double matrix.'
    {X + 1i, 2},                      'X',            'Input 1 (X) must be a real, full double matrix.'
    {X, 0},                           'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, 2.5},                         'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, NaN},                         'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, [2 3]},                       'K',            queryHint
    {X, X, 'K', 2},                   'K',            queryHint
    {X, 'K', 0},                      'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, 'Query', X},                  'K',            missingK
    {X, 'K', 2, 'k', 3},              'K',            missingK
    {X, 2, 'K', 3},                   'K',            'Option K repeats input 2 (K): give K once.'
    {X, sparse(4)},                   'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, 'a'},                         'K',            missingK
    {X, 2^31},                        'K',            'Input 2 (K) must be a whole number from 1 to 2^31-1.'
    {X, 2, 'Columns', [1 1]},         'Columns',      'Option Columns must hold distinct point numbers from 1 to 80.'
    {X, 2, 'Columns', 81},            'Columns',      'Option Columns must hold distinct point numbers from 1 to 80.'
    {X, 2, 'Columns', 1:2^31 - 1},    'Columns',      'Option Columns must hold distinct point numbers from 1 to 80.'
    {X, 2, 'Columns', 'ab'},          'Columns',      'Option Columns must hold distinct point numbers.'
    {X, 2, 'Query', X(:, 1:4), 'Columns', 5}, 'Columns', 'Option Columns must hold distinct column numbers of option Query from 1 to 4.'
    {X, 2, 'BlockSize', 0},           'BlockSize',    'Option BlockSize must be a whole number of at least 1.'
    {X, 2, 'BlockSize', sparse(3)},   'BlockSize',    'Option BlockSize must be a whole number of at least 1.'
    {zeros(1, 50000), 50000, 'BlockSize', 50000}, 'BlockSize',    'Input 2 (K) times option BlockSize must be below 2^31.'
    {X, 2, 'Threads', -1},            'Threads',      'Option Threads must be a whole number from 0 to 1024 (0: every core).'
    {X, 2, 'Threads', 1.5},           'Threads',      'Option Threads must be a whole number from 0 to 1024 (0: every core).'
    {X, 2, 'Self', 2},                'Self',         'Option Self must be true or false.'
    {X, 2, 'Squared', 'no'},          'Squared',      'Option Squared must be true or false.'
    {X, 2, 'Progress', [true true]},  'Progress',     'Option Progress must be true or false.'
    {X, 2, 'Query', randn(2, 5)},     'Query',        'Option Query must be a real, full double matrix with as many rows as X (3).'
    {X, 2, 'Query', single(X)},       'Query',        'Option Query must be a real, full double matrix with as many rows as X (3).'
    {X, 2, 'Targets', [1 2]},         'Targets',      'Option Targets must be [] or a real double scalar.'
    {X, 2, 'Mode', 0.5},              'Mode',         'Option Mode must be a whole number from -2^31 to 2^31-1.'
    {X, 2, 'Mode', 2^31},             'Mode',         'Option Mode must be a whole number from -2^31 to 2^31-1.'
    {X, 2, 'Mode', -2^31 - 1},        'Mode',         'Option Mode must be a whole number from -2^31 to 2^31-1.'
    {X, 2, 'Cluster', 3},             'Cluster',      'Option Cluster must be a cell array of host names or the name of a host file.'
    {X, 2, 'Cluster', {'a b'}},       'Cluster',      'Option Cluster must name hosts by letters, digits and . - _ alone.'
    {X, 2, 'Cluster', {'-x'}},        'Cluster',      'Option Cluster must name hosts by letters, digits and . - _ alone.'
    {X, 2, 'Cluster', {}},            'Cluster',      'Option Cluster must name at least one host.'
    {X, 2, 'Cluster', '/nonexistent/hosts'}, 'Cluster', 'Option Cluster names the host file /nonexistent/hosts, which cannot be read.'
    {X, 2, 'MpirunOptions', {1}},     'MpirunOptions', 'Option MpirunOptions must be a cell array of texts.'
    {X, 2, 'Worker', 3},              'Worker',       'Option Worker must be the path of blockknn_worker on the hosts.'
    {X, 2, 'Timeout', -1},            'Timeout',      'Option Timeout must be a positive number of seconds.'
    {X, 2, 'Blocks'},                 'options',      'Options must come in NAME, VALUE pairs.'
    {X, 2, 'Blocks', 3},              'options',      'Unknown option "Blocks"; the options are BlockSize, Cluster, Columns, Cov, Distance, Metric, Mode, MpirunOptions, P, Progress, Query, Scale, Self, Skip, Squared, Targets, Threads, Timeout, Worker.'
    {X, 2, 3, 3},                     'options',      'Input 3 must be an option name.'
  };
  for t = 1:size(refusals, 1)
    [args, id, message] = refusals{t, :};
    assert_error_id(@() blockknn(args{:}), ['nbkernels:blockknn:', id], message);
  end
  assert_error_id(@() sixOutputs(X), 'nbkernels:blockknn:nargout', 'Too many output arguments.');
  % Outputs larger than the machine: refused before any block runs, with their size.
  try
    blockknn(randn(2, 5), 2^31 - 1);
    error('blockknn_test: outputs of 171.8 GB were not refused');
  catch err
    assert(strcmp(err.identifier, 'nbkernels:blockknn:outOfMemory'), 'identifier %s', err.identifier);
    % GB as every message of the toolbox gives it: 10^9 bytes.
    assert(~isempty(strfind(err.message, '171.8 GB')), 'message without the size: %s', err.message);
  end
  % The limits as named: Mode -2^31 and 2^31-1 are whole numbers of int32.
  for mode = [-2^31, 2^31 - 1]
    [~, ~, Bm] = blockknn(X(:, 1:6), 2, 'Mode', mode);
    assert(isequal(size(Bm), [9, 6]), 'Mode %d: B is %s', mode, mat2str(size(Bm)));
  end
  % The memory outputs may take: nine tenths of what is available, counted
  % in bytes of 8 a double; at Inf (not known) anything fits.
  back = pwd();
  unwind_protect
    cd(fullfile(here, '..', '..', 'blockknn', 'private'));
    fits = {
      % doubles   available bytes   refused
      1e9,        8e9 / 0.9,        false
      1e9 + 1,    8e9 / 0.9,        true
      1e9,        8e9,              true
      2.5e9,      20.86e9,          true
      0,          0,                false
      1,          7,                true
      2^40,       Inf,              false
    };
    for f = 1:rows(fits)
      [doubles, available, refused] = fits{f, :};
      refusal = outputsRefusal(doubles, available);
      if isempty(refusal) == refused
        error('blockknn_test: outputs of %d doubles with %d bytes available: refusal "%s"', ...
              doubles, available, refusal);
      end
    end
    refusal = outputsRefusal(2.5e9, 20.86e9);
    expected = ['blockknn cannot obtain its outputs: they take 20 GB (2500000000 doubles), and a call may ', ...
                'take 18.77 GB (nine tenths of the 20.86 GB available).'];
    assert(strcmp(refusal, expected), 'refusal "%s"', refusal);
  unwind_protect_cleanup
    cd(back);
  end_unwind_protect
  fprintf('blockknn_test: every block size gives the bits of the single full call\n');
end

function sixOutputs(X)
  [~, ~, ~, ~, ~, ~] = blockknn(X, 2);
end

function assert_error_id(call, id, message)
% Errors unless CALL raises an error with identifier ID and message MESSAGE.
  try
    call();
  catch err
    if ~strcmp(err.identifier, id) || ~strcmp(err.message, message)
      error('assert_error_id: "%s" (%s), expected "%s" (%s)', err.message, err.identifier, message, id);
    end
    return;
  end
  error('assert_error_id: no error raised; expected "%s"', message);
end

function [NB, DIST, B, c] = queryReference(X, Y, k, mode)
% The neighbours among X's columns of each column of Y from single calls over
% the full N-by-P matrix, and quadgather over [Y, X] for B and c.
  [M, N] = size(X);
  P = size(Y, 2);
  G = zeros(N, P);
  sqx = zeros(1, N);
  sqy = zeros(1, P);
  for r = 1:M
    G = G + X(r, :)' .* Y(r, :);
    sqx = sqx + X(r, :) .* X(r, :);
    sqy = sqy + Y(r, :) .* Y(r, :);
  end
  [DIST, NB] = ksmallest(scaleshift(G, -2, sqy, sqx), k);
  valid = NB > 0;
  offsets = int32([0, cumsum(sum(valid, 1)), repmat(nnz(valid), 1, N)]);
  [~, B, c] = quadgather([Y, X], int32(P + NB(valid) - 1), offsets, DIST(valid), int32(mode));
  B = B(:, 1:P);
  c = c(1:P);
end
