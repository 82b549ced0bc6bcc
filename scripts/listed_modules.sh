#!/usr/bin/env bash
# Prints the functions of modules.txt of one kind, one name a line, in their
# order: "mex" (the default) for the MEX modules, "m" for the functions written
# in the language. The shell scripts read the list this way and no other.
set -euo pipefail
kind=${1:-mex}
sed -n "s/^$kind  *\([A-Za-z0-9_]*\) *\$/\1/p" "$(dirname "$0")/../modules.txt"
