function nbkernels_setup_test()
% NBKERNELS_SETUP_TEST  nbkernels_setup adds the folder of the build there
% is, from any folder: the CMake build's, build_toolbox's, or none (an error
% that says how to make one); the path is restored after each case.

  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  saved = path();
  here = pwd();
  scratch = tempname();
  mkdir(scratch);
  unwind_protect
    % The source tree's copy, run by its full name from another folder, finds
    % the CMake build these tests run against.
    built = fileparts(which('ksmallest'));
    cd(scratch);
    if strcmp(built, fullfile(root, 'build', 'mex'))
      folder = setup_from(fullfile(root, 'nbkernels_setup'));
      assert_equal(folder, built, 'the source tree with a CMake build');
      assert_equal(fileparts(which('ksmallest')), built, 'ksmallest after the setup');
    else
      printf('nbkernels_setup_test: the modules are in %s, not %s/build/mex: the source-tree case is not run\n', ...
             built, root);
    end

    % A tree of its own: nothing built, then an in-host build, then a CMake
    % build, which comes first.
    tree = fullfile(scratch, 'nbkernels');
    mkdir(fullfile(tree, 'nbkernels_setup'));
    copyfile(fullfile(root, 'nbkernels_setup', 'nbkernels_setup.m'), fullfile(tree, 'nbkernels_setup'));
    copyfile(fullfile(root, 'modules.txt'), tree);
    try
      setup_from(fullfile(tree, 'nbkernels_setup'));
      error('nbkernels_setup_test: a tree with no build was not refused');
    catch err
      assert_equal(err.identifier, 'nbkernels:nbkernels_setup:notBuilt', 'no build');
      assert(~isempty(strfind(err.message, 'bash scripts/build.sh')), 'the refusal names the CMake build');
      assert(~isempty(strfind(err.message, 'build_toolbox.m')), 'the refusal names build_toolbox');
    end
    fake_build(fullfile(tree, 'build-inhost'), root);
    assert_equal(setup_from(fullfile(tree, 'nbkernels_setup')), fullfile(tree, 'build-inhost'), 'an in-host build');
    path(saved);
    fake_build(fullfile(tree, 'build', 'mex'), root);
    assert_equal(setup_from(fullfile(tree, 'nbkernels_setup')), fullfile(tree, 'build', 'mex'), 'a CMake build');
    path(saved);

    % A build folder's own copy adds that folder.
    assert_equal(setup_from(built), built, 'the copy in the build folder');
  unwind_protect_cleanup
    path(saved);
    cd(here);
    confirm_recursive_rmdir(false, 'local');
    rmdir(scratch, 's');
  end_unwind_protect
  printf('nbkernels_setup_test: the CMake build, an in-host build and no build, from any folder\n');
end

% Runs FOLDER/nbkernels_setup.m by its full name and gives its answer.
function folder = setup_from(where)
  clear('nbkernels_setup');
  here = pwd();
  cd(where);
  unwind_protect
    folder = nbkernels_setup();
  unwind_protect_cleanup
    cd(here);
    clear('nbkernels_setup');
  end_unwind_protect
end

% A folder that looks like a build: nbkernels.m and one file per module
% (empty: they are found, never called).
function fake_build(folder, root)
  mkdir(folder);
  copyfile(fullfile(root, 'Contents.m'), fullfile(folder, 'nbkernels.m'));
  lines = regexp(fileread(fullfile(root, 'modules.txt')), '^mex +(\w+) *$', 'tokens', 'lineanchors');
  for k = 1:numel(lines)
    fclose(fopen(fullfile(folder, [lines{k}{1} '.mex']), 'w'));
  end
end

function assert_equal(actual, expected, what)
  if ~strcmp(actual, expected)
    error('nbkernels_setup_test: %s: "%s", expected "%s"', what, actual, expected);
  end
end
