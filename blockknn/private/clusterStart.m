function run = clusterStart(X, k, blocks, opts, info)
% Starts blockknn's blocks on an MPI job: makes a folder of its own for the
% job's files and starts the job (startJob) on every host of opts.cluster
% that opts.skip does not name. clusterNext then reads the answers as they
% come (and starts the job again on the hosts left when a host ends it),
% clusterFinish ends the job.
%
%   X       M-by-N double, the points, read only.
%   K       rows per block (K of the call, at most its candidates, at least 1).
%   BLOCKS  cell of query point numbers, one entry per block.
%   OPTS    the call's options: .cluster (host names), .skip, .timeout,
%           .threads, .self, .worker, .mpirunOptions, .progress.
%   INFO    blockknn's INFO; .lost and .hosts are filled here.
  run.X = X;
  run.k = k;
  run.blocks = blocks;
  run.opts = opts;
  run.hosts = opts.cluster;
  run.clock = tic();
  run.heard = tic();          % the last record, or the start
  run.lastReport = -Inf;
  run.delivered = false(1, numel(blocks));
  run.ranks = setdiff(1:numel(run.hosts), opts.skip);   % rank r runs on host run.ranks(r)
  run.order = 1:numel(blocks);   % the job's block b is the call's block run.order(b)
  run.invalid = false(1, numel(run.hosts));            % an answer failed blockknn's check
  run.over = false;
  run.lostBefore = 0;
  run.ending = zeros(1, 0);   % mpirun of jobs that failed, told to end
  run.helping = false;   % this machine takes blocks too (after a job ended early)
  run.finished = false;
  run.started = false;
  run.fid = -1;
  run.offset = 0;
  run.pid = 0;
  run.folder = '';
  info.lost = struct('server', {}, 'reason', {}, 'detail', {});
  info.hosts = run.hosts;
  info.names = repmat({''}, 1, numel(run.hosts));   % as each host's rank reports it
  for s = intersect(opts.skip, 1:numel(run.hosts))
    info.lost(end + 1) = struct('server', s, 'reason', 'skipped', 'detail', 'given up by an earlier call');
  end
  run.info = info;
  if isempty(run.ranks) || isempty(blocks)
    run.over = true;
    return;
  end
  [status, folder] = system('mktemp -d "${TMPDIR:-/tmp}/blockknn.XXXXXXXX"');
  folder = strtrim(folder);
  if status ~= 0 || isempty(folder) || ~exist(folder, 'dir')
    error('nbkernels:blockknn:Cluster', 'blockknn cannot make a folder for the cluster''s files (mktemp -d failed).');
  end
  run.folder = folder;
  run.jobs = 0;
  run = startJob(run);
end
