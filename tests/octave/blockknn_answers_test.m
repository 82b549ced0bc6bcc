function blockknn_answers_test()
% BLOCKKNN_ANSWERS_TEST  The check that blockknn makes of every answer a
% cluster server sends (blockknn/private/checkAnswer.m): the true answer of a
% block passes, with and without B and c, Self, targets and relative mode,
% fewer points than K; each way of being wrong fails, naming what failed;
% an answer wrong in one column alone, whichever it is, is caught by the
% column recomputed in full, which is chosen at random for each answer.
  private = fullfile(fileparts(which('blockknn')), 'private');
  randn('state', 9); %#ok<RAND>
  X = randn(3, 60);
  X(:, 31:35) = X(:, 1:5);   % ties
  X(:, 50) = [1e200; 0; 0];  % at distance +Inf from every other point
  X(:, 51) = [NaN; 0; 0];    % at distance NaN
  k = 4;
  J = [7 2 33 60 31 1];
  plain = struct('self', false, 'targets', [], 'mode', 0);
  [NB, DIST, B, c] = blockknn(X, k, 'Columns', J, 'BlockSize', numel(J));
  selfOpts = struct('self', true, 'targets', 1, 'mode', 1);
  [NBs, DISTs, Bs, cs] = blockknn(X, k, 'Columns', J(1:2), 'Self', true, 'Targets', 1, 'Mode', 1);
  [NBn, DISTn] = blockknn(X, k + 1, 'Columns', J, 'BlockSize', numel(J));
  tiny = [0 1 0; 0 0 2];
  [NBt, DISTt, Bt, ct] = blockknn(tiny, 5, 'BlockSize', 3);
  good = {NB, DIST, B, c};
  ulp = @(v) v + eps(v);
  cases = {
    % what                         answer                                        opts      fails with
    'the true answer',             good,                                         plain,    ''
    'the true NB and DIST',        good(1:2),                                    plain,    ''
    'Self, targets, relative',     {NBs, DISTs, Bs, cs},                         selfOpts, ''
    'fewer points than K',         {NBt(1:3, :), DISTt(1:3, :), Bt, ct},         plain,    ''
    'not a cell',                  NB,                                           plain,    'expected a cell of 4'
    'too few outputs',             good(1:3),                                    plain,    'expected a cell of 4'
    'NB single',                   setOutput(good, 1, single(NB)),               plain,    'NB is a 4-by-6 single'
    'DIST complex',                setOutput(good, 2, complex(DIST)),            plain,    'DIST is a 4-by-6 complex double'
    'NB sparse',                   setOutput(good, 1, sparse(NB)),               plain,    'NB is a 4-by-6 sparse double'
    'a column short',              setOutput(good, 1, NB(:, 1:end - 1)),         plain,    'NB is a 4-by-5 double, expected 4-by-6'
    'an extra row',                setOutput(good, 2, [DIST; DIST(1, :)]),       plain,    'DIST is a 5-by-6 double'
    'empty',                       {[], [], [], []},                             plain,    'NB is a 0-by-0 double'
    'B a column short',            setOutput(good, 3, B(:, 1:end - 1)),          plain,    'B is a 9-by-5 double'
    'c a row',                     setOutput(good, 4, c'),                       plain,    'c is a 1-by-6 double, expected 6-by-1'
    'NB past N',                   setOutput(good, 1, setAt(NB, 2, 61)),         plain,    'not a point number from 0 to 60'
    'NB not whole',                setOutput(good, 1, setAt(NB, 2, 2.5)),        plain,    'not a point number'
    'NB NaN',                      setOutput(good, 1, setAt(NB, 2, NaN)),        plain,    'not a point number'
    'a 0 before a point',          setOutput(good, 1, setAt(NB, 1, 0)),          plain,    'NB has a 0 before a point number (query point 7)'
    'no Inf beside a 0',           {NBt(1:3, :), setAt(DISTt(1:3, :), 6, 3), Bt, ct}, plain, 'DIST is not Inf beside a 0'
    'a point twice',               setOutput(good, 1, setAt(NB, 2, NB(1))),      plain,    'NB names a point twice'
    'the query point itself',      setOutput(good, 1, setAt(NB, 5, 2)),          plain,    'NB names the query point itself (query point 2)'
    'NB rows swapped',             {NB([2 1 3 4], :), DIST},                     plain,    'DIST is not the distance'
    'rows swapped in both',        swapBoth(good),                               plain,    'not in ksmallest''s order'
    'ones and zeros',              {ones(4, 6), zeros(4, 6)},                    plain,    'NB names a point twice'
    'one distance one ulp off',    setOutput(good, 2, setAt(DIST, 11, ulp(DIST(11)))), plain, 'DIST is not the distance of the point NB names (query point 33)'
    'a neighbour at +Inf',         {setAt(NB, 12, 50), setAt(DIST, 12, Inf)},    plain,    'DIST is not the distance of the point NB names (query point 33)'
    'a neighbour at NaN',          {setAt(NB, 12, 51), setAt(DIST, 12, pairDistance(X, 51, 33))}, plain, 'DIST is not the distance of the point NB names (query point 33)'
    'the next neighbours',         {NBn(2:end, :), DISTn(2:end, :)},             plain,    'recomputed in full'
    'B one ulp off',               setOutput(good, 3, ulp(B)),                   plain,    'another column of B or c'
    'c one ulp off',               setOutput(good, 4, ulp(c)),                   plain,    'another column of B or c'
  };
  % True answers on hard point sets: none may be refused (a refused true
  % answer gives a healthy server up).
  nonfinite = randn(3, 25);
  nonfinite(2, 4) = NaN;
  nonfinite(1, 9) = Inf;
  nonfinite(3, 12) = -Inf;
  hard = {
    % name                 X                                  K
    'signed zeros',        [0 -0 0 -0 1; -0 0 -0 0 -1],       3
    'NaN and infinities',  nonfinite,                         4
    'overflowing squares', randn(2, 40) * 1e150,              3
    'no coordinates',      zeros(0, 7),                       3
    'all one point',       ones(2, 9),                        4
    'one point',           [1; 2],                            2
  };
  trueAnswers = {};
  for h = 1:size(hard, 1)
    [name, P, K] = hard{h, :};
    N = size(P, 2);
    for self = [false, true]
      for targets = {[], 2}
        hardOpts = struct('self', self, 'targets', targets{1}, 'mode', double(self));
        block = unique([1, N, ceil(N / 2)]);
        outputs = cell(1, 4);
        [outputs{:}] = blockknn(P, K, 'Columns', block, 'BlockSize', numel(block), 'Self', self, ...
                                'Targets', targets{1}, 'Mode', double(self));
        rows = max(1, min(K, N));
        outputs(1:2) = cellfun(@(o) o(1:rows, :), outputs(1:2), 'UniformOutput', false);
        trueAnswers(end + 1, :) = {sprintf('%s, Self %d', name, self), outputs, P, block, rows, hardOpts}; %#ok<AGROW>
      end
    end
  end
  back = pwd();
  unwind_protect
    cd(private);   % checkAnswer is blockknn's own
    for t = 1:size(trueAnswers, 1)
      [what, answer, P, block, rows, opts] = trueAnswers{t, :};
      for nout = [2 4]
        [ok, reason] = checkAnswer(answer(1:nout), P, block, rows, opts, nout);
        if ~ok
          error('blockknn_answers_test: the true answer for %s (%d outputs) refused: %s', what, nout, reason);
        end
      end
    end
    for t = 1:size(cases, 1)
      [what, answer, opts, expected] = cases{t, :};
      nout = 4;
      if iscell(answer) && numel(answer) == 2
        nout = 2;
      end
      kRows = k;
      block = J;
      points = X;
      if strcmp(what, 'fewer points than K') || strcmp(what, 'no Inf beside a 0')
        kRows = 3;   % min(K, N): the rows per block
        block = 1:3;
        points = tiny;
      elseif strcmp(what, 'Self, targets, relative')
        block = J(1:2);
      end
      [ok, reason] = checkAnswer(answer, points, block, kRows, opts, nout);
      if isempty(expected)
        if ~ok
          error('blockknn_answers_test: %s: refused (%s)', what, reason);
        end
      elseif ok || isempty(strfind(reason, expected))
        error('blockknn_answers_test: %s: ok %d, reason "%s", expected "%s"', what, ok, reason, expected);
      end
    end
    % One column wrong (the neighbours after the true ones, with their true
    % distances, in ksmallest's order) passes every check but the column
    % recomputed in full: each such answer is refused within 200 checks,
    % which the random choice misses with a chance of (5/6)^200 < 1e-15.
    tries = zeros(1, numel(J));
    for col = 1:numel(J)
      wrong = good(1:2);
      wrong{1}(:, col) = NBn(2:end, col);
      wrong{2}(:, col) = DISTn(2:end, col);
      for t = 1:200
        [ok, reason] = checkAnswer(wrong, X, J, k, plain, 2);
        if ~ok
          break;
        end
      end
      if ok || isempty(strfind(reason, sprintf('recomputed in full, query point %d', J(col))))
        error('blockknn_answers_test: column %d alone wrong: ok %d after %d checks, reason "%s"', ...
              col, ok, t, reason);
      end
      tries(col) = t;
    end
  unwind_protect_cleanup
    cd(back);
  end_unwind_protect
  fprintf(['blockknn_answers_test: %d answers, each passed or refused as it should be; %d true answers on ' ...
           'hard point sets passed; a wrong column %s refused after %s checks\n'], size(cases, 1), ...
          2 * size(trueAnswers, 1), mat2str(1:numel(J)), mat2str(tries));
end

function d = pairDistance(X, i, j)
% The squared distance of points i and j as blockknn forms it: G and the
% squared norms summed over the coordinates in order, then (-2*G + sq(j)) + sq(i).
  g = 0;
  sqi = 0;
  sqj = 0;
  for r = 1:size(X, 1)
    g = g + X(r, i) * X(r, j);
    sqi = sqi + X(r, i) * X(r, i);
    sqj = sqj + X(r, j) * X(r, j);
  end
  d = (-2 * g + sqj) + sqi;
end

function answer = setOutput(answer, o, value)
  answer{o} = value;
end

function A = setAt(A, index, value)
  A(index) = value;
end

function answer = swapBoth(answer)
% Rows 1 and 2 of NB and DIST swapped together: each distance stays right.
  answer{1}([1 2], :) = answer{1}([2 1], :);
  answer{2}([1 2], :) = answer{2}([2 1], :);
end
