function knn_bench(repeats)
% KNN_BENCH  blockknn beside scikit-learn's brute-force search (float64,
% OpenBLAS, every core) at N = 20000, K = 10 and M = 3, 16, 128, with the
% neighbour lists compared; then blockknn on 1 and 8 threads at M = 128.
%
%   knn_bench()     3 timed calls of each, the least time kept
%   knn_bench(n)    n timed calls
%
% Needs the modules and blockknn on the path, and Debian's python3-sklearn
% for /usr/bin/python3; OpenBLAS (Debian's libopenblas0-pthread) is loaded
% for the peer alone, by path, so that the system's libblas.so.3, which
% Octave runs, stays as it is. scripts/knn_bench.sh sets that up.
  if nargin < 1
    repeats = 3;
  end
  here = fileparts(mfilename('fullpath'));
  openblas = '/usr/lib/x86_64-linux-gnu/openblas-pthread/libopenblas.so.0';
  if ~exist(openblas, 'file')
    error('knn_bench:peer', 'OpenBLAS not found at %s (apt-get install libopenblas0-pthread)', openblas);
  end
  N = 20000;
  K = 10;
  points = [tempname(), '.bin'];
  lists = [tempname(), '.bin'];
  cleanup = onCleanup(@() removeFiles({points, lists}));
  printf('blockknn beside scikit-learn NearestNeighbors(algorithm=''brute''), N = %d, K = %d, %d cores\n', ...
         N, K, nproc());
  printf('%5s | %12s | %12s | %8s | %16s | %s\n', 'M', 'sklearn (s)', 'blockknn (s)', 'ratio', 'same neighbours', ...
         'same order');
  rows = {};
  for M = [3 16 128]
    randn('seed', M); %#ok<RAND>
    X = randn(M, N);
    fid = fopen(points, 'w');
    fwrite(fid, X, 'double');
    fclose(fid);
    [status, text] = system(sprintf('LD_PRELOAD=%s /usr/bin/python3 %s %s %d %d %d %d %s', openblas, ...
                                    fullfile(here, 'knn_peer.py'), points, M, N, K, repeats, lists));
    if status ~= 0
      error('knn_bench:peer', 'the scikit-learn peer failed: %s', text);
    end
    lines = strsplit(strtrim(text), "\n");
    tPeer = str2double(lines{1});
    peerBlas = lines{2};
    fid = fopen(lists, 'r');
    peerNB = reshape(fread(fid, Inf, 'double'), K, N);
    fclose(fid);
    tOurs = Inf;
    for r = 1:repeats
      tic();
      NB = blockknn(X, K, 'Progress', false);
      tOurs = min(tOurs, toc());
    end
    same = nnz(all(sort(NB) == sort(peerNB), 1));
    order = nnz(all(NB == peerNB, 1));
    printf('%5d | %12.3f | %12.3f | %8.2f | %7d of %d | %d of %d\n', M, tPeer, tOurs, tPeer / tOurs, same, N, ...
           order, N);
    rows(end + 1, :) = {M, tPeer, tOurs, same}; %#ok<AGROW>
  end
  printf('peer BLAS: %s\n', peerBlas);
  printf('blockknn: knnblock, no BLAS; Octave''s libblas.so.3: %s\n', ...
         strtrim(nthargout(2, @system, 'readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3')));

  randn('seed', 128); %#ok<RAND>
  X = randn(128, N);
  t = zeros(1, 2);
  counts = [1 8];
  for c = 1:2
    t(c) = Inf;
    for r = 1:repeats
      tic();
      blockknn(X, K, 'Threads', counts(c), 'Progress', false);
      t(c) = min(t(c), toc());
    end
  end
  printf('M = 128: 1 thread %.3f s, 8 threads %.3f s: %.2f times\n', t(1), t(2), t(1) / t(2));
end

function removeFiles(files)
  for f = 1:numel(files)
    if exist(files{f}, 'file')
      delete(files{f});
    end
  end
end
