function [results, info, leftover] = runOnCluster(X, k, blocks, opts, nout, info)
% Runs the blocks on the servers, one in flight per server, and any block
% whose server is lost again elsewhere. LEFTOVER lists the blocks that no
% server is left to run (with a warning); the caller runs them on this machine.
  servers = listServers(opts.cluster);
  nservers = numel(servers);
  nblocks = numel(blocks);
  results = cell(1, nblocks);
  callTag = [now(), rand(), getpid()];
  key = sprintf('blockknn_%d_%d', getpid(), floor(rand() * 2^31));
  clockStart = tic();
  live = true(1, nservers);
  % Every server answers a small call before X goes to it: a send of a large
  % array to a silent server would block.
  [live, info] = greetServers(servers, live, info, callTag, opts.timeout);
  stored = false(1, nservers);
  for s = find(live)
    stored(s) = storePoints(servers(s).conn, key, X);
    if ~stored(s)
      [live, info] = loseServer(servers, live, info, s, 'closed');
    end
  end
  inflight = zeros(1, nservers);
  started = zeros(1, nservers);
  queue = 1:nblocks;
  remote = @(tag, key, J, k, self, targets, mode, nout) ...
      {tag, nthargout(1:nout, @blockknn, getappdata(0, key), k, 'Columns', J, ...
                      'BlockSize', numel(J), 'Self', self, 'Targets', targets, 'Mode', mode)};
  unwind_protect
    while (~isempty(queue) || any(inflight)) && any(live)
      progressed = false;
      for s = find(live & inflight == 0)
        if isempty(queue)
          break;
        end
        b = queue(1);
        try
          rfeval(remote, [callTag, b], key, blocks{b}, k, opts.self, opts.targets, ...
                 opts.mode, nout, 1, [], servers(s).conn);
        catch
          [live, info, lost] = loseServer(servers, live, info, s, 'closed');
          [queue, inflight] = requeue(queue, inflight, lost);
          continue;
        end
        queue(1) = [];
        inflight(s) = b;
        started(s) = toc(clockStart);
        info.attempts(b) = info.attempts(b) + 1;
        progressed = true;
      end
      for s = find(live & inflight > 0)
        if ~live(s)
          continue;   % lost with its network during this sweep
        end
        b = inflight(s);
        [state, answer] = pollServer(servers(s).conn);
        if strcmp(state, 'answer')
          progressed = true;
          if isequal(answer{1}, [callTag, b])
            outputs = [answer(2:min(2, end)), {[]}];
            [valid, why] = checkAnswer(outputs{1}, X, blocks{b}, k, opts, nout);
            if ~valid
              warning('nbkernels:blockknn:invalid', ...
                      'blockknn: server %d given up: its answer for block %d is invalid (%s); the block runs again', ...
                      s, b, why);
              [live, info, lost] = loseServer(servers, live, info, s, 'invalid');
              [queue, inflight] = requeue(queue, inflight, lost);
              continue;
            end
            results{b} = outputs{1};
            info.server(b) = s;
            inflight(s) = 0;
          end
          continue;   % an answer of an earlier, abandoned call is dropped
        end
        if strcmp(state, 'waiting') && toc(clockStart) - started(s) > opts.timeout
          state = 'timeout';
        end
        if ~strcmp(state, 'waiting')
          [live, info, lost] = loseServer(servers, live, info, s, state);
          [queue, inflight] = requeue(queue, inflight, lost);
          progressed = true;
        end
      end
      if ~progressed
        pause(0.002);
      end
    end
  unwind_protect_cleanup
    for s = find(stored & live)
      dropPoints(servers(s).conn, key);
    end
  end_unwind_protect
  leftover = sort(queue);
  if ~isempty(leftover)
    reasons = strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), info.lost, ...
                               'UniformOutput', false), ', ');
    warning('blockknn:local', 'no cluster server left (given up: %s): %d blocks run on this machine', ...
            reasons, numel(leftover));
  end
end
