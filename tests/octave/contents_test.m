function contents_test()
% CONTENTS_TEST  Contents.m lists each function of modules.txt with its help's
% summary line, lists no other, and gives the version of the package's
% DESCRIPTION.

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
contents = regexp(fileread(fullfile(root, 'Contents.m')), '\r?\n', 'split');
description = fileread(fullfile(root, 'package', 'DESCRIPTION'));
version = regexp(description, '(?m)^Version:\s*(\S+)', 'tokens', 'once');
if ~any(strcmp(contents, ['% Version ' version{1}]))
  error('contents_test:version', 'Contents.m has no line "%% Version %s"', version{1});
end
if ~strncmp(contents{1}, '% nbkernels  ', 13)
  error('contents_test:title', 'Contents.m does not begin with "%% nbkernels  ": %s', contents{1});
end

entries = cell(0, 2);                  % name, summary
for n = 1:numel(contents)
  entry = regexp(contents{n}, '^%\s+(\w+)\s+-\s+(.*\S)\s*$', 'tokens', 'once');
  if ~isempty(entry)
    entries(end + 1, :) = entry; %#ok<AGROW>
  end
end
[modules, mfunctions] = listed_functions(root);
listed = [modules, mfunctions];
for f = listed
  if isempty(entries) || ~any(strcmp(entries(:, 1), f{1}))
    error('contents_test:missing', 'Contents.m does not list %s', f{1});
  end
end
for e = 1:size(entries, 1)
  if ~any(strcmp(listed, entries{e, 1}))
    error('contents_test:unlisted', 'Contents.m lists %s, which modules.txt does not', entries{e, 1});
  end
end
for e = 1:size(entries, 1)
  name = entries{e, 1};
  help = fullfile(root, name, [name '.m']);
  if ~exist(help, 'file')
    error('contents_test:help', 'Contents.m lists %s, whose help file %s is missing', name, help);
  end
  first = regexp(fileread(help), '^[^\n]*', 'match', 'once');
  summary = regexp(first, ['^%\s*' upper(name) '\s+(.*\S)\s*$'], 'tokens', 'once');
  if isempty(summary) || ~strcmp(summary{1}, entries{e, 2})
    error('contents_test:summary', 'Contents.m gives %s the summary "%s", its help "%s"', ...
          name, entries{e, 2}, first);
  end
end
printf('Contents.m: %d functions, each with its help''s summary line; version %s\n', ...
       size(entries, 1), version{1});
end
