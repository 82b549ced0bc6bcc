#!/usr/bin/env bash
# Set-up, build, then the demo (examples/demo.m): what the four functions are
# for, together, in one run. Exits non-zero when the demo finds a wrong result.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
exec octave-cli --norc --no-history --quiet --eval \
  "addpath('$(pwd)/build/mex'); run('$(pwd)/examples/demo.m');"
