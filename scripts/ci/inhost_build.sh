#!/usr/bin/env bash
# The in-host build: build_toolbox.m run inside octave-cli compiles the modules
# with Octave's own mex into a fresh folder; there each function resolves,
# prints its help and passes "test NAME" (scripts/ci/check_build_path.m), then
# each module's Octave test runs against exactly those files, and the
# parallel-workers test after them.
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
  modules = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift'};
  for m = 1:numel(modules)
    feval([modules{m} '_test']);
  end
  parallel_test();
  disp('inhost_build: the in-host build passed the Octave tests of all four modules and the parallel test');
"
