function here = toolboxFiles()
% This machine's side of the greeting's check: its toolbox version ('' when
% it has no version function) and the files of toolboxNames.
  here.version = '';
  if exist('nbkernels_version') %#ok<EXIST>
    here.version = nbkernels_version();
  end
  here.files = cellfun(@which, toolboxNames(), 'UniformOutput', false);
end
