#!/usr/bin/env bash
# The in-host build: build_toolbox.m run inside octave-cli compiles the four
# modules with Octave's own mex into a fresh folder, then each module's Octave
# test runs against exactly those files (which() must name the fresh folder),
# and the parallel-workers test after them.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/toolbox-inhost.XXXXXX")
trap 'rm -rf "$out"' EXIT

octave-cli --norc --no-history --quiet --eval "
  build_toolbox('$out');
  addpath('$out');
  addpath('$root/tests/octave');
  modules = {'quadgather', 'pairstress', 'ksmallest', 'scaleshift'};
  for m = 1:numel(modules)
    found = which(modules{m});
    if ~strcmp(found, fullfile('$out', [modules{m} '.mex']))
      error('inhost_build: %s resolves to ''%s'', not to the in-host build', modules{m}, found);
    end
    if isempty(strfind(evalc(['help ' modules{m}]), upper(modules{m})))
      error('inhost_build: help %s does not print its help file', modules{m});
    end
    feval([modules{m} '_test']);
  end
  parallel_test();
  disp('inhost_build: the in-host build passed the Octave tests of all four modules and the parallel test');
"
