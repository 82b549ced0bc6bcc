#!/usr/bin/env bash
# Builds nbkernels in Release with the benchmarks (preset bench, build-bench/), then runs
# the Octave benchmark (bench/octave_bench.m: each module beside what an
# Octave user would write instead, table of ratios) and the kernel benchmarks
# (each build-bench/bench/*_bench, Google Benchmark). Arguments: "octave" or "kernels" runs only
# that part. Results of one run on the reference machine: bench/RESULTS.md.
set -euo pipefail
cd "$(dirname "$0")/.."
part=${1:-all}

cmake --preset bench >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null

if [ "$part" = all ] || [ "$part" = octave ]; then
  octave-cli --norc --no-history --quiet --eval \
    "addpath('$PWD/build-bench/mex'), addpath('$PWD/build-bench/bench/mex'), addpath('$PWD/bench'), octave_bench()"
fi
if [ "$part" = all ] || [ "$part" = kernels ]; then
  for bench in build-bench/bench/*_bench; do
    [ -x "$bench" ] || continue
    echo "==== $(basename "$bench")"
    options=(--benchmark_min_time=0.5)
    # Its table takes each contender's least time over the repetitions.
    case "$(basename "$bench")" in
      ksmallest_bench) options+=(--benchmark_repetitions=5) ;;
      pairstress_bench | quadgather_bench) options+=(--benchmark_repetitions=3) ;;
    esac
    "$bench" "${options[@]}"
  done
fi
