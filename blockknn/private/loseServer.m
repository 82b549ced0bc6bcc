function [live, info, lost] = loseServer(servers, live, info, s, reason)
% Gives up server s for the rest of this call; a closed or broken connection
% takes every server of its network with it.
  lost = s;
  if strcmp(reason, 'closed')
    lost = find(live & [servers.network] == servers(s).network);
  end
  for t = lost
    live(t) = false;
    info.lost(end + 1) = struct('server', t, 'reason', reason);
  end
end
