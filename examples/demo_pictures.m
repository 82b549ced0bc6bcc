function [pictures, toolkit, why] = demo_pictures(folder, X, aligned, history, Qtrue, Qfit)
% DEMO_PICTURES  The demo's three pictures, written as PNG files into folder.
%
%   [pictures, toolkit, why] = demo_pictures(folder, X, aligned, history, Qtrue, Qfit)
%
%   X is the point cloud and aligned the embedding that the stress descent
%   found, aligned to the cloud (both M-by-N, M = 2 or 3); history the
%   stress by iteration, from iteration 0; Qtrue the hidden metric and Qfit
%   the recovered one.
%
%   pictures is an n-by-2 cell of the files written (name, what it shows),
%   toolkit the graphics toolkit that drew them. When no picture could be
%   written, pictures is empty and why says what failed. Figures are drawn
%   invisibly and closed, so no display is needed where a toolkit can print
%   without one (in GNU Octave on Debian: gnuplot, from gnuplot-nox, with the
%   fonts of fonts-freefont-otf).

pictures = cell(0, 2);
toolkit = '';
why = '';
if ~exist(folder, 'dir')
  [made, message] = mkdir(folder);
  if ~made
    why = sprintf('the folder %s cannot be created (%s)', folder, message);
    return;
  end
end

drawings = {
  'embedding.png', 'the point cloud with the embedding found by the descent, aligned, and its error', ...
      @(f) drawEmbedding(f, X, aligned), [10 4.5]
  'stress.png',    'the stress by iteration, on a log scale', ...
      @(f) drawStress(f, history), [10 4]
  'metric.png',    'the hidden metric Q, the recovered one and their difference', ...
      @(f) drawMetric(f, Qtrue, Qfit), [10 3.6]};

if exist('OCTAVE_VERSION', 'builtin')
  warning('off', 'Octave:gnuplot-graphics', 'local');
  [toolkits, why] = octaveToolkits();
  previous = graphics_toolkit();
else
  toolkits = {'MATLAB'};
end
for t = 1:numel(toolkits)
  try
    if exist('OCTAVE_VERSION', 'builtin')
      graphics_toolkit(toolkits{t});
    end
    for d = 1:size(drawings, 1)
      file = fullfile(folder, drawings{d, 1});
      writePicture(file, drawings{d, 3}, drawings{d, 4});
      pictures(end + 1, :) = drawings(d, 1:2); %#ok<AGROW>
    end
    toolkit = toolkits{t};
    why = '';
    break;
  catch err
    pictures = cell(0, 2);
    why = sprintf('the %s toolkit failed: %s', toolkits{t}, err.message);
    if ~isempty(strfind(err.message, 'invalid bounding box')) %#ok<STREMP>
      why = [why ' (no usable font: on Debian, install fonts-freefont-otf)'];
    end
  end
end
if exist('OCTAVE_VERSION', 'builtin') && ~strcmp(graphics_toolkit(), previous)
  graphics_toolkit(previous);
end
if isempty(toolkits) && isempty(why)
  why = 'GNU Octave offers no graphics toolkit here';
end
end

function [toolkits, why] = octaveToolkits()
% The toolkits worth trying, the current one first: fltk and qt need a
% display, and gnuplot its program (trying gnuplot without it can hang).
% why gives the reasons the others were left out.
toolkits = {};
reasons = {};
candidates = [{graphics_toolkit()}, available_graphics_toolkits()];
noDisplay = isunix() && ~ismac() && isempty(getenv('DISPLAY')) && isempty(getenv('WAYLAND_DISPLAY'));
for t = 1:numel(candidates)
  name = candidates{t};
  if any(strcmp(candidates(1:t - 1), name))
    continue;
  end
  if any(strcmp(name, {'fltk', 'qt'})) && noDisplay
    reasons{end + 1} = sprintf('the %s toolkit needs a display', name); %#ok<AGROW>
  elseif strcmp(name, 'gnuplot') && system(sprintf('"%s" --version > /dev/null 2>&1', gnuplot_binary())) ~= 0
    reasons{end + 1} = sprintf(['the gnuplot toolkit needs the gnuplot program (%s), not found ' ...
                                '(on Debian: gnuplot-nox)'], gnuplot_binary()); %#ok<AGROW>
  else
    toolkits{end + 1} = name; %#ok<AGROW>
  end
end
why = strjoin(reasons, '; ');
end

function writePicture(file, draw, inches)
% Draws into an invisible figure, prints it to file as a PNG of 100 pixels
% per inch of the size inches (width, height) and closes the figure, also
% when drawing or printing fails.
if exist('OCTAVE_VERSION', 'builtin')
  warning('off', 'Octave:gnuplot-graphics', 'local');
end
if exist(file, 'file')
  delete(file);
end
f = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 inches]);
cleanup = onCleanup(@() close(f));
draw(f);
print(f, '-dpng', '-r100', file);
listing = dir(file);
if isempty(listing) || listing.bytes == 0
  error('demo:pictures', 'printing left no file %s', file);
end
end

function drawEmbedding(f, X, aligned)
% Left, the cloud seen along its third axis: each point a dot coloured by its
% third coordinate, its aligned image a circle over it. Right, the error of
% the embedding: how far each aligned point lies from its point, smallest
% first, against the size of the cloud.
displacement = sqrt(sum((aligned - X) .^ 2, 1));
radius = sqrt(mean(sum((X - mean(X, 2)) .^ 2, 1)));
left = axes('parent', f, 'position', [0.05 0.13 0.37 0.77]);
scatter(left, X(1, :), X(2, :), 150, X(end, :), 'filled');
hold(left, 'on');
plot(left, aligned(1, :), aligned(2, :), 'ko', 'markersize', 8);
hold(left, 'off');
axis(left, 'tight');
grid(left, 'on');
xlabel(left, 'x_1');
ylabel(left, 'x_2');
bar = colorbar(left);
ylabel(bar, sprintf('colour: x_%d of the point', size(X, 1)));
title(left, 'cloud (dots) and aligned embedding (circles)');

right = axes('parent', f, 'position', [0.58 0.13 0.39 0.77]);
sorted = sort(max(displacement, realmin));
semilogy(right, 1:numel(sorted), sorted, '.', 'markersize', 8);
hold(right, 'on');
semilogy(right, [1 numel(sorted)], [radius radius], 'k--');
hold(right, 'off');
grid(right, 'on');
axis(right, [1, numel(sorted), min(sorted) / 10, radius * 10]);
xlabel(right, 'points, by their displacement');
ylabel(right, 'displacement |y_i - x_i|');
legend(right, {'aligned embedding', 'rms radius of the cloud'}, 'location', 'west');
title(right, sprintf('error of the embedding: largest %.1g, rms %.1g', max(displacement), ...
                     sqrt(mean(displacement .^ 2))));
end

function drawStress(f, history)
axes('parent', f, 'position', [0.08 0.13 0.89 0.77]);
semilogy(0:numel(history) - 1, history, 'linewidth', 1.5);
grid on;
xlabel('iteration');
ylabel('stress (log scale)');
title(sprintf('stress of the embedding by iteration: %.3g to %.2g', history(1), history(end)));
end

function drawMetric(f, Qtrue, Qfit)
% The hidden and the recovered metric on one colour scale, each entry
% written in its cell, and their difference in units of eps (the spacing of
% doubles at 1) on a scale of its own.
difference = (Qfit - Qtrue) / eps(1);
gap = max(1, max(abs(difference(:))));
scale = [min([Qtrue(:); Qfit(:)]), max([Qtrue(:); Qfit(:)])];
panels = {Qtrue, 'hidden metric Q', scale, '%.4f'
          Qfit, 'recovered Q (least squares)', scale, '%.4f'
          difference, 'recovered - hidden, in eps', [-gap gap], '%.2f'};
for p = 1:3
  ax = axes('parent', f, 'position', [0.02 + 0.33 * (p - 1), 0.14, 0.26, 0.74]);
  Q = panels{p, 1};
  imagesc(ax, Q, panels{p, 3});
  axis(ax, 'square');
  colorbar(ax);
  set(ax, 'xtick', 1:size(Q, 2), 'ytick', 1:size(Q, 1));
  xlabel(ax, 'column j');
  ylabel(ax, 'row i');
  middle = mean(panels{p, 3});
  for i = 1:size(Q, 1)
    for j = 1:size(Q, 2)
      ink = 'w';
      if Q(i, j) > middle
        ink = 'k';
      end
      text(j, i, sprintf(panels{p, 4}, Q(i, j)), 'horizontalalignment', 'center', 'color', ink, 'parent', ax);
    end
  end
  titleOfTwoLines(ax, panels{p, 2}, 'colour and number: entry (i, j)');
end
end

function titleOfTwoLines(ax, first, second)
% A title of two lines. Octave's gnuplot toolkit passes the line break of a
% title given as a cell straight into the gnuplot command it writes, which
% ends the command in the middle of its string: gnuplot then reports an
% invalid command and draws the first line alone. Inside a quoted title
% gnuplot itself breaks the line at \n, so there the title is one string
% with that escape, taken as it is (no TeX, which could read \n as the start
% of a symbol's name).
if exist('OCTAVE_VERSION', 'builtin') && strcmp(graphics_toolkit(), 'gnuplot')
  title(ax, [first '\n' second], 'interpreter', 'none');
else
  title(ax, {first, second});
end
end
