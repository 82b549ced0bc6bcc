#!/usr/bin/env bash
# Line coverage of the kernels by the project's own C++ tests: builds with
# --coverage (preset "coverage", build-coverage/), runs the C++ tests, and
# reports (gcovr, Debian's gcovr) every kernel file: the files of each module's
# folder (modules.txt) except its entry NAME/NAME.cpp. A kernel line the tests
# never reach is listed, unless it carries the marker
#     // coverage: allocation failure
# which marks the paths taken only when working memory cannot be obtained
# (the memory tests reach them with a failing allocator, in other builds).
# The full report is written to build-coverage/coverage.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a kernel line that no test reaches fails the run (true) or is only
# reported (false).
fail_on_missed_lines=true

marker='// coverage: allocation failure'

cmake --preset coverage >/dev/null
cmake --build build-coverage -j "$(nproc)" >/dev/null
find build-coverage -name '*.gcda' -delete
# The tests labelled slow run billions of elements: they show that the bounds
# at the top of the 32-bit range hold, not which lines run, and take far too
# long without optimisation.
ctest --test-dir build-coverage --output-on-failure -j "$(nproc)" -LE slow >build-coverage/ctest.log \
  || { cat build-coverage/ctest.log; echo "coverage: a C++ test failed" >&2; exit 1; }

filters=()
while read -r module; do
  filters+=(--filter "$module/" --exclude "$module/$module\\.cpp")
done < <(bash scripts/listed_modules.sh mex)

gcovr --root . --object-directory build-coverage "${filters[@]}" \
  --exclude-lines-by-pattern ".*${marker}.*" \
  --txt build-coverage/coverage.txt --json build-coverage/coverage.json --print-summary \
  >build-coverage/summary.txt
cat build-coverage/coverage.txt

# Kernel lines with a count of zero, per file, from the JSON report.
missed=$(python3 - build-coverage/coverage.json <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
for entry in sorted(report["files"], key=lambda e: e["file"]):
    lines = [l["line_number"] for l in entry["lines"] if l["count"] == 0 and not l.get("gcovr/noncode")]
    if lines:
        print(f'{entry["file"]}: {", ".join(map(str, lines))}')
PY
)
if [ -z "$missed" ]; then
  echo "coverage: every kernel line is reached by the C++ tests (allocation-failure lines aside)"
  exit 0
fi
echo "coverage: kernel lines no C++ test reaches (file: line numbers):"
echo "$missed"
if [ "$fail_on_missed_lines" = true ]; then
  exit 1
fi
echo "coverage: reported only (fail_on_missed_lines=false in scripts/coverage.sh)"
