function ports = serverPorts()
% The TCP ports of an octave-parallel server: 12501 (data) and 12502
% (commands).
  ports = [12501, 12502];
end
