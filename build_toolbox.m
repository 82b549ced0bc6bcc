function varargout = build_toolbox(folder)
% BUILD_TOOLBOX  Compiles the toolbox's four MEX modules with this session's mex command.
%
%   build_toolbox
%   build_toolbox(FOLDER)
%   FOLDER = build_toolbox(...)
%
%   Run inside GNU Octave or MATLAB. Compiles quadgather, pairstress,
%   ksmallest and scaleshift with the host's own mex command into one folder
%   (build-inhost/ beside this file unless FOLDER is given), copies each
%   module's help file NAME.m beside it, and prints the addpath command that
%   makes them callable. Any compiler failure ends in an error naming the
%   module; nothing is reported as built unless every module was.
%
%   Each module is compiled from its entry NAME/NAME.cpp, the kernel sources
%   its NAME/CMakeLists.txt lists, and the host layer host/host.cpp, as C++17
%   with -ffp-contract=off, so that no multiply and add are fused and the
%   results are the same bits as the CMake build's.
%
%   GNU Octave: mex is "mkoctfile --mex"; the flags go in through the
%   CXXFLAGS environment variable, which mkoctfile reads, and are restored
%   afterwards. MATLAB: mex is given CXXFLAGS="$CXXFLAGS ..." as MATLAB
%   documents; that path has not been run, since MATLAB is not available
%   where the toolbox is developed.
%
%   Example, from the repository's folder:
%     build_toolbox
%     addpath(fullfile(pwd, 'build-inhost'))
%     help ksmallest

root = fileparts(mfilename('fullpath'));
if nargin < 1 || isempty(folder)
  folder = fullfile(root, 'build-inhost');
end
if ~exist(folder, 'dir')
  [made, message] = mkdir(folder);
  if ~made
    error('build_toolbox:folder', 'cannot create the folder %s: %s', folder, message);
  end
end
folder = absoluteFolder(folder);

modules = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift'};
onOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if onOctave
  extension = 'mex';
  restoreFlags = addCompilerFlags('-std=c++17 -ffp-contract=off'); %#ok<NASGU> restores on return
else
  extension = mexext();
end

for m = 1:numel(modules)
  name = modules{m};
  sources = moduleSources(root, name);
  % A module loaded by an earlier call would keep running the old code.
  clear(name);
  fprintf('build_toolbox: compiling %s from %s\n', name, strjoin(sources, ', '));
  paths = cellfun(@(file) fullfile(root, file), sources, 'UniformOutput', false);
  target = fullfile(folder, [name '.' extension]);
  if onOctave
    status = mex(['-I' root], '-o', target, paths{:});
    if status ~= 0
      error('build_toolbox:mex', ...
            'compiling %s failed (mex exit status %d); the compiler output is above', ...
            name, status);
    end
  else
    try
      mex('-outdir', folder, '-output', name, ['-I' root], ...
          'CXXFLAGS=$CXXFLAGS -std=c++17 -ffp-contract=off', paths{:});
    catch failure
      error('build_toolbox:mex', 'compiling %s failed: %s', name, failure.message);
    end
  end
  if ~exist(target, 'file')
    error('build_toolbox:mex', 'mex reported success but %s was not written', target);
  end
  [copied, message] = copyfile(fullfile(root, name, [name '.m']), folder);
  if ~copied
    error('build_toolbox:help', 'cannot copy the help file of %s: %s', name, message);
  end
end

fprintf('build_toolbox: built %s in %s\n', strjoin(modules, ', '), folder);
fprintf('build_toolbox: to use them, run  addpath(''%s'')\n', folder);
reportShadowing(modules, folder, extension);
if nargout > 0
  varargout{1} = folder;
end
end

function sources = moduleSources(root, name)
% The files a module is compiled from: its entry, the KERNEL sources of the
% toolbox_module(...) call in NAME/CMakeLists.txt, and the host layer.
listing = fullfile(root, name, 'CMakeLists.txt');
if ~exist(listing, 'file')
  error('build_toolbox:sources', '%s is missing: the module %s is not in this tree', listing, name);
end
text = fileread(listing);
call = regexp(text, ['toolbox_module\(\s*' name '\s([^)]*)\)'], 'tokens', 'once');
if isempty(call)
  error('build_toolbox:sources', 'no toolbox_module(%s ...) call in %s', name, listing);
end
words = regexp(strtrim(call{1}), '\s+', 'split');
sources = {};
section = '';
for w = 1:numel(words)
  word = words{w};
  if any(strcmp(word, {'KERNEL', 'ENTRY', 'HELP'}))
    section = word;
  elseif any(strcmp(section, {'KERNEL', 'ENTRY'}))
    sources{end + 1} = [name '/' word]; %#ok<AGROW>
  end
end
entry = [name '/' name '.cpp'];
if ~any(strcmp(sources, entry))
  error('build_toolbox:sources', 'the entry %s is not listed in %s', entry, listing);
end
sources{end + 1} = 'host/host.cpp';
end

function restore = addCompilerFlags(flags)
% Appends FLAGS to the C++ flags mkoctfile uses, through the CXXFLAGS
% environment variable; the returned object puts the variable back.
previous = getenv('CXXFLAGS');
[current, status] = mkoctfile('-p', 'CXXFLAGS');
if status ~= 0
  error('build_toolbox:flags', 'mkoctfile -p CXXFLAGS failed: %s', current);
end
setenv('CXXFLAGS', [strtrim(current) ' ' flags]);
restore = onCleanup(@() restoreVariable('CXXFLAGS', previous));
end

function restoreVariable(name, value)
if isempty(value)
  unsetenv(name);
else
  setenv(name, value);
end
end

function folder = absoluteFolder(folder)
here = pwd();
cd(folder);
folder = pwd();
cd(here);
end

function reportShadowing(modules, folder, extension)
% Names a module that the path already resolves to a file outside FOLDER:
% until FOLDER comes first on the path, calls would reach that older file.
for m = 1:numel(modules)
  found = which(modules{m});
  built = fullfile(folder, [modules{m} '.' extension]);
  if ~isempty(found) && ~strcmp(found, built)
    fprintf('build_toolbox: note: %s currently resolves to %s; addpath(''%s'') puts the new build first\n', ...
            modules{m}, found, folder);
  end
end
end
