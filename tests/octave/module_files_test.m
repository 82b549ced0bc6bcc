function module_files_test()
% MODULE_FILES_TEST  Every function of modules.txt has the files that the
% build paths, the tests and the checks find by its name.
%
% For each module ("mex NAME"): its entry NAME/NAME.cpp, its help file
% NAME/NAME.m with a summary line "% NAME  ...", at least one doctest example
% (a line "%   >> ...") and at least one self-test (a %!test or %!error
% block), its fuzz target fuzz/NAME_fuzz.cpp with its seed corpus
% fuzz/corpus/NAME/ holding at least one seed (the seeds that make_seeds
% writes, which the fuzz stage starts from), a C++ test tests/NAME_*test.cpp
% and the Octave test tests/octave/NAME_test.m. For each function written in
% the language ("m NAME"): its file NAME/NAME.m with a summary line, and its
% Octave test. Contents.m is checked by contents_test, the examples and the
% self-tests run in help_doctest_test and help_selftest_test. Fails naming
% every missing file at once.

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
[modules, mfunctions] = listed_functions(root);
missing = {};
for name = modules
  name = name{1};
  missing = [missing, missingFiles(root, name, {fullfile(name, [name '.cpp']), ...
                                                 fullfile('fuzz', [name '_fuzz.cpp'])})]; %#ok<AGROW>
  missing = [missing, missingCorpus(root, name)]; %#ok<AGROW>
  missing = [missing, missingHelp(root, name, true)]; %#ok<AGROW>
  if isempty(dir(fullfile(root, 'tests', [name '_*test.cpp'])))
    missing{end + 1} = sprintf('%s: no C++ test tests/%s_*test.cpp', name, name); %#ok<AGROW>
  end
end
for name = mfunctions
  missing = [missing, missingHelp(root, name{1}, false)]; %#ok<AGROW>
end
for name = [modules, mfunctions]
  missing = [missing, missingFiles(root, name{1}, {fullfile('tests', 'octave', [name{1} '_test.m'])})]; %#ok<AGROW>
end
if ~isempty(missing)
  error('module_files_test:missing', '%s', strjoin(missing, "\n"));
end
printf('module files: %d modules and %d functions in the language, each with every file it needs\n', ...
       numel(modules), numel(mfunctions));
end

function missing = missingFiles(root, name, files)
missing = {};
for f = files
  if ~exist(fullfile(root, f{1}), 'file')
    missing{end + 1} = sprintf('%s: no %s', name, f{1}); %#ok<AGROW>
  end
end
end

function missing = missingCorpus(root, name)
% The seed corpus fuzz/corpus/NAME/: a folder with at least one seed file
% (hidden files, such as a placeholder that keeps an empty folder in git, are
% not seeds).
missing = {};
folder = fullfile('fuzz', 'corpus', name);
if ~exist(fullfile(root, folder), 'dir')
  missing{1} = sprintf('%s: no seed corpus %s/ (make_seeds writes it)', name, folder);
  return;
end
entries = dir(fullfile(root, folder));
if ~any(~[entries.isdir] & ~strncmp({entries.name}, '.', 1))
  missing{1} = sprintf('%s: its seed corpus %s/ holds no seed (make_seeds writes them)', name, folder);
end
end

function missing = missingHelp(root, name, isModule)
% The help file's summary line; for a module, an example and a self-test.
missing = {};
file = fullfile(root, name, [name '.m']);
if ~exist(file, 'file')
  missing{1} = sprintf('%s: no help file %s', name, fullfile(name, [name '.m']));
  return;
end
text = fileread(file);
if isempty(regexp(text, ['^%\s*' upper(name) '\s+\S'], 'once'))
  missing{end + 1} = sprintf('%s: its help file does not begin with "%% %s  summary"', name, upper(name));
end
if isModule
  if isempty(regexp(text, '^%\s+>>\s', 'once', 'lineanchors'))
    missing{end + 1} = sprintf('%s: its help file holds no doctest example (a line "%%   >> ...")', name);
  end
  if isempty(regexp(text, '^%!(test|error)', 'once', 'lineanchors'))
    missing{end + 1} = sprintf('%s: its help file holds no self-test (%%!test or %%!error)', name);
  end
end
end
