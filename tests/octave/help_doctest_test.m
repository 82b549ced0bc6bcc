function help_doctest_test()
% HELP_DOCTEST_TEST  Every example in the help files prints what the help says.
%
% Runs the examples of each function's help as doctests (Debian's
% octave-doctest), against the modules first on the path; each help file must
% sit beside its module, where help finds it, and hold at least one example.

if isempty(pkg('list', 'doctest'))
  error('help_doctest_test:setup', ...
        'octave-doctest is not installed: on Debian, apt-get install octave-doctest');
end
pkg load doctest
functions = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift', 'knnblock'};
for f = 1:numel(functions)
  requireHelpBesideModule(functions{f});
end
% Functions written in the language: their help beside them on the path.
functions{end + 1} = 'blockknn';
[passed, total, summary] = doctest(functions);
if summary.num_targets_without_tests > 0
  error('help_doctest_test:none', 'a help file holds no example that doctest can run');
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
