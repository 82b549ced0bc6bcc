function varargout = blockknn(varargin)
% The toolbox's blockknn (renamed nbk_true_blockknn in the cluster's copy of
% the toolbox) behind a switch: on a server where appdata 'nbk_fault' names a
% fault, every answer comes back damaged in that way; elsewhere it passes
% every call through. with_cluster.sh installs it when NBK_CLUSTER_FAULTS=1.
%   ones    NB all ones and DIST all zeros (a toolbox whose ksmallest is a stub)
%   swap    rows 1 and 2 of NB and DIST swapped
%   short   the last column missing
%   extra   one row too many
%   empty   every output []
%   ulp     one distance one ulp larger
%   next    the neighbours 2 to K+1, with their true distances
%   cplus   c one ulp larger in every column
%   stall   the answer's first megabyte written, the rest a minute later
%           (nbk_stall)
  fault = '';
  if isappdata(0, 'nbk_fault')
    fault = getappdata(0, 'nbk_fault');
  end
  out = cell(1, max(nargout, 1));
  args = varargin;
  if strcmp(fault, 'next')
    args{2} = args{2} + 1;
  end
  [out{:}] = nbk_true_blockknn(args{:});
  switch fault
    case 'ones'
      out{1}(:) = 1;
      out{2}(:) = 0;
    case 'swap'
      out{1}([1 2], :) = out{1}([2 1], :);
      out{2}([1 2], :) = out{2}([2 1], :);
    case 'short'
      for o = 1:min(3, numel(out))
        out{o} = out{o}(:, 1:end - 1);
      end
      if numel(out) >= 4
        out{4} = out{4}(1:end - 1);   % c is a column
      end
    case 'extra'
      out{1}(end + 1, :) = out{1}(end, :);
      out{2}(end + 1, :) = out{2}(end, :);
    case 'empty'
      out(:) = {[]};
    case 'ulp'
      out{2}(1) = out{2}(1) + eps(out{2}(1));
    case 'next'
      out{1} = out{1}(2:end, :);
      out{2} = out{2}(2:end, :);
    case 'cplus'
      out{4} = out{4} + eps(out{4});
    case 'stall'
      out{1} = {zeros(1, 2^17), nbk_stall(60)};
  end
  varargout = out;
end
