#!/usr/bin/env bash
# The in-host build: build_toolbox.m run inside octave-cli compiles the modules
# with Octave's own mex into a fresh folder; there each function resolves,
# prints its help and passes "test NAME" (scripts/ci/check_build_path.m), then
# the Octave test tests/octave/NAME_test.m of every function of modules.txt
# runs against exactly those files, and the parallel-workers test after them.
# The one stage that builds with Octave's own mex, the path of users without
# CMake, and tests what that build made.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-inhost.XXXXXX")
trap 'rm -rf "$out"' EXIT

octave-cli --norc --no-history --quiet --eval "
  build_toolbox('$out');
  addpath('$out');
  addpath('$root/tests/octave');
  addpath('$root/scripts/ci');
  check_build_path('inhost_build', '$out', '$out', '$root');
  [modules, mfunctions] = listed_functions('$root');
  functions = [modules, mfunctions];
  for f = 1:numel(functions)
    feval([functions{f} '_test']);
  end
  parallel_test();
  printf('inhost_build: the in-host build passed the Octave tests of %s and the parallel test\n', ...
         strjoin(functions, ', '));
"
