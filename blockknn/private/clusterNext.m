function [run, b, r] = clusterNext(run)
% The next block the MPI job answered, checked: B its number and R {NB, DIST};
% B = 0 when the job has no more to give (it finished, ended, or was silent
% for longer than the timeout). Hosts that rank 0 gave up, and hosts whose
% answer fails checkAnswer, go into run.info.lost. When a host ends the job
% (it died), the job starts again on the hosts left, and this machine takes
% blocks from the end of the list until the new job's answers come in.
  b = 0;
  r = {};
  while ~run.over
    [run, record] = nextRecord(run);
    if isempty(record)
      if run.helping && any(~run.delivered)
        % While a job started again gets going, this machine takes blocks
        % from the end of the list; whichever comes first is taken.
        [run, b, r] = blockHere(run, find(~run.delivered, 1, 'last'));
        return;
      end
      run = watch(run);
      continue;
    end
    run.heard = tic();
    switch record.kind
      case 'block'
        [run, b, r] = takeBlock(run, record);
        if b > 0
          run = report(run, false);
          return;
        end
      case 'lost'
        run = lose(run, record.host, record.reason, record.detail);
      case 'finished'
        run.finished = true;
        run.over = true;
    end
  end
  run = report(run, true);
end

function [run, b, r] = takeBlock(run, record)
% A block's lists, taken when their host is in good standing and they pass
% every check; otherwise the host is given up and the block left to this
% machine.
  b = 0;
  r = {};
  if run.invalid(record.host) || run.delivered(record.block)
    return;
  end
  [ok, reason] = checkAnswer({record.nb, record.dist}, run.X, run.blocks{record.block}, run.k, run.opts, 2);
  if ~ok
    run.invalid(record.host) = true;
    run = lose(run, record.host, 'invalid', reason);
    return;
  end
  b = record.block;
  r = {record.nb, record.dist};
  run.delivered(b) = true;
  run.info.server(b) = record.host;
  run.info.attempts(b) = run.info.attempts(b) + 1;
end

function [run, b, r] = blockHere(run, b)
% Block B computed on this machine.
  [nb, dist] = knnblock(run.X, run.X, run.blocks{b}, run.k, double(run.opts.self), run.opts.threads);
  r = {nb, dist};
  run.delivered(b) = true;
  run.info.server(b) = 0;
  run.info.attempts(b) = run.info.attempts(b) + 1;
end

function run = watch(run)
% With no record to read: the job may have ended, be ending (mpirun's log
% says a process or daemon was lost; mpirun takes seconds more to end), or
% have been silent too long.
  alive = processAlive(run.pid);
  if ~alive || jobFailing(run)
    if unreadBytes(run) > 0   % what it wrote before it ended
      return;
    end
    blamed = blamedHost(run);
    run = lose(run, blamed, 'closed', ['the MPI job ended before its blocks were done: ', lastLogLine(run)]);
    run = endJob(run, true);
    if run.jobs <= numel(run.hosts)
      % Again, on the hosts left (all of them when the log named none:
      % a host that is really gone then ends that job too, at most as many
      % times as there are hosts, while this machine takes blocks).
      run = startJob(run);
      run.helping = true;
    else
      run.over = true;
    end
    return;
  end
  if toc(run.heard) > run.opts.timeout + 1
    what = 'sent nothing';
    if ~run.started
      what = 'did not start';
    end
    run = lose(run, 0, 'timeout', sprintf('the MPI job %s for %.3g s', what, toc(run.heard)));
    run.over = true;
    return;
  end
  pause(0.02);   % a block takes far longer: a look every 20 ms costs the client little
end

function run = lose(run, host, reason, detail)
% Host HOST (0: the job as a whole) given up, with a warning.
  if host > 0 && any([run.info.lost.server] == host)
    return;
  end
  run.info.lost(end + 1) = struct('server', host, 'reason', reason, 'detail', detail);
  if host > 0
    warning('nbkernels:blockknn:givenUp', 'blockknn: cluster host %d (%s) given up (%s: %s)', ...
            host, run.hosts{host}, reason, detail);
  else
    warning('nbkernels:blockknn:givenUp', 'blockknn: the cluster given up (%s: %s)', reason, detail);
  end
end

function failing = jobFailing(run)
% Whether mpirun's log, when it has grown, tells of a lost process or daemon.
  failing = false;
  info = dir(run.logFile);
  if numel(info) ~= 1 || info.bytes == 0
    return;
  end
  failing = ~isempty(regexp(logText(run), ['unexpectedly disconnected|noticed that process|', ...
                                           'lost communication|unable to reliably start'], 'once'));
end

function host = blamedHost(run)
% The host that mpirun's log says ended the job: the rank of its sentence
% "... process rank R ...", or the first of the call's hosts it names after
% "node"; else 0. (Only which host INFO names depends on it.)
  host = 0;
  text = logText(run);
  rank = regexp(text, 'process rank (\d+)', 'tokens', 'once');
  if ~isempty(rank)
    rank = str2double(rank{1});
    if rank >= 1 && rank <= numel(run.ranks)
      host = run.ranks(rank);
      return;
    end
  end
  for name = regexp(text, '(?:Peer host|node):?\s+([A-Za-z0-9._-]+)', 'tokens')
    at = find(strcmp(run.hosts(run.ranks), name{1}{1}), 1);
    if ~isempty(at)
      host = run.ranks(at);
      return;
    end
  end
end

function line = lastLogLine(run)
% The line of mpirun's log that tells what was lost: printable characters
% only, at most 200.
  lines = strsplit(strtrim(logText(run)), sprintf('\n'));
  lines = lines(~cellfun(@isempty, regexp(lines, '[A-Za-z]', 'once')));
  line = 'mpirun said nothing';
  telling = find(~cellfun(@isempty, regexp(lines, 'noticed that process|Peer host|lost communication', 'once')), 1);
  if ~isempty(telling)
    line = lines{telling};
  elseif ~isempty(lines)
    line = 'mpirun lost a process or its daemon';
  end
  line(line < 32 | line > 126) = '?';
  line = strtrim(line(1:min(end, 200)));
end

function text = logText(run)
% mpirun's log, at most its last 64 KB.
  text = '';
  fid = fopen(run.logFile, 'r');
  if fid < 0
    return;
  end
  fseek(fid, 0, 'eof');
  fseek(fid, -min(ftell(fid), 65536), 'eof');
  text = fread(fid, [1, Inf], 'uint8=>char');
  fclose(fid);
end

function run = report(run, final)
% A line of progress when asked for: at most every two seconds, and at the end.
  if ~run.opts.progress
    return;
  end
  elapsed = toc(run.clock);
  if ~final && elapsed - run.lastReport < 2
    return;
  end
  run.lastReport = elapsed;
  fprintf('blockknn: %d of %d blocks done on %d hosts, %.1f s, %d given up\n', ...
          nnz(run.delivered), numel(run.blocks), numel(run.ranks), elapsed, numel(run.info.lost));
end
