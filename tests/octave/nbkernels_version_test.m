function nbkernels_version_test()
% NBKERNELS_VERSION_TEST  nbkernels_version gives the version of the
% package's DESCRIPTION and of Contents.m, which "help nbkernels" prints.

  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  version = nbkernels_version();
  description = regexp(fileread(fullfile(root, 'package', 'DESCRIPTION')), '^Version: *(\S+)', 'tokens', ...
                       'once', 'lineanchors');
  contents = regexp(fileread(fullfile(root, 'Contents.m')), '^% Version (\S+)', 'tokens', 'once', 'lineanchors');
  if ~strcmp(version, description{1}) || ~strcmp(version, contents{1})
    error('nbkernels_version_test: nbkernels_version gives %s, DESCRIPTION %s, Contents.m %s', ...
          version, description{1}, contents{1});
  end
  if isempty(strfind(evalc('help nbkernels'), ['Version ' version]))
    error('nbkernels_version_test: help nbkernels does not give the version %s', version);
  end
  printf('nbkernels_version_test: %s, as DESCRIPTION and Contents.m give it\n', version);
end
