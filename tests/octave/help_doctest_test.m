function help_doctest_test()
% HELP_DOCTEST_TEST  Every example in the help files prints what the help says.
%
% Runs the examples of the help of each function of modules.txt as doctests
% (Debian's octave-doctest), against the modules first on the path. A
% module's help file must sit beside its module, where help finds it, and
% hold at least one example; a function written in the language is run where
% its help holds examples.

if isempty(pkg('list', 'doctest'))
  error('help_doctest_test:setup', ...
        'octave-doctest is not installed: on Debian, apt-get install octave-doctest');
end
pkg load doctest
[modules, mfunctions] = listed_functions(fileparts(fileparts(fileparts(mfilename('fullpath')))));
functions = [modules, mfunctions];
isModule = [true(size(modules)), false(size(mfunctions))];
passed = 0;
total = 0;
for f = 1:numel(functions)
  if isModule(f)
    requireHelpBesideModule(functions{f});
  end
  [passedHere, totalHere, summary] = doctest(functions{f});
  if summary.num_targets_without_tests > 0 && isModule(f)
    error('help_doctest_test:none', 'the help of %s holds no example that doctest can run', functions{f});
  end
  passed = passed + passedHere;
  total = total + totalHere;
end
printf('help examples: %d of %d print what the help says\n', passed, total);
if total == 0 || passed ~= total
  doctest(functions);        % again, printing each example that differs
  error('help_doctest_test:failed', '%d of %d help examples print what the help says', passed, total);
end
end

function requireHelpBesideModule(name)
module = which(name);
[folder, ~, extension] = fileparts(module);
if ~strcmp(extension, ['.' mexext()])
  error('help_doctest_test:path', '%s resolves to %s, not to a module', name, module);
end
if ~exist(fullfile(folder, [name '.m']), 'file')
  error('help_doctest_test:path', 'no help file %s.m beside %s', name, module);
end
end
