function servers = listServers(networks)
% One entry per server connection (every position but the client's), with
% the number of the network it belongs to.
  servers = struct('conn', {}, 'network', {});
  for n = 1:numel(networks)
    net = networks{n};
    for i = 1:numel(net)
      if ~network_get_info(net(i)).local_machine
        servers(end + 1) = struct('conn', net(i), 'network', n); %#ok<AGROW>
      end
    end
  end
end
