function run = dropServer(run, s, reason, detail)
% Gives up server s (and, for a closed connection, its network) and puts
% the blocks they owed at the front of the queue.
  if nargin < 4
    detail = '';
  end
  [run.live, run.info, lost] = loseServer(run.servers, run.live, run.info, s, reason, detail);
  owed = [run.flight{lost}];
  run.queue = [owed(owed > 0), run.queue];
  run.flight(lost) = {zeros(1, 0)};
  run.sentAt(lost) = {zeros(1, 0)};
end
