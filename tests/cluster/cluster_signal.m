function cluster_signal(namespace, signal, when)
% CLUSTER_SIGNAL  Sends SIGNAL (e.g. 'KILL', 'STOP') to the server processes in
% the test's NAMESPACE at the moment WHEN, a text: seconds ('0.5'), or bytes
% its connections take in or send out from then on ('received:8000000',
% 'sent:200000'; fault_moment.sh), without waiting for it.
  command = sprintf('"%s" %s %s %s &', getenv('NBK_CLUSTER_SIGNAL'), namespace, signal, when);
  if system(command) ~= 0
    error('cluster_signal: could not signal %s', namespace);
  end
end
