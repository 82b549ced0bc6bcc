function bytes = machine_memory()
% MACHINE_MEMORY  The machine's memory in bytes (MemTotal of /proc/meminfo),
% or [] where there is no /proc/meminfo. No call that needs more can fit
% whatever else runs, so a test can ask for such a call's refusal safely.
  bytes = [];
  [fid, ~] = fopen('/proc/meminfo', 'r');
  if fid < 0
    return;
  end
  text = fread(fid, Inf, 'char=>char')';
  fclose(fid);
  total = regexp(text, 'MemTotal:\s*(\d+) kB', 'tokens', 'once');
  if ~isempty(total)
    bytes = str2double(total{1}) * 1024;
  end
end
