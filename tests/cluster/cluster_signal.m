function cluster_signal(namespace, signal, when)
% CLUSTER_SIGNAL  Sends SIGNAL (e.g. 'KILL', 'STOP') to the server processes in
% the test's NAMESPACE, without waiting for it: after WHEN seconds, or, with
% WHEN a text such as '8000000B', once the server has received that many
% bytes from now on (while X is on its way to it).
  if isnumeric(when)
    when = sprintf('%g', when);
  end
  command = sprintf('"%s" %s %s %s', getenv('NBK_CLUSTER_SIGNAL'), namespace, signal, when);
  if system(command) ~= 0
    error('cluster_signal: could not signal %s', namespace);
  end
end
