#!/usr/bin/env bash
# The demo (examples/demo.m) against the CMake build in build/mex: it checks
# each step's result and fails on a wrong one.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec octave-cli --norc --no-history --quiet --eval \
  "addpath('$(pwd)/build/mex'); run('$(pwd)/examples/demo.m');"
