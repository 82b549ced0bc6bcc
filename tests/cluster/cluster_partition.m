function cluster_partition(namespace, what, delay)
% CLUSTER_PARTITION  Cuts ('on') or restores ('off') the network of the test
% server in NAMESPACE after DELAY seconds, without waiting for it.
  command = sprintf('"%s" %s %s %g &', getenv('NBK_CLUSTER_PARTITION'), namespace, what, delay);
  if system(command) ~= 0
    error('cluster_partition: could not reach %s', namespace);
  end
end
