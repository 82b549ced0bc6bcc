#!/usr/bin/env bash
# Set-up, build, then the demo: what the four functions are for, in one run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh >/dev/null
octave-cli --norc --no-history --quiet --eval \
  "addpath('$(pwd)/build/mex'); cd('examples'); quickstart"
