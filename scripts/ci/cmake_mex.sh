#!/usr/bin/env bash
# The CMake build's modules in build/mex: each function resolves there, help
# prints its help file, "test NAME" passes its self-tests, and Contents.m is
# there (scripts/ci/check_build_path.m).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
octave-cli --norc --no-history --quiet --eval "
  addpath('$root/build/mex');
  addpath('$root/scripts/ci');
  addpath('$root/tests/octave');
  check_build_path('cmake', '$root/build/mex', '$root/build/mex', '$root');
"
