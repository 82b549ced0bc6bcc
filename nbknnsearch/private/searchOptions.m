function opts = searchOptions(fname, args, X, own)
% SEARCHOPTIONS  The NAME, VALUE pairs ARGS of nbknnsearch or nbrangesearch
% (FNAME) read into a struct with their defaults, for the points X (rows):
% k, ties (nbknnsearch's K and IncludeTies, when OWN names them), distance
% and parameter (nnsearch's, from distanceRule), method ('exhaustive' or
% 'kdtree', chosen by searchChoices' rule unless NSMethod is given),
% leafSize (BucketSize) and threads. Names are taken in any case; each
% refusal carries nbkernels:FNAME:WHAT and an unknown name's message lists
% the options there are.
  [N, M] = size(X);
  names = sort([own, {'BucketSize', 'Cov', 'Distance', 'NSMethod', 'P', 'Scale', 'SortIndices', 'Threads'}]);
  opts = struct('k', 1, 'ties', false, 'method', '', 'leafSize', searchChoices().leafSize, 'threads', 0);
  name = 'euclidean';
  given = struct('scale', {{}}, 'p', {{}}, 'cov', {{}}, 'metric', {{}});
  if mod(numel(args), 2) ~= 0
    error(['nbkernels:' fname ':options'], 'Options must come in NAME, VALUE pairs.');
  end
  for a = 1:2:numel(args)
    option = args{a};
    value = args{a + 1};
    if ~ischar(option) || ~isrow(option) || ~any(strcmpi(option, names))
      if ischar(option) && isrow(option)
        shown = sprintf('Unknown option "%s"', option);
      else
        shown = sprintf('Input %d is not an option name', a + 2 + strcmp(fname, 'nbrangesearch'));
      end
      error(['nbkernels:' fname ':options'], '%s; the options are %s.', shown, strjoin(names, ', '));
    end
    switch lower(option)
      case 'k'
        if ~isPlainNumber(value) || ~(value >= 1) || value ~= fix(value) || value > flintmax()
          error(['nbkernels:' fname ':K'], 'Option K must be a whole number of at least 1.');
        end
        opts.k = double(value);
      case 'includeties'
        opts.ties = logicalValue(fname, 'IncludeTies', value);
      case 'sortindices'
        % The lists always come sorted: accepted either way.
        logicalValue(fname, 'SortIndices', value);
      case 'distance'
        name = value;
      case 'p'
        given.p = {value};
      case 'scale'
        given.scale = {value};
      case 'cov'
        given.cov = {value};
      case 'nsmethod'
        methods = {'exhaustive', 'kdtree'};
        if ~ischar(value) || ~isrow(value) || ~any(strcmpi(value, methods))
          error(['nbkernels:' fname ':NSMethod'], 'Option NSMethod must be ''exhaustive'' or ''kdtree''.');
        end
        opts.method = lower(value);
      case 'bucketsize'
        if ~isPlainNumber(value) || ~(value >= 1) || value ~= fix(value) || value > double(intmax('int32'))
          error(['nbkernels:' fname ':BucketSize'], 'Option BucketSize must be a whole number of at least 1.');
        end
        opts.leafSize = double(value);
      case 'threads'
        if ~isPlainNumber(value) || ~(value >= 0 && value <= 1024) || value ~= fix(value)
          error(['nbkernels:' fname ':Threads'], ...
                'Option Threads must be a whole number from 0 to 1024 (0: every core).');
        end
        opts.threads = double(value);
    end
  end
  [opts.distance, opts.parameter] = distanceRule(fname, name, given, X);
  choices = searchChoices();
  if isempty(opts.method)
    opts.method = automaticMethod(opts.distance, M, N);
  elseif strcmp(opts.method, 'kdtree') && ~any(strcmpi(name, choices.treeDistances))
    error(['nbkernels:' fname ':NSMethod'], 'Option NSMethod ''kdtree'' takes option Distance %s.', ...
          strjoin(strcat('''', choices.treeDistances, ''''), ', '));
  end
end

function ok = isPlainNumber(v)
% A real, full, numeric or logical scalar.
  ok = (isnumeric(v) || islogical(v)) && isreal(v) && ~issparse(v) && isscalar(v);
end

function v = logicalValue(fname, option, v)
  if ~isPlainNumber(v) || ~(v == 0 || v == 1)
    error(['nbkernels:' fname ':' option], 'Option %s must be true or false.', option);
  end
  v = logical(v);
end
