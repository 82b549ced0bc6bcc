function run = endJob(run, now_)
% Ends the run's MPI job, if one runs: mpirun by its pid, SIGTERM, then
% SIGKILL after half a second (a job that finished with every host it
% started on first gets a second to end by itself). With NOW_ (a job that
% failed, about to start again) SIGTERM goes at once and the pid is kept in
% run.ending, for clusterFinish to see gone. The ranks end with mpirun:
% each ends when its parent (mpirun, or Open MPI's daemon) has gone.
  if run.fid >= 0
    fclose(run.fid);
    run.fid = -1;
  end
  pid = run.pid;
  run.pid = 0;
  if pid <= 0 || ~processAlive(pid)
    return;
  end
  if nargin > 1 && now_
    system(sprintf('kill -TERM %d 2>/dev/null', pid));
    run.ending(end + 1) = pid;
    return;
  end
  t0 = tic();
  while run.finished && numel(run.info.lost) == run.lostBefore && processAlive(pid) && toc(t0) < 1
    pause(0.01);
  end
  endProcess(pid);
end
