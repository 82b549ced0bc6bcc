function cluster_partition(namespace, what, when)
% CLUSTER_PARTITION  Cuts ('on') or restores ('off') the network of the test
% server in NAMESPACE at the moment WHEN, a text: seconds ('0.5'), or bytes
% its connections take in or send out from then on ('received:8000000',
% 'sent:200000'; fault_moment.sh), without waiting for it.
  command = sprintf('"%s" %s %s %s &', getenv('NBK_CLUSTER_PARTITION'), namespace, what, when);
  if system(command) ~= 0
    error('cluster_partition: could not reach %s', namespace);
  end
end
