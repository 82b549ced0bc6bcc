function [info, leftover] = clusterFinish(run)
% Ends the MPI job (endJob), removes the run's folder and returns INFO with
% the blocks' hosts and the hosts given up. LEFTOVER lists the blocks no host
% answered; the caller runs them on this machine (with a warning when hosts
% were given up).
  run = endJob(run);
  for pid = run.ending
    endProcess(pid);
  end
  removeFolder(run.folder);
  info = run.info;
  leftover = find(~run.delivered);
  if ~isempty(leftover) && ~isempty(run.ranks) && ~isempty(info.lost)
    warning('blockknn:local', 'blockknn: %d of %d blocks run on this machine (hosts given up: %s)', ...
            numel(leftover), numel(run.blocks), ...
            strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), info.lost, 'UniformOutput', false), ', '));
  end
end
