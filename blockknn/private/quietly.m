function varargout = quietly(f)
% Calls F with what it prints kept back: octave-parallel prints lines of its
% own when a connection fails, which blockknn reports as warnings instead.
  varargout = cell(1, nargout);
  if nargout == 0
    evalc('f();');
  else
    evalc('[varargout{:}] = f();');
  end
end
