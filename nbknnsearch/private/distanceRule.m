function [distance, parameter] = distanceRule(fname, name, given, X, layout)
% DISTANCERULE  nnsearch's DISTANCE and PARAMETER for option Distance NAME
% of the function FNAME (nbknnsearch, nbrangesearch, blockknn; refusals
% carry the identifiers nbkernels:FNAME:WHAT).
%
% GIVEN is a struct of the distance's options as the call gave them, each
% a cell: {} when not given, {VALUE} when given: scale ('Scale'), p ('P'),
% cov ('Cov'), metric (blockknn's 'Metric', Q; NAME is then not read). X holds the points as
% rows, N-by-M (or its columns, M-by-N, when LAYOUT is 'columns'), for the defaults: Scale the standard deviation of each
% column over its entries that are not NaN, Cov the covariance of the rows
% without a NaN (knnsearch's defaults). A Cov or Q must be symmetric
% positive definite; nnsearch takes them as the upper-triangular T with
% |T*d|^2 = d'*inv(Cov)*d or d'*Q*d: T = chol(inv(Cov)), T = chol(Q).
  columnsArePoints = nargin > 4 && strcmp(layout, 'columns');
  M = size(X, 1 + ~columnsArePoints);
  parameter = [];
  if isempty(given.metric)
    distances = searchChoices().distances;
    if ~ischar(name) || ~isrow(name) || ~any(strcmpi(name, distances))
      error(['nbkernels:' fname ':Distance'], 'Option Distance must be one of %s.', ...
            strjoin(strcat('''', distances, ''''), ', '));
    end
    distance = lower(name);
  else
    distance = 'metric';
  end
  % Each option belongs to one distance: given with another, it is a slip.
  owners = {'scale', 'Scale', 'seuclidean'; 'p', 'P', 'minkowski'; 'cov', 'Cov', 'mahalanobis'};
  for o = 1:rows(owners)
    if ~isempty(given.(owners{o, 1})) && ~strcmp(distance, owners{o, 3})
      error(['nbkernels:' fname ':' owners{o, 2}], 'Option %s is for option Distance ''%s'' alone.', ...
            owners{o, 2}, owners{o, 3});
    end
  end
  switch distance
    case 'seuclidean'
      if isempty(given.scale)
        parameter = coordinateDeviations(X, columnsArePoints);
        bad = find(~(parameter > 0 & parameter < Inf), 1);
        if ~isempty(bad)
          error(['nbkernels:' fname ':Scale'], ['The default of option Scale, the standard deviation ', ...
                 'of each coordinate, is %g for coordinate %d: give option Scale, M positive finite numbers.'], ...
                parameter(bad), bad);
        end
      else
        parameter = given.scale{1};
        if ~(isnumeric(parameter) && isreal(parameter) && ~issparse(parameter) && numel(parameter) == M ...
             && all(parameter(:) > 0 & parameter(:) < Inf))
          error(['nbkernels:' fname ':Scale'], 'Option Scale must hold M = %d positive finite numbers.', M);
        end
      end
      parameter = double(parameter(:));
    case 'minkowski'
      parameter = 2;
      if ~isempty(given.p)
        parameter = given.p{1};
      end
      if ~(isnumeric(parameter) && isreal(parameter) && ~issparse(parameter) && isscalar(parameter) ...
           && parameter > 0)
        error(['nbkernels:' fname ':P'], 'Option P must be a positive number (Inf allowed).');
      end
      parameter = double(parameter);
    case 'mahalanobis'
      if isempty(given.cov)
        if columnsArePoints
          complete = ~any(isnan(X), 1);
          C = cov(double(X(:, complete).'));
        else
          complete = ~any(isnan(X), 2);
          C = cov(double(X(complete, :)));
        end
        if sum(complete) < 2
          C = NaN(M);
        end
        what = 'The default of option Cov, the covariance of the points without a NaN,';
      else
        C = given.cov{1};
        what = 'Option Cov';
      end
      inverse = inv(positiveDefinite(fname, 'Cov', C, M, what));
      distance = 'metric';
      parameter = chol((inverse + inverse.') / 2);
    case 'metric'
      parameter = chol(positiveDefinite(fname, 'Metric', given.metric{1}, M, 'Option Metric'));
  end
end

function C = positiveDefinite(fname, option, C, M, what)
% C, refused unless it is a real M-by-M symmetric positive definite matrix.
  ok = (isa(C, 'double') || isa(C, 'single')) && isreal(C) && ~issparse(C) && isequal(size(C), [M M]) ...
       && all(isfinite(C(:))) && isequal(C, C.');
  if ok
    C = double(C);
    [~, failed] = chol(C);
    ok = failed == 0;
  end
  if ~ok
    error(['nbkernels:' fname ':' option], ['%s must be a real, finite, symmetric (equal to its ', ...
           'transpose: (C + C.'')/2 makes it so) positive definite %d-by-%d matrix.'], what, M, M);
  end
end

function s = coordinateDeviations(X, columnsArePoints)
% The standard deviation (normalised by n - 1) of each coordinate over its
% values that are not NaN, one coordinate at a time in double.
  M = size(X, 1 + ~columnsArePoints);
  s = zeros(M, 1);
  for j = 1:M
    if columnsArePoints
      v = double(X(j, :));
    else
      v = double(X(:, j));
    end
    s(j) = std(v(~isnan(v)));
  end
end
