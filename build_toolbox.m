function varargout = build_toolbox(folder)
% BUILD_TOOLBOX  Compiles the MEX modules of nbkernels with this session's mex command.
%
%   build_toolbox
%   build_toolbox(FOLDER)
%   FOLDER = build_toolbox(...)
%
%   Run inside GNU Octave or MATLAB. Compiles the modules that modules.txt
%   names with the host's own mex command into one folder (build-inhost/
%   beside this file unless FOLDER is given), copies each module's help file
%   NAME.m beside it, with Contents.m (also as nbkernels.m, for "help
%   nbkernels") and the functions written in the language, and prints the
%   addpath command that makes them callable. Any compiler failure ends in
%   an error naming the module; nothing is reported as built unless every
%   module was.
%
%   Each module is compiled from the .cpp files of its folder (its entry
%   NAME/NAME.cpp and its kernels), the host layer host/*.cpp and the shared
%   common/*.cpp, with the flags of cmake/flags.txt: the optimisation of the
%   CMake Release build (-O3 -DNDEBUG), C++17 and -ffp-contract=off, so that
%   no multiply and add are fused and the results are the same bits, at the
%   same speed, as the CMake build's.
%
%   GNU Octave: mex is "mkoctfile --mex"; the flags go in through the
%   CXXFLAGS environment variable, in place of mkoctfile's own -g -O2, and
%   CPPFLAGS is emptied, so no further defines; both are restored afterwards.
%   MATLAB: mex is given CXXFLAGS="$CXXFLAGS ..." and CXXOPTIMFLAGS as MATLAB
%   documents, and -lut, MATLAB's library of the interrupt query that the
%   host layer asks for Ctrl-C; that path has not been run, since MATLAB is not available
%   where nbkernels is developed.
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

[modules, mfunctions] = moduleList(root);
[optimisation, always] = compilerFlags(root);
onOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if onOctave
  extension = 'mex';
  restoreFlags = setCompilerFlags([optimisation ' ' always]); %#ok<NASGU> restores on return
else
  extension = mexext();
end
host = [filesIn(root, 'host', '*.cpp'), filesIn(root, 'common', '*.cpp')];

for m = 1:numel(modules)
  name = modules{m};
  sources = [moduleSources(root, name), host];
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
          ['CXXFLAGS=$CXXFLAGS ' always], ['CXXOPTIMFLAGS=' optimisation], paths{:}, '-lut');
    catch failure
      error('build_toolbox:mex', 'compiling %s failed: %s', name, failure.message);
    end
  end
  if ~exist(target, 'file')
    error('build_toolbox:mex', 'mex reported success but %s was not written', target);
  end
  copyInto(fullfile(root, name, [name '.m']), folder, [name '.m']);
end

for f = 1:numel(mfunctions)
  copyInto(fullfile(root, mfunctions{f}, [mfunctions{f} '.m']), folder, [mfunctions{f} '.m']);
  % A function's private/ folder, where its helpers live, goes with it.
  helpers = dir(fullfile(root, mfunctions{f}, 'private', '*.m'));
  if ~isempty(helpers) && ~exist(fullfile(folder, 'private'), 'dir')
    mkdir(fullfile(folder, 'private'));
  end
  for h = 1:numel(helpers)
    copyInto(fullfile(root, mfunctions{f}, 'private', helpers(h).name), ...
             fullfile(folder, 'private'), helpers(h).name);
  end
end
contents = fullfile(root, 'Contents.m');
if exist(contents, 'file')
  copyInto(contents, folder, 'Contents.m');
  copyInto(contents, folder, 'nbkernels.m');
end

fprintf('build_toolbox: built %s in %s\n', strjoin(modules, ', '), folder);
fprintf('build_toolbox: to use them, run  addpath(''%s'')\n', folder);
reportShadowing(modules, folder, extension);
if nargout > 0
  varargout{1} = folder;
end
end

function [modules, mfunctions] = moduleList(root)
% The MEX modules and the functions written in the language that modules.txt
% names; a function written in the language whose file is missing is passed over.
listing = fullfile(root, 'modules.txt');
if ~exist(listing, 'file')
  error('build_toolbox:modules', '%s is missing', listing);
end
lines = regexp(fileread(listing), '^(mex|m) +(\w+) *$', 'tokens', 'lineanchors');
modules = {};
mfunctions = {};
for k = 1:numel(lines)
  kind = lines{k}{1};
  name = lines{k}{2};
  if strcmp(kind, 'mex')
    modules{end + 1} = name; %#ok<AGROW>
  elseif exist(fullfile(root, name, [name '.m']), 'file')
    mfunctions{end + 1} = name; %#ok<AGROW>
  end
end
if isempty(modules)
  error('build_toolbox:modules', '%s names no module', listing);
end
end

function [optimisation, always] = compilerFlags(root)
% The Release optimisation and the flags of every build, from cmake/flags.txt.
text = fileread(fullfile(root, 'cmake', 'flags.txt'));
optimisation = regexp(text, '^release +([^\n]*?) *$', 'tokens', 'once', 'lineanchors');
always = regexp(text, '^always +([^\n]*?) *$', 'tokens', 'once', 'lineanchors');
if isempty(optimisation) || isempty(always)
  error('build_toolbox:flags', 'cmake/flags.txt lacks its release or always line');
end
optimisation = optimisation{1};
always = always{1};
end

function sources = moduleSources(root, name)
% The files a module is compiled from: every .cpp of its folder, the entry
% NAME/NAME.cpp among them.
entry = [name '/' name '.cpp'];
if ~exist(fullfile(root, entry), 'file')
  error('build_toolbox:sources', 'the entry %s of the module %s is missing', entry, name);
end
sources = filesIn(root, name, '*.cpp');
end

function files = filesIn(root, folder, pattern)
listing = dir(fullfile(root, folder, pattern));
files = sort(cellfun(@(file) [folder '/' file], {listing.name}, 'UniformOutput', false));
end

function copyInto(source, folder, name)
[copied, message] = copyfile(source, fullfile(folder, name));
if ~copied
  error('build_toolbox:copy', 'cannot copy %s into %s: %s', source, folder, message);
end
end

function restore = setCompilerFlags(flags)
% Gives mkoctfile FLAGS as its C++ flags, in place of its own, and no further
% preprocessor flags, through the CXXFLAGS and CPPFLAGS environment variables
% (a blank, since mkoctfile ignores an empty one); the returned object puts
% both back.
previous = {getenv('CXXFLAGS'), getenv('CPPFLAGS')};
setenv('CXXFLAGS', flags);
setenv('CPPFLAGS', ' ');
restore = onCleanup(@() restoreVariables({'CXXFLAGS', 'CPPFLAGS'}, previous));
end

function restoreVariables(names, values)
for k = 1:numel(names)
  if isempty(values{k})
    unsetenv(names{k});
  else
    setenv(names{k}, values{k});
  end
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
