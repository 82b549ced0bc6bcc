#!/usr/bin/env bash
# nbknnsearch beside its peers (bench/knnsearch_bench.m): scikit-learn's
# NearestNeighbors brute and kd_tree and SciPy's cKDTree (bench/knnsearch_peer.py),
# blockknn, and octave-nan's knnsearch (bench/knnsearch_nan.m), every point's
# 10 nearest neighbours on every core, with peak memory and the lists
# compared; then the distances against long double at offsets
# (bench/knnsearch_accuracy.py). About half an hour on 15 cores; never run by
# the test command.
#
#   bash scripts/knnsearch_bench.sh [STAGE [BUILD_DIR]]
#
# STAGE: all (default), speed, nan or accuracy. BUILD_DIR: the Release tree to
# build and take the modules from (default build-bench, preset bench).
#
# Needs Debian's python3-sklearn, python3-scipy, python3-threadpoolctl,
# octave-nan and OpenBLAS (libopenblas0-pthread), which the Python peers load
# by path for themselves alone. Installing OpenBLAS switches the libblas.so.3
# and liblapack.so.3 alternatives to it, and with them Octave's BLAS: put them
# back with
#   update-alternatives --set libblas.so.3-x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/blas/libblas.so.3
#   update-alternatives --set liblapack.so.3-x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3
# Every allocation of 64 KiB or more is mapped on its own (MALLOC_MMAP_THRESHOLD_),
# so that the peak resident size each tool adds is not hidden by memory freed
# before it. Results of one run: bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."

stage=${1:-all}
build=${2:-build-bench}
if [[ "$build" == build-bench ]]; then
  cmake --preset bench >/dev/null
else
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DNBKERNELS_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j 6 >/dev/null
echo "libblas.so.3 for Octave: $(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3)"
MALLOC_MMAP_THRESHOLD_=65536 octave-cli --norc --no-history --quiet --eval \
  "addpath('$PWD/$build/mex'), addpath('$PWD/bench'), knnsearch_bench('$stage')"
