function cluster_trust_test()
% CLUSTER_TRUST_TEST  Nothing a host sends is taken unchecked: on the three
% hosts that with_cluster.sh makes, host 1 runs hostile_worker (a rank that
% answers wrong on purpose) in one way after another, through a worker
% program that starts it there and the true worker everywhere else. Each
% time host 1 is given up with the reason named, none of its blocks is
% taken, the others' and this machine's give the local bits, and an answer
% that holds the text of a saved function handle runs nothing. A host's
% name full of control characters arrives as plain characters.
  hosts = strsplit(getenv('NBK_CLUSTER_HOSTS'), ' ');
  mpi = {'MpirunOptions', strsplit(getenv('NBK_CLUSTER_MPIRUN'), ' ')};
  hostile = fullfile(getenv('NBK_CLUSTER_BUILD'), 'tests', 'cluster', 'hostile_worker');
  worker = fullfile(getenv('NBK_CLUSTER_PATH'), 'private', 'blockknn_worker');
  warning('off', 'nbkernels:blockknn:givenUp');
  warning('off', 'blockknn:local');
  randn('state', 5); %#ok<RAND>
  X = randn(3, 600);
  X(:, 41:50) = X(:, 1:10);   % ties
  k = 5;
  options = {'BlockSize', 50, 'Timeout', 5};
  [local{1:4}] = blockknn(X, k, options{:});
  marker = '/tmp/nbk_hostile_ran';
  cases = {
    % mode          reason     what it stands for
    'short',        'invalid', 'an answer one double short'
    'long',         'invalid', 'an answer one double long (past the largest answer)'
    'huge',         'invalid', 'a message of 64 MB'
    'otherblock',   'invalid', 'an answer to a block it was not given'
    'garbage',      'invalid', 'the right size, no point numbers in it'
    'handle',       'invalid', 'the text of a saved function handle'
    'ulp',          'invalid', 'one distance one ulp off'
    'failure',      'error',   'a report that it could not compute'
    'name',         '',        'a name full of control characters'
  };
  for c = 1:size(cases, 1)
    [mode, reason, what] = cases{c, :};
    program = [tempname(), '.sh'];
    fid = fopen(program, 'w');
    fprintf(fid, '#!/bin/sh\ncase "$(hostname)" in\n  %s) exec "%s" %s ;;\n  *) exec "%s" "$@" ;;\nesac\n', ...
            hosts{1}, hostile, mode, worker);
    fclose(fid);
    system(sprintf('chmod 755 "%s"', program));
    [remote{1:4}, info] = blockknn(X, k, options{:}, 'Cluster', hosts, 'Worker', program, mpi{:});
    delete(program);
    assert_same_outputs(remote, local, what);
    if exist(marker, 'file')
      delete(marker);
      error('cluster_trust_test: %s: the handle''s command ran', what);
    end
    if isempty(reason)
      if ~isempty(info.lost) || ~isempty(regexp(info.names{1}, '[^A-Za-z0-9._?-]', 'once'))
        error('cluster_trust_test: %s: given up, or the name kept control characters: %s', what, info.names{1});
      end
      fprintf('cluster_trust_test: %s: arrives as "%s"\n', what, info.names{1});
      continue;
    end
    lost = info.lost;
    if numel(lost) ~= 1 || lost(1).server ~= 1 || ~strcmp(lost(1).reason, reason) ...
        || any(info.server == 1)
      error('cluster_trust_test: %s: expected host 1 given up as %s, got %s; blocks by host %s', what, reason, ...
            strjoin(arrayfun(@(l) sprintf('%d %s', l.server, l.reason), info.lost, 'UniformOutput', false), ', '), ...
            mat2str(info.server));
    end
    fprintf('cluster_trust_test: %s: host 1 given up as %s (%s), same bits\n', what, lost(1).reason, lost(1).detail);
  end
end
