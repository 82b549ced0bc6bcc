function names = toolboxNames()
% The toolbox's functions that a server runs for blockknn, language files
% first: blockknn itself, the version function, and the modules it calls.
  names = {'blockknn', 'nbkernels_version', 'scaleshift', 'ksmallest', 'quadgather'};
end
