function [NB, DIST, B, c] = blockknn_reference(X, k, self, mode, target)
% BLOCKKNN_REFERENCE  What blockknn must give, bit for bit, from single calls:
% the full distance matrix in one scaleshift call, the lists in one ksmallest
% call, quadgather once over every list's valid entries.
%
%   [NB, DIST, B, c] = blockknn_reference(X, K, SELF)          absolute mode
%   [NB, DIST, B, c] = blockknn_reference(X, K, SELF, MODE)
%   [NB, DIST, B, c] = blockknn_reference(X, K, SELF, MODE, TARGET)
%
% SELF keeps each point among its own candidates; TARGET, when given, replaces
% every entry's target in quadgather.
  [M, N] = size(X);
  G = zeros(N);
  sq = zeros(1, N);
  for r = 1:M
    G = G + X(r, :)' .* X(r, :);
    sq = sq + X(r, :) .* X(r, :);
  end
  D = scaleshift(G, -2, sq, sq);
  if ~self
    D(1:N + 1:end) = Inf;
  end
  [DIST, NB] = ksmallest(D, k);
  valid = NB > 0;
  targets = DIST(valid);
  if nargin > 4
    targets(:) = target;
  end
  offsets = int32([0, cumsum(sum(valid, 1))]);
  if nargin < 4
    mode = 0;
  end
  [~, B, c] = quadgather(X, int32(NB(valid) - 1), offsets, targets, int32(mode));
end
