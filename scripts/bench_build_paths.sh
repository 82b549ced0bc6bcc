#!/usr/bin/env bash
# Times each module as each build path compiles it, side by side in one Octave
# run (bench/build_paths.m): the CMake Release build (build-bench/mex), the
# in-host build (build_toolbox.m) and the installed Octave package, each
# path's time printed as a ratio to the CMake build's.
#
#   bash scripts/bench_build_paths.sh [repeats]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
repeats=${1:-15}
version=$(sed -n 's/^Version: *//p' package/DESCRIPTION)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-paths.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake --preset bench >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
bash scripts/make_package.sh "$scratch/nbkernels-$version.tar.gz" >/dev/null

modules=$(bash scripts/listed_modules.sh mex)
mkdir -p "$scratch/all"
(cd "$scratch" && octave-cli --norc --no-history --quiet --eval "
  addpath('$root');
  build_toolbox('$scratch/inhost');
  pkg('prefix', '$scratch/share', '$scratch/arch');
  pkg('local_list', '$scratch/octave_packages');
  pkg('global_list', '$scratch/global_packages');
  pkg('install', '-local', '$scratch/nbkernels-$version.tar.gz');
" >/dev/null)
package_dir=$(dirname "$(find "$scratch/arch" -name ksmallest.mex | head -1)")
for module in $modules; do
  cp "build-bench/mex/$module.mex" "$scratch/all/${module}_cmake.mex"
  cp "$scratch/inhost/$module.mex" "$scratch/all/${module}_inhost.mex"
  cp "$package_dir/$module.mex" "$scratch/all/${module}_package.mex"
done

octave-cli --norc --no-history --quiet --eval \
  "addpath('$root/bench'), build_paths('$scratch/all', {'cmake', 'inhost', 'package'}, $repeats)"
