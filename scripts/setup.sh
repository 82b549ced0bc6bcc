#!/usr/bin/env bash
# Installs what nbkernels needs on Debian, when it is missing:
#
#   bash scripts/setup.sh demo   build the modules and run the demo with its pictures
#   bash scripts/setup.sh test   the above and the test tools (the default)
#
# On Debian, runs apt-get as root or through sudo, and does nothing when every
# package is installed. While it installs, it prints one line per step and
# keeps apt-get's own output in a log file, whose path it prints; when a step
# fails, it prints the log's last lines and exits non-zero. Without root or
# sudo, or on a system without dpkg and apt-get, it installs nothing: it
# names what is missing and how to get it, and exits non-zero (zero when
# nothing is missing).
set -euo pipefail

profile=${1:-test}

# Debian package, then what shows it is there on any system: a command, or a
# file (a shell pattern).
demo_needs=(
  "build-essential  command:c++"
  "build-essential  command:make"
  "cmake            command:cmake"
  "octave           command:octave-cli"
  "liboctave-dev    command:mkoctfile"
  "gnuplot-nox      command:gnuplot"
  "ghostscript      command:gs"
  "fonts-freefont-otf file:/usr/share/fonts/opentype/freefont/FreeSans.otf"
)
test_needs=(
  "libgtest-dev     file:/usr/include/gtest/gtest.h"
  "libbenchmark-dev file:/usr/include/benchmark/benchmark.h"
  "valgrind         command:valgrind"
  "clang            command:clang++"
  "libclang-rt-14-dev file:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a"
  "octave-parallel  file:/usr/share/octave/packages/parallel-*/packinfo/DESCRIPTION"
  "openmpi-bin      command:mpirun"
  "libopenmpi-dev   file:/usr/lib/x86_64-linux-gnu/openmpi/include/mpi.h"
  "vde-switch       command:vde_switch"
  "vde-wirefilter   command:wirefilter"
  "vde2             command:unixcmd"
  "octave-doctest   file:/usr/share/octave/packages/doctest-*/packinfo/DESCRIPTION"
  "octave-nan       file:/usr/share/octave/packages/nan-*/packinfo/DESCRIPTION"
  "gcovr            command:gcovr"
  "iproute2         command:ip"
  "nftables         command:nft"
  "clang-format     command:clang-format"
)

case "$profile" in
  demo) needs=("${demo_needs[@]}") ;;
  test) needs=("${demo_needs[@]}" "${test_needs[@]}") ;;
  *)
    echo "setup: unknown set '$profile'; use 'demo' or 'test'" >&2
    exit 2
    ;;
esac

present() {
  local probe=$1
  case "$probe" in
    command:*) command -v "${probe#command:}" >/dev/null 2>&1 ;;
    file:*) compgen -G "${probe#file:}" >/dev/null ;;
  esac
}

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  missing=()
  for need in "${needs[@]}"; do
    read -r package probe <<<"$need"
    if ! present "$probe"; then
      missing+=("  ${probe#*:}  (Debian package $package)")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    exit 0
  fi
  {
    echo "setup: this system has no dpkg and apt-get, so nothing can be installed here. Missing:"
    printf '%s\n' "${missing[@]}"
    echo "setup: install the equivalents with this system's package manager (or run on Debian 12), then run this again."
  } >&2
  exit 1
fi

packages=()
for need in "${needs[@]}"; do
  read -r package _ <<<"$need"
  case " ${packages[*]} " in *" $package "*) ;; *) packages+=("$package") ;; esac
done
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  {
    echo "setup: these Debian packages are missing: ${missing[*]}"
    echo "setup: installing them needs root, and sudo is not available; as root, run"
    echo "  apt-get install --no-install-recommends ${missing[*]}"
  } >&2
  exit 1
fi

# One line per step here; apt-get's own output goes to the log, whose last
# lines are shown when a step fails.
log=$(mktemp "${TMPDIR:-/tmp}/nbkernels-setup.XXXXXX.log")
step() {  # step <what it does> <command...>
  local what=$1 rc=0
  shift
  echo "setup: $what"
  "$@" >>"$log" 2>&1 </dev/null || rc=$?
  if [ "$rc" -ne 0 ]; then
    {
      echo "setup: failed (exit $rc) while $what; the last lines of $log:"
      tail -n 20 "$log" | sed 's/^/  /'
    } >&2
    exit "$rc"
  fi
}
if [ ${#missing[@]} -eq 1 ]; then count="1 package"; else count="${#missing[@]} packages"; fi
echo "setup: installing $count (log: $log): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
step "updating the package lists" "${as_root[@]}" apt-get update
step "downloading and installing the packages" \
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
echo "setup: done"
