function run = startJob(run)
% Starts an MPI job for the blocks not yet delivered, on the hosts in good
% standing: writes the call (the sizes, the blocks' query points and X, raw
% doubles with a fixed header) into the run's folder and starts mpirun in the
% background, rank 0 on this machine and one rank per host, its pid kept.
  run.jobs = run.jobs + 1;
  given = unique([run.info.lost.server]);
  run.ranks = setdiff(run.ranks, given);
  run.order = find(~run.delivered);
  run.started = false;
  run.finished = false;
  run.fid = -1;
  run.offset = 0;
  run.pid = 0;
  run.heard = tic();
  run.lostBefore = numel(run.info.lost);   % hosts given up before this job
  if isempty(run.ranks) || isempty(run.order)
    run.over = true;
    return;
  end
  job = sprintf('%d', run.jobs);
  run.callFile = fullfile(run.folder, ['call-', job]);
  run.resultsFile = fullfile(run.folder, ['results-', job]);
  run.logFile = fullfile(run.folder, ['mpirun-', job, '.log']);
  writeCall(run.callFile, run.X, run.k, run.blocks(run.order), run.opts);
  command = mpirunCommand(run);
  [status, out] = system(sprintf('%s </dev/null >%s 2>&1 & echo $!', command, shellWord(run.logFile)));
  pid = str2double(strtrim(out));
  if status ~= 0 || ~(pid > 1) || pid ~= fix(pid)
    error('nbkernels:blockknn:Cluster', 'blockknn cannot start mpirun (%s).', strtrim(out));
  end
  run.pid = pid;
end

function writeCall(file, X, k, blocks, opts)
% The call as blockknn_worker reads it (blockknn/worker/worker_records.h).
  sizes = cellfun(@numel, blocks);
  timeout = opts.timeout;
  header = [1312901975, 1, size(X, 1), size(X, 2), k, double(opts.self), opts.threads, ...
            numel(blocks), sum(sizes), timeout, heldBlocks(), 0];
  fid = fopen(file, 'w');
  if fid < 0
    error('nbkernels:blockknn:Cluster', 'blockknn cannot write the cluster''s call file %s.', file);
  end
  count = fwrite(fid, header, 'double') + fwrite(fid, sizes, 'double') ...
          + fwrite(fid, [blocks{:}], 'double') + fwrite(fid, X, 'double');
  fclose(fid);
  if count ~= numel(header) + numel(sizes) + sum(sizes) + numel(X)
    error('nbkernels:blockknn:Cluster', 'blockknn could not write the cluster''s call file %s in full.', file);
  end
end

function held = heldBlocks()
% Blocks each host holds at once: one to compute, one on its way, so that
% the link's round trip is hidden behind the work.
  held = 2;
end

function command = mpirunCommand(run)
% mpirun, its start-up set for links with a round trip of tens of
% milliseconds, the user's options, rank 0 here and a rank per host.
  opts = run.opts;
  words = [{'mpirun'}, startOptions(), opts.mpirunOptions, {'-np', '1', '--host', 'localhost', opts.worker, ...
           run.callFile, run.resultsFile, ':', '-np', sprintf('%d', numel(run.ranks)), ...
           '--host', strjoin(run.hosts(run.ranks), ','), opts.worker}];
  command = strjoin(cellfun(@shellWord, words, 'UniformOutput', false), ' ');
end

function words = startOptions()
% Each daemon talks to mpirun directly and is started by mpirun itself (not
% through a tree of daemons, each hop a round trip of the link), and X goes
% from rank 0 to every host at once (the linear broadcast): over links of
% 20 ms, a call of eight hosts with little work took 4.0 to 5.3 s so, 7.2 to
% 9.0 s with Open MPI's defaults.
  words = {'--mca', 'routed', 'direct', '--mca', 'plm_rsh_no_tree_spawn', '1', ...
           '--mca', 'coll_libnbc_ibcast_algorithm', '1'};
end
