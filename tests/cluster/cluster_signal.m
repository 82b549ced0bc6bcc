function cluster_signal(namespace, signal, when)
% CLUSTER_SIGNAL  Sends SIGNAL (e.g. 'KILL', 'STOP') to the server processes in
% the test's NAMESPACE at the moment WHEN (seconds, or bytes
% received or sent: moment_text), without waiting for it.
  command = sprintf('"%s" %s %s %s &', getenv('NBK_CLUSTER_SIGNAL'), namespace, signal, moment_text(when));
  if system(command) ~= 0
    error('cluster_signal: could not signal %s', namespace);
  end
end
