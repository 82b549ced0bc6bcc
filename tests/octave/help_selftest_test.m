function help_selftest_test()
% HELP_SELFTEST_TEST  "test NAME" passes for every function, against its module.
%
% The %!test and %!error blocks sit in each help file, beside the module, so
% that test NAME runs them wherever the function is installed.

functions = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift', 'knnblock'};
for f = 1:numel(functions)
  name = functions{f};
  [folder, ~, extension] = fileparts(which(name));
  if ~strcmp(extension, ['.' mexext()])
    error('help_selftest_test:path', '%s resolves to %s, not to a module', name, which(name));
  end
  tests = file_in_loadpath([name '.m']);
  if ~strcmp(fileparts(tests), folder)
    error('help_selftest_test:path', 'test %s would read %s, not the help file beside %s', ...
          name, tests, which(name));
  end
  runSelfTests(name);
end
% Functions written in the language carry their tests in the file itself.
runSelfTests('blockknn');
end

function runSelfTests(name)
  [passed, total] = test(name, 'quiet', stdout);
  printf('test %s: %d of %d passed\n', name, passed, total);
  if total == 0 || passed ~= total
    error('help_selftest_test:failed', 'test %s: %d of %d passed', name, passed, total);
  end
end
