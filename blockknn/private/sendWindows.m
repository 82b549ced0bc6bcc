function window = sendWindows(servers, live)
% The bytes of X each live server may owe answers for at once: half the
% smallest send buffer (the kernel's sk_sndbuf, ss's skmem "tb") among this
% machine's connections to the server's ports, read once per call with
% iproute2's ss (one shell for all servers). A write blocks only once the data it queues exceed the send
% buffer; half of it leaves room for the kernel's bookkeeping of each
% packet (which it counts in the buffer too) and for the small calls that
% follow the last chunk, so that no write blocks on a server that stopped
% reading or was cut off, however much of what it was sent it has not
% taken. Linux grows a send buffer only once a writer has found it full,
% which this never lets happen: what is read here is what the connection
% started with (net.ipv4.tcp_wmem's default, at least the first congestion
% window's worth). Where that cannot be read (no ss, a host name it would
% not take, no socket found), the window is one chunk, which every
% connection holds from its start (fixedWindow).
%
% A window is at most 4 MB (maxWindow), the largest chunk of X.
%
%   SERVERS  listServers' entries; LIVE  logical, the servers to read.
%   WINDOW   bytes per server (0 where not live).
  window = zeros(size(live));
  window(live) = fixedWindow();
  names = cell(size(live));
  for s = find(live)
    names{s} = network_get_info(servers(s).conn).peername;
  end
  usable = live & cellfun(@(n) ischar(n) && ~isempty(regexp(n, '^[A-Za-z0-9._:-]+$', 'once')), names);
  if ~any(usable)
    return;
  end
  hosts = unique(names(usable));
  ports = serverPorts();
  filter = sprintf('( dport = :%d or dport = :%d )', ports(1), ports(2));
  script = strjoin(cellfun(@(h) sprintf('echo "== %s"; ss -tmnH state established dst ''%s'' ''%s'' 2>/dev/null;', ...
                                        h, h, filter), ...
                           hosts, 'UniformOutput', false), ' ');
  try
    [status, text] = system(script);
  catch
    return;
  end
  if status ~= 0
    return;
  end
  buffers = smallestBuffers(text, hosts);
  for s = find(usable)
    tb = buffers(strcmp(hosts, names{s}));
    if isfinite(tb) && tb > 0
      window(s) = min(maxWindow(), max(fixedWindow(), floor(tb / 2)));
    end
  end
end

function tb = smallestBuffers(text, hosts)
% The least "tb" in each host's part of TEXT (parts begin "== HOST"), Inf
% for a host with none.
  tb = Inf(size(hosts));
  parts = regexp(text, '(?m)^== ', 'split');
  for p = 2:numel(parts)
    [host, rest] = strtok(parts{p}, sprintf('\n'));
    h = find(strcmp(hosts, strtrim(host)), 1);
    found = regexp(rest, '\<tb(\d+)', 'tokens');
    if ~isempty(h) && ~isempty(found)
      tb(h) = min(cellfun(@str2double, [found{:}]));
    end
  end
end

function bytes = fixedWindow()
% The window where the connection's send buffer is not known: one chunk of
% 32 KB, which the send buffer of any TCP connection holds from its start
% (Linux starts one at 16 KB and sizes it for the first congestion window,
% some 64 KB, once connected), so that a send to a server cut off while X
% is on its way does not block.
  bytes = 2^15;
end

function bytes = maxWindow()
% The largest window: a chunk fills its server's window, and one message of
% 4 MB takes a server some milliseconds to read.
  bytes = 2^22;
end
