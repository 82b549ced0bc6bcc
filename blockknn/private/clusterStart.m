function run = clusterStart(X, k, blocks, opts, nout, info)
% Starts a cluster run of the blocks: greets every server (a short call that
% also checks its toolbox) and prepares the sends of X. clusterNext then
% runs the blocks, clusterFinish ends the run.
%
%   X       M-by-N double, the points; sent to every server that answers.
%   K       rows per block, min(K, N) of the call.
%   BLOCKS  cell of query point numbers, one entry per block.
%   OPTS    the call's options: .cluster, .timeout, .self, .targets, .mode,
%           and when present .progress (print progress) and .skip (server
%           numbers given up by an earlier call: not contacted at all).
%   NOUT    2 or 4, the outputs each block returns.
%   INFO    blockknn's INFO, with .attempts and .server per block; .lost is
%           filled here.
  run.X = X;
  run.k = k;
  run.blocks = blocks;
  run.opts = opts;
  run.nout = nout;
  run.servers = listServers(opts.cluster);
  nservers = numel(run.servers);
  run.callTag = [now(), rand(), getpid()];
  run.key = sprintf('blockknn_%d_%d', getpid(), floor(rand() * 2^31));
  run.clock = tic();
  run.progress = isfield(opts, 'progress') && opts.progress;
  run.lastReport = -Inf;
  run.done = 0;
  info.lost = struct('server', {}, 'reason', {}, 'detail', {});
  info.held = zeros(1, nservers);    % the most blocks each server held at once
  run.info = info;
  run.live = true(1, nservers);
  if isfield(opts, 'skip')
    for s = intersect(opts.skip(:)', 1:nservers)
      [run.live, run.info] = loseServer(run.servers, run.live, run.info, s, 'skipped', ...
                                        'given up by an earlier call');
    end
  end
  % Every server answers a small call before X goes to it (a large send to
  % a silent server would block); the answer carries its toolbox's version
  % and where its functions resolve.
  [run.live, run.info, run.rtt] = greetServers(run.servers, run.live, run.info, run.callTag, ...
                                               min(opts.timeout, greetingTimeout()));
  run.queue = 1:numel(blocks);
  run.flight = repmat({zeros(1, 0)}, 1, nservers);   % blocks sent, oldest first
  run.since = zeros(1, nservers);    % when the oldest expected answer became due
  run.service = NaN(1, nservers);    % seconds per block, measured
  run.stored = false(1, nservers);   % X complete on the server
  run.touched = false(1, nservers);  % some of X sent
  run.sentAt = repmat({zeros(1, 0)}, 1, nservers);
  run.chunkSent = zeros(1, nservers); % chunks of X sent
  run.chunkEnd = zeros(1, nservers); % last column of X sent so far
  run.window = sendWindows(run.servers, run.live); % bytes of X in one chunk
  run.results = cell(1, numel(blocks));
  run.lastAnswered = 0;              % the server whose block was answered last
  run = report(run, false);
end

function seconds = greetingTimeout()
% A greeting is an empty call: a server that is working answers at once.
  seconds = 10;
end
