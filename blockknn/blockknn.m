% BLOCKKNN  The k nearest neighbours of every point, exactly, by blocks of query points, on every core or a cluster.
%
%   [NB, DIST] = blockknn(X, K)
%   [NB, DIST] = blockknn(X, K, 'Query', Y)
%   [NB, DIST, B, c] = blockknn(X, K, NAME, VALUE, ...)
%   [NB, DIST, B, c, INFO] = blockknn(X, K, 'Cluster', HOSTS, ...)
%   [...] = blockknn(X, 'K', K, NAME, VALUE, ...)
%
%   Points are the columns of X (M-by-N). For every query point y (a column
%   of X, or of Y with 'Query') the squared distances to all N points are
%       D(i) = (-2*G(i) + sq(y)) + sq(i),  as scaleshift(G, -2, sq(y), sq) forms them,
%   where G(i) = sum over r = 1..M of X(r,i)*y(r), sq(i) = sum over r of
%   X(r,i)*X(r,i) and sq(y) that of y, each product rounded and the sums
%   taken from 0 in coordinate order r = 1, 2, ..., M. The neighbours are
%   [DIST(:,j), NB(:,j)] = ksmallest(D, K): the K smallest distances,
%   ascending, and beside them the point numbers (1-based) they belong to,
%   with ksmallest's order among ties (the later point first; NaN and Inf
%   never taken). A point is not its own neighbour unless 'Self' is true.
%   Where fewer than K points qualify, DIST holds Inf and NB holds 0.
%
%   The query points go in blocks of columns, each block to the compiled
%   kernel knnblock, which forms the distances tile by tile (never the
%   N-by-nb matrix) and splits the block's queries over 'Threads' threads.
%   Every column of NB and DIST depends only on X and its own query point,
%   and the sums are taken in a fixed order without BLAS, so the result has
%   the same bits whatever the block size, the thread count and the
%   instruction set, on one machine or on a cluster of different machines,
%   and equals the single call over the full N-by-N matrix. A default block
%   takes a second or less, so Ctrl-C stops a long run between blocks.
%
%   Inputs
%     X     M-by-N real, full double matrix: the points, one per column.
%           A warning (nbkernels:blockknn:pointsAsRows) says when X has
%           more rows than columns: points given as rows are the usual slip.
%     K     whole number from 1 to 2^31-1: the neighbours per query point;
%           or given as the pair 'K', K among the options, as knnsearch
%           takes it (not both). Points are columns in either form:
%           knnsearch's form blockknn(X, Y, 'K', K) is refused with a
%           message naming the calls to use, nbknnsearch(X, Y, 'K', K) for
%           points as rows.
%
%   Options (NAME, VALUE pairs)
%     'Query'      M-by-P real, full double matrix Y: the neighbours among
%                  the columns of X of each column of Y, in place of X's own
%                  points ('Self' then has no effect). Not with 'Cluster'.
%                  With P = 0 there is no query point; with M = 0 each of
%                  the P columns is one.
%     'Columns'    distinct query point numbers, 1..N (1..P with 'Query';
%                  default all). Given empty, no query point.
%     'BlockSize'  query points per block (default: as many as take a
%                  second or less, at least 1).
%     'Threads'    whole number from 0 to 1024: the threads each block's
%                  queries are split over; 0, the default, is every core
%                  this process may run on (on a cluster, every core each
%                  host's rank may run on), on this machine and on each host
%                  of a cluster. The bits do not depend on it.
%     'Self'       true to let a point be its own neighbour (default false).
%     'Squared'    false to return DIST as distances, sqrt(max(D, 0)),
%                  rather than squared distances D (default true). B and c
%                  take their targets from D either way. Only with the
%                  default distance (refused with 'Distance' or 'Metric').
%     'Distance'   a distance from coordinate differences, in place of the
%                  squared distances D above: 'euclidean',
%                  'squaredeuclidean', 'seuclidean' ('Scale'), 'cityblock',
%                  'chebychev', 'minkowski' ('P'), 'mahalanobis' ('Cov'),
%                  'cosine', 'correlation', as nbknnsearch takes them (help
%                  nbknnsearch: the defaults of Scale and Cov come from the
%                  points, the columns of X). The query points go to the
%                  compiled module nnsearch (help nnsearch has each distance
%                  operation by operation) in the same blocks. DIST holds
%                  the distance named; equal distances go lower point
%                  number first (knnsearch's order, not ksmallest's), and a
%                  NaN or infinite distance gives no neighbour (0 and Inf,
%                  as above). Choose 'Distance', 'euclidean' (or
%                  'squaredeuclidean') for points far from the origin
%                  compared with their spread: the default's Gram form
%                  loses accuracy there (3000 points in 3-D about 1e6 from
%                  the origin: relative errors up to 1.49, and some lists
%                  wrong), while differences keep every distance within a
%                  relative (M+2)*eps. Not with 'Cluster'.
%     'Metric'     Q, a real symmetric positive definite M-by-M matrix: the
%                  distance sqrt(d'*Q*d) of the difference d of two points,
%                  computed as the Euclidean norm of T*d with T = chol(Q)
%                  (T'*T = Q), z(i) = sum of T(i,j)*d(j) over j = i..M in
%                  ascending j, then sqrt of the sum of z(i)^2 in ascending i.
%                  As 'Distance' otherwise; not with 'Distance'.
%                  With 'Distance' or 'Metric', B and c take their targets
%                  from DIST only for 'squaredeuclidean' (squared distances
%                  by differences); for any other, asking for B or c needs
%                  'Targets' to be a scalar (nbkernels:blockknn:Targets).
%     'Targets'    quadgather's targets: [] for the squared distances D
%                  (default) or one real scalar for every entry.
%     'Mode'       quadgather's mode: 0 absolute (default), else relative.
%     'Progress'   true to print the blocks done and the time as they go;
%                  false for silence (default: on when the call is expected
%                  to take more than a few seconds).
%     'Cluster'    the hosts to run the blocks on, through Open MPI: a cell
%                  array of host names (one rank each; a name twice, two
%                  ranks), or the name of an MPI host file (a line per
%                  host, "slots=S" for S ranks). mpirun must reach each by
%                  ssh without a password, and each must have the worker
%                  program at the path of 'Worker'. docs/cluster.md tells
%                  how to set it up and when it pays.
%     'MpirunOptions'  cell array of texts: further options for mpirun,
%                  e.g. {'--mca', 'btl_tcp_if_include', 'eth0'} (default {}).
%     'Worker'     the path of blockknn_worker on every host (default this
%                  machine's, in blockknn's private folder).
%     'Timeout'    seconds a host may take over a block (from the moment it
%                  is handed out; at least twice a block's time) before it
%                  is given up, and the MPI job as a whole may stay silent
%                  (default 300).
%     'Skip'       host numbers not to use, e.g. [INFO.lost.server] of an
%                  earlier call (default []).
%
%   Outputs
%     NB    K-by-J double, neighbour point numbers (0 = none), J the number
%           of query points. Where K exceeds the candidate points of each
%           query point (N, or N-1 when a point is not its own neighbour),
%           the rows past them hold 0 in NB and Inf in DIST, and a warning
%           (nbkernels:blockknn:KExceedsCandidates) says so, once per call
%           with query points. Points that qualify for no row (NaN or Inf
%           distances) leave rows of 0 and Inf without one.
%     DIST  K-by-J double, their squared distances by the formula above,
%           ascending (for very close points the formula can round below
%           zero), or their square roots with 'Squared', false.
%     B, c  quadgather's B (M^2-by-J) and c (J-by-1) over these neighbour
%           lists: column j of B and c(j) are those of quadgather(P,
%           NBQ, OFFS, T, MODE) for query point j, where point j's range
%           holds its entries with NB > 0, in the order of NB(:,j), and T
%           are the targets ('Targets'). Each block computes them for its
%           own query points only (P holds those and their neighbours), and
%           they are exact: quadgather's column j of B and c(j) gather point
%           j's own entries only.
%     INFO  struct: blocks (the query columns of each block, a cell),
%           server (the host that delivered each block, its number in
%           'Cluster'; 0 = this machine), attempts (per block), and on a
%           cluster: hosts (the names given), names (the names their ranks
%           reported, letters, digits and . - _ only, other characters '?'),
%           lost (one entry per host given up: server, its number, 0 for
%           the job as a whole; reason, 'closed' (it died or ended the
%           job), 'timeout', 'error', 'invalid' or 'skipped'; detail, a
%           sentence).
%
%   Memory. The outputs are created once, before any block runs, and filled
%   block by block: NB and DIST 2*K*J doubles, B and c (M^2+1)*J more. A
%   call whose outputs do not fit nine tenths of the memory available
%   (MemAvailable on Linux; the tenth left is kept for what Octave needs
%   beside them, a block's memory among it, and for other programs) fails at
%   once, before any block runs (nbkernels:blockknn:outOfMemory), with
%   their size. On top of the outputs the peak is one
%   block's, for nb query points and E = K*nb entries:
%     lists   2*(2*K*nb) doubles (the host copies knnblock's outputs as it
%             returns them) and knnblock's working memory, N + nb + 24
%             doubles and per thread a panel of at most max(32768, 24*M);
%     B, c    quadgather over the block's points and their neighbours:
%             M*(nb+E) for the points, twice M^4 + (M^2+1)*(nb+E) for its
%             outputs (A among them, whatever the block), M^2*(M^2+1)/2 for
%             its packed sum, (M^2+1)*nb for the block's B and c, 3*E for
%             the entries' numbers, targets and offsets.
%   The default block keeps 2*K*nb and M^2*(K+1)*nb near 4 million doubles
%   each at most. N-by-nb blocks of distances are never formed; the
%   whole-problem B of earlier versions (M^2-by-N per block) neither.
%   bench/knn_memory.m measures the peak beside these figures.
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
%   On a cluster blockknn writes the call (the sizes, the blocks' query
%   points and X, raw doubles with a fixed header) to a folder of its own and
%   starts mpirun in the background: rank 0 of the job runs blockknn_worker on
%   this machine, one rank runs it on each host. Rank 0 broadcasts X once
%   (MPI's own broadcast), hands the blocks out as the hosts finish them (two
%   at a time while enough wait, so that a link's round trip is hidden), and
%   writes each answer to a results file as it comes. blockknn reads that
%   file with fread, checks every size against the block it asked for before
%   it reads more, and checks every answer as it checks any (the distances
%   recomputed for every returned neighbour, one column of each block in
%   full); nothing a host sends reaches a loader. Rank 0 takes no message
%   longer than the largest block's outputs. A host that has not answered a
%   block 'Timeout' seconds after it was handed out, or sends anything but
%   the answer it owes, is given up and its blocks go to the hosts left; a host that
%   dies ends the job (Open MPI's way), which starts again on the hosts left
%   while this machine takes blocks from the end of the list. Blocks already
%   answered are never lost, and B and c are computed here from the checked
%   lists. When no host is left the remaining blocks run on this machine
%   (with a warning). The result has the same bits in every case.
%
%   Refusals carry the identifier nbkernels:blockknn:WHAT, WHAT the input
%   or option at fault (X, K, Query, BlockSize, Distance, ...) or nargin,
%   nargout, options (the pairs; an unknown name's message lists every
%   option), outOfMemory.
%
%   Example (one machine; on a cluster add 'Cluster', {'host1', 'host2'})
%     >> X = [0 1 0 3; 0 0 2 0];
%     >> [NB, DIST] = blockknn(X, 2, 'BlockSize', 3)
%     NB =
%
%        2   1   1   2
%        3   4   2   1
%
%     DIST =
%
%        1   1   4   4
%        4   4   5   9
%
%
%   See also KNNBLOCK, NNSEARCH, NBKNNSEARCH, SCALESHIFT, KSMALLEST, QUADGATHER.
function [NB, DIST, B, c, info, varargout] = blockknn(X, k, varargin)
  if nargout > 5
    error('nbkernels:blockknn:nargout', 'Too many output arguments.');
  end
  if nargin < 2
    error('nbkernels:blockknn:nargin', 'Two input arguments required.');
  end
  if ~isa(X, 'double') || ~isreal(X) || issparse(X) || ndims(X) ~= 2
    error('nbkernels:blockknn:X', 'Input 1 (X) must be a real, full double matrix.');
  end
  [M, N] = size(X);
  options = varargin;
  if ischar(k)
    % blockknn(X, 'K', K, ...): K as an option, as knnsearch takes it.
    [k, options] = optionK([{k}, options]);
  end
  if isnumeric(k) && ~isscalar(k)
    error('nbkernels:blockknn:K', ['Input 2 (K) must be a whole number from 1 to 2^31-1; for the neighbours ', ...
                                   'of query points Y call blockknn(X, K, ''Query'', Y) with points as ', ...
                                   'columns, or nbknnsearch(X, Y, ''K'', K) with points as rows.']);
  end
  if ~isPlainNumber(k) || ~(k >= 1) || k ~= fix(k) || k > double(intmax('int32'))
    error('nbkernels:blockknn:K', 'Input 2 (K) must be a whole number from 1 to 2^31-1.');
  end
  k = double(k);
  wantQuad = nargout > 2 && (isargout(3) || isargout(4));
  opts = parseOptions(options, X, k, wantQuad);
  if M > N && N > 0
    warning('nbkernels:blockknn:pointsAsRows', ...
            ['X has more rows (%d) than columns (%d): blockknn takes the points as the columns of X; ', ...
             'pass X.'' when they are its rows.'], M, N);
  end
  J = opts.columns;
  ncols = numel(J);
  % A query point's candidates are the N points, less itself unless Self
  % (Query sets Self). Rows past them hold only ksmallest's fill, so blocks
  % select at most that many rows (at least one), and a call that goes
  % ahead says so.
  candidates = N - ~opts.self;
  kBlock = max(1, min(k, candidates));
  if kBlock * opts.blockSize > double(intmax('int32'))
    error('nbkernels:blockknn:BlockSize', ...
          'Input 2 (K) times option BlockSize must be below 2^31.');
  end
  if wantQuad && (M^4 > double(intmax('int32')) ...
                  || M^2 * opts.blockSize * (kBlock + 1) > double(intmax('int32')))
    error('nbkernels:blockknn:X', 'Input 1 (X) has too many rows for the outputs B and c, or option BlockSize is too large for them.');
  end

  nblocks = ceil(ncols / opts.blockSize);
  blocks = cell(1, nblocks);
  for b = 1:nblocks
    blocks{b} = J((b - 1) * opts.blockSize + 1:min(b * opts.blockSize, ncols));
  end
  starts = cumsum([0, cellfun(@numel, blocks)]);
  [NB, DIST, B, c] = createOutputs(k, M, ncols, wantQuad);
  if k > candidates && ncols > 0
    if opts.self
      count = sprintf('N = %d', N);
    else
      count = sprintf('N - 1 = %d, a point not being its own neighbour', max(candidates, 0));
    end
    rows = sprintf('rows %d to %d', max(candidates, 0) + 1, k);
    if k == max(candidates, 0) + 1
      rows = sprintf('row %d', k);
    end
    warning('nbkernels:blockknn:KExceedsCandidates', ...
            'K (%d) exceeds the number of candidate points (%s), so NB holds 0 and DIST Inf in %s.', ...
            k, count, rows);
  end
  nout = 2 + 2 * wantQuad;
  info = struct('blocks', {blocks}, 'server', zeros(1, nblocks), ...
                'attempts', zeros(1, nblocks), 'lost', struct('server', {}, 'reason', {}));

  here = 1:nblocks;
  if ~isempty(opts.cluster)
    run = clusterStart(X, kBlock, blocks, opts, info);
    unwind_protect
      [run, b, r] = clusterNext(run);
      while b > 0
        % The outputs are filled here, block by block as the answers come,
        % not in a function of their own, so that each assignment writes
        % into them in place. B and c come from the checked lists, here.
        cols = starts(b) + (1:numel(blocks{b}));
        NB(1:size(r{1}, 1), cols) = r{1};
        DIST(1:size(r{1}, 1), cols) = distances(r{2}, opts);
        if wantQuad
          [B(:, cols), c(cols)] = blockQuadParts(X, X, blocks{b}, r{1}, r{2}, opts);
        end
        [run, b, r] = clusterNext(run);
      end
    unwind_protect_cleanup
      [info, here] = clusterFinish(run);
    end_unwind_protect
  end
  progress = startProgress(opts, numel(here));
  for b = here
    cols = starts(b) + (1:numel(blocks{b}));
    if wantQuad
      [nbr, dist, Bq, cq] = blockResult(X, blocks{b}, kBlock, opts, nout);
      B(:, cols) = Bq;
      c(cols) = cq;
      clear Bq cq
    else
      [nbr, dist] = blockResult(X, blocks{b}, kBlock, opts, nout);
    end
    NB(1:size(nbr, 1), cols) = nbr;
    DIST(1:size(nbr, 1), cols) = distances(dist, opts);
    clear nbr dist
    info.attempts(b) = info.attempts(b) + ~isempty(opts.cluster);
    progress = reportProgress(progress);
  end
  varargout = {};
end

function ok = isPlainNumber(v)
% A real, full, numeric or logical scalar.
  ok = (isnumeric(v) || islogical(v)) && isreal(v) && ~issparse(v) && isscalar(v);
end

function [k, args] = optionK(args)
% K from the pair 'K', K among the options (the form blockknn(X, 'K', K,
% ...)), and the options without it.
  names = args(1:2:end);
  at = 2 * find(cellfun(@(n) ischar(n) && strcmpi(n, 'K'), names)) - 1;
  if numel(at) ~= 1 || at(1) + 1 > numel(args)
    error('nbkernels:blockknn:K', ['Input 2 (K) must be a whole number from 1 to 2^31-1, or the pair ', ...
                                   '''K'', K must come once among the options: blockknn(X, K, ...) or ', ...
                                   'blockknn(X, ''K'', K, ...).']);
  end
  k = args{at + 1};
  args(at:at + 1) = [];
end

function names = optionNames()
% Every option blockknn takes, as the message for an unknown one lists them.
  names = {'BlockSize', 'Cluster', 'Columns', 'Cov', 'Distance', 'Metric', 'Mode', 'MpirunOptions', 'P', 'Progress', ...
           'Query', 'Scale', 'Self', 'Skip', 'Squared', 'Targets', 'Threads', 'Timeout', 'Worker'};
end

function opts = parseOptions(args, X, k, wantQuad)
% Reads the NAME, VALUE pairs into a struct with their defaults.
  [M, N] = size(X);
  opts = struct('columns', [], 'blockSize', [], 'self', false, 'targets', [], ...
                'mode', 0, 'cluster', {{}}, 'timeout', 300, 'threads', 0, ...
                'query', [], 'queryGiven', false, 'squared', true, 'progress', [], 'skip', [], ...
                'distance', '', 'parameter', [], 'method', '', ...
                'mpirunOptions', {{}}, 'worker', fullfile(fileparts(mfilename('fullpath')), 'private', 'blockknn_worker'));
  % Option Distance (with Scale, P, Cov) or Metric: nnsearch's distances
  % from coordinate differences; each given value kept in a cell.
  distanceName = {};
  given = struct('scale', {{}}, 'p', {{}}, 'cov', {{}}, 'metric', {{}});
  squaredGiven = false;
  if mod(numel(args), 2) ~= 0
    error('nbkernels:blockknn:options', 'Options must come in NAME, VALUE pairs.');
  end
  % Given empty, Query and Columns select no query points; not given, every one.
  columns = [];
  columnsGiven = false;
  for a = 1:2:numel(args)
    name = args{a};
    value = args{a + 1};
    if ~ischar(name) || ~isrow(name)
      error('nbkernels:blockknn:options', 'Input %d must be an option name.', a + 2);
    end
    switch lower(name)
      case 'columns'
        if ~(isnumeric(value) && isreal(value) && ~issparse(value))
          error('nbkernels:blockknn:Columns', 'Option Columns must hold distinct point numbers.');
        end
        columns = value;
        columnsGiven = true;
      case 'blocksize'
        if ~isPlainNumber(value) || ~(value >= 1) || value ~= fix(value)
          error('nbkernels:blockknn:BlockSize', 'Option BlockSize must be a whole number of at least 1.');
        end
        opts.blockSize = double(value);
      case 'threads'
        if ~isPlainNumber(value) || ~(value >= 0 && value <= 1024) || value ~= fix(value)
          error('nbkernels:blockknn:Threads', ...
                'Option Threads must be a whole number from 0 to 1024 (0: every core).');
        end
        opts.threads = double(value);
      case 'self'
        if ~isPlainNumber(value) || ~(value == 0 || value == 1)
          error('nbkernels:blockknn:Self', 'Option Self must be true or false.');
        end
        opts.self = logical(value);
      case 'squared'
        if ~isPlainNumber(value) || ~(value == 0 || value == 1)
          error('nbkernels:blockknn:Squared', 'Option Squared must be true or false.');
        end
        opts.squared = logical(value);
        squaredGiven = true;
      case 'distance'
        distanceName = {value};
      case {'scale', 'p', 'cov', 'metric'}
        given.(lower(name)) = {value};
      case 'progress'
        if ~isPlainNumber(value) || ~(value == 0 || value == 1)
          error('nbkernels:blockknn:Progress', 'Option Progress must be true or false.');
        end
        opts.progress = logical(value);
      case 'query'
        if ~isa(value, 'double') || ~isreal(value) || issparse(value) || ndims(value) ~= 2 ...
            || size(value, 1) ~= M
          error('nbkernels:blockknn:Query', ...
                'Option Query must be a real, full double matrix with as many rows as X (%d).', M);
        end
        opts.query = value;
        opts.queryGiven = true;
      case 'targets'
        if ~isempty(value) && ~(isa(value, 'double') && isreal(value) && ~issparse(value) && isscalar(value))
          error('nbkernels:blockknn:Targets', 'Option Targets must be [] or a real double scalar.');
        end
        opts.targets = full(value);
      case 'mode'
        if ~isPlainNumber(value) || value ~= fix(value) ...
            || ~(value >= double(intmin('int32')) && value <= double(intmax('int32')))
          error('nbkernels:blockknn:Mode', 'Option Mode must be a whole number from -2^31 to 2^31-1.');
        end
        opts.mode = double(value);
      case 'cluster'
        opts.cluster = clusterHosts(value);
      case 'mpirunoptions'
        if ~iscellstr(value) || ~all(cellfun(@(v) isempty(v) || isrow(v), value))
          error('nbkernels:blockknn:MpirunOptions', 'Option MpirunOptions must be a cell array of texts.');
        end
        opts.mpirunOptions = value(:)';
      case 'worker'
        if ~ischar(value) || ~isrow(value)
          error('nbkernels:blockknn:Worker', 'Option Worker must be the path of blockknn_worker on the hosts.');
        end
        opts.worker = value;
      case 'skip'
        if ~isnumeric(value) || ~isreal(value) || any(value(:) < 1 | value(:) ~= fix(value(:)))
          error('nbkernels:blockknn:Skip', 'Option Skip must hold host numbers (INFO.lost''s).');
        end
        opts.skip = double(value(:)');
      case 'timeout'
        if ~isPlainNumber(value) || ~(value > 0)
          error('nbkernels:blockknn:Timeout', 'Option Timeout must be a positive number of seconds.');
        end
        opts.timeout = double(value);
      case 'k'
        error('nbkernels:blockknn:K', 'Option K repeats input 2 (K): give K once.');
      otherwise
        error('nbkernels:blockknn:options', 'Unknown option "%s"; the options are %s.', name, ...
              strjoin(optionNames(), ', '));
    end
  end
  if opts.queryGiven && ~isempty(opts.cluster)
    error('nbkernels:blockknn:Query', 'Option Query is not supported with option Cluster.');
  end
  if ~isempty(distanceName) || ~isempty(given.metric) || ~isempty(given.scale) || ~isempty(given.p) ...
      || ~isempty(given.cov)
    opts = differenceDistance(opts, distanceName, given, squaredGiven, X, wantQuad);
  end
  queryCount = N;
  if opts.queryGiven
    queryCount = size(opts.query, 2);
    opts.self = true;   % no query point is one of the points
  end
  if ~columnsGiven
    opts.columns = 1:queryCount;
  else
    % Distinct numbers are at most queryCount: a longer list is refused by
    % its count, before a range (1:2^31-1, which Octave holds compact) is
    % made a full array.
    bad = numel(columns) > queryCount;
    if ~bad
      columns = double(columns(:)');
      bad = any(columns ~= fix(columns)) || any(columns < 1 | columns > queryCount) ...
            || numel(unique(columns)) ~= numel(columns);
    end
    if bad
      what = 'point numbers';
      if opts.queryGiven
        what = 'column numbers of option Query';
      end
      error('nbkernels:blockknn:Columns', 'Option Columns must hold distinct %s from 1 to %d.', what, queryCount);
    end
    opts.columns = columns;
  end
  threads = opts.threads;
  if threads == 0
    threads = nproc();
  end
  % Seconds per query point, from the kernel's speed on one core (about
  % 0.6 + 0.03*M ns per point pair), taken twice as long for slower
  % machines; quadgather's work per entry for B and c on top.
  perQuery = 2 * max(N, 1) * (0.6 + 0.03 * M) * 1e-9 / threads;
  if wantQuad
    perQuery = perQuery + 2e-10 * max(min(k, N), 1) * (M^2 * (M^2 + 1) / 2 + M^2);
  end
  if isempty(opts.blockSize)
    % About a second, and a block's lists (which the host copies once more
    % as the kernel returns them) and quadgather's B over the block's points
    % and their neighbours near 4 million doubles each at most.
    kept = max(min(k, N), 1);
    opts.blockSize = min(floor(1 / perQuery), floor(2^21 / kept));
    if wantQuad
      opts.blockSize = min(opts.blockSize, floor(2^22 / (max(M, 1)^2 * (kept + 1))));
    end
  end
  opts.blockSize = max(1, min(opts.blockSize, numel(opts.columns)));
  if isempty(opts.progress)
    opts.progress = perQuery * numel(opts.columns) > 5;
  end
end

function opts = differenceDistance(opts, distanceName, given, squaredGiven, X, wantQuad)
% Options Distance and Metric: nnsearch's DISTANCE and PARAMETER (from
% nbknnsearch's helper distanceRule, which refuses bad values), its method,
% and the refusals of what they leave without a meaning.
  [M, N] = size(X);
  if ~isempty(given.metric) && ~isempty(distanceName)
    error('nbkernels:blockknn:Metric', ...
          'Option Metric is a distance of its own: give option Distance or option Metric, not both.');
  end
  if squaredGiven
    error('nbkernels:blockknn:Squared', ['Option Squared is for the default distance: with option ', ...
                                         'Distance or Metric, DIST holds the distance named.']);
  end
  if isempty(distanceName)
    distanceName = {'euclidean'};
  end
  [opts.distance, opts.parameter] = distanceRule('blockknn', distanceName{1}, given, X, 'columns');
  if ~isempty(opts.cluster)
    error('nbkernels:blockknn:Cluster', 'Option Cluster is not supported with option Distance or Metric.');
  end
  if wantQuad && isempty(opts.targets) && ~strcmp(opts.distance, 'squaredeuclidean')
    error('nbkernels:blockknn:Targets', ['Outputs B and c take their targets from squared Euclidean ', ...
                                         'distances: with option Distance other than ''squaredeuclidean'', ', ...
                                         'or option Metric, give option Targets a scalar.']);
  end
  opts.method = automaticMethod(opts.distance, M, N);
  opts.leafSize = searchChoices().leafSize;   % the tree's, nbknnsearch's default BucketSize
end

function [NB, DIST, B, c] = createOutputs(k, M, ncols, wantQuad)
% The outputs at their full size, before any block runs.
  doubles = 2 * k * ncols + wantQuad * (M^2 + 1) * ncols;
  refusal = outputsRefusal(doubles, availableBytes());
  if ~isempty(refusal)
    error('nbkernels:blockknn:outOfMemory', '%s', refusal);
  end
  try
    NB = zeros(k, ncols);
    DIST = Inf(k, ncols);
    B = [];
    c = [];
    if wantQuad
      B = zeros(M^2, ncols);
      c = zeros(ncols, 1);
    end
  catch failure
    error('nbkernels:blockknn:outOfMemory', ...
          'blockknn cannot obtain its outputs: %d doubles (%.4g GB) (%s).', doubles, doubles * 8 / 1e9, ...
          failure.message);
  end
end

function bytes = availableBytes()
% The memory this machine has available now (MemAvailable on Linux), or Inf
% where it cannot be read; the host's own allocation failure then decides.
  bytes = Inf;
  try
    text = fileread('/proc/meminfo');
    kb = regexp(text, 'MemAvailable:\s*(\d+)\s*kB', 'tokens', 'once');
    if ~isempty(kb)
      bytes = str2double(kb{1}) * 1024;
    end
  catch
  end
end

function d = distances(d, opts)
% A block's distances as DIST returns them: squared, or their square roots.
  if ~opts.squared
    d = sqrt(max(d, 0));
  end
end

function [nbr, dist, Bq, cq] = blockResult(X, J, k, opts, nout)
% Neighbours (and, for nout = 4, quadgather's B and c) of the query points J.
  if ~opts.queryGiven
    Y = X;
  else
    Y = opts.query;
  end
  if isempty(opts.distance)
    [nbr, dist] = knnblock(X, Y, J, k, double(opts.self), opts.threads);
  else
    % By coordinate differences: knnsearch's order, and, as ksmallest
    % leaves them, no neighbour at a NaN or infinite distance.
    self = [];
    if ~opts.self
      self = J;
    end
    [nbr, dist] = nnsearch(X, Y(:, J), 'knn', k, opts.distance, opts.parameter, opts.method, ...
                           opts.leafSize, opts.threads, 'columns', self);
    unqualified = ~(dist < Inf);
    nbr(unqualified) = 0;
    dist(unqualified) = Inf;
  end
  if nout == 4
    [Bq, cq] = blockQuadParts(X, Y, J, nbr, dist, opts);
  end
end

function [Bq, cq] = blockQuadParts(X, Y, J, nbr, dist, opts)
% quadgather's B and c of the query points J over the valid entries of their
% lists, from one call over those points and their neighbours alone: the
% query points first, then one column per entry, so that each entry's
% difference is that of the query point and its neighbour in X.
  valid = nbr > 0;
  entries = nnz(valid);
  nq = numel(J);
  P = [Y(:, J), X(:, nbr(valid))];
  if isempty(opts.targets)
    targets = dist(valid);
  else
    targets = repmat(opts.targets, entries, 1);
  end
  offsets = int32([0, cumsum(sum(valid, 1)), repmat(entries, 1, entries)]);
  [~, Bq, cq] = quadgather(P, int32(nq + (0:entries - 1)'), offsets, targets, int32(opts.mode));
  Bq = Bq(:, 1:nq);
  cq = cq(1:nq);
end

function progress = startProgress(opts, nblocks)
% Local progress: a line per block at most once a second, when asked for.
  progress = struct('on', opts.progress && nblocks > 1, 'done', 0, 'total', nblocks, ...
                    'start', tic(), 'shown', 0);
end

function progress = reportProgress(progress)
  progress.done = progress.done + 1;
  if ~progress.on
    return;
  end
  elapsed = toc(progress.start);
  if elapsed - progress.shown >= 1 || progress.done == progress.total
    fprintf('blockknn: %d of %d blocks done, %.1f s\n', progress.done, progress.total, elapsed);
    progress.shown = elapsed;
  end
end

%!shared X
%! X = [0 1 0 3; 0 0 2 0];
%!test
%! % The example of the help.
%! [NB, DIST] = blockknn(X, 2, 'BlockSize', 3);
%! assert(NB, [2 1 1 2; 3 4 2 1]);
%! assert(DIST, [1 1 4 4; 4 4 5 9]);
%!test
%! % The bits of the single call over the full distance matrix, for every
%! % block size and thread count, B and c included.
%! randn('state', 2);
%! Y = randn(3, 50); Y(:, 41:50) = Y(:, 1:10);
%! G = zeros(50); sq = zeros(1, 50);
%! for r = 1:3
%!   G = G + Y(r, :)' .* Y(r, :);
%!   sq = sq + Y(r, :) .* Y(r, :);
%! end
%! D = scaleshift(G, -2, sq, sq);
%! D(1:51:end) = Inf;
%! [dist, nb] = ksmallest(D, 4);
%! valid = nb > 0;
%! [~, B, c] = quadgather(Y, int32(nb(valid) - 1), int32([0, cumsum(sum(valid, 1))]), dist(valid), int32(0));
%! for bs = [1 7 50]
%!   for threads = [1 4]
%!     [NB, DIST, B2, c2] = blockknn(Y, 4, 'BlockSize', bs, 'Threads', threads);
%!     assert(isequal(NB, nb) && isequal(DIST, dist) && isequal(B2, B) && isequal(c2, c));
%!   end
%! end
%!test
%! % Options: chosen columns, the point itself, separate queries, distances.
%! [NB, DIST] = blockknn(X, 1, 'Columns', [4 2], 'Self', true);
%! assert(NB, [4 2]);
%! assert(DIST, [0 0]);
%! [NB, DIST] = blockknn(X, 2, 'Query', [3 0; 1 0], 'Squared', false);
%! assert(NB, [4 1; 2 2]);
%! assert(DIST, [1 0; sqrt(5) 1]);
%!test
%! % By coordinate differences far from the origin: exact distances, and
%! % ties lower point first.
%! [NB, DIST] = blockknn(1e8 + X, 2, 'Distance', 'euclidean');
%! assert(NB, [2 1 1 2; 3 4 2 1]);
%! assert(DIST, [1 1 2 2; 2 2 sqrt(5) 3]);
%! [NB, DIST] = blockknn(X, 'K', 1, 'Metric', diag([4 1]), 'Query', [1; 1]);
%! assert([NB, DIST], [2 1]);
%!test
%! % INFO on one machine: the blocks and who ran them.
%! [~, ~, ~, ~, info] = blockknn(X, 2, 'BlockSize', 3);
%! assert(info.blocks, {1:3, 4});
%! assert(info.server, [0 0]);
%!warning <more rows> NB = blockknn(X', 1);
%!error <Two input arguments required.> blockknn(X)
%!error <Input 2 \(K\) must be a whole number from 1 to 2\^31-1.> blockknn(X, sparse(4))
%!error <Option BlockSize must be a whole number of at least 1.> blockknn(X, 2, 'BlockSize', 0)
%!error <Unknown option "Blocks"; the options are BlockSize,> blockknn(X, 2, 'Blocks', 3)
%!error <Too many output arguments.> [a, b, c, d, e, f] = blockknn(X, 2)
%!test
%! % Every refusal carries nbkernels:blockknn:WHAT.
%! try
%!   blockknn(X, 2, 'Threads', -1);
%!   error('no refusal');
%! catch err
%!   assert(err.identifier, 'nbkernels:blockknn:Threads');
%! end
%!demo
%! % The 2 nearest neighbours of each of 8 points on a circle, with their
%! % squared distances: each point's two neighbours on the circle.
%! t = 2 * pi * (0:7) / 8;
%! X = round (1e6 * [cos(t); sin(t)]) / 1e6;
%! [NB, DIST] = blockknn (X, 2)
