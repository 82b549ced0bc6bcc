function demo_pictures_test()
% DEMO_PICTURES_TEST  The demo writes its three pictures, none of them blank;
% without a graphics toolkit it says so and still passes every check.

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
demo = fullfile(root, 'examples', 'demo.m');
confirm_recursive_rmdir(false, 'local');
names = {'embedding.png', 'stress.png', 'metric.png'};

% With the toolkit of this machine (gnuplot, with no display).
picture_folder = tempname();
cleanup = onCleanup(@() removeFolder(picture_folder));
printed = evalc('run(demo)');
requirePrinted(printed, {'Pictures, written with the ', ['into ' picture_folder ':'], ...
                         'All four checks passed.'});
for n = 1:numel(names)
  requirePrinted(printed, {['   ' names{n}]});
  file = fullfile(picture_folder, names{n});
  if ~exist(file, 'file')
    error('demo_pictures_test:missing', 'the demo says it wrote %s, which is not there', file);
  end
  picture = imread(file);
  colours = size(unique(reshape(picture, [], size(picture, 3)), 'rows'), 1);
  [commonest, ~] = mode(double(reshape(picture, [], size(picture, 3))) * [65536; 256; 1]);
  drawn = mean(double(reshape(picture, [], size(picture, 3))) * [65536; 256; 1] ~= commonest);
  printf('%s: %d-by-%d, %d colours, %.1f %% of its pixels drawn\n', ...
         names{n}, size(picture, 1), size(picture, 2), colours, 100 * drawn);
  if size(picture, 1) < 300 || size(picture, 2) < 600 || colours < 16 || drawn < 0.01
    error('demo_pictures_test:blank', '%s looks blank: %d colours, %.2f %% of its pixels drawn', ...
          file, colours, 100 * drawn);
  end
end

% With no toolkit that can draw: the gnuplot program pointed elsewhere.
removeFolder(picture_folder);
picture_folder = tempname();
cleanup = onCleanup(@() removeFolder(picture_folder));
program = gnuplot_binary();
restore = onCleanup(@() gnuplot_binary(program));
gnuplot_binary(fullfile(picture_folder, 'no-gnuplot-here'));
printed = evalc('run(demo)');
requirePrinted(printed, {'Pictures: none written: ', 'Every check above ran all the same.', ...
                         'All four checks passed.'});
for n = 1:numel(names)
  if exist(fullfile(picture_folder, names{n}), 'file')
    error('demo_pictures_test:written', 'without a toolkit the demo still wrote %s', names{n});
  end
end
end

function requirePrinted(printed, pieces)
for p = 1:numel(pieces)
  if isempty(strfind(printed, pieces{p}))
    error('demo_pictures_test:printed', 'the demo did not print "%s"; it printed:\n%s', ...
          pieces{p}, printed);
  end
end
end

function removeFolder(folder)
if exist(folder, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
end
