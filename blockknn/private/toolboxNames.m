function names = toolboxNames()
% The toolbox's functions that a server runs for blockknn, language files
% first: blockknn itself, the version function, and the modules blockknn
% calls (knnblock for the lists, quadgather for B and c).
  names = {'blockknn', 'nbkernels_version', 'knnblock', 'quadgather'};
end
