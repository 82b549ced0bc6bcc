function [live, info, rtt] = greetServers(servers, live, info, callTag, timeout)
% Greets every live server with a call that carries no data and checks its
% answer: the server's toolbox version must be this machine's, and its
% blockknn and modules must be the toolbox's own files (checkToolbox). A
% server that is closed, broken, silent for TIMEOUT seconds or mismatched is
% given up. RTT holds each server's round trip in seconds (NaN when lost).
  rtt = NaN(size(live));
  waiting = false(size(live));
  sent = zeros(size(live));
  clockStart = tic();
  for s = find(live)
    try
      quietly(@() reval(serverCheckCommand(), servers(s).conn));
      sent(s) = toc(clockStart);
      quietly(@() rfeval(@(tag) {tag, getappdata(0, 'blockknn_check')}, [callTag, 0], 1, [], ...
                         servers(s).conn));
      waiting(s) = true;
    catch
      [live, info] = loseServer(servers, live, info, s, 'closed');
    end
  end
  waiting = waiting & live;
  here = [];
  while any(waiting)
    progressed = false;
    for s = find(waiting & live)
      [state, answer] = pollServer(servers(s).conn, answerPatience(timeout - toc(clockStart), timeout));
      if strcmp(state, 'answer')
        progressed = true;
        if ~isequal(answer{1}, [callTag, 0])
          continue;   % an answer of an earlier, abandoned call
        end
        waiting(s) = false;
        rtt(s) = toc(clockStart) - sent(s);
        if isempty(here)
          here = toolboxFiles();
        end
        problem = checkToolbox(answer{2}, here);
        if ~isempty(problem)
          [live, info] = loseServer(servers, live, info, s, 'mismatch', problem);
        end
      elseif strcmp(state, 'timeout')
        [live, info] = loseServer(servers, live, info, s, 'timeout', silentFor(timeout));
      elseif ~strcmp(state, 'waiting')
        [live, info] = loseServer(servers, live, info, s, state);
      end
    end
    waiting = waiting & live;
    if toc(clockStart) > timeout
      for s = find(waiting)
        [live, info] = loseServer(servers, live, info, s, 'timeout', silentFor(timeout));
      end
      break;
    end
    if ~progressed
      pause(0.002);
    end
  end
end

function detail = silentFor(timeout)
% Why a server that did not answer the greeting in time is given up.
  detail = sprintf('no answer to the greeting in %g s', timeout);
end

function command = serverCheckCommand()
% Run on the server: its toolbox version and where the functions blockknn
% calls resolve there, kept in appdata for the greeting's answer.
  names = sprintf('''%s'', ', toolboxNames(){:});
  command = ['blockknn_check = struct(''version'', '''', ''files'', {{}}, ''packages'', {{}});', ...
             'try, blockknn_check.version = nbkernels_version(); catch, end;', ...
             'blockknn_check.files = cellfun(@which, {', names(1:end - 2), '}, ''UniformOutput'', false);', ...
             'try, blockknn_check.packages = cellfun(@(p) {p.dir, p.archprefix}, pkg(''list''), ''UniformOutput'', false); catch, end;', ...
             'setappdata(0, ''blockknn_check'', blockknn_check); clear blockknn_check;'];
end
