#!/usr/bin/env bash
# Makes the GNU Octave package: build-package/nbkernels-VERSION.tar.gz, or the
# path given as the first argument. Install it from Octave with
#   pkg install build-package/nbkernels-0.2.0.tar.gz
#   pkg load nbkernels
# The tarball holds DESCRIPTION, COPYING, inst/ (Contents.m, the same text as
# nbkernels.m for "help nbkernels", and the functions written in the language)
# and src/: the sources, the help files with their self-tests (src/help/NAME.m,
# run by "pkg test nbkernels" and "test NAME"), modules.txt and flags.txt, and
# a Makefile that pkg install runs to compile the modules with mkoctfile --mex
# and to place each help file beside its module, where help looks for it.
# modules.txt names the modules; a module's files are those of its folder.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^Version: *//p' package/DESCRIPTION)
tarball=${1:-build-package/nbkernels-$version.tar.gz}
mkdir -p "$(dirname "$tarball")"
tarball=$(cd "$(dirname "$tarball")" && pwd)/$(basename "$tarball")

stage=$(mktemp -d "${TMPDIR:-/tmp}/nbkernels-package.XXXXXX")
trap 'rm -rf "$stage"' EXIT
pkgdir=$stage/nbkernels
mkdir -p "$pkgdir/src/help" "$pkgdir/src/host" "$pkgdir/src/common" "$pkgdir/inst"

date=$(git log -1 --format=%cs 2>/dev/null || date +%F)
sed "s/@DATE@/$date/" package/DESCRIPTION > "$pkgdir/DESCRIPTION"
cp package/COPYING "$pkgdir/COPYING"
cp package/Makefile modules.txt cmake/flags.txt "$pkgdir/src/"
cp host/*.cpp host/*.h "$pkgdir/src/host/"
cp common/*.cpp common/*.h "$pkgdir/src/common/"
if [ -f Contents.m ]; then
  cp Contents.m "$pkgdir/inst/Contents.m"
  cp Contents.m "$pkgdir/inst/nbkernels.m"
fi

while read -r kind name; do
  case "$kind" in
    mex)
      mkdir -p "$pkgdir/src/$name"
      for file in "$name"/*.cpp "$name"/*.h; do
        [ -e "$file" ] && cp "$file" "$pkgdir/src/$name/"
      done
      # The help file carries the self-tests that pkg test runs.
      cp "$name/$name.m" "$pkgdir/src/help/$name.m"
      ;;
    m)
      if [ -f "$name/$name.m" ]; then
        cp "$name/$name.m" "$pkgdir/inst/"
        # A function's private/ folder, where its helpers live, goes with it.
        if compgen -G "$name/private/*.m" >/dev/null; then
          mkdir -p "$pkgdir/inst/private"
          cp "$name"/private/*.m "$pkgdir/inst/private/"
        fi
      fi
      ;;
  esac
done < <(grep -E '^(mex|m) ' modules.txt)

tar -C "$stage" -czf "$tarball" nbkernels
echo "make_package: wrote $tarball"
