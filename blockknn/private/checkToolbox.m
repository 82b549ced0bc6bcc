function problem = checkToolbox(server, here)
% Empty when a server's greeting answer shows this machine's toolbox: the
% same version, blockknn and the version function in one folder, the modules
% in one folder, that folder or the architecture folder of the package
% installed there. Otherwise one sentence that says what differs.
  problem = '';
  if ~isstruct(server) || ~all(isfield(server, {'version', 'files', 'packages'}))
    problem = 'its greeting answer is not the toolbox''s';
    return;
  end
  names = toolboxNames();
  files = server.files;
  [folders, stems] = cellfun(@fileparts, files, 'UniformOutput', false);
  known = ~cellfun(@isempty, here.files);   % the version function may be missing on both
  missing = find(cellfun(@isempty, files) & known, 1);
  if ~isempty(missing)
    problem = sprintf('%s is not on its path', names{missing});
    return;
  end
  if ~isequal(server.version, here.version)
    problem = sprintf('it runs toolbox version "%s", this machine "%s"', ...
                      versionText(server.version), versionText(here.version));
    return;
  end
  isLanguage = [true, true, false(1, numel(names) - 2)] & known;
  isModule = ~[true, true, false(1, numel(names) - 2)];
  home = folders{1};
  other = find(isLanguage & ~strcmp(folders, home), 1);
  if ~isempty(other)
    problem = sprintf('its blockknn is %s, not beside its %s in %s (a shadowing file)', ...
                      files{1}, names{other}, folders{other});
    return;
  end
  arch = archPrefixes(server.packages, home);
  inToolbox = @(folder) strcmp(folder, home) || any(cellfun(@(a) strncmp(folder, a, numel(a)), arch));
  modules = find(isModule);
  if numel(unique(folders(modules))) == 1 && ~inToolbox(folders{modules(1)})
    problem = sprintf('its blockknn is %s, not beside its modules in %s (a shadowing file)', ...
                      files{1}, folders{modules(1)});
    return;
  end
  for m = modules
    if ~inToolbox(folders{m}) || ~strcmp(stems{m}, names{m})
      problem = sprintf('its %s is %s, outside the toolbox''s folder %s (a shadowing file)', ...
                        names{m}, files{m}, home);
      return;
    end
  end
end

function prefixes = archPrefixes(packages, home)
% The architecture-dependent folders of the package installed in HOME.
  prefixes = {};
  for p = 1:numel(packages)
    entry = packages{p};
    if iscell(entry) && numel(entry) == 2 && ischar(entry{2}) && strcmp(entry{1}, home)
      prefixes{end + 1} = entry{2}; %#ok<AGROW>
    end
  end
end

function text = versionText(v)
  text = v;
  if ~ischar(text)
    text = '?';
  end
end
