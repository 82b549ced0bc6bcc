#!/usr/bin/env bash
# One kernel benchmark of this tree beside the same benchmark of another
# revision, side by side: usage
#   bash scripts/bench_versus.sh REV NAME_bench [FILTER] [ROUNDS]
# builds REV's benchmarks (preset bench) in a scratch worktree and this tree's
# in build-bench/, then runs the two binaries in turn ROUNDS times (default
# 4) on one core (the last this process may use: the first often serves
# interrupts), each with
# --benchmark_filter=FILTER (default all), and prints per benchmark the least
# time of each and their ratio (this tree / REV). Benchmarks that REV's binary
# lacks are printed with this tree's time alone. The worktree is removed at
# the end.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { sed -n '2,11p' "$0" >&2; exit 2; }
rev=$1 bench=$2 filter=${3:-.} rounds=${4:-4}
scratch=$(mktemp -d)
trap 'git worktree remove --force "$scratch/tree" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
git worktree add --detach "$scratch/tree" "$rev" >/dev/null 2>&1
(cd "$scratch/tree" && cmake --preset bench >/dev/null && cmake --build build-bench -j "$(nproc)" --target "$bench" >/dev/null)
cmake --preset bench >/dev/null
cmake --build build-bench -j "$(nproc)" --target "$bench" >/dev/null
core=$(python3 -c 'import os; print(max(os.sched_getaffinity(0)))')
for round in $(seq "$rounds"); do
  for side in before after; do
    binary=build-bench/bench/$bench
    [ "$side" = before ] && binary=$scratch/tree/build-bench/bench/$bench
    taskset -c "$core" "$binary" --benchmark_filter="$filter" --benchmark_min_time=0.3 \
      --benchmark_out="$scratch/out.csv" --benchmark_out_format=csv >/dev/null 2>&1 || true
    grep '^"' "$scratch/out.csv" | awk -F, -v side=$side '{ gsub(/"/, "", $1); print side, $1, $3 }'
  done
done | python3 -c '
import collections, sys
times = collections.defaultdict(lambda: collections.defaultdict(list))
for line in sys.stdin:
    side, name, t = line.split()
    times[name][side].append(float(t))
print("%-48s %14s %14s %8s" % ("benchmark", "before", "after", "after/before"))
for name, sides in times.items():
    after = min(sides["after"]) if sides["after"] else float("nan")
    if sides["before"]:
        before = min(sides["before"])
        print("%-48s %14.0f %14.0f %8.3f" % (name, before, after, after / before))
    else:
        print("%-48s %14s %14.0f" % (name, "-", after))
'
