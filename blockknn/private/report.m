function run = report(run, final)
% Prints one line of progress when the run asks for it: at most every two
% seconds, and once at the end (FINAL).
  if ~run.progress
    return;
  end
  now_ = toc(run.clock);
  if ~final && now_ - run.lastReport < 2
    return;
  end
  run.lastReport = now_;
  lost = run.info.lost;
  given = '';
  if ~isempty(lost)
    given = [' (', strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), lost, ...
                                    'UniformOutput', false), ', '), ')'];
  end
  fprintf('blockknn: %d of %d blocks done, %.1f s, %d servers live, %d given up%s\n', ...
          run.done, numel(run.blocks), now_, sum(run.live), numel(lost), given);
end
