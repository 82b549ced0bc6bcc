function [ok, reason] = checkAnswer(answer, X, block, k, opts, nout)
% Checks a server's answer for the query points BLOCK before it is used.
%
%   ANSWER  the cell of outputs the server returned: {NB, DIST} (nout = 2)
%           or {NB, DIST, B, c} (nout = 4), read only; anything else fails.
%   X       M-by-N double, the points (the client's own copy), read only.
%   BLOCK   1-by-nb query point numbers of the block.
%   K       rows per block: K of the call, at most its candidates (N, or
%           N - 1 without Self), at least 1.
%   OPTS    the call's options; .self, .targets and .mode are read.
%   NOUT    2 or 4, the outputs asked of the server.
%
%   OK is true when the answer passes every check; otherwise REASON says the
%   first one it fails. In this order: class, shape and size of every output;
%   NB whole numbers in 0..N, point numbers first and 0 only after them, each
%   point at most once and, unless Self, never the query point itself; DIST
%   +Inf beside every 0; DIST recomputed bit for bit for every returned
%   neighbour (K*M products per query point, by blockknn's own formula);
%   ksmallest's order (ascending, among equal distances the later point
%   first); and one query column, chosen at random, recomputed in full
%   (N*M products: this machine's own blockknn on that column), with its
%   columns of B and c when they are there. A server that computes wrong in
%   every column is caught every time; one that is wrong in a single column
%   with a probability of at least 1/nb per block.
  try
    reason = firstFailure(answer, X, block, k, opts, nout);
  catch failure
    reason = ['the answer could not be checked: ', failure.message];
  end
  ok = isempty(reason);
end

function reason = firstFailure(answer, X, block, k, opts, nout)
  [M, N] = size(X);
  nb = numel(block);
  if ~iscell(answer) || numel(answer) ~= nout
    reason = sprintf('%s, expected a cell of %d outputs', describe(answer), nout);
    return;
  end
  names = {'NB', 'DIST', 'B', 'c'};
  shapes = {[k, nb], [k, nb], [M^2, nb], [nb, 1]};
  for o = 1:nout
    reason = checkShape(answer{o}, names{o}, shapes{o});
    if ~isempty(reason)
      return;
    end
  end
  NB = answer{1};
  DIST = answer{2};
  if any(NB(:) ~= fix(NB(:)) | NB(:) < 0 | NB(:) > N)
    reason = sprintf('NB holds a value that is not a point number from 0 to %d', N);
    return;
  end
  valid = NB > 0;
  [reason, col] = firstColumn(any(diff(valid, 1, 1) > 0, 1), 'NB has a 0 before a point number', block);
  if ~isempty(reason)
    return;
  end
  filled = DIST == Inf;
  [reason, col] = firstColumn(any(~valid & ~filled, 1), 'DIST is not Inf beside a 0 of NB', block);
  if ~isempty(reason)
    return;
  end
  sorted = sort(NB, 1);
  twice = any(diff(sorted, 1, 1) == 0 & sorted(2:end, :) > 0, 1);
  [reason, col] = firstColumn(twice, 'NB names a point twice', block);
  if ~isempty(reason)
    return;
  end
  if ~opts.self
    [reason, col] = firstColumn(any(NB == block(:)', 1), 'NB names the query point itself', block);
    if ~isempty(reason)
      return;
    end
  end
  % Every returned distance, recomputed for the returned neighbour.
  [~, cols] = find(valid);
  d = pairDistances(X, NB(valid)', block(cols(:)'));
  wrong = false(1, nb);
  wrong(cols(~sameBitsEach(d(:), DIST(valid)) | isnan(d(:)) | d(:) == Inf)) = true;
  [reason, col] = firstColumn(wrong, 'DIST is not the distance of the point NB names', block);
  if ~isempty(reason)
    return;
  end
  % ksmallest's order: ascending, the later point first among equal values.
  before = DIST(1:end - 1, :);
  after = DIST(2:end, :);
  inOrder = before < after | (before == after & NB(1:end - 1, :) > NB(2:end, :));
  [reason, col] = firstColumn(any(valid(2:end, :) & ~inOrder, 1), ...
                              'NB and DIST are not in ksmallest''s order', block);
  if ~isempty(reason)
    return;
  end
  % One column in full: the neighbours that are there and none left out.
  col = 1 + mod(double(tic()), nb);
  j = block(col);
  % This machine's own, without the warning the call has given already when
  % K exceeds the candidates (a call without any has one row per block).
  state = warning('off', 'nbkernels:blockknn:KExceedsCandidates');
  unwind_protect
    [nref, dref] = blockknn(X, k, 'Columns', j, 'Self', opts.self);
  unwind_protect_cleanup
    warning(state);
  end_unwind_protect
  if ~isequal(NB(:, col), nref) || ~sameBits(DIST(:, col), dref)
    reason = sprintf('recomputed in full, query point %d has other neighbours or distances', j);
    return;
  end
  if nout == 4
    [Bref, cref] = quadColumn(X, j, nref, dref, opts);
    if ~sameBits(answer{3}(:, col), Bref) || ~sameBits(answer{4}(col), cref)
      reason = sprintf('recomputed in full, query point %d has another column of B or c', j);
      return;
    end
  end
  reason = '';
end

function reason = checkShape(value, name, shape)
% Empty when VALUE is a real, full double matrix of size SHAPE.
  reason = '';
  if ~isa(value, 'double') || ~isreal(value) || issparse(value)
    reason = sprintf('%s is %s, expected a real, full double matrix', name, describe(value));
  elseif ~isequal(size(value), shape)
    reason = sprintf('%s is %s, expected %d-by-%d', name, describe(value), shape(1), shape(2));
  end
end

function text = describe(value)
% "a 4-by-300 double", "a 1-by-2 cell", "a sparse double".
  kind = class(value);
  if issparse(value)
    kind = ['sparse ', kind];
  elseif isnumeric(value) && ~isreal(value)
    kind = ['complex ', kind];
  end
  text = sprintf('a %s %s', strjoin(arrayfun(@num2str, size(value), 'UniformOutput', false), '-by-'), kind);
end

function [reason, col] = firstColumn(bad, what, block)
% REASON names the first query point whose column is flagged in BAD.
  reason = '';
  col = find(bad, 1);
  if ~isempty(col)
    reason = sprintf('%s (query point %d)', what, block(col));
  end
end

function d = pairDistances(X, I, J)
% d(p) = (-2*G + sq(J(p))) + sq(I(p)) with G = X(:,I(p))'*X(:,J(p)) and the
% squared norms each summed over the coordinates in order, every product and
% sum rounded on its own: blockknn's distances, one pair at a time.
  g = zeros(1, numel(I));
  sqi = g;
  sqj = g;
  for r = 1:size(X, 1)
    xi = X(r, I);
    xj = X(r, J);
    g = g + xi .* xj;
    sqi = sqi + xi .* xi;
    sqj = sqj + xj .* xj;
  end
  d = (-2 * g + sqj) + sqi;
end

function [Bj, cj] = quadColumn(X, j, nbr, dist, opts)
% Point j's column of quadgather's B and its c over its valid entries: a
% column that depends only on x_j, its neighbours' points and the targets,
% so quadgather over just those points gives the same bits.
  valid = nbr > 0;
  entries = nbr(valid)';
  if isempty(opts.targets)
    targets = dist(valid);
  else
    targets = repmat(opts.targets, nnz(valid), 1);
  end
  [points, ~, at] = unique([j, entries]);
  at = at(:)';
  owner = at(1);
  offsets = int32([zeros(1, owner), repmat(numel(entries), 1, numel(points) - owner + 1)]);
  [~, Bs, cs] = quadgather(X(:, points), int32(at(2:end) - 1), offsets, targets, int32(opts.mode));
  Bj = Bs(:, owner);
  cj = cs(owner);
end

function same = sameBits(a, b)
% The same size and bits (signed zeros, and NaNs by sign and payload, told
% apart: every instruction set gives a NaN the same bits).
  same = isequal(size(a), size(b)) && all(sameBitsEach(a(:), b(:)));
end

function same = sameBitsEach(a, b)
% Element by element: the same 64 bits (signed zeros and NaNs told apart).
  same = typecast(a(:), 'uint64') == typecast(b(:), 'uint64');
end
