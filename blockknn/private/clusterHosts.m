function hosts = clusterHosts(value)
% The hosts of option Cluster: a cell array of host names, or the name of an
% MPI host file (each line's first word a host; '#' starts a comment; a host
% with "slots=S" is named S times, one rank per slot). Every name must be
% letters, digits and . - _ alone, so that it is one word of mpirun's command.
  if ischar(value) && isrow(value)
    hosts = hostFileNames(value);
  elseif iscellstr(value)
    hosts = value(:)';
  else
    error('nbkernels:blockknn:Cluster', 'Option Cluster must be a cell array of host names or the name of a host file.');
  end
  for h = 1:numel(hosts)
    if ~ischar(hosts{h}) || ~isrow(hosts{h}) || isempty(regexp(hosts{h}, '^[A-Za-z0-9][A-Za-z0-9._-]*$', 'once'))
      error('nbkernels:blockknn:Cluster', 'Option Cluster must name hosts by letters, digits and . - _ alone.');
    end
  end
  if isempty(hosts)
    error('nbkernels:blockknn:Cluster', 'Option Cluster must name at least one host.');
  end
end

function hosts = hostFileNames(file)
  fid = fopen(file, 'r');
  if fid < 0
    error('nbkernels:blockknn:Cluster', 'Option Cluster names the host file %s, which cannot be read.', file);
  end
  text = fread(fid, [1, Inf], 'uint8=>char');
  fclose(fid);
  hosts = {};
  for line = strsplit(text, sprintf('\n'))
    words = strsplit(strtrim(regexprep(line{1}, '#.*', '')));
    if isempty(words{1})
      continue;
    end
    slots = regexp(strjoin(words(2:end), ' '), 'slots\s*=\s*(\d+)', 'tokens', 'once');
    count = 1;
    if ~isempty(slots)
      count = str2double(slots{1});
    end
    hosts = [hosts, repmat(words(1), 1, count)]; %#ok<AGROW>
  end
end
