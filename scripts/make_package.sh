#!/usr/bin/env bash
# Makes the GNU Octave package: build-package/nbkernels-VERSION.tar.gz, or the
# path given as the first argument. Install it from Octave with
#   pkg install build-package/nbkernels-0.2.0.tar.gz
#   pkg load nbkernels
# The tarball holds DESCRIPTION (naming every function of modules.txt), INDEX
# (the functions by category), NEWS, COPYING, inst/ (Contents.m, the same text
# as nbkernels.m for "help nbkernels", the functions written in the language,
# and the demo as nbkernels_demo with its pictures' function in private/)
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
mex_functions=$(bash scripts/listed_modules.sh mex)
m_functions=$(for name in $(bash scripts/listed_modules.sh m); do
  [ -f "$name/$name.m" ] && echo "$name"; done)
# Every function of modules.txt, in its order, joined by ", ".
functions=$(echo $mex_functions $m_functions | sed 's/ /, /g')
sed -e "s/@DATE@/$date/" -e "s/@FUNCTIONS@/$functions/" package/DESCRIPTION > "$pkgdir/DESCRIPTION"
cp package/COPYING "$pkgdir/COPYING"
# NEWS, which "news nbkernels" prints once the package is installed.
cp NEWS.md "$pkgdir/NEWS"

# INDEX, the functions by category, from modules.txt: the MEX modules are the
# kernels; the functions written in the language are the toolbox's own tools
# when their name begins with nbkernels_ (setup, version, demo) and its
# functions otherwise.
{
  echo "nbkernels >> $(sed -n 's/^Title: *//p' package/DESCRIPTION)"
  echo "Kernels (MEX modules)"
  for name in $mex_functions; do echo " $name"; done
  tools=""; others=""
  for name in $m_functions; do
    case "$name" in nbkernels_*) tools="$tools $name" ;; *) others="$others $name" ;; esac
  done
  if [ -n "$others" ]; then
    echo "Functions"
    for name in $others; do echo " $name"; done
  fi
  echo "Setup, version and demo"
  for name in $tools; do echo " $name"; done
  echo " nbkernels_demo"
} > "$pkgdir/INDEX"

# The demo, as the script nbkernels_demo (the name demo alone is Octave's own
# function), with the function that draws its pictures beside it in private/.
mkdir -p "$pkgdir/inst/private"
cp examples/demo.m "$pkgdir/inst/nbkernels_demo.m"
cp examples/demo_pictures.m "$pkgdir/inst/private/demo_pictures.m"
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
