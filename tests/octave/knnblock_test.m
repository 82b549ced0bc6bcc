function knnblock_test()
% KNNBLOCK_TEST  knnblock in the host: the bits of the composition it replaces
% (the full Gram matrix in coordinate order, scaleshift, ksmallest) for every
% thread count, on random, tied, signed-zero and non-finite point sets;
% compact inputs; refusals that leave the session working.
  randn('state', 5); %#ok<RAND>
  rand('state', 6); %#ok<RAND>
  tied = round(2 * rand(2, 90)) - 1;
  nonfinite = randn(3, 70);
  nonfinite(2, 5) = NaN;
  nonfinite(1, 9) = Inf;
  nonfinite(3, 30) = -Inf;
  sets = {
    'random 7-D',        randn(7, 150)
    'ties',              tied
    'signed zeros',      [0 -0 0 -0 1 0; -0 0 -0 0 -1 0]
    'NaN and infinities', nonfinite
    'overflowing',       randn(2, 50) * 1e160
    'no coordinates',    zeros(0, 9)
  };
  for s = 1:size(sets, 1)
    [name, X] = sets{s, :};
    N = size(X, 2);
    for self = [0 1]
      [NB, DIST] = blockknn_reference(X, 4, self);
      for threads = [1 2 3 8 0]
        [gotNB, gotDIST] = knnblock(X, X, 1:N, 4, self, threads);
        what = sprintf('%s, self %d, %d threads', name, self, threads);
        assert_same_bits(gotNB, NB, [what, ': NB']);
        assert_same_bits(gotDIST, DIST, [what, ': DIST']);
      end
    end
  end
  X = randn(3, 40);
  assert_compact_inputs(@knnblock, {X, X, 1:40, 3, 0, 2}, 2);
  assert_compact_inputs(@knnblock, {eye(4), eye(4), [4 1 2], 2, 1, 1}, 2);

  refusals = {
    {X, X, 1, 2, 0},            'Six input arguments required.'
    {X, X, 41, 2, 0, 1},        'Input 3 (J) must hold column numbers of input 2 (Y), whole numbers from 1 to 40.'
    {X, X, 1, 2, 0, 1025},      'Input 6 (THREADS) must be a whole number from 0 to 1024.'
    {X, sparse(X), 1, 2, 0, 1}, 'Input 2 (Y) must be a real, full double matrix.'
  };
  for t = 1:size(refusals, 1)
    [args, message] = refusals{t, :};
    assert_error(@() knnblock(args{:}), ['knnblock: ', message]);
  end
  [NB, DIST] = knnblock(X, X, 1:40, 3, 0, 4);
  assert_same_bits(NB, blockknn_reference(X, 3, 0), 'after the refusals');
  fprintf('knnblock_test: the bits of the full composition for every thread count\n');
end
