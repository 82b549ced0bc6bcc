#!/usr/bin/env bash
# The Octave package: make the tarball, pkg install it into a scratch prefix
# with a scratch package list (the user's and the system's lists are never
# read for writing), pkg load it, check that pkg describe gives its version,
# call each function once through the installed modules, check that each
# resolves there, prints its help and passes "test NAME"
# (scripts/ci/check_build_path.m), and run pkg test.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
version=$(sed -n 's/^Version: *//p' package/DESCRIPTION)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-pkg.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tarball=$scratch/nbkernels-$version.tar.gz
bash scripts/make_package.sh "$tarball"

cd "$scratch"
octave-cli --norc --no-history --quiet --eval "
  pkg('prefix', '$scratch/share', '$scratch/arch');
  pkg('local_list', '$scratch/octave_packages');
  pkg('global_list', '$scratch/global_packages');
  pkg('install', '-local', '$tarball');
  pkg('load', 'nbkernels');
  description = pkg('describe', 'nbkernels'){1};
  if ~strcmp(description.version, '$version')
    error('package: pkg describe nbkernels gives the version %s, not $version', description.version);
  end
  found = which('ksmallest');
  if ~strncmp(found, '$scratch/arch', numel('$scratch/arch'))
    error('package: ksmallest resolves to ''%s'', not to the installed module', found);
  end
  addpath('$root/scripts/ci');
  addpath('$root/tests/octave');
  installed = pkg('list', 'nbkernels'){1};
  check_build_path('package', fileparts(found), installed.dir, '$root');
  [A, B, c] = quadgather([0 3; 0 4], int32([1 1 0 0]), int32([0 2 4]), [25 25 25 25], int32(0));
  q = reshape(eye(2), [], 1);
  assert(q' * A * q - 2 * q' * B * [1; 1] + c' * [1; 1], 0);
  [G, stress] = pairstress([0 3; 0 4], [1 2], [2 1], [20 20]);
  assert(isequal(G, [-15 15; -20 20]) && stress == 50);
  [v, r] = ksmallest([4 9; 2 7; 7 8; 2 1], 2);
  assert(isequal(v, [2 1; 2 7]) && isequal(r, [4 4; 2 2]));
  assert(isequal(scaleshift([1 2 3; 4 5 6], 2, [10 20 30], [100 200]), [112 124 136; 218 230 242]));
  disp('package: one call of each installed function gave the expected values');
  % pkg test prints a summary but does not fail on a failed test: read it.
  summary = evalc('pkg(''test'', ''nbkernels'')');
  disp(summary);
  passed = regexp(summary, 'PASS\s+(\d+)', 'tokens', 'once');
  failed = regexp(summary, 'FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || str2double(passed{1}) == 0 || isempty(failed) || str2double(failed{1}) ~= 0
    error('package: pkg test did not pass every test');
  end
  disp('package: installed, loaded, described, called, and pkg test passed');
"
