function [run, record] = nextRecord(run)
% The next complete record of the results file rank 0 writes
% (blockknn/worker/worker_records.h), or [] when none is complete yet. Each
% size is checked against what this call asked for before anything more is
% read: a header that fails ends the run (run.over) with the job given up.
%
%   RECORD.kind  'started', 'hostName', 'block', 'lost' or 'finished';
%   for 'block' .block, .host, .nb and .dist (K-by-nb each); for 'lost'
%   .host, .reason and .detail; for 'hostName' nothing (the name is kept
%   in run.info.names).
  record = [];
  headerBytes = 6 * 8;
  if run.fid < 0
    run.fid = fopen(run.resultsFile, 'r');
    if run.fid < 0
      return;
    end
  end
  if unreadBytes(run) < headerBytes
    return;
  end
  fseek(run.fid, run.offset, 'bof');
  h = fread(run.fid, [1, 6], 'double');
  [kind, payload, problem] = judgeHeader(run, h);
  if ~isempty(problem)
    run = refuse(run, problem);
    return;
  end
  if unreadBytes(run) < headerBytes + 8 * payload
    return;   % the rest is on its way
  end
  fseek(run.fid, run.offset + headerBytes, 'bof');
  record.kind = kind;
  switch kind
    case 'block'
      nq = h(6);
      record.block = run.order(h(3));
      record.host = run.ranks(h(4));
      record.nb = fread(run.fid, [run.k, nq], 'double');
      record.dist = fread(run.fid, [run.k, nq], 'double');
    case 'hostName'
      codes = fread(run.fid, [1, h(4)], 'double');
      run.info.names{run.ranks(h(3))} = char(codes);
    case 'lost'
      record.host = run.ranks(h(3));
      [record.reason, record.detail] = lostReason(h(4), h(5), h(6));
    case 'started'
      run.started = true;
  end
  run.offset = run.offset + headerBytes + 8 * payload;
end

function [kind, payload, problem] = judgeHeader(run, h)
% The record's kind and the doubles that follow its header, each field
% checked against the call; PROBLEM says what fails.
  kind = '';
  payload = 0;
  problem = '';
  kinds = {'started', 'hostName', 'block', 'lost', 'finished'};
  hosts = numel(run.ranks);
  if numel(h) ~= 6 || h(1) ~= 1312901975 || ~any(h(2) == 1:5)
    problem = 'a record of the results file has no known header';
    return;
  end
  kind = kinds{h(2)};
  isRank = @(v) any(v == 1:hosts);
  switch kind
    case 'started'
      if h(3) ~= hosts
        problem = sprintf('the MPI job has %g hosts, not %d', h(3), hosts);
      end
    case 'hostName'
      if ~isRank(h(3)) || ~any(h(4) == 0:255)
        problem = 'a host name record is out of range';
      else
        payload = h(4);
      end
    case 'block'
      nblocks = numel(run.order);
      if ~any(h(3) == 1:nblocks) || ~isRank(h(4)) || h(5) ~= run.k || h(6) ~= numel(run.blocks{run.order(h(3))})
        problem = 'a block record does not fit the block it names';
      else
        payload = 2 * h(5) * h(6);
      end
    case 'lost'
      if ~isRank(h(3)) || ~any(h(4) == 1:4) || ~isreal(h(5)) || ~any(h(6) == 0:64)
        problem = 'a record of a host given up is out of range';
      end
  end
end

function run = refuse(run, problem)
  run.info.lost(end + 1) = struct('server', 0, 'reason', 'invalid', 'detail', problem);
  warning('nbkernels:blockknn:givenUp', 'blockknn: the cluster given up (invalid: %s)', problem);
  run.over = true;
end

function [reason, detail] = lostReason(code, number, held)
% The reason and sentence of a host rank 0 gave up.
  switch code
    case 1
      reason = 'timeout';
      detail = sprintf('it held %d blocks and had not answered one %.3g s after it was handed out', held, number);
    case 2
      reason = 'invalid';
      if number < 0
        detail = 'it sent a message larger than the largest answer, refused unread';
      else
        detail = sprintf('it sent a message of %d doubles that is no answer to its blocks', number);
      end
    case 3
      reason = 'error';
      detail = sprintf('it could not compute a block (failure %d: 1 a block it could not read, 2 memory, 3 threads)', number);
    otherwise
      reason = 'closed';
      detail = sprintf('its messages could not be received (MPI error %d)', number);
  end
end
