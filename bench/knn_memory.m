function knn_memory()
% KNN_MEMORY  blockknn's peak memory measured beside the peak its help states:
% the process's peak resident size (VmHWM, reset before each call through
% /proc/self/clear_refs) above what it holds before the call, for the lists
% alone and with B and c. Linux only.
  cases = {
    % M   N       K   outputs
    3,    200000, 10, 2
    16,   100000, 10, 2
    8,    50000,  10, 4
    16,   20000,  10, 4
  };
  printf('%3s %7s %3s %4s | %10s %10s | %12s %12s\n', 'M', 'N', 'K', 'outs', 'outputs MB', 'block', ...
         'stated peak', 'measured');
  for t = 1:size(cases, 1)
    [M, N, K, nout] = cases{t, :};
    randn('seed', t); %#ok<RAND>
    X = randn(M, N);
    % One small call first loads the modules, so that their code is not counted.
    [~, ~, B, c] = blockknn(X(:, 1:50), K); %#ok<ASGLU>
    clear B c
    if nout == 4
      nb = quadBlock(M, N, K);
    else
      [~, ~, ~, ~, info] = blockknn(X, K);
      nb = max(cellfun(@numel, info.blocks));
    end
    threads = nproc();
    outputs = 2 * K * N + (nout == 4) * (M^2 + 1) * N;
    % The block's lists twice (the host copies a module's outputs as it
    % returns them), knnblock's working memory; with B and c, quadgather's
    % points, its outputs twice, its packed sum, the block's B and c, and the
    % entries' numbers, targets and offsets.
    block = 2 * 2 * K * nb + N + nb + 24 + threads * min(max(32768, 24 * M), ceil(N / 24) * 24 * M);
    if nout == 4
      entries = K * nb;
      block = block + M * (nb + entries) + 2 * (M^4 + (M^2 + 1) * (nb + entries)) ...
              + M^2 * (M^2 + 1) / 2 + (M^2 + 1) * nb + 3 * entries;
    end
    before = residentPeak(true);
    if nout == 4
      [NB, DIST, B, c] = blockknn(X, K); %#ok<ASGLU>
    else
      [NB, DIST] = blockknn(X, K); %#ok<ASGLU>
    end
    after = residentPeak(false);
    clear NB DIST B c
    printf('%3d %7d %3d %4d | %10.1f %10d | %9.1f MB %9.1f MB\n', M, N, K, nout, outputs * 8 / 2^20, nb, ...
           (outputs + block) * 8 / 2^20, (after - before) / 2^20);
  end
end

function bytes = residentPeak(reset)
% The process's peak resident size in bytes; with RESET, first set the peak to
% the present size.
  if reset
    fid = fopen('/proc/self/clear_refs', 'w');
    fprintf(fid, '5');
    fclose(fid);
  end
  status = fileread('/proc/self/status');
  kb = regexp(status, 'VmHWM:\s*(\d+)', 'tokens', 'once');
  bytes = str2double(kb{1}) * 1024;
  if reset
    kb = regexp(status, 'VmRSS:\s*(\d+)', 'tokens', 'once');
    bytes = str2double(kb{1}) * 1024;
  end
end

function nb = quadBlock(M, N, K)
% The default block of a call with B and c (help blockknn).
  kept = max(min(K, N), 1);
  nb = min([N, floor(2^21 / kept), floor(2^22 / (M^2 * (kept + 1)))]);
end
