#!/usr/bin/env bash
# Line coverage of the kernels by the project's own C++ tests: builds with
# --coverage (preset "coverage", build-coverage/), runs the C++ tests, and
# reports (gcovr, Debian's gcovr) every kernel file: the files of each module's
# folder (modules.txt) except its entry NAME/NAME.cpp. A kernel line the tests
# never reach is listed, unless it carries the marker
#     // coverage: allocation failure
# which marks the paths taken only when working memory cannot be obtained
# (the memory tests reach them with a failing allocator, in other builds).
#
# The paths written for one instruction set stand between the markers
#     // coverage: SET paths begin
#     // coverage: SET paths end
# (SET as instructionSetName gives it). Their lines count like any other
# where the build runs SET on this machine (tests/support/supported_sets
# says which sets it runs); where it does not, they are listed, per set, as
# not run on this CPU, and do not fail the run. Configuring with
# NBKERNELS_WIDEST_SET caps the sets (CMakeLists.txt), so that a wide machine
# runs the gate as a narrower one does:
#     bash scripts/coverage.sh -DNBKERNELS_WIDEST_SET=avx2
# (the arguments go to the configuration of build-coverage/).
# The full report is written to build-coverage/coverage.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

# Whether a kernel line that no test reaches fails the run (true) or is only
# reported (false).
fail_on_missed_lines=true

marker='// coverage: allocation failure'

# Every configuration is given in full, so that a cap left from an earlier
# run does not stay in the cache.
widest=
for argument in "$@"; do
  case "$argument" in -DNBKERNELS_WIDEST_SET=*) widest=${argument#*=} ;; esac
done
cmake --preset coverage -DNBKERNELS_WIDEST_SET="$widest" "$@" >/dev/null
cmake --build build-coverage -j "$(nproc)" >/dev/null
find build-coverage -name '*.gcda' -delete
# The tests labelled slow, and the C++ tests named *TopOfRange*, run over
# billions of elements: they show that the bounds at the top of the 32-bit
# range hold, not which lines run, and take far too long without
# optimisation.
GTEST_FILTER='-*TopOfRange*' ctest --test-dir build-coverage --output-on-failure -j "$(nproc)" -LE slow \
  >build-coverage/ctest.log \
  || { cat build-coverage/ctest.log; echo "coverage: a C++ test failed" >&2; exit 1; }
build-coverage/tests/supported_sets >build-coverage/supported_sets.txt

filters=()
while read -r module; do
  filters+=(--filter "$module/" --exclude "$module/$module\\.cpp")
done < <(bash scripts/listed_modules.sh mex)

gcovr --root . --object-directory build-coverage "${filters[@]}" \
  --exclude-lines-by-pattern ".*${marker}.*" \
  --txt build-coverage/coverage.txt --json build-coverage/coverage.json --print-summary \
  >build-coverage/summary.txt
cat build-coverage/coverage.txt

# Kernel lines with a count of zero, per file, from the JSON report: those
# of the sets this machine runs fail the run, those of the others are counted.
report=$(python3 - build-coverage/coverage.json build-coverage/supported_sets.txt <<'PY'
import collections, json, re, sys
report = json.load(open(sys.argv[1]))
runs = {}
for line in open(sys.argv[2]):
    name, state = line.split(" ", 1)
    runs[name] = state.strip() == "runs"
marker = re.compile(r"//\s*coverage:\s*(\w+) paths (begin|end)\b")

def set_of_lines(path):
    """The set whose paths each line stands in (None outside them)."""
    sets, current = {}, None
    for number, text in enumerate(open(path), start=1):
        found = marker.search(text)
        if found:
            name, edge = found.groups()
            if name not in runs:
                sys.exit(f"{path}:{number}: no instruction set is named {name}")
            if (edge == "begin") != (current is None) or (edge == "end" and name != current):
                sys.exit(f"{path}:{number}: unpaired coverage marker for {name}")
            current = name if edge == "begin" else None
        elif current is not None:
            sets[number] = current
    if current is not None:
        sys.exit(f"{path}: the {current} paths have no end marker")
    return sets

not_run = collections.Counter()
for entry in sorted(report["files"], key=lambda e: e["file"]):
    sets = set_of_lines(entry["file"])
    missed = []
    for line in entry["lines"]:
        if line.get("gcovr/noncode"):
            continue
        owner = sets.get(line["line_number"])
        if owner is not None and not runs[owner]:
            not_run[owner] += 1
        elif line["count"] == 0:
            missed.append(line["line_number"])
    if missed:
        print(f'missed {entry["file"]}: {", ".join(map(str, missed))}')
for name, count in sorted(not_run.items()):
    print(f"not run on this CPU: {name}, {count} lines")
PY
) || { echo "$report"; echo "coverage: the report could not be read" >&2; exit 1; }
grep '^not run' <<<"$report" | sed 's/^/coverage: /' || true
missed=$(grep '^missed ' <<<"$report" | sed 's/^missed //' || true)
if [ -z "$missed" ]; then
  echo "coverage: every kernel line of the sets this machine runs is reached by the C++ tests (allocation-failure lines aside)"
  exit 0
fi
echo "coverage: kernel lines no C++ test reaches (file: line numbers):"
echo "$missed"
if [ "$fail_on_missed_lines" = true ]; then
  exit 1
fi
echo "coverage: reported only (fail_on_missed_lines=false in scripts/coverage.sh)"
