function help_selftest_test()
% HELP_SELFTEST_TEST  "test NAME" passes for every function of modules.txt, against its module.
%
% The %!test and %!error blocks sit in each module's help file, beside the
% module, so that test NAME runs them wherever the function is installed. A
% function written in the language must resolve to its file in the modules'
% folder; its self-tests, where it has any, must pass too.

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
[modules, mfunctions] = listed_functions(root);
for name = modules
  name = name{1};
  [folder, ~, extension] = fileparts(which(name));
  if ~strcmp(extension, ['.' mexext()])
    error('help_selftest_test:path', '%s resolves to %s, not to a module', name, which(name));
  end
  tests = file_in_loadpath([name '.m']);
  if ~strcmp(fileparts(tests), folder)
    error('help_selftest_test:path', 'test %s would read %s, not the help file beside %s', ...
          name, tests, which(name));
  end
  runSelfTests(name, true);
end
for name = mfunctions
  name = name{1};
  [~, ~, extension] = fileparts(which(name));
  if ~strcmp(extension, '.m')
    error('help_selftest_test:path', '%s resolves to %s, not to its file', name, which(name));
  end
  runSelfTests(name, false);
end
end

function runSelfTests(name, required)
[passed, total] = test(name, 'quiet', stdout);
printf('test %s: %d of %d passed\n', name, passed, total);
if (required && total == 0) || passed ~= total
  error('help_selftest_test:failed', 'test %s: %d of %d passed', name, passed, total);
end
end
