function stressembed_test()
% STRESSEMBED_TEST  stressembed recovers clouds from every pair (classical
% start) and from neighbour and random pairs (random start); the order and
% direction of the pairs, and self pairs, change no bit; the stress never
% rises; the stopping rules; the random start against a plain generator;
% refused calls.
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(here, '..', '..', 'stressembed'));
  randn('state', 9); %#ok<RAND>
  rand('state', 9); %#ok<RAND>

  % Every pair of a 3-D cloud: classical scaling is the answer already.
  X = randn(3, 60);
  [a, b] = find(triu(true(60), 1));
  T = sum((X(:, a) - X(:, b)) .^ 2, 1)';
  [Y, history, info] = stressembed(a, b, T, 3);
  check(alignedError(X, Y) < 1e-12 && strcmp(info.start, 'classical') && info.pairs == numel(T), ...
        'every pair: classical start');
  % Any order, either direction, pairs of a point with itself: the same bits.
  order = randperm(numel(T));
  swap = rand(numel(T), 1) < 0.5;
  I = a(order);
  J = b(order);
  [I(swap), J(swap)] = deal(J(swap), I(swap));
  [Y2, history2] = stressembed([I; 5; 9], [J; 5; 9], [T(order); 3; 0], 3);
  check(isequal(Y2, Y) && isequal(history2, history), 'order, direction and self pairs');

  % Neighbours and random partners, random start: any order and direction
  % of the pairs gives the same bits.
  X = randn(2, 80);
  NB = blockknn(X, 5, 'Progress', false);
  I = [reshape(repmat(1:80, 5, 1), [], 1); reshape(repmat(1:80, 3, 1), [], 1)];
  J = [NB(:); ceil(80 * rand(240, 1))];
  T = sum((X(:, I) - X(:, J)) .^ 2, 1)';
  [Y, history] = stressembed(I, J, T, 2);
  order = randperm(numel(T));
  swap = rand(numel(T), 1) < 0.5;
  I = I(order);
  J = J(order);
  [I(swap), J(swap)] = deal(J(swap), I(swap));
  [Y2, history2] = stressembed(I, J, T(order), 2);
  check(isequal(Y2, Y) && isequal(history2, history) && numel(history) > 10, 'order and direction, random start');
  check(alignedError(X, Y) < 1e-9, 'pairs: neighbours and partners');

  % Neighbours and random partners of the demo's grid cloud, chosen by
  % stressembed.
  X = round(64 * randn(3, 150)) / 64;
  [Y, history, info] = stressembed(X, 3, 'Neighbours', 6, 'Partners', 3, 'Threads', 2);
  check(alignedError(X, Y) < 1e-9 && strcmp(info.start, 'random'), 'points: neighbours and partners');
  check(all(diff(history) <= 0) && numel(history) == info.iterations + 1 && history(end) < 1e-20 * history(1), ...
        'the stress never rises');
  check(any(strcmp(info.stop, {'rounding', 'step', 'tolerance'})), ['stopped by ', info.stop]);
  % The same points give the same bits; a Start of the user's is taken.
  check(isequal(stressembed(X, 3, 'Neighbours', 6, 'Partners', 3), Y), 'points: repeatable');
  [Y0, h0, i0] = stressembed(X, 3, 'MaxIterations', 0, 'Start', X + 0.25);
  check(isequal(Y0, X + 0.25) && numel(h0) == 1 && strcmp(i0.start, 'given'), 'given start');

  % The random start: uniform in a cube of side 0.1*sqrt(mean(T)) from
  % Park and Miller's generator, against the plain recurrence.
  I = [1 2 3 4 5 6 7];
  J = [2 3 4 5 6 7 1];
  T = [4 4 4 4 4 4 4];
  for seed = [1 12345 2147483646]
    Y = stressembed(I, J, T, 2, 'MaxIterations', 0, 'Seed', seed);
    x = seed;
    u = zeros(14, 1);
    for k = 1:14
      x = mod(16807 * x, 2147483647);
      u(k) = x / 2147483647;
    end
    check(isequal(Y, 0.2 * (reshape(u, 2, 7) - 0.5)), sprintf('random start, seed %d', seed));
  end

  % Stopping rules: iterations, time, tolerance; a pair list that is not a
  % cloud in d dimensions ends where no step lowers the stress.
  X = randn(2, 50);
  [Y, history, info] = stressembed(X, 2, 'MaxIterations', 4);
  check(info.iterations == 4 && numel(history) == 5 && strcmp(info.stop, 'iterations'), 'MaxIterations');
  [~, history, info] = stressembed(X, 2, 'MaxTime', 0);
  check(info.iterations == 1 && strcmp(info.stop, 'time'), 'MaxTime');
  [~, history, info] = stressembed(X, 2, 'Tolerance', 0.5);
  check(strcmp(info.stop, 'tolerance') && history(end - 1) - history(end) < 0.5 * history(end - 1), 'Tolerance');
  [Y, history, info] = stressembed([1 2 3], [2 3 1], [1 1 9], 1);
  check(history(end) > 1 && all(isfinite(Y(:))) && all(diff(history) <= 0), 'an impossible triangle');
  % A point in no pair keeps its start; no pairs at all run no iteration.
  [Y, ~, info] = stressembed([1 2], [2 3], [1 1], 2, 'Points', 4, 'Start', ones(2, 4) .* [0 1 2 3]);
  check(isequal(Y(:, 4), [3; 3]) && info.N == 4, 'a point in no pair');
  [Y, history, info] = stressembed(zeros(0, 1), zeros(0, 1), zeros(0, 1), 2, 'Points', 3);
  check(isequal(size(Y), [2 3]) && info.iterations == 0 && isequal(history, 0), 'no pairs');

  % Refused calls, each with its identifier.
  refusals = {
    'I',              @() stressembed([1 0], [2 1], [1 1], 2)
    'J',              @() stressembed([1 2], [2 1.5], [1 1], 2)
    'J',              @() stressembed([1 2], 2, [1 1], 2)
    'T',              @() stressembed([1 2], [2 1], [1 NaN], 2)
    'd',              @() stressembed([1 2], [2 1], [1 1], 0)
    'd',              @() stressembed(randn(2, 5), 1.5)
    'X',              @() stressembed(single(randn(2, 5)), 2)
    'Start',          @() stressembed([1 2], [2 3], [1 1], 2, 'Start', 'classical')
    'Start',          @() stressembed([1 2], [2 3], [1 1], 2, 'Start', zeros(2, 2))
    'Start',          @() stressembed([1 2], [2 3], [1 1], 2, 'Start', 'best')
    'Points',         @() stressembed([1 2], [2 3], [1 1], 2, 'Points', 2)
    'Points',         @() stressembed(randn(2, 5), 2, 'Points', 5)
    'Neighbours',     @() stressembed(randn(2, 5), 2, 'Neighbours', -1)
    'Seed',           @() stressembed(randn(2, 5), 2, 'Seed', 0)
    'Tolerance',      @() stressembed(randn(2, 5), 2, 'Tolerance', NaN)
    'MaxIterations',  @() stressembed(randn(2, 5), 2, 'MaxIterations', 2.5)
    'MaxTime',        @() stressembed(randn(2, 5), 2, 'MaxTime', -1)
    'Progress',       @() stressembed(randn(2, 5), 2, 'Progress', 'yes')
    'options',        @() stressembed(randn(2, 5), 2, 'Progress')
    'options',        @() stressembed(randn(2, 5), 2, 'Colour', 1)
    'nargin',         @() stressembed(randn(2, 5))
  };
  for k = 1:size(refusals, 1)
    try
      refusals{k, 2}();
      error('stressembed_test:refusal', 'refusal %d (%s) went through', k, refusals{k, 1});
    catch err
      check(strcmp(err.identifier, ['nbkernels:stressembed:' refusals{k, 1}]), ...
            sprintf('refusal %d: identifier %s, message %s', k, err.identifier, err.message));
    end
  end
  printf('stressembed_test: passed\n');
end

function err = alignedError(X, Y)
  c = mean(X, 2);
  Yc = Y - mean(Y, 2);
  [U, ~, W] = svd((X - c) * Yc');
  err = sqrt(mean(sum((U * W' * Yc + c - X) .^ 2, 1))) / sqrt(mean(sum((X - c) .^ 2, 1)));
end

function check(ok, what)
  if ~ok
    error('stressembed_test:failed', 'stressembed_test: %s', what);
  end
end
