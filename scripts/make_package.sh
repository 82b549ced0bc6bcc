#!/usr/bin/env bash
# Makes the GNU Octave package: build-package/toolbox-VERSION.tar.gz, or the
# path given as the first argument. Install it from Octave with
#   pkg install build-package/toolbox-0.1.0.tar.gz
#   pkg load toolbox
# The tarball holds DESCRIPTION, COPYING and src/: the sources, the help files
# with their self-tests (src/help/NAME.m, run by "pkg test toolbox"), and a
# Makefile that pkg install runs to compile the modules with mkoctfile --mex
# and to place each help file beside its module, where help looks for it.
# Each module's sources are the entry and KERNEL files its NAME/CMakeLists.txt
# names, so the package builds what the CMake build builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

version=$(sed -n 's/^Version: *//p' package/DESCRIPTION)
tarball=${1:-build-package/toolbox-$version.tar.gz}
mkdir -p "$(dirname "$tarball")"
tarball=$(cd "$(dirname "$tarball")" && pwd)/$(basename "$tarball")

stage=$(mktemp -d "${TMPDIR:-/tmp}/toolbox-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
pkgdir=$stage/toolbox
mkdir -p "$pkgdir/src/help" "$pkgdir/src/host" "$pkgdir/src/common"

date=$(git log -1 --format=%cs 2>/dev/null || date +%F)
sed "s/@DATE@/$date/" package/DESCRIPTION > "$pkgdir/DESCRIPTION"
cp package/COPYING "$pkgdir/COPYING"
cp package/Makefile "$pkgdir/src/Makefile"
cp host/host.cpp host/host.h host/mex_api.h "$pkgdir/src/host/"
cp common/truncation.h common/instruction_set.h "$pkgdir/src/common/"

# Prints the files named after KERNEL and ENTRY in the toolbox_module(NAME ...)
# call of NAME/CMakeLists.txt, one a line.
module_sources() {
  tr '\n' ' ' < "$1/CMakeLists.txt" \
    | sed -n "s/.*toolbox_module( *$1 \([^)]*\)).*/\1/p" \
    | tr -s ' \t' '\n' \
    | awk '/^(KERNEL|ENTRY|HELP)$/ { section = $0; next }
           section == "KERNEL" || section == "ENTRY" { print }'
}

for module in quadgather pairstress ksmallest scaleshift; do
  sources=$(module_sources "$module")
  if ! grep -qx "$module.cpp" <<<"$sources"; then
    echo "make_package: $module/CMakeLists.txt does not list the entry $module.cpp" >&2
    exit 1
  fi
  mkdir -p "$pkgdir/src/$module"
  for source in $sources; do
    cp "$module/$source" "$pkgdir/src/$module/"
  done
  cp "$module"/*.h "$pkgdir/src/$module/"
  # The help file, then a blank line (help prints the first comment block
  # only), then the self-tests that pkg test runs.
  { cat "$module/$module.m"; echo; cat "package/tests/$module.tst"; } > "$pkgdir/src/help/$module.m"
done

tar -C "$stage" -czf "$tarball" toolbox
echo "make_package: wrote $tarball"
