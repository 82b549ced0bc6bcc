function removeFolder(folder)
% Removes the cluster run's folder (the call, the results and mpirun's log).
  if ~isempty(folder) && exist(folder, 'dir')
    system(sprintf('rm -rf %s', shellWord(folder)));
  end
end
