function build_paths(folder, paths, repeats)
% BUILD_PATHS  Times each module as compiled by each build path, side by side
% in one run, and prints each path's time as a ratio to the first path's.
%
%   build_paths(FOLDER, PATHS)            15 timed rounds after a warm-up
%   build_paths(FOLDER, PATHS, REPEATS)
%
% FOLDER holds every module of every path under the name NAME_PATH.mex (a MEX
% module's function name is its file name); PATHS names the paths, the
% reference first (scripts/bench_build_paths.sh: cmake, inhost, package).
% Each round calls every path once, in an order that turns from round to
% round, so all paths see the same machine state; a path's time is its median
% over the rounds. Before timing, every path is checked to give the same bits
% as the reference.

  if nargin < 3
    repeats = 15;
  end
  addpath(folder);
  rand('seed', 1);  %#ok<RAND> fixed data from run to run
  randn('seed', 1); %#ok<RAND>

  cases = {};
  [X, neighbours, offsets, dist] = neighbourhoods(6, 2000, 10);
  cases(end + 1, :) = {'quadgather abs M=6 N=2000 10 nb', 'quadgather', 3, {X, neighbours, offsets, dist, int32(0)}};
  cases(end + 1, :) = {'quadgather rel M=6 N=2000 10 nb', 'quadgather', 3, {X, neighbours, offsets, dist, int32(1)}};
  [X, neighbours, offsets, dist] = neighbourhoods(10, 2000, 10);
  cases(end + 1, :) = {'quadgather abs M=10 N=2000 10 nb', 'quadgather', 3, {X, neighbours, offsets, dist, int32(0)}};
  N = 20000;
  per = 20;
  cases(end + 1, :) = {'pairstress d=3 N=20000 20 pairs/pt', 'pairstress', 2, ...
                       {randn(3, N), repelem(1:N, per), randi(N, 1, N * per), rand(1, N * per) * 6}};
  A = rand(4000, 2000);
  cases(end + 1, :) = {'ksmallest 4000x2000 k=10', 'ksmallest', 2, {A, 10}};
  cases(end + 1, :) = {'ksmallest 4000x2000 k=100', 'ksmallest', 2, {A, 100}};
  m = 3000;
  cases(end + 1, :) = {'scaleshift 3000x3000', 'scaleshift', 1, {randn(m, m), -2, randn(1, m), randn(m, 1)}};

  printf('%-36s %12s', 'case', [paths{1} ' ms']);
  printf(' %12s', paths{2:end});
  printf('\n');
  for c = 1:rows(cases)
    [label, name, nout, args] = cases{c, :};
    handles = cellfun(@(p) str2func([name '_' p]), paths, 'UniformOutput', false);
    reference = cell(1, nout);
    [reference{:}] = handles{1}(args{:});
    for p = 2:numel(paths)
      got = cell(1, nout);
      [got{:}] = handles{p}(args{:});
      for o = 1:nout
        if ~isequal(typecast(got{o}(:), 'uint64'), typecast(reference{o}(:), 'uint64'))
          error('build_paths: %s: output %d of the %s build differs from the %s build', ...
                label, o, paths{p}, paths{1});
        end
      end
    end
    times = zeros(repeats, numel(paths));
    out = cell(1, nout);
    for r = 1:repeats
      order = circshift(1:numel(paths), [0, r]);
      for p = order
        f = handles{p};
        t0 = tic();
        [out{:}] = f(args{:});
        times(r, p) = toc(t0);
      end
    end
    med = median(times, 1);
    printf('%-36s %12.3f', label, 1e3 * med(1));
    printf(' %12.3f', med(2:end) / med(1));
    printf('\n');
  end
  printf('ratios: median time of the path / median time of the %s build (1.000 = same speed)\n', paths{1});
end

function [X, neighbours, offsets, dist] = neighbourhoods(M, N, per)
  X = randn(M, N);
  nb = zeros(per, N);
  for i = 1:N
    others = randperm(N - 1, per);
    others(others >= i) += 1;
    nb(:, i) = others;
  end
  neighbours = int32(nb(:)' - 1);
  offsets = int32(0:per:N * per);
  dist = rand(1, N * per);
end
