function cluster_signal(namespace, signal, when, stamp)
% CLUSTER_SIGNAL  Sends SIGNAL (e.g. 'KILL', 'STOP') to the processes in the
% test host's NAMESPACE at the moment WHEN, a text: seconds ('0'), or bytes
% its connections take in or send out from then on ('sent:200000';
% fault_moment.sh), without waiting for it; with STAMP, the moment it landed
% goes to that file.
  if nargin < 4
    stamp = '';
  end
  command = sprintf('"%s" %s %s %s %s &', getenv('NBK_CLUSTER_SIGNAL'), namespace, signal, when, stamp);
  if system(command) ~= 0
    error('cluster_signal: could not signal %s', namespace);
  end
end
