% BLOCKKNN  The k nearest neighbours of every point, by blocks of query points, on one machine or a cluster.
%
%   [NB, DIST] = blockknn(X, K)
%   [NB, DIST, B, c] = blockknn(X, K, NAME, VALUE, ...)
%   [NB, DIST, B, c, INFO] = blockknn(X, K, 'Cluster', CONNECTIONS, ...)
%
%   Points are the columns of X (M-by-N). For every query point j the
%   squared distances to all N points are
%       D(i,j) = scaleshift(G, -2, sq(j), sq(i)),  i.e. (-2*G(i,j) + sq(j)) + sq(i),
%   where G(i,j) = sum over r = 1..M of X(r,i)*X(r,j) and sq(i) =
%   sum over r of X(r,i)*X(r,i), each product rounded and the sums taken
%   in coordinate order r = 1, 2, ..., M. The neighbours are
%   [DIST(:,j), NB(:,j)] = ksmallest(D(:,j), K): the K smallest distances,
%   ascending, and beside them the point numbers (1-based) they belong
%   to, with ksmallest's order among ties (the later point first). A point
%   is not its own neighbour unless 'Self' is true. Where fewer than K
%   points qualify, DIST holds Inf and NB holds 0.
%
%   The query points go in blocks of columns: each block gets one
%   N-by-nb distance block through scaleshift and its neighbours through
%   ksmallest. Every column of D, and so every column of NB and DIST,
%   depends only on X and its own query point, and the inner products are
%   summed in a fixed order without BLAS, so the result has the same bits
%   whatever the block size, on one machine or on a cluster of different
%   machines, and equals the single call over the full N-by-N matrix.
%
%   Outputs
%     NB    K-by-numel(COLUMNS) double, neighbour point numbers (0 = none).
%     DIST  K-by-numel(COLUMNS) double, their squared distances by the
%           formula above, ascending (for very close points the formula
%           can round below zero).
%     B, c  quadgather's B (M^2-by-numel(COLUMNS)) and c (numel(COLUMNS)-by-1)
%           over these neighbour lists: column j of B and c(j) are those
%           of quadgather(X, int32(NB(NB>0) - 1), OFFS, T, MODE) for query
%           point j, where point j's range holds its entries with NB > 0,
%           in the order of NB(:,j), and T are the targets ('Targets').
%           They are computed per block and are exact: quadgather's column
%           j of B and c(j) gather point j's own entries only.
%     INFO  struct: blocks (the query columns of each block, a cell),
%           server (the server that delivered each block, 0 = this
%           machine), attempts (dispatches per block), lost (one entry
%           per server given up: its number and 'closed', 'timeout' or
%           'error').
%
%   What a block cannot give exactly: quadgather's A and pairstress's
%   stress are each one running sum over all entries in point order, so
%   per-block parts summed afterwards agree with the single call only to
%   rounding. blockknn returns neither. For the exact A, gather the lists
%   in one place and make one call in the serial order:
%       valid = NB > 0;
%       OFFS = int32([0, cumsum(sum(valid, 1))]);
%       [A, B, c] = quadgather(X, int32(NB(valid) - 1), OFFS, DIST(valid), int32(0));
%   (when every column is full, OFFS = int32(0:K:K*N)).
%
%   Options (NAME, VALUE pairs)
%     'Columns'    distinct query point numbers, 1..N (default 1:N).
%     'BlockSize'  query points per block (default: as many as keep a
%                  distance block near 4 million doubles, at least 1).
%     'Self'       true to let a point be its own neighbour (default false).
%     'Targets'    quadgather's targets: [] for the distances DIST
%                  (default) or one real scalar for every entry.
%     'Mode'       quadgather's mode: 0 absolute (default), else relative.
%     'Cluster'    octave-parallel connections (pconnect's result), or a
%                  cell array of them. Give each server its own pconnect
%                  network: in octave-parallel 4.0.1 one server that dies
%                  closes its whole network and loses every result in
%                  flight on it.
%     'Timeout'    seconds a server may take over one block before it is
%                  given up (default 300).
%
%   On a cluster every server first answers a call that carries no data
%   (one that is closed or silent past the timeout is given up before
%   anything large is sent to it); then X is sent once to each server, and
%   each server has at most one block in flight. A block whose server
%   closes (dies), reports an error or stays silent past the timeout runs
%   again on a live server; that server is not used again in this call, and
%   a closed connection takes every server of its network with it. When no
%   server is left, the remaining blocks run on this machine (with a
%   warning). The result has the same bits in every case. Answers carry a
%   tag, so an answer that a given-up server delivers later is dropped.
%   Every server needs blockknn and the modules on its path, built for the
%   same Octave version.
%
%   Example (one machine; on a cluster add 'Cluster', CONNECTIONS)
%     X = [0 1 0 3; 0 0 2 0];
%     [NB, DIST] = blockknn(X, 2, 'BlockSize', 3)
%     % NB = [2 1 1 2; 3 4 2 1], DIST = [1 1 4 4; 4 4 5 9]
%
%   See also SCALESHIFT, KSMALLEST, QUADGATHER, PCONNECT.
function [NB, DIST, B, c, info] = blockknn(X, k, varargin)
  if nargin < 2
    error('Two input arguments required.');
  end
  if ~isa(X, 'double') || ~isreal(X) || issparse(X) || ndims(X) ~= 2
    error('Input 1 (X) must be a real, full double matrix.');
  end
  [M, N] = size(X);
  if ~isnumeric(k) || ~isreal(k) || ~isscalar(k) || ~(k >= 1) || k ~= fix(k) || k > intmax('int32')
    error('Input 2 (K) must be a whole number of at least 1.');
  end
  k = double(k);
  opts = parseOptions(varargin, N);
  J = opts.columns;
  wantQuad = nargout > 2 && (isargout(3) || isargout(4));
  % Rows past N hold only ksmallest's fill, so blocks select min(K, N) rows.
  kBlock = max(1, min(k, N));
  if kBlock * opts.blockSize > double(intmax('int32')) || N * opts.blockSize > double(intmax('int32'))
    error('Input 2 (K) or option BlockSize gives a block of more than 2^31-1 elements.');
  end
  if wantQuad && (M^4 > double(intmax('int32')) || M^2 * max(N, 1) > double(intmax('int32')))
    error('Input 1 (X) has too many rows or columns for the outputs B and c.');
  end

  nblocks = ceil(numel(J) / opts.blockSize);
  blocks = cell(1, nblocks);
  for b = 1:nblocks
    blocks{b} = J((b - 1) * opts.blockSize + 1:min(b * opts.blockSize, numel(J)));
  end
  nout = 2 + 2 * wantQuad;
  results = cell(1, nblocks);
  info = struct('blocks', {blocks}, 'server', zeros(1, nblocks), ...
                'attempts', zeros(1, nblocks), 'lost', struct('server', {}, 'reason', {}));

  here = 1:nblocks;
  if ~isempty(opts.cluster)
    [results, info, here] = runOnCluster(X, kBlock, blocks, opts, nout, info);
  end
  if ~isempty(here)
    sq = squaredNorms(X);
    for b = here
      results{b} = blockResult(X, sq, blocks{b}, kBlock, opts, nout);
      info.attempts(b) = info.attempts(b) + ~isempty(opts.cluster);
    end
  end
  [NB, DIST, B, c] = gatherBlocks(results, k, M, numel(J), wantQuad);
end

function opts = parseOptions(args, N)
% Reads the NAME, VALUE pairs into a struct with their defaults.
  opts = struct('columns', 1:N, 'blockSize', [], 'self', false, 'targets', [], ...
                'mode', 0, 'cluster', {{}}, 'timeout', 300);
  if mod(numel(args), 2) ~= 0
    error('Options must come in NAME, VALUE pairs.');
  end
  for a = 1:2:numel(args)
    name = args{a};
    value = args{a + 1};
    if ~ischar(name)
      error('Input %d must be an option name.', a + 2);
    end
    switch lower(name)
      case 'columns'
        if ~isnumeric(value) || ~isreal(value) || any(value(:) ~= fix(value(:))) ...
            || any(value(:) < 1 | value(:) > N) || numel(unique(value(:))) ~= numel(value)
          error('Option Columns must hold distinct point numbers from 1 to %d.', N);
        end
        opts.columns = double(value(:)');
      case 'blocksize'
        if ~isnumeric(value) || ~isscalar(value) || ~(value >= 1) || value ~= fix(value)
          error('Option BlockSize must be a whole number of at least 1.');
        end
        opts.blockSize = double(value);
      case 'self'
        if ~isscalar(value) || ~(islogical(value) || isnumeric(value))
          error('Option Self must be true or false.');
        end
        opts.self = logical(value);
      case 'targets'
        if ~isempty(value) && ~(isa(value, 'double') && isreal(value) && isscalar(value))
          error('Option Targets must be [] or a real double scalar.');
        end
        opts.targets = value;
      case 'mode'
        if ~isnumeric(value) || ~isscalar(value) || ~isreal(value) || value ~= fix(value) ...
            || abs(value) > double(intmax('int32'))
          error('Option Mode must be a whole number.');
        end
        opts.mode = double(value);
      case 'cluster'
        if isa(value, 'pconnections')
          value = {value};
        end
        if ~iscell(value) || ~all(cellfun(@(v) isa(v, 'pconnections'), value))
          error('Option Cluster must be pconnect''s result or a cell array of them.');
        end
        opts.cluster = value;
      case 'timeout'
        if ~isnumeric(value) || ~isscalar(value) || ~(value > 0)
          error('Option Timeout must be a positive number of seconds.');
        end
        opts.timeout = double(value);
      otherwise
        error('Unknown option "%s".', name);
    end
  end
  if isempty(opts.blockSize)
    opts.blockSize = floor(2^22 / max(N, 1));
  end
  opts.blockSize = max(1, min(opts.blockSize, numel(opts.columns)));
end

function sq = squaredNorms(X)
% sq(i) = X(1,i)*X(1,i) + X(2,i)*X(2,i) + ..., summed in row order.
  sq = zeros(1, size(X, 2));
  for r = 1:size(X, 1)
    sq = sq + X(r, :) .* X(r, :);
  end
end

function out = blockResult(X, sq, J, k, opts, nout)
% Neighbours (and, for nout = 4, quadgather's B and c) of the query points J.
  [M, N] = size(X);
  nb = numel(J);
  Xq = X(:, J);
  G = zeros(N, nb);
  for r = 1:M
    G = G + X(r, :)' .* Xq(r, :);
  end
  D = scaleshift(G, -2, sq(J), sq);
  clear G
  if ~opts.self
    D(J + (0:nb - 1) * N) = Inf;
  end
  [dist, nbr] = ksmallest(D, k);
  clear D
  out = {nbr, dist};
  if nout == 4
    [Bq, cq] = blockQuadParts(X, J, nbr, dist, opts);
    out = [out, {Bq, cq}];
  end
end

function [Bq, cq] = blockQuadParts(X, J, nbr, dist, opts)
% Columns J of quadgather's B and c over the valid entries of the lists.
  N = size(X, 2);
  [Js, order] = sort(J);
  valid = nbr(:, order) > 0;
  lists = nbr(:, order);
  if isempty(opts.targets)
    targets = dist(:, order);
    targets = targets(valid);
  else
    targets = repmat(opts.targets, nnz(valid), 1);
  end
  counts = zeros(1, N);
  counts(Js) = sum(valid, 1);
  offsets = int32([0, cumsum(counts)]);
  [~, Ball, call] = quadgather(X, int32(lists(valid) - 1), offsets, targets, int32(opts.mode));
  Bq = Ball(:, J);
  cq = call(J);
end

function [NB, DIST, B, c] = gatherBlocks(results, k, M, ncols, wantQuad)
% Puts the blocks' outputs side by side in block order; rows past the
% blocks' own are ksmallest's fill (Inf, 0).
  NB = zeros(k, ncols);
  DIST = Inf(k, ncols);
  B = [];
  c = [];
  if wantQuad
    B = zeros(M^2, ncols);
    c = zeros(ncols, 1);
  end
  col = 0;
  for b = 1:numel(results)
    r = results{b};
    cols = col + (1:size(r{1}, 2));
    rows = 1:size(r{1}, 1);
    NB(rows, cols) = r{1};
    DIST(rows, cols) = r{2};
    if wantQuad
      B(:, cols) = r{3};
      c(cols) = r{4};
    end
    col = cols(end);
  end
end

%!demo
%! % The 2 nearest neighbours of each of 8 points on a circle, with their
%! % squared distances: each point's two neighbours on the circle.
%! t = 2 * pi * (0:7) / 8;
%! X = round (1e6 * [cos(t); sin(t)]) / 1e6;
%! [NB, DIST] = blockknn (X, 2)
