% NBKERNELS_VERSION  The version of nbkernels, as a string.
%
%   V = nbkernels_version()
%
%   V is the version of the toolbox this function belongs to, such as
%   '0.2.0': the version that "help nbkernels" gives and that the Octave
%   package's DESCRIPTION holds. Two sessions that call the toolbox, on one
%   machine or on the servers of a cluster, run the same toolbox when their
%   versions are the same string (compare them with STRCMP).
%
%   Output
%     V  1-by-n char, three whole numbers joined by dots.
%
%   Example
%
%     >> v = nbkernels_version();
%     >> ischar(v) && ~isempty(regexp(v, '^\d+\.\d+\.\d+$', 'once'))
%     ans = 1
%
%
%   See also NBKERNELS_SETUP.

function version = nbkernels_version()
  version = '0.2.0';
end

%!test
%! v = nbkernels_version ();
%! assert (ischar (v) && rows (v) == 1);
%! assert (! isempty (regexp (v, '^\d+\.\d+\.\d+$', 'once')));
%!test
%! % The version that "help nbkernels" gives, wherever the toolbox's list of
%! % functions is on the path (every build ships it beside the functions).
%! if (! isempty (which ('nbkernels')))
%!   assert (! isempty (strfind (evalc ('help nbkernels'), ['Version ' nbkernels_version()])));
%! end
%!error <Invalid call|called with too many inputs> nbkernels_version (1)
%!demo
%! % The version, as "help nbkernels" gives it.
%! version = nbkernels_version ()
