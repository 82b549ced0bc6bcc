function [live, info] = greetServers(servers, live, info, callTag, timeout)
% Gives up every server that is closed, broken or silent for TIMEOUT seconds
% before it answers a call that carries no data.
  waiting = false(size(live));
  for s = find(live)
    try
      rfeval(@(tag) {tag, 0}, [callTag, 0], 1, [], servers(s).conn);
      waiting(s) = true;
    catch
      [live, info] = loseServer(servers, live, info, s, 'closed');
    end
  end
  waiting = waiting & live;
  clockStart = tic();
  while any(waiting)
    progressed = false;
    for s = find(waiting & live)
      [state, answer] = pollServer(servers(s).conn);
      if strcmp(state, 'answer')
        waiting(s) = ~isequal(answer{1}, [callTag, 0]);
        progressed = true;
      elseif ~strcmp(state, 'waiting')
        [live, info] = loseServer(servers, live, info, s, state);
      end
    end
    waiting = waiting & live;
    if toc(clockStart) > timeout
      for s = find(waiting)
        [live, info] = loseServer(servers, live, info, s, 'timeout');
      end
      break;
    end
    if ~progressed
      pause(0.002);
    end
  end
end
