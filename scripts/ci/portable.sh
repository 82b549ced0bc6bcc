#!/usr/bin/env bash
# The portable kernel paths alone: configured with -DNBKERNELS_PORTABLE_ONLY=ON
# (preset "portable", build-portable/), built, and the C++ tests run. The one
# build of the code processors without instruction-set paths compile: the
# standard C++ lanes, with no dispatch to a set.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset portable >/dev/null
cmake --build build-portable -j "$(nproc)" >/dev/null
ctest --test-dir build-portable --output-on-failure -j "$(nproc)"
