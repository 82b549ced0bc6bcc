function demo_pictures_test()
% DEMO_PICTURES_TEST  The demo writes its three pictures, none of them blank,
% and gnuplot reports no error while drawing them; without a graphics
% toolkit the demo says so and still passes every check.

root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
demo = fullfile(root, 'examples', 'demo.m');
confirm_recursive_rmdir(false, 'local');
names = {'embedding.png', 'stress.png', 'metric.png'};
program = gnuplot_binary();
restore = onCleanup(@() gnuplot_binary(program));

% With the toolkit of this machine (gnuplot, with no display). gnuplot writes
% its errors to the terminal, past Octave: it runs here through a script that
% keeps them in a file, to be read with what Octave printed.
logging_folder = tempname();
mkdir(logging_folder);
cleanup_logging = onCleanup(@() removeFolder(logging_folder));
gnuplot_log = fullfile(logging_folder, 'gnuplot.log');
gnuplot_binary(loggingGnuplot(logging_folder, program, gnuplot_log));
picture_folder = tempname();
cleanup = onCleanup(@() removeFolder(picture_folder));
printed = evalc('run(demo)');
requirePrinted(printed, {'Pictures, written with the ', ['into ' picture_folder ':'], ...
                         'All four checks passed.'});
drawing = [printed, fileText(gnuplot_log)];
reported = gnuplotErrors(drawing);
if ~isempty(reported)
  error('demo_pictures_test:gnuplot', ['gnuplot reported %d fault(s) while the demo drew:\n%s\n' ...
        '--- what Octave and gnuplot printed:\n%s'], numel(reported), strjoin(reported, "\n\n"), drawing);
end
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

function wrapper = loggingGnuplot(folder, program, log)
% A script in folder that runs program with its arguments, its standard
% output left to Octave and its errors appended to the file log.
wrapper = fullfile(folder, 'gnuplot');
fid = fopen(wrapper, 'w');
fprintf(fid, '#!/bin/sh\nexec %s "$@" 2>>%s\n', shellQuoted(program), shellQuoted(log));
fclose(fid);
[status, output] = system(sprintf('chmod +x %s', shellQuoted(wrapper)));
if status ~= 0
  error('demo_pictures_test:wrapper', 'cannot make %s executable: %s', wrapper, output);
end
end

function quoted = shellQuoted(text)
quoted = ['''' strrep(text, '''', '''\''''') ''''];
end

function text = fileText(file)
% The file's text, or nothing when it was never written (gnuplot printed no error).
text = '';
if exist(file, 'file')
  text = fileread(file);
end
end

function reported = gnuplotErrors(text)
% What gnuplot reports of each command it could not take (an error, or a
% warning): the line "line N: what", with the two before it, the command as
% gnuplot echoes it and a caret under the place, as in
%     multiplot> colour and number: entry (i, j)" font ":Bold,22"
%                ^
%                line 0: invalid command
% (the line is "\"file\" line N: what" when gnuplot reads a file).
lines = regexp(text, '\r?\n', 'split');
at = find(~cellfun(@isempty, regexp(lines, '^\s*("[^"]*"\s+)?line \d+: ', 'once')));
reported = arrayfun(@(k) strjoin(lines(max(1, k - 2):k), "\n"), at, 'UniformOutput', false);
end

function removeFolder(folder)
if exist(folder, 'dir')
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
end
