#!/usr/bin/env bash
# The demo (examples/demo.m) against the CMake build in build/mex: it checks
# each step's result and fails on a wrong one. It adds the demo as
# scripts/demo.sh and users run it: a session of its own, the pictures in
# the default folder (tempdir/nbkernels-demo); docs_demo_pictures and
# docs_readme run it with a scratch folder set by the test.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec octave-cli --norc --no-history --quiet --eval \
  "addpath('$(pwd)/build/mex'); run('$(pwd)/examples/demo.m');"
