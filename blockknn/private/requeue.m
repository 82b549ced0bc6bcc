function [queue, inflight] = requeue(queue, inflight, lost)
% Puts the blocks in flight on the lost servers at the front of the queue.
  blocks = inflight(lost);
  queue = [blocks(blocks > 0), queue];
  inflight(lost) = 0;
end
