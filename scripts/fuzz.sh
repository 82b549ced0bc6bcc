#!/usr/bin/env bash
# Fuzzes the four modules for a while: builds the libFuzzer targets with clang
# (AddressSanitizer, UndefinedBehaviorSanitizer, leak detection) into
# build-fuzz/ (preset fuzz), then runs every target at once for the given number of seconds
# (default 600), FUZZ_JOBS processes each (default 1).
#
#   bash scripts/fuzz.sh [seconds]        FUZZ_JOBS=3 bash scripts/fuzz.sh 1800
#
# Each target starts from its committed seeds in fuzz/corpus/<module> and keeps
# what it learns in build-fuzz/corpus/<module>. A finding (sanitizer report,
# leak, failed check, crash, timeout) is saved in build-fuzz/artifacts/<module>/
# and fails the run; reproduce it with build-fuzz/fuzz/<module>_fuzz <file>.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
jobs=${FUZZ_JOBS:-1}
mapfile -t modules < <(bash scripts/listed_modules.sh mex)

cmake --preset fuzz >/dev/null || exit 1
# The whole tree at once (the targets, make_seeds and the libraries they
# link): targets named to the Makefile generator are built one after
# another, each with only its own files to share the jobs.
cmake --build build-fuzz -j "$(nproc)" >/dev/null || exit 1

pids=()
logs=()
for module in "${modules[@]}"; do
  mkdir -p "build-fuzz/corpus/$module" "build-fuzz/artifacts/$module" build-fuzz/logs
  rm -f build-fuzz/logs/"$module".*.log
  for job in $(seq 1 "$jobs"); do
    log="build-fuzz/logs/$module.$job.log"
    build-fuzz/fuzz/"${module}"_fuzz "build-fuzz/corpus/$module" "fuzz/corpus/$module" \
      -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$module/" >"$log" 2>&1 &
    pids+=($!)
    logs+=("$log")
  done
done

status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    status=1
    echo "---- finding, from ${logs[$i]}:"
    grep -vE '^(#[0-9]+|"|==[0-9]+==WARNING: AddressSanitizer failed to allocate)' "${logs[$i]}" | tail -60
  fi
done

for module in "${modules[@]}"; do
  runs=0
  for log in build-fuzz/logs/"$module".*.log; do
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    runs=$((runs + ${count:-0}))
  done
  echo "fuzz $module: $runs calls in $seconds s x $jobs process(es)"
done
[ "$status" -eq 0 ] && echo "fuzz: no findings"
exit "$status"
