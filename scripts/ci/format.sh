#!/usr/bin/env bash
# The C++ sources follow .clang-format: fails, naming the files, where
# clang-format would change a line. To format: clang-format -i $(git ls-files '*.cpp' '*.h')
# The one check of the sources' layout.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}"; then
  echo "format: run  clang-format -i \$(git ls-files '*.cpp' '*.h')  and commit the result" >&2
  exit 1
fi
echo "format: ${#sources[@]} files follow .clang-format"
