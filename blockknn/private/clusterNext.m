function [run, b, result] = clusterNext(run)
% Runs the cluster until one more block's answer is accepted: B is its
% number and RESULT its outputs (a cell), or B = 0 when the cluster has
% nothing more (every block answered, or no server left; clusterFinish
% lists the blocks still to run).
%
% Each server first gets X in chunks, each one answered before the next is
% sent; a chunk fills the server's window (half its connection's send
% buffer, sendWindows), so that a send never blocks on a server that
% stopped reading or was cut off (chunkColumns). The chunks go to the
% servers in turn, so that their waits overlap. Then it holds up to
% depth(s) blocks at once, so that its next block is already there when it
% sends an answer: enough to cover the round trip it showed at the
% greeting. Every answer a server owes (chunk or block) is due within the
% timeout of the moment it became the oldest, and an answer that has begun
% to come may not stall past that (answerPatience); a server that misses
% that, closes or reports an error is given up, and its blocks go back to
% the front of the queue. Answers are tagged with the call and the block, so
% an answer of an earlier, abandoned call is dropped.
  b = 0;
  result = {};
  N = size(run.X, 2);
  idle = 0;
  while any(run.live)
    progressed = false;
    % Answers, from the server after the one that answered last: reading an
    % answer blocks until all of it is there, so a sweep that always began
    % at server 1 would keep the last servers waiting with answers unread.
    owing = find(run.live & ~cellfun(@isempty, run.flight));
    owing = [owing(owing > run.lastAnswered), owing(owing <= run.lastAnswered)];
    for s = owing
      if ~run.live(s)
        continue;   % lost with its network during this sweep
      end
      left = run.since(s) + run.opts.timeout - toc(run.clock);
      [state, answer] = pollServer(run.servers(s).conn, answerPatience(left, run.opts.timeout));
      now_ = toc(run.clock);
      if strcmp(state, 'answer')
        progressed = true;
        head = run.flight{s}(1);
        if ~iscell(answer) || isempty(answer) || ~isnumeric(answer{1}) ...
            || numel(answer{1}) ~= 4 || ~isequal(answer{1}(1:3), run.callTag)
          continue;   % an answer of an earlier, abandoned call
        end
        if answer{1}(4) ~= head
          run = dropServer(run, s, 'error', 'answers out of order');
          continue;
        end
        sentAt = run.sentAt{s}(1);
        run.flight{s}(1) = [];
        run.sentAt{s}(1) = [];
        previous = run.since(s);
        run.since(s) = now_;
        if head < 0
          continue;   % a chunk of X, now held
        end
        % Seconds per block, smoothed: answers that come in a burst would
        % otherwise show a block as nearly free.
        sample = max(0, now_ - max(previous, sentAt + run.rtt(s)));
        if isfinite(run.service(s))
          sample = 0.75 * run.service(s) + 0.25 * sample;
        end
        run.service(s) = sample;
        [ok, reason] = acceptAnswer(run, answer, head);
        if ~ok
          warning('nbkernels:blockknn:invalid', ...
                  'blockknn: server %d given up: its answer for block %d is invalid (%s); the block runs again', ...
                  s, head, reason);
          run = dropServer(run, s, 'invalid', reason);
          run.queue = [head, run.queue];   % taken off the server's list above
          continue;
        end
        run.info.server(head) = s;
        run.lastAnswered = s;
        run.done = run.done + 1;
        b = head;
        result = answer{2};
      elseif strcmp(state, 'timeout') || (strcmp(state, 'waiting') && now_ - run.since(s) > run.opts.timeout)
        what = 'block';
        if run.flight{s}(1) < 0
          what = 'chunk of the points';
        end
        run = dropServer(run, s, 'timeout', sprintf('no answer to a %s in %g s', what, run.opts.timeout));
        progressed = true;
      elseif ~strcmp(state, 'waiting')
        run = dropServer(run, s, state, messageOf(answer));
        progressed = true;
      end
      if b > 0
        break;
      end
    end
    % The next chunk of X to every server that has answered the one before,
    % one per server in turn, so that their waits overlap.
    for s = find(run.live & ~run.stored)
      if ~run.live(s) || any(run.flight{s} < 0)
        continue;   % lost during this sweep, or its chunk not answered yet
      end
      first = run.chunkEnd(s) + 1;
      last = min(N, run.chunkEnd(s) + chunkColumns(run.X, run.window(s)));
      piece = run.chunkSent(s) + 1;
      tag = [run.callTag, -piece];
      run.touched(s) = true;
      [ok, state, message] = sendChunk(run.servers(s).conn, run.key, piece, run.X(:, first:last), ...
                                       tag, last == N);
      if ~ok
        run = dropServer(run, s, state, message);
        continue;
      end
      run = expect(run, s, -piece);
      run.chunkSent(s) = piece;
      run.chunkEnd(s) = last;
      run.stored(s) = last == N;
      progressed = true;
    end
    % Blocks go to the server with the fewest in flight, up to its depth.
    while ~isempty(run.queue)
      held = cellfun(@(f) sum(f > 0), run.flight);
      % Near the end no server queues more than its share of what is left,
      % so that the last blocks do not wait behind a slower server's queue.
      share = 1 + ceil(numel(run.queue) / max(1, sum(run.live & run.stored)));
      limit = arrayfun(@(s) max(2, min(depth(run, s), share)), 1:numel(run.live));
      room = run.live & run.stored & held < limit;
      if ~any(room)
        break;
      end
      held(~room) = Inf;
      [~, s] = min(held);
      next = run.queue(1);
      [ok, state, message] = sendBlock(run.servers(s).conn, run.key, [run.callTag, next], ...
                                       run.blocks{next}, run.k, run.opts, run.nout);
      if ~ok
        run = dropServer(run, s, state, message);
        continue;
      end
      run.queue(1) = [];
      run = expect(run, s, next);
      run.info.held(s) = max(run.info.held(s), held(s) + 1);
      run.info.attempts(next) = run.info.attempts(next) + 1;
      progressed = true;
    end
    run = report(run, false);
    if b > 0
      return;
    end
    if isempty(run.queue) && all(cellfun(@(f) ~any(f > 0), run.flight(run.live)))
      return;   % every block answered
    end
    if progressed
      idle = 0;
    else
      idle = idle + 1;
      waitForAnswer(run, idle);
    end
  end
end

function waitForAnswer(run, idle)
% Waits until an answer is likely: on a server that owes a chunk's answer
% (which comes within a round trip) for up to 1 ms, else on the server whose
% oldest answer is the oldest, a little longer each idle time up to 5 ms,
% which leaves the machine's cores to the work (servers hold their next
% blocks already). Returns early when that server's answer is there.
  owing = find(run.live & ~cellfun(@isempty, run.flight));
  if isempty(owing)
    pause(0.001);
    return;
  end
  storing = owing(~run.stored(owing) | cellfun(@(f) any(f < 0), run.flight(owing)));
  seconds = min(0.005, 0.001 * idle);
  if ~isempty(storing)
    s = storing(1);
    seconds = 0.001;
  else
    [~, oldest] = min(run.since(owing));
    s = owing(oldest);
  end
  conn = run.servers(s).conn;
  if ~connectionOpen(conn)
    return;
  end
  try
    quietly(@() select_sockets(conn, seconds));
  catch
    % The next poll reports what failed.
  end
end

function text = messageOf(answer)
% The error message pollServer gave, if any.
  text = '';
  if ischar(answer)
    text = answer;
  end
end

function run = expect(run, s, entry)
% Records that server s owes the answer ENTRY (a block, or minus a chunk).
  now_ = toc(run.clock);
  if isempty(run.flight{s})
    run.since(s) = now_;
  end
  run.flight{s}(end + 1) = entry;
  run.sentAt{s}(end + 1) = now_;
end

function d = depth(run, s)
% Blocks server s holds at once: one at work, and as many queued behind it
% as its round trip takes to refill (at least one, at most seven). The
% round trip is the greeting's, a call like a block's: octave-parallel
% writes a call as several messages, and without TCP_NODELAY each waits for
% the acknowledgement of the one before, so a call's round trip is a few
% times the network's.
  d = 2;
  if isfinite(run.service(s)) && run.service(s) > 0 && isfinite(run.rtt(s))
    d = min(8, max(2, 1 + ceil(2 * run.rtt(s) / run.service(s))));
  end
end

function cols = chunkColumns(X, window)
% The columns of X in one chunk: the server's WINDOW (at least one column),
% one chunk on its way at a time. Smaller chunks, several on their way,
% would keep the link busier, but then the server writes each answer while
% the next chunk pours in, which slows its writes so much (its answer is
% some twenty small writes) that a partition in the middle of a send then
% most often falls inside an answer, which is only found out when the
% read's patience runs out (pollServer).
  cols = max(1, floor(window / (8 * max(1, size(X, 1)))));
end

function [ok, reason] = acceptAnswer(run, answer, b)
% The one place where an answer for block b is accepted: it must carry the
% outputs asked for and pass checkAnswer.
  ok = iscell(answer) && numel(answer) == 2 && iscell(answer{2}) && numel(answer{2}) == run.nout;
  reason = 'its answer is not a cell of the outputs asked for';
  if ok
    [ok, reason] = checkAnswer(answer{2}, run.X, run.blocks{b}, run.k, run.opts, run.nout);
  end
end
