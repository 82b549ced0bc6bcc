function readme_test(readme)
% README_TEST  Every code example of the README and of docs/*.md prints what the text shows.
%
%   readme_test            checks README.md at the repository's root and every docs/*.md
%   readme_test(README)    checks the file README alone, by the README's rules
%
%   Run with the built modules on the path. The rules, as docs/testing.md
%   states them:
%
%   - Every ```matlab block runs, each in a fresh workspace and in a scratch
%     folder, and must print exactly what the ```text block right after it
%     shows (only blank lines may stand between the two), or nothing when no
%     text block follows. Lines are compared after trailing blanks are cut and
%     blank lines at either end dropped.
%   - A matlab block right after a line <!-- not run: reason --> is left
%     out; the test prints each one with its reason.
%   - The text block right after a line starting <!-- demo excerpt is an
%     excerpt of what examples/demo.m prints: its lines must appear in the
%     demo's output in order and one after another, except that a line "..."
%     stands for any number of lines left out.
%   - The README runs matlab blocks and holds the one demo excerpt; a guide
%     in docs/ may hold no block to run.
%
%   Fails, naming each block by its file and line, when any block differs.

if nargin < 1
  readme = fullfile(repositoryRoot(), 'README.md');
  guides = dir(fullfile(repositoryRoot(), 'docs', '*.md'));
  guides = cellfun(@(name) fullfile(repositoryRoot(), 'docs', name), {guides.name}, ...
                   'UniformOutput', false);
else
  guides = {};
end
failures = checkFile(readme, true);
for g = 1:numel(guides)
  failures = [failures, checkFile(guides{g}, false)]; %#ok<AGROW>
end
if ~isempty(failures)
  error('readme_test:differs', '%s', strjoin(failures, "\n\n"));
end
end

function failures = checkFile(file, isReadme)
% The failures of one Markdown file, each naming the file and the line.
[~, name, ext] = fileparts(file);
name = [name, ext];
blocks = fencedBlocks(file);
failures = {};
ran = 0;
skipped = 0;
excerpts = 0;
for b = 1:numel(blocks)
  block = blocks(b);
  if strcmp(block.language, 'text') && strncmp(block.marker, '<!-- demo excerpt', 17)
    excerpts = excerpts + 1;
    [ok, report] = checkExcerpt(block.lines, fullfile(repositoryRoot(), 'examples', 'demo.m'));
    if ~ok
      failures{end + 1} = sprintf('%s: the demo excerpt at line %d: %s', name, block.line, report); %#ok<AGROW>
    end
    continue;
  end
  if ~strcmp(block.language, 'matlab')
    continue;
  end
  reason = regexp(block.marker, '^<!-- not run: (.*) -->$', 'tokens', 'once');
  if ~isempty(reason)
    skipped = skipped + 1;
    printf('%s: the matlab block at line %d is not run: %s\n', name, block.line, reason{1});
    continue;
  end
  expected = {};
  if b < numel(blocks) && strcmp(blocks(b + 1).language, 'text') && blocks(b + 1).follows
    expected = blocks(b + 1).lines;
  end
  [printed, err] = runBlock(strjoin(block.lines, "\n"));
  ran = ran + 1;
  if ~isempty(err)
    failures{end + 1} = sprintf('%s: the matlab block at line %d fails: %s', name, block.line, err); %#ok<AGROW>
  elseif ~isequal(reshape(trimmed(printed), [], 1), reshape(trimmed(expected), [], 1))
    failures{end + 1} = sprintf(['%s: the matlab block at line %d prints\n%s\n--- where the text ' ...
                                 'shows\n%s\n---'], name, block.line, strjoin(trimmed(printed), "\n"), ...
                                strjoin(trimmed(expected), "\n")); %#ok<AGROW>
  end
end
printf('%s: %d matlab blocks run, %d not run, %d demo excerpt(s) compared\n', name, ran, skipped, excerpts);
if isReadme && (ran == 0 || excerpts ~= 1)
  failures{end + 1} = sprintf(['%s: expected matlab blocks to run and one demo excerpt, ' ...
                               'found %d and %d'], name, ran, excerpts);
elseif ~isReadme && excerpts ~= 0
  failures{end + 1} = sprintf('%s: the demo excerpt belongs in the README, found %d here', ...
                              name, excerpts);
end
end

function root = repositoryRoot()
root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
end

function blocks = fencedBlocks(file)
% The fenced blocks of a Markdown file: language, first line number, lines
% (the fence's indentation taken off), the non-blank line before the fence
% (marker), and whether only blank lines separate it from the block before.
text = fileread(file);
lines = regexp(text, '\r?\n', 'split');
blocks = struct('language', {}, 'line', {}, 'lines', {}, 'marker', {}, 'follows', {});
previous = '';
lastClose = 0;                 % the closing fence of the block before
n = 1;
while n <= numel(lines)
  if isempty(regexp(lines{n}, '^\s*```\w*\s*$', 'once'))
    if ~isempty(strtrim(lines{n}))
      previous = strtrim(lines{n});
    end
    n = n + 1;
    continue;
  end
  fence = strtrim(lines{n});
  language = fence(4:end);
  indent = numel(regexp(lines{n}, '^ *', 'match', 'once'));
  first = n;
  body = {};
  n = n + 1;
  while n <= numel(lines) && isempty(regexp(lines{n}, '^\s*```\s*$', 'once'))
    line = lines{n};
    if numel(line) >= indent && all(line(1:indent) == ' ')
      line = line(indent + 1:end);
    end
    body{end + 1} = line; %#ok<AGROW>
    n = n + 1;
  end
  follows = lastClose > 0 && all(cellfun(@(l) isempty(strtrim(l)), lines(lastClose + 1:first - 1)));
  blocks(end + 1) = struct('language', language, 'line', first, 'lines', {body}, ...
                           'marker', previous, 'follows', follows); %#ok<AGROW>
  previous = '';
  lastClose = n;
  n = n + 1;
end
end

function [printed, err] = runBlock(code)
% Runs code in a workspace of its own, in a scratch folder that is removed
% afterwards, and returns what it printed, as lines.
err = '';
printed = {};
here = pwd();
scratch = tempname();
mkdir(scratch);
cd(scratch);
try
  printed = regexp(evalInFreshWorkspace(code), '\r?\n', 'split');
catch failure
  err = failure.message;
end
cd(here);
confirm_recursive_rmdir(false, 'local');
rmdir(scratch, 's');
close all;
end

function out = evalInFreshWorkspace(varargin)
% No variable of its own besides varargin, so that the code sees none.
out = evalc(varargin{1});
end

function lines = trimmed(lines)
% Trailing blanks cut from every line; blank lines at either end dropped.
lines = cellfun(@(l) regexprep(l, '\s+$', ''), lines, 'UniformOutput', false);
while ~isempty(lines) && isempty(lines{1})
  lines(1) = [];
end
while ~isempty(lines) && isempty(lines{end})
  lines(end) = [];
end
end

function [ok, report] = checkExcerpt(excerpt, demo)
% The excerpt's lines in the demo's output, in order; "..." skips lines.
% The demo runs with its pictures in a scratch folder.
picture_folder = tempname();
output = evalc('run(demo)');
confirm_recursive_rmdir(false, 'local');
if exist(picture_folder, 'dir')
  rmdir(picture_folder, 's');
end
printed = trimmed(regexp(output, '\r?\n', 'split'));
excerpt = trimmed(excerpt);
ok = true;
report = '';
at = 1;                      % the next line of the output to match
mayskip = false;             % whether lines may be skipped before the next match
for e = 1:numel(excerpt)
  if strcmp(excerpt{e}, '...')
    mayskip = true;
    continue;
  end
  if mayskip
    found = find(strcmp(printed(at:end), excerpt{e}), 1);
  else
    found = [];
    if at <= numel(printed) && strcmp(printed{at}, excerpt{e})
      found = 1;
    end
  end
  if isempty(found)
    ok = false;
    near = '(the end of the output)';
    if at <= numel(printed)
      near = sprintf('"%s"', printed{at});
    end
    report = sprintf(['its line %d, "%s", is not what the demo prints next (%s)\n' ...
                      '--- the demo printed:\n%s\n---'], e, excerpt{e}, near, strjoin(printed, "\n"));
    return;
  end
  at = at + found;
  mayskip = false;
end
end
