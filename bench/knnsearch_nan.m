function knnsearch_nan(points, N, M, Q, chunk, distance, params, lists, dists)
% KNNSEARCH_NAN  octave-nan's knnsearch, the peer of nbknnsearch, in a process
% of its own (the package replaces mean, std, var and other core functions,
% so it is never loaded beside the toolbox): the K = 10 nearest of the N
% points (N-by-M, read point after point from the file POINTS) of each of the
% first Q points, Q/CHUNK calls of CHUNK queries each (its memory grows as
% N*CHUNK*M), with the distance DISTANCE and its parameter read from the file
% PARAMS (M scales for 'seuclidean', the M-by-M covariance for 'mahalanobis',
% the exponent for 'minkowski'; empty otherwise). Prints the time of all calls
% in seconds and the growth of the peak resident size in bytes; writes the
% neighbour numbers and distances, query after query, to LISTS and DISTS.
  warning('off', 'all');
  pkg('load', 'nan');
  K = 10;
  X = readDoubles(points, [M, N])';
  p = readDoubles(params, [1, Inf]);
  switch distance
    case 'seuclidean'
      extra = {'Scale', p};
    case 'mahalanobis'
      extra = {'Cov', reshape(p, M, M)};
    case 'minkowski'
      extra = {'P', p};
    otherwise
      extra = {};
  end
  knnsearch(X, X(1:2, :), 'k', K, 'Distance', distance, extra{:});
  IDX = zeros(Q, K);
  D = zeros(Q, K);
  before = residentPeak(true);
  tic();
  for first = 1:chunk:Q
    rows = first:min(Q, first + chunk - 1);
    [IDX(rows, :), D(rows, :)] = knnsearch(X, X(rows, :), 'k', K, 'Distance', distance, extra{:});
  end
  t = toc();
  peak = residentPeak(false) - before;
  writeDoubles(lists, IDX');
  writeDoubles(dists, D');
  printf('%.6f\n%d\n', t, peak);
end

function A = readDoubles(file, shape)
  fid = fopen(file, 'r');
  A = fread(fid, shape, 'double');
  fclose(fid);
end

function writeDoubles(file, A)
  fid = fopen(file, 'w');
  fwrite(fid, A, 'double');
  fclose(fid);
end

function bytes = residentPeak(reset)
% As in knnsearch_bench.m.
  if reset
    fid = fopen('/proc/self/clear_refs', 'w');
    fprintf(fid, '5');
    fclose(fid);
  end
  status = fileread('/proc/self/status');
  field = 'VmHWM';
  if reset
    field = 'VmRSS';
  end
  kb = regexp(status, [field, ':\s*(\d+)'], 'tokens', 'once');
  bytes = str2double(kb{1}) * 1024;
end
