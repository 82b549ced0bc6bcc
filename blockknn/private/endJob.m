function run = endJob(run)
% Ends the run's MPI job, if one runs: mpirun by its pid, TERM and then KILL
% after half a second (a job that finished with every host it started on
% gets a second to end by itself first). The ranks end
% with it: each ends when its parent (mpirun, or Open MPI's daemon) has gone.
  if run.fid >= 0
    fclose(run.fid);
    run.fid = -1;
  end
  pid = run.pid;
  run.pid = 0;
  if pid <= 0
    return;
  end
  t0 = tic();
  while run.finished && numel(run.info.lost) == run.lostBefore && processAlive(pid) && toc(t0) < 1
    pause(0.01);
  end
  if ~processAlive(pid)
    return;
  end
  system(sprintf('kill -TERM %d 2>/dev/null', pid));
  t0 = tic();
  while processAlive(pid) && toc(t0) < 0.5
    pause(0.02);
  end
  if processAlive(pid)
    system(sprintf('kill -KILL %d 2>/dev/null', pid));
  end
end
