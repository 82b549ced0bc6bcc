function [modules, mfunctions] = listed_functions(root)
% LISTED_FUNCTIONS  The functions that ROOT/modules.txt lists, by kind.
%
%   [MODULES, MFUNCTIONS] = listed_functions(ROOT)
%
%   MODULES: the names of the "mex NAME" lines, in their order. MFUNCTIONS:
%   the names of the "m NAME" lines whose file ROOT/NAME/NAME.m is in the
%   tree (every build path passes over the others). Both are 1-by-n cells
%   of char. The tests, the CI checks and the build paths read the list this
%   way and no other.

lines = regexp(fileread(fullfile(root, 'modules.txt')), '^(mex|m) +(\w+) *$', 'tokens', 'lineanchors');
modules = {};
mfunctions = {};
for k = 1:numel(lines)
  if strcmp(lines{k}{1}, 'mex')
    modules{end + 1} = lines{k}{2}; %#ok<AGROW>
  elseif exist(fullfile(root, lines{k}{2}, [lines{k}{2} '.m']), 'file')
    mfunctions{end + 1} = lines{k}{2}; %#ok<AGROW>
  end
end
end
