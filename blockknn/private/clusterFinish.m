function [info, leftover] = clusterFinish(run)
% Ends a cluster run: removes X from every live server that got some of it,
% prints the last progress line, and returns INFO with the blocks' servers,
% attempts and the servers given up. LEFTOVER lists the blocks no server
% answered (with a warning); the caller runs them on this machine.
  for s = find(run.touched & run.live)
    dropPoints(run.servers(s).conn, run.key, run.chunkSent(s) * ~run.stored(s));
  end
  leftover = sort([run.queue, run.flight{run.live}]);
  leftover = leftover(leftover > 0);
  run.done = numel(run.blocks) - numel(leftover);
  report(run, true);
  info = run.info;
  if ~isempty(leftover) && ~any(run.live)   % else the run was cut short by an error
    reasons = strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), info.lost, ...
                               'UniformOutput', false), ', ');
    warning('blockknn:local', 'no cluster server left (given up: %s): %d blocks run on this machine', ...
            reasons, numel(leftover));
  end
end
