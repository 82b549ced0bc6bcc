#!/usr/bin/env bash
# The Octave package, used as a user uses it, in a scratch HOME (so the
# user's own packages and the system's are never touched): make the tarball,
# then in separate sessions
#   1. pkg install -local TARBALL
#   2. pkg load nbkernels; pkg describe -verbose lists the functions by the
#      categories of INDEX, DESCRIPTION names every function and has a Url;
#      each function resolves to the installed package, prints its help and
#      passes "test NAME" (scripts/ci/check_build_path.m); one call of each
#      module gives the expected values; nbkernels_setup and nbkernels_version
#      answer; news nbkernels prints NEWS; demo NAME runs each function's demo
#      and shows something; nbkernels_demo runs; pkg test nbkernels passes,
#      every function's tests among them;
#   3. pkg uninstall nbkernels, after which nothing of it is left.
# -local, which a user who is not root does not need, keeps root's install
# and uninstall out of the system's package list too.
# The one check of the package path: the tarball, the build pkg install runs
# and the installed functions.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
version=$(sed -n 's/^Version: *//p' package/DESCRIPTION)
functions=$(bash scripts/listed_modules.sh mex; for name in $(bash scripts/listed_modules.sh m); do
  [ -f "$name/$name.m" ] && echo "$name"; done)
function_list="{$(printf "'%s' " $functions)}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-pkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tarball=$scratch/nbkernels-$version.tar.gz
bash scripts/make_package.sh "$tarball"
mkdir -p "$scratch/home" "$scratch/work"

# A user's session: the scratch HOME, no XDG folders of the caller's, in a
# folder of its own (not the repository).
user_octave() {
  (cd "$scratch/work" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$scratch/home" \
    octave-cli --norc --no-history --quiet --eval "$1")
}

user_octave "
  pkg install -local '$tarball'
  listed = pkg('list', 'nbkernels');
  if numel(listed) ~= 1
    error('package: after pkg install, nbkernels is not installed');
  end
  if ~strncmp(listed{1}.dir, '$scratch/home', numel('$scratch/home'))
    error('package: installed into %s, not under the scratch HOME', listed{1}.dir);
  end
  disp('package: pkg install -local put nbkernels under the user''s HOME');
"

user_octave "
  pkg load nbkernels
  functions = $function_list;
  description = pkg('describe', 'nbkernels'){1};
  if ~strcmp(description.version, '$version')
    error('package: pkg describe nbkernels gives the version %s, not $version', description.version);
  end
  verbose = evalc('pkg describe -verbose nbkernels');
  % The functions by category, after the line Provides:.
  verbose = verbose(strfind(verbose, 'Provides:'):end);
  for name = [functions, {'nbkernels_demo'}]
    if isempty(regexp(verbose, ['\n\s+' name{1} '\s'], 'once'))
      error('package: pkg describe -verbose does not list %s:\n%s', name{1}, verbose);
    end
  end
  for other = {'Contents', 'nbkernels'}
    if ~isempty(regexp(verbose, ['\n\s+' other{1} '\s*\n'], 'once'))
      error('package: pkg describe -verbose lists %s as a function:\n%s', other{1}, verbose);
    end
  end
  for category = {'Kernels (MEX modules)', 'Setup, version and demo'}
    if isempty(strfind(verbose, category{1}))
      error('package: pkg describe -verbose has no category %s:\n%s', category{1}, verbose);
    end
  end
  installed = pkg('list', 'nbkernels'){1};
  text = fileread(fullfile(installed.dir, 'packinfo', 'DESCRIPTION'));
  for name = functions
    if isempty(regexp(text, ['\<' name{1} '\>'], 'once'))
      error('package: DESCRIPTION does not name %s', name{1});
    end
  end
  if isempty(regexp(text, '^Url: *\S', 'once', 'lineanchors'))
    error('package: DESCRIPTION has no Url');
  end

  found = which('ksmallest');
  addpath('$root/scripts/ci');
  addpath('$root/tests/octave');
  check_build_path('package', fileparts(found), installed.dir, '$root');
  [A, B, c] = quadgather([0 3; 0 4], int32([1 1 0 0]), int32([0 2 4]), [25 25 25 25], int32(0));
  q = reshape(eye(2), [], 1);
  assert(q' * A * q - 2 * q' * B * [1; 1] + c' * [1; 1], 0);
  [G, stress] = pairstress([0 3; 0 4], [1 2], [2 1], [20 20]);
  assert(isequal(G, [-15 15; -20 20]) && stress == 50);
  [v, r] = ksmallest([4 9; 2 7; 7 8; 2 1], 2);
  assert(isequal(v, [2 1; 2 7]) && isequal(r, [4 4; 2 2]));
  assert(isequal(scaleshift([1 2 3; 4 5 6], 2, [10 20 30], [100 200]), [112 124 136; 218 230 242]));
  assert(strcmp(nbkernels_version(), '$version'));
  assert(strcmp(nbkernels_setup(), installed.dir) && exist('ksmallest') == 3);
  disp('package: one call of each installed function gave the expected values');

  news_text = evalc('news nbkernels');
  if isempty(strfind(news_text, '$version'))
    error('package: news nbkernels does not mention the version $version:\n%s', news_text);
  end
  disp('package: news nbkernels prints the package''s NEWS');
  for name = functions
    % demo prints the code, a blank line, then what the code shows.
    shown = evalc(['demo ' name{1}]);
    gap = strfind(shown, sprintf('\n\n'));
    if isempty(strfind(shown, [name{1} ' example 1:'])) || isempty(gap) || isempty(strtrim(shown(gap(1):end)))
      error('package: demo %s shows nothing:\n%s', name{1}, shown);
    end
  end
  disp('package: demo NAME runs a demo of every function');
  picture_folder = '';
  shown = evalc('nbkernels_demo');
  if isempty(strfind(shown, 'Point cloud:'))
    error('package: nbkernels_demo does not run the demo:\n%s', shown);
  end
  disp('package: nbkernels_demo runs the demo');

  % pkg test prints a summary but does not fail on a failed test: read it.
  summary = evalc('pkg(''test'', ''nbkernels'')');
  disp(summary);
  passed = regexp(summary, 'PASS\s+(\d+)', 'tokens', 'once');
  failed = regexp(summary, 'FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || str2double(passed{1}) == 0 || isempty(failed) || str2double(failed{1}) ~= 0
    error('package: pkg test did not pass every test');
  end
  for name = functions
    if isempty(regexp(summary, ['/' name{1} '\.m\s+pass\s+[1-9]'], 'once'))
      error('package: pkg test ran no test of %s', name{1});
    end
  end
  disp('package: loaded, described, called, news, demo, and pkg test passed');
"

user_octave "
  installed = pkg('list', 'nbkernels'){1};
  pkg uninstall -local nbkernels
  if ~isempty(pkg('list', 'nbkernels'))
    error('package: pkg uninstall left nbkernels installed');
  end
  if exist(installed.dir, 'dir') || exist(installed.archprefix, 'dir')
    error('package: pkg uninstall left %s or %s', installed.dir, installed.archprefix);
  end
  disp('package: pkg uninstall removed nbkernels');
"
