function cluster_partition(namespace, what, when)
% CLUSTER_PARTITION  Cuts ('on') or restores ('off') the network of the test
% server in NAMESPACE at the moment WHEN (seconds, or bytes
% received or sent: moment_text), without waiting for it.
  command = sprintf('"%s" %s %s %s &', getenv('NBK_CLUSTER_PARTITION'), namespace, what, moment_text(when));
  if system(command) ~= 0
    error('cluster_partition: could not reach %s', namespace);
  end
end
