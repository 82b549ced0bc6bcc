function cluster_test(rounds)
% CLUSTER_TEST  blockknn on an MPI job over the three hosts that
% with_cluster.sh makes on this machine gives the bits of one machine: with
% ties and duplicate points, Self, targets and relative mode (B and c), K
% past the candidates, chosen columns, threads per host, a host file with
% slots and Skip. Then a host killed, stopped, cut off and slowed to a
% trickle, each at a moment tied to the call's progress (the bytes of its
% results file: 80 or 50 of 100 blocks answered): the call ends
% within Timeout + 2 s of the fault with the local bits, INFO names the host
% and why, and the blocks it had run elsewhere (a killed host ends the job,
% which starts again on the hosts left). Last, every host cut off: the
% blocks run here. ROUNDS (default 1) repeats the faults.
  if nargin < 1
    rounds = 1;
  end
  hosts = strsplit(getenv('NBK_CLUSTER_HOSTS'), ' ');
  if numel(hosts) ~= 3
    error('cluster_test: expected three hosts, got %d', numel(hosts));
  end
  mpi = {'MpirunOptions', strsplit(getenv('NBK_CLUSTER_MPIRUN'), ' ')};
  exact(hosts, mpi);
  warning('off', 'nbkernels:blockknn:givenUp');
  warning('off', 'blockknn:local');
  faults(hosts, mpi, rounds);
end

function exact(hosts, mpi)
% The local bits in every case, and every block from a host.
  rand('state', 7); %#ok<RAND>
  X = round(4 * rand(4, 900)) - 2;
  X(:, 11:20) = X(:, 1:10);
  X(:, 30) = 0;
  hostFile = [tempname(), '.hosts'];
  fid = fopen(hostFile, 'w');
  fprintf(fid, '# two ranks on the first host\n%s slots=2\n%s\n', hosts{1}, hosts{3});
  fclose(fid);
  cleanup = onCleanup(@() delete(hostFile));
  cases = {
    % name                         K   options                                             cluster   skipped
    'blocks of 70',                6,  {'BlockSize', 70},                                  hosts,    []
    'Self, targets, relative',     6,  {'BlockSize', 128, 'Self', true, 'Mode', 1, 'Targets', 1}, hosts, []
    'chosen columns, 2 threads',   5,  {'BlockSize', 50, 'Columns', 900:-3:1, 'Threads', 2}, hosts,   []
    'K past the candidates',       7,  {'BlockSize', 2},                                   hosts,    []
    'a host file with slots',      6,  {'BlockSize', 40},                                  hostFile, []
    'host 2 skipped',              6,  {'BlockSize', 90, 'Skip', 2},                       hosts,    2
  };
  for t = 1:size(cases, 1)
    [name, k, options, cluster, skipped] = cases{t, :};
    Y = X;
    if strcmp(name, 'K past the candidates')
      Y = X(:, 1:7);
    end
    state = warning('off', 'nbkernels:blockknn:KExceedsCandidates');
    [local{1:4}] = blockknn(Y, k, options{:});
    [printed, remote{1:4}, info] = evalcQuiet(@() blockknn(Y, k, options{:}, 'Cluster', cluster, mpi{:}, ...
                                                           'Progress', true));
    warning(state);
    assert_same_outputs(remote, local, [name, ' (cluster against local)']);
    if any(info.server == 0) || any(ismember(info.server, skipped))
      error('cluster_test: %s: blocks ran here or on a skipped host (%s)', name, mat2str(info.server));
    end
    if ~isequal([info.lost.server], skipped) || (~isempty(skipped) && ~strcmp(info.lost(1).reason, 'skipped'))
      error('cluster_test: %s: hosts given up: %s', name, describeLost(info));
    end
    if isempty(regexp(printed, sprintf('blockknn: %d of %d blocks done on', numel(info.blocks), numel(info.blocks)), 'once'))
      error('cluster_test: %s: no final progress line; printed:\n%s', name, printed);
    end
    fprintf('cluster_test: %s: same bits, %d blocks on hosts %s\n', name, numel(info.blocks), ...
            mat2str(unique(info.server)));
  end
  % The names the ranks reported, one per host, in order.
  [~, ~, ~, ~, info] = blockknn(X, 6, 'BlockSize', 300, 'Cluster', hosts, mpi{:});
  if ~isequal(info.names, hosts)
    error('cluster_test: the hosts reported the names %s', strjoin(info.names, ' '));
  end
end

function faults(hosts, mpi, rounds)
% A host given up at a moment tied to its progress; the call's end measured
% from the moment the fault landed.
  namespaces = strsplit(getenv('NBK_CLUSTER_NS'), ' ');
  randn('state', 3); %#ok<RAND>
  X = randn(3, 40000);
  k = 5;
  timeout = 5;
  options = {'BlockSize', 400, 'Threads', 1, 'Progress', false};
  [local{1:2}] = blockknn(X, k, options{:});
  % Each fault lands once so many of the 100 blocks are answered (read off
  % the results file): a killed host leaves its work to the others and
  % this machine, so late in the call; a silent one is waited for while
  % the others go on, so when it surely still holds blocks.
  cases = {
    % what          how                              answered  reasons it may be given up for
    'killed',       {@cluster_signal, 'KILL'},       80,       {'closed'}
    'stopped',      {@cluster_signal, 'STOP'},       50,       {'timeout'}
    'cut off',      {@cluster_partition, 'on'},      50,       {'timeout', 'closed'}
    'trickling',    {@cluster_partition, 'trickle'}, 50,       {'timeout', 'closed'}
  };
  victim = 2;
  stamp = [tempname(), '.fault'];
  for round = 1:rounds
    for f = 1:size(cases, 1)
      [what, how, answered, reasons] = cases{f, :};
      % The results file's records: the start and the hosts' names, then
      % each block's header of 6 doubles and 2*K*400 doubles of lists.
      moment = sprintf('results:%d', 8 * (6 * (1 + 3) + sum(cellfun(@numel, hosts)) + answered * (6 + 2 * k * 400)));
      how{1}(namespaces{victim}, how{2}, moment, stamp);
      [remote{1:2}, ~, ~, info] = blockknn(X, k, options{:}, 'Cluster', hosts, 'Timeout', timeout, mpi{:});
      ended = time();
      landed = readStamp(stamp);
      restore(namespaces{victim});
      assert_same_outputs(remote, local, sprintf('host %d %s', victim, what));
      lost = info.lost;
      blamed = lost(ismember([lost.server], [0, victim]));
      if isempty(blamed) || ~any(strcmp(blamed(1).reason, reasons)) || any([lost.server] ~= 0 & [lost.server] ~= victim)
        error('cluster_test: host %d %s: hosts given up: %s', victim, what, describeLost(info));
      end
      if ended - landed > timeout + 2
        error('cluster_test: host %d %s: the call ended %.1f s after the fault (timeout %g s)', ...
              victim, what, ended - landed, timeout);
      end
      fprintf('cluster_test: host %d %s: %s; same bits, ended %.1f s after the fault, blocks here %d\n', ...
              victim, what, describeLost(info), ended - landed, nnz(info.server == 0));
    end
  end
  % Every host cut off once it has sent its first bytes: the blocks run here.
  for h = 1:numel(hosts)
    cluster_partition(namespaces{h}, 'on', 'sent:1');
  end
  [remote{1:2}, ~, ~, info] = blockknn(X, k, options{:}, 'Cluster', hosts, 'Timeout', timeout, mpi{:});
  cellfun(@restore, namespaces);
  assert_same_outputs(remote, local, 'every host cut off');
  if isempty(info.lost) || ~any(info.server == 0)
    error('cluster_test: every host cut off: nothing given up, or no block here (%s)', describeLost(info));
  end
  fprintf('cluster_test: every host cut off: %s; same bits, %d blocks here\n', describeLost(info), ...
          nnz(info.server == 0));
end

function restore(namespace)
% The host as it was: its processes ended, its network back (waited for).
  system(sprintf('"%s" %s KILL 0', getenv('NBK_CLUSTER_SIGNAL'), namespace));
  system(sprintf('"%s" %s off 0', getenv('NBK_CLUSTER_PARTITION'), namespace));
end

function t = readStamp(file)
% The moment a fault landed, from the file its script wrote (waits up to 5 s).
  t0 = tic();
  while ~exist(file, 'file') && toc(t0) < 5
    pause(0.05);
  end
  if ~exist(file, 'file')
    error('cluster_test: the fault never landed (no %s)', file);
  end
  t = str2double(fileread(file));
  delete(file);
end

function text = describeLost(info)
  text = strjoin(arrayfun(@(l) sprintf('%d %s (%s)', l.server, l.reason, l.detail), info.lost, ...
                          'UniformOutput', false), ', ');
  if isempty(text)
    text = 'none';
  end
end

function [printed, varargout] = evalcQuiet(f)
% What F prints, kept back, and F's outputs.
  outputs = cell(1, nargout - 1);
  printed = evalc('[outputs{:}] = f();');
  varargout = outputs;
end
