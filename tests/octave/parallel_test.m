function parallel_test()
% PARALLEL_TEST  The four modules called from two parcellfun worker processes
% (Debian's octave-parallel) give the bits of the same calls made serially, and
% a refused call in a worker leaves that worker serving the next job.
  pkg load parallel

  jobs = 12;
  inputs = cell(1, jobs);
  for j = 1:jobs
    inputs{j} = jobInputs(j);
  end

  % Load every module in this process first: the forked workers inherit it.
  serial = cellfun(@callAll, inputs, 'UniformOutput', false);

  parallel = parcellfun(2, @callAll, inputs, 'UniformOutput', false, 'VerboseLevel', 0);
  % End the workers now rather than in octave-parallel's exit handlers.
  parcellfun_set_nproc(0);

  workers = [];
  for j = 1:jobs
    s = serial{j};
    p = parallel{j};
    names = fieldnames(s.results);
    for f = 1:numel(names)
      assert_same_bits(p.results.(names{f}), s.results.(names{f}), ...
                       sprintf('job %d: %s', j, names{f}));
    end
    if ~strcmp(p.refusal, s.refusal)
      error('parallel_test: job %d: the refusal in a worker read "%s", serially "%s"', ...
            j, p.refusal, s.refusal);
    end
    workers(end + 1) = p.process; %#ok<AGROW>
  end
  workers = unique(workers);
  if numel(workers) < 2 || any(workers == getpid())
    error('parallel_test: the jobs did not run in two worker processes (processes %s, this one %d)', ...
          mat2str(workers), getpid());
  end
  fprintf('parallel_test: %d jobs on worker processes %s gave the serial bits\n', ...
          jobs, mat2str(workers));
end

function in = jobInputs(j)
% Inputs of one job: a different seed, sizes and neighbour count for each j.
  randn('state', 100 + j); %#ok<RAND>
  rand('state', 200 + j); %#ok<RAND>
  M = 1 + mod(j, 3);
  N = 20 + 7 * j;
  k = 2 + mod(j, 4);
  in.X = randn(M, N);
  in.k = k;
  in.mode = int32(mod(j, 2));
  in.multiplier = -3 + j / 2;
  in.u = randn(1, N);
  in.v = randn(N, 1);
end

function out = callAll(in)
% Calls each of the four functions on one job's inputs.
  X = in.X;
  N = size(X, 2);
  sq = sum(X .^ 2, 1);
  D = scaleshift(X' * X, -2, sq, sq);
  R = scaleshift(D, in.multiplier, in.u, in.v);
  D(1:N + 1:end) = Inf;
  [dist, nb] = ksmallest(D, in.k);
  owner = repmat(1:N, in.k, 1);
  targets = dist(:)' + 1;
  [A, B, c] = quadgather(X, int32(nb(:) - 1), int32(0:in.k:in.k * N), targets, in.mode);
  [G, stress] = pairstress(X, owner(:), nb(:), targets);
  out.results = struct('D', D, 'R', R, 'dist', dist, 'nb', nb, 'A', A, 'B', B, 'c', c, ...
                       'G', G, 'stress', stress);
  try
    ksmallest(D, 0);
    out.refusal = 'none';
  catch failure
    out.refusal = failure.message;
  end
  out.process = getpid();
end
