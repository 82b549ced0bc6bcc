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
  'embedding.png', 'the point cloud beside the embedding found by the descent, aligned', ...
      @(f) drawEmbedding(f, X, aligned)
  'stress.png',    'the stress by iteration, on a log scale', ...
      @(f) drawStress(f, history)
  'metric.png',    'the hidden metric Q beside the recovered one', ...
      @(f) drawMetric(f, Qtrue, Qfit)};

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
      writePicture(file, drawings{d, 3});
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

function writePicture(file, draw)
% Draws into an invisible figure, prints it to file as a 1000-by-450 PNG
% and closes the figure, also when drawing or printing fails.
if exist('OCTAVE_VERSION', 'builtin')
  warning('off', 'Octave:gnuplot-graphics', 'local');
end
if exist(file, 'file')
  delete(file);
end
f = figure('visible', 'off', 'paperunits', 'inches', 'paperposition', [0 0 10 4.5]);
cleanup = onCleanup(@() close(f));
draw(f);
print(f, '-dpng', '-r100', file);
listing = dir(file);
if isempty(listing) || listing.bytes == 0
  error('demo:pictures', 'printing left no file %s', file);
end
end

function drawEmbedding(f, X, aligned)
% The cloud and the aligned embedding, each point coloured by its first
% coordinate in the cloud, on the same axes.
limits = [min([X, aligned], [], 2), max([X, aligned], [], 2)]';
panels = {X, 'point cloud'; aligned, 'embedding from the stress descent, aligned to the cloud'};
for p = 1:2
  subplot(1, 2, p, 'parent', f);
  Z = panels{p, 1};
  if size(Z, 1) >= 3
    scatter3(Z(1, :), Z(2, :), Z(3, :), 30, X(1, :), 'filled');
    axis(limits(:)');
    view(35, 25);
    zlabel('x_3');
  else
    scatter(Z(1, :), Z(2, :), 30, X(1, :), 'filled');
    axis(limits(1:4));
  end
  xlabel('x_1');
  ylabel('x_2');
  grid on;
  title(panels{p, 2});
end
end

function drawStress(f, history)
axes('parent', f);
semilogy(0:numel(history) - 1, history, 'linewidth', 1.5);
grid on;
xlabel('iteration');
ylabel('stress');
title('stress of the embedding by iteration of the descent');
end

function drawMetric(f, Qtrue, Qfit)
% Both metrics on one colour scale, each entry written in its cell.
panels = {Qtrue, 'hidden metric Q'; Qfit, 'recovered Q (least squares)'};
scale = [min([Qtrue(:); Qfit(:)]), max([Qtrue(:); Qfit(:)])];
for p = 1:2
  subplot(1, 2, p, 'parent', f);
  Q = panels{p, 1};
  imagesc(Q, scale);
  axis square;
  colorbar;
  set(gca, 'xtick', 1:size(Q, 2), 'ytick', 1:size(Q, 1));
  for i = 1:size(Q, 1)
    for j = 1:size(Q, 2)
      ink = 'w';
      if Q(i, j) > mean(scale)
        ink = 'k';
      end
      text(j, i, sprintf('%.4f', Q(i, j)), 'horizontalalignment', 'center', 'color', ink);
    end
  end
  title(panels{p, 2});
end
end
