function message = outputsRefusal(doubles, available)
% Why outputs of DOUBLES doubles cannot be made when the machine has
% AVAILABLE bytes available (Inf where that is not known), or '' when they
% fit: a call may take nine tenths of what is available, the tenth left being
% kept for what Octave needs beside the outputs and for other programs, as
% the modules keep it (common/available_memory.h). Sizes in GB of 10^9 bytes.
  usable = available;
  if isfinite(available)
    usable = available - floor(available / 10);
  end
  message = '';
  if doubles * 8 > usable
    message = sprintf(['blockknn cannot obtain its outputs: they take %.4g GB (%d doubles), and a call ', ...
                       'may take %.4g GB (nine tenths of the %.4g GB available).'], ...
                      doubles * 8 / 1e9, doubles, usable / 1e9, available / 1e9);
  end
end
