function alive = processAlive(pid)
% Whether process PID runs (exists and is no zombie), from /proc/PID/stat.
  alive = false;
  fid = fopen(sprintf('/proc/%d/stat', pid), 'r');
  if fid < 0
    return;
  end
  text = fread(fid, [1, 4096], 'uint8=>char');
  fclose(fid);
  state = regexp(text, '\)\s+(\S)', 'tokens', 'once');
  alive = ~isempty(state) && ~any(strcmp(state{1}, {'Z', 'X'}));
end
