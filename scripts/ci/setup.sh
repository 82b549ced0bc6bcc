#!/usr/bin/env bash
# Set-up and configuration say what is missing, and how to get it:
#   - off Debian (no dpkg-query, no apt-get), scripts/setup.sh names each
#     missing tool with its Debian package and exits non-zero, and asks for the
#     test tools only with "test";
#   - on Debian without root or sudo, it names the missing packages and the
#     apt-get command, exits non-zero, and runs no apt-get;
#   - on Debian as root, it prints a line per step and the log's path, keeps
#     apt-get's output in that log, and when apt-get fails prints the log's
#     last lines and exits with apt-get's status;
#   - without mkoctfile, scripts/demo.sh stops with the sentence naming
#     liboctave-dev, and CMake configures, naming it too;
#   - without GoogleTest, CMake builds the modules and says the C++ tests are
#     skipped.
# Each case runs with a PATH of its own: links to the system's commands
# without the ones the case takes away, and small stand-ins where a case
# needs a command to answer otherwise. The one check of set-up and
# configuration on a machine that lacks something.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-setup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "setup check: $*" >&2
  failures=$((failures + 1))
}

# A folder of links to every command on the system except those matching the
# pattern given (an extended regular expression over command names).
commands_without() {
  local dir=$scratch/bin.$1 pattern=$2 source name
  mkdir -p "$dir"
  for source in /usr/local/bin /usr/bin /usr/sbin /bin /sbin; do
    [ -d "$source" ] || continue
    for file in "$source"/*; do
      name=${file##*/}
      if [[ ! "$name" =~ $pattern ]] && [ ! -e "$dir/$name" ]; then
        ln -s "$file" "$dir/$name"
      fi
    done
  done
  echo "$dir"
}

# Runs the command with the given PATH; sets rc and out (stdout and stderr).
run_with_path() {
  local path=$1
  shift
  rc=0
  out=$(env PATH="$path" "$@" 2>&1) || rc=$?
}

expect() {  # expect <case> <pattern in out> [...]
  local case=$1 pattern
  shift
  for pattern in "$@"; do
    grep -qF -- "$pattern" <<<"$out" || fail "$case: the output lacks '$pattern':"$'\n'"$out"
  done
}

# ---- Off Debian -------------------------------------------------------------
offdebian=$(commands_without offdebian '^(dpkg.*|apt.*|gnuplot.*|valgrind.*)$')
run_with_path "$offdebian" /bin/bash scripts/setup.sh test
[ "$rc" -ne 0 ] || fail "off Debian, test tools missing: setup test exited 0"
expect "off Debian (test)" "no dpkg and apt-get" "gnuplot  (Debian package gnuplot-nox)" \
  "valgrind  (Debian package valgrind)" "package manager"
run_with_path "$offdebian" /bin/bash scripts/setup.sh demo
[ "$rc" -ne 0 ] || fail "off Debian, gnuplot missing: setup demo exited 0"
expect "off Debian (demo)" "gnuplot  (Debian package gnuplot-nox)"
if grep -q valgrind <<<"$out"; then fail "off Debian: setup demo asks for the test tool valgrind"; fi
testonly=$(commands_without testonly '^(dpkg.*|apt.*|valgrind.*)$')
run_with_path "$testonly" /bin/bash scripts/setup.sh demo
[ "$rc" -eq 0 ] || fail "off Debian, only a test tool missing: setup demo exited $rc: $out"

# ---- Debian without root or sudo ---------------------------------------------
noroot=$(commands_without noroot '^(sudo|id|dpkg-query|apt-get)$')
cat > "$noroot/id" <<'STUB'
#!/bin/sh
echo 1000
STUB
cat > "$noroot/dpkg-query" <<'STUB'
#!/bin/sh
# Every package installed but gcovr.
for last; do :; done
if [ "$last" = gcovr ]; then echo "unknown ok not-installed"; exit 1; fi
echo "install ok installed"
STUB
cat > "$noroot/apt-get" <<STUB
#!/bin/sh
touch "$scratch/apt-get-ran"
exit 1
STUB
chmod +x "$noroot/id" "$noroot/dpkg-query" "$noroot/apt-get"
run_with_path "$noroot" /bin/bash scripts/setup.sh test
[ "$rc" -ne 0 ] || fail "without root or sudo: setup exited 0"
expect "without root or sudo" "missing: gcovr" "sudo is not available" "apt-get install --no-install-recommends gcovr"
[ ! -e "$scratch/apt-get-ran" ] || fail "without root or sudo: setup ran apt-get"
run_with_path "$noroot" /bin/bash scripts/setup.sh demo
[ "$rc" -eq 0 ] || fail "without root or sudo, only a test tool missing: setup demo exited $rc: $out"

# ---- Debian as root: the install itself ---------------------------------------
asroot=$(commands_without asroot '^(sudo|id|dpkg-query|apt-get)$')
cat > "$asroot/id" <<'STUB'
#!/bin/sh
echo 0
STUB
cp "$noroot/dpkg-query" "$asroot/dpkg-query"
cat > "$asroot/apt-get" <<STUB
#!/bin/sh
echo "apt-get says: \$*"
if [ "\$1" = install ] && [ -e "$scratch/apt-get-fails" ]; then
  echo "E: Unable to locate package gcovr" >&2
  exit 100
fi
STUB
chmod +x "$asroot/id" "$asroot/apt-get"
run_with_path "$asroot" env TMPDIR="$scratch" /bin/bash scripts/setup.sh test
[ "$rc" -eq 0 ] || fail "as root: setup exited $rc: $out"
expect "as root" "setup: installing 1 package (log: $scratch/nbkernels-setup." "): gcovr" \
  "setup: updating the package lists" "setup: downloading and installing the packages" "setup: done"
if grep -q "apt-get says" <<<"$out"; then fail "as root: apt-get's output is printed, not kept in the log:"$'\n'"$out"; fi
log=$(sed -n 's/^setup: installing .*(log: \([^)]*\)).*$/\1/p' <<<"$out")
if [ -z "$log" ] || [ ! -f "$log" ]; then
  fail "as root: setup names no log, or one that is not there: '$log'"
elif ! grep -qF "apt-get says: install -y --no-install-recommends gcovr" "$log"; then
  fail "as root: the log lacks apt-get's output: $(cat "$log")"
fi
touch "$scratch/apt-get-fails"
run_with_path "$asroot" env TMPDIR="$scratch" /bin/bash scripts/setup.sh test
[ "$rc" -eq 100 ] || fail "as root, apt-get install failing with 100: setup exited $rc: $out"
expect "as root, apt-get failing" "setup: failed (exit 100) while downloading and installing the packages" \
  "  E: Unable to locate package gcovr"
if grep -q "setup: done" <<<"$out"; then fail "as root, apt-get failing: setup says done"; fi

# ---- No mkoctfile -------------------------------------------------------------
nooctave=$(commands_without nooctave '^mkoctfile.*$')
run_with_path "$nooctave" /bin/bash scripts/demo.sh
[ "$rc" -ne 0 ] || fail "without mkoctfile: the demo exited 0"
expect "demo without mkoctfile" "demo: mkoctfile not found: the Debian package liboctave-dev provides it"
run_with_path "$nooctave" cmake -S "$root" -B "$scratch/no-mkoctfile" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
  -DNBKERNELS_TESTS=OFF
[ "$rc" -eq 0 ] || fail "without mkoctfile: CMake configure failed: $out"
expect "CMake without mkoctfile" "mkoctfile not found: the Debian package liboctave-dev provides it"

# ---- No GoogleTest -------------------------------------------------------------
rc=0
out=$(cmake -S "$root" -B "$scratch/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) || rc=$?
[ "$rc" -eq 0 ] || fail "without GoogleTest: CMake configure failed: $out"
expect "CMake without GoogleTest" "GoogleTest not found (Debian package libgtest-dev): the C++ tests are skipped"
rc=0
out=$(cmake --build "$scratch/no-gtest" -j "$(nproc)" 2>&1) || rc=$?
[ "$rc" -eq 0 ] || fail "without GoogleTest: the build failed: $out"
while read -r module; do
  [ -f "$scratch/no-gtest/mex/$module.mex" ] || fail "without GoogleTest: $module.mex was not built"
done < <(bash scripts/listed_modules.sh mex)

[ "$failures" -eq 0 ] || exit 1
echo "setup check: set-up and configuration name what is missing in each case"
