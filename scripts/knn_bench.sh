#!/usr/bin/env bash
# blockknn beside scikit-learn's brute-force search (bench/knn_bench.m, with
# bench/knn_peer.py for the peer), then the knnblock kernel benchmark (its
# Gram tile beside single-thread OpenBLAS dgemm, and the kernel on 1 to 15
# threads). Release build with the benchmarks (preset bench, build-bench/).
#
# Needs Debian's python3-sklearn (for /usr/bin/python3) and OpenBLAS
# (libopenblas0-pthread). Installing OpenBLAS switches the libblas.so.3 and
# liblapack.so.3 alternatives to it, and with them Octave's BLAS: put them
# back with
#   update-alternatives --set libblas.so.3-x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/blas/libblas.so.3
#   update-alternatives --set liblapack.so.3-x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/lapack/liblapack.so.3
# The peers load OpenBLAS by path, for themselves alone. Results of one run:
# bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset bench >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
echo "libblas.so.3 for Octave: $(readlink -f /usr/lib/x86_64-linux-gnu/libblas.so.3)"
octave-cli --norc --no-history --quiet --eval \
  "addpath('$PWD/build-bench/mex'), addpath('$PWD/bench'), knn_bench()"
build-bench/bench/knnblock_bench --benchmark_min_time=0.5
