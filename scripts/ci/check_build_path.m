function check_build_path(label, folder, mfolder, root)
% CHECK_BUILD_PATH  What every build path must give a session, checked on the
% one whose modules are in FOLDER and whose files written in the language are
% in MFOLDER (both on the path before this is called; the same folder but in
% the package).
%
%   check_build_path(LABEL, FOLDER, MFOLDER, ROOT)
%
% For each module of ROOT/modules.txt (read by tests/octave/listed_functions.m,
% which must be on the path): it resolves to its .mex in FOLDER,
% help prints its help file, and "test NAME" passes the self-tests of the
% help file beside it. Each function written in the language resolves to
% MFOLDER, and help and "test NAME" do the same for it. Where ROOT has Contents.m: MFOLDER
% holds it, and both "help MFOLDER" and "help nbkernels" list every function
% and give the version of ROOT/package/DESCRIPTION. LABEL names the build path
% in the messages.

  [modules, mfunctions] = listed_functions(root);
  for m = 1:numel(modules)
    name = modules{m};
    expectFile(label, name, fullfile(folder, [name '.mex']));
    if isempty(strfind(evalc(['help ' name]), upper(name)))
      error('%s: help %s does not print its help file', label, name);
    end
    runSelfTests(label, name);
  end
  for f = 1:numel(mfunctions)
    name = mfunctions{f};
    expectFile(label, name, fullfile(mfolder, [name '.m']));
    if isempty(strfind(evalc(['help ' name]), upper(name)))
      error('%s: help %s does not print its help file', label, name);
    end
    runSelfTests(label, name);
  end

  if exist(fullfile(root, 'Contents.m'), 'file')
    version = regexp(fileread(fullfile(root, 'package', 'DESCRIPTION')), ...
                     '^Version: *(\S+)', 'tokens', 'once', 'lineanchors'){1};
    if ~exist(fullfile(mfolder, 'Contents.m'), 'file')
      error('%s: Contents.m is not in %s', label, mfolder);
    end
    for topic = {mfolder, 'nbkernels'}
      text = evalc('help(topic{1})');
      for name = [modules, mfunctions]
        if isempty(regexp(text, ['\<' name{1} '\>'], 'once'))
          error('%s: help %s does not list %s', label, topic{1}, name{1});
        end
      end
      if isempty(strfind(text, ['Version ' version]))
        error('%s: help %s does not give the version %s', label, topic{1}, version);
      end
    end
  end
  printf('%s: %s resolve to %s; help and the self-tests of each pass\n', ...
         label, strjoin([modules, mfunctions], ', '), strjoin(unique({folder, mfolder}), ' and '));
end

function expectFile(label, name, expected)
  found = which(name);
  if ~strcmp(found, expected)
    error('%s: %s resolves to ''%s'', not to %s', label, name, found);
  end
end

function runSelfTests(label, name)
  % A help file without self-tests makes test print a line of its own.
  evalc('[passed, total] = test(name, ''quiet'');');
  if total == 0 || passed ~= total
    error('%s: test %s passed %d of %d self-tests', label, name, passed, total);
  end
end
