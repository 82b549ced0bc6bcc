function text = moment_text(when)
% MOMENT_TEXT  WHEN as signal_server.sh and partition_server.sh take it: a
% number of seconds, or a text such as 'received:8000000' or 'sent:200000' (bytes the
% server's connections take in or send out from then on; fault_moment.sh).
  if ischar(when)
    text = when;
  else
    text = sprintf('%g', when);
  end
end
