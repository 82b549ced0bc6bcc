function endProcess(pid)
% Process PID ended: SIGTERM, then SIGKILL when it still runs half a second
% later.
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
