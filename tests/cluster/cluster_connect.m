function [networks, hosts, namespaces] = cluster_connect()
% CLUSTER_CONNECT  One octave-parallel network per server of the cluster that
% with_cluster.sh started (its host names in NBK_CLUSTER_HOSTS), without TLS,
% each server running one job at a time. The servers have the toolbox first
% on their path from the start (scripts/cluster/nbk-server.sh).
  pkg load parallel
  sigterm_dumps_octave_core(false);
  hosts = strsplit(getenv('NBK_CLUSTER_HOSTS'), ' ');
  namespaces = strsplit(getenv('NBK_CLUSTER_NS'), ' ');
  toolbox = getenv('NBK_CLUSTER_PATH');
  if isempty(hosts{1}) || isempty(toolbox)
    error('cluster_connect: run under tests/cluster/with_cluster.sh');
  end
  networks = cell(1, numel(hosts));
  for s = 1:numel(hosts)
    networks{s} = pconnect(hosts(s), struct('use_tls', false));
    network_set(networks{s}, 'nlocaljobs', 1);
  end
end
