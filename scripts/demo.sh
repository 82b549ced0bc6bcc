#!/usr/bin/env bash
# Set-up (only what the demo needs), build, then the demo (examples/demo.m):
# what the four functions are for, together, in one run, with its pictures.
# Exits non-zero when the demo finds a wrong result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh demo
if ! command -v mkoctfile >/dev/null 2>&1; then
  echo "demo: mkoctfile not found: the Debian package liboctave-dev provides it (sudo apt-get install liboctave-dev)." >&2
  exit 1
fi
if ! command -v octave-cli >/dev/null 2>&1; then
  echo "demo: octave-cli not found: the Debian package octave provides it (sudo apt-get install octave)." >&2
  exit 1
fi
bash scripts/build.sh >/dev/null
exec octave-cli --norc --no-history --quiet --eval \
  "addpath('$(pwd)/build/mex'); run('$(pwd)/examples/demo.m');"
