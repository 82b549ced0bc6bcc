% NBKERNELS_SETUP  Puts the functions of nbkernels on the path.
%
%   nbkernels_setup
%   FOLDER = nbkernels_setup()
%
%   Adds the folder of the build you have to the path (at its front, for this
%   session) and returns it, so that quadgather, pairstress, ksmallest,
%   scaleshift, blockknn and the rest resolve there:
%
%   - run from a build folder, where it sits beside the compiled modules (the
%     CMake build's build/mex, or the folder that build_toolbox compiled
%     into), it adds that folder;
%   - run from the source tree (ROOT/nbkernels_setup/nbkernels_setup.m), it
%     adds the first of ROOT/build/mex (the CMake build; ROOT/build/matlab in
%     MATLAB) and ROOT/build-inhost (build_toolbox's folder) that holds every
%     module;
%   - installed with the Octave package, it loads the package (pkg load
%     nbkernels, which is all the package needs) and returns its folder.
%
%   It runs from any folder, by its full name:
%
%     run('/path/to/nbkernels/nbkernels_setup/nbkernels_setup.m')
%
%   Where no build is found it changes nothing and ends in an error
%   (identifier nbkernels:nbkernels_setup:notBuilt) that names the commands
%   which make one.
%
%   Output
%     FOLDER  char, the folder now at the front of the path.
%
%   Example
%
%     >> folder = nbkernels_setup();
%     >> exist('ksmallest')
%     ans = 3
%
%
%   See also NBKERNELS_VERSION, BUILD_TOOLBOX.

function folder = nbkernels_setup()
  here = fileparts(mfilename('fullpath'));
  onOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  if onOctave
    extension = 'mex';
  else
    extension = mexext();
  end

  if exist(fullfile(fileparts(here), 'packinfo'), 'dir') || exist(fullfile(here, 'packinfo'), 'dir')
    % An installed package: pkg load puts both of its folders on the path.
    pkg('load', 'nbkernels');
    folder = here;
    return;
  end
  if holdsModules(here, extension, {})
    folder = here;
  else
    root = fileparts(here);
    modules = listedModules(root);
    if onOctave
      candidates = {fullfile(root, 'build', 'mex'), fullfile(root, 'build-inhost')};
    else
      candidates = {fullfile(root, 'build', 'matlab'), fullfile(root, 'build-inhost')};
    end
    found = cellfun(@(candidate) holdsModules(candidate, extension, modules), candidates);
    if ~any(found)
      error('nbkernels:nbkernels_setup:notBuilt', ...
            ['nbkernels_setup: no build of nbkernels in %s; make one with "bash scripts/build.sh" (CMake) ' ...
             'or, in this session, "run(''%s'')" (build_toolbox), then run nbkernels_setup again.'], ...
            strjoin(candidates, ' or '), fullfile(root, 'build_toolbox.m'));
    end
    folder = candidates{find(found, 1)};
  end
  addpath(folder);
end

% True when FOLDER holds the toolbox's list (nbkernels.m, which every build
% ships) and the module files of MODULES (or, with none named, ksmallest's).
function held = holdsModules(folder, extension, modules)
  if isempty(modules)
    modules = {'ksmallest'};
  end
  held = exist(fullfile(folder, 'nbkernels.m'), 'file') ~= 0;
  for m = 1:numel(modules)
    held = held && exist(fullfile(folder, [modules{m} '.' extension]), 'file') ~= 0;
  end
end

% The modules that ROOT/modules.txt names (none when there is no such file).
function modules = listedModules(root)
  modules = {};
  listing = fullfile(root, 'modules.txt');
  if exist(listing, 'file')
    lines = regexp(fileread(listing), '^mex +(\w+) *$', 'tokens', 'lineanchors');
    modules = cellfun(@(line) line{1}, lines, 'UniformOutput', false);
  end
end

%!test
%! % Adds the folder where ksmallest is found, and keeps it first.
%! saved = path ();
%! unwind_protect
%!   folder = nbkernels_setup ();
%!   assert (exist ('ksmallest') == 3);
%!   assert (any (strcmp (strsplit (path (), pathsep ()), folder)));
%! unwind_protect_cleanup
%!   path (saved);
%! end_unwind_protect
%!demo
%! % Where the toolbox's functions are found once it is set up.
%! folder = nbkernels_setup ()
%! ksmallest_is_at = which ('ksmallest')
