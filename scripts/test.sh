#!/usr/bin/env bash
# Set-up (what the demo needs and the test tools), build, then every test: the
# CMake test suite (C++ tests against the stand-in host, Octave tests against
# the built modules, the same Octave tests under valgrind), then each further
# check in scripts/ci/, in name order.
# Prints one closing line with the count of passed and failed stages.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh test || exit 1

passed=0
failed=0
failures=()
# Each stage's output is kept as well as printed, so that the end of the run
# can repeat what a failed stage printed last: a long run's log is often read
# from its end.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
stage() {
  local name=$1
  shift
  echo "==== $name"
  "$@" 2>&1 | tee "$logs/$name.log"
  if [ "${PIPESTATUS[0]}" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
  fi
}

run_suite() {
  bash scripts/build.sh && ctest --test-dir build --output-on-failure -j "$(nproc)"
}

stage "build and ctest" run_suite
for check in scripts/ci/*.sh; do
  [ -e "$check" ] || continue
  stage "$(basename "$check" .sh)" bash "$check"
done

for name in "${failures[@]}"; do
  echo "==== the last lines stage '$name' printed"
  tail -n 60 "$logs/$name.log"
done
[ ${#failures[@]} -eq 0 ] || echo "failed stages: ${failures[*]}"
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
