function cluster_partition(namespace, what, when)
% CLUSTER_PARTITION  Cuts ('on') or restores ('off') the network of the test
% server in NAMESPACE, without waiting for it: after WHEN seconds, or, with
% WHEN a text such as '8000000B', once the server has received that many
% bytes from now on (while X is on its way to it).
  if isnumeric(when)
    when = sprintf('%g', when);
  end
  command = sprintf('"%s" %s %s %s', getenv('NBK_CLUSTER_PARTITION'), namespace, what, when);
  if system(command) ~= 0
    error('cluster_partition: could not reach %s', namespace);
  end
end
