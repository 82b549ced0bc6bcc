#!/usr/bin/env bash
# Configures and builds the toolbox into build/ (modules in build/mex).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTOOLBOX_TESTS=ON >/dev/null
cmake --build build -j "$(nproc)"
