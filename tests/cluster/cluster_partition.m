function cluster_partition(namespace, what, when, stamp)
% CLUSTER_PARTITION  Cuts ('on'), slows to a trickle ('trickle') or restores
% ('off') the network of the test host in NAMESPACE at the moment WHEN, a
% text: seconds ('0'), or bytes its connections take in or send out from
% then on ('sent:200000'; fault_moment.sh), without waiting for it; with
% STAMP, the moment it landed goes to that file.
  if nargin < 4
    stamp = '';
  end
  command = sprintf('"%s" %s %s %s %s &', getenv('NBK_CLUSTER_PARTITION'), namespace, what, when, stamp);
  if system(command) ~= 0
    error('cluster_partition: could not reach %s', namespace);
  end
end
