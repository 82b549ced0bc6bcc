function [live, info, lost] = loseServer(servers, live, info, s, reason, detail)
% Gives up server s for the rest of this call, with REASON ('closed',
% 'timeout', 'error', 'mismatch', 'invalid' or 'skipped') and an optional
% DETAIL, and says so in a warning nbkernels:blockknn:givenUp (not for 'skipped',
% which the caller asked for). A closed or broken connection takes every
% server of its network with it.
  if nargin < 6
    detail = '';
  end
  lost = s;
  if strcmp(reason, 'closed')
    lost = find(live & [servers.network] == servers(s).network);
  end
  for t = lost
    live(t) = false;
    info.lost(end + 1) = struct('server', t, 'reason', reason, 'detail', detail);
    if ~any(strcmp(reason, {'skipped', 'invalid'}))   % an invalid answer has its own warning
      text = reason;
      if ~isempty(detail)
        text = [reason, ': ', detail];
      end
      warning('nbkernels:blockknn:givenUp', 'blockknn: cluster server %d given up (%s)', t, text);
    end
  end
end
