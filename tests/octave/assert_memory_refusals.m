function assert_memory_refusals(name, lead, cases)
% ASSERT_MEMORY_REFUSALS  Each row of CASES, {call, bytes}, is a call of the
% module NAME that needs at least BYTES for its outputs and working memory.
% Every call that needs more than the machine's whole memory must be refused,
% with the identifier nbkernels:NAME:outOfMemory and a message that starts
% with LEAD and gives the size asked and the size available; the others are
% not run (they might fit, and would then run in full).
  total = machine_memory();
  if isempty(total)
    printf('%s: no /proc/meminfo here, the refusals of calls beyond the memory are not run\n', name);
    return;
  end
  for c = 1:rows(cases)
    [call, bytes] = cases{c, :};
    if bytes <= total
      printf('%s: a call of %.1f GB may fit in this machine''s %.1f GB: not run\n', name, bytes / 1e9, total / 1e9);
      continue;
    end
    try
      call();
      error('assert_memory_refusals: a call of %.1f GB of %s was not refused', bytes / 1e9, name);
    catch err
      if ~strcmp(err.identifier, ['nbkernels:' name ':outOfMemory'])
        error('assert_memory_refusals: identifier "%s" (message "%s")', err.identifier, err.message);
      end
      pattern = ['^' regexptranslate('escape', [name ': ' lead]) ' This call needs ' ...
                 '[0-9.]+ GB .*and [0-9.]+ [kMGT]B are available\.$'];
      if isempty(regexp(err.message, pattern, 'once'))
        error('assert_memory_refusals: message "%s" does not match "%s"', err.message, pattern);
      end
    end
  end
end
