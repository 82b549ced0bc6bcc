function cluster_signal(namespace, signal, delay)
% CLUSTER_SIGNAL  Sends SIGNAL (e.g. 'KILL', 'STOP') to the server processes in
% the test's NAMESPACE after DELAY seconds, without waiting for it.
  command = sprintf('"%s" %s %s %g &', getenv('NBK_CLUSTER_SIGNAL'), namespace, signal, delay);
  if system(command) ~= 0
    error('cluster_signal: could not signal %s', namespace);
  end
end
