#!/usr/bin/env bash
# Configures and builds nbkernels into build/ (modules in build/mex; the C++
# tests too where GoogleTest is installed). The build trees are named in
# CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset build >/dev/null
cmake --build build -j "$(nproc)"
