#!/usr/bin/env bash
# Line coverage of every kernel file by the C++ tests (scripts/coverage.sh):
# fails on a C++ test failure, and on a kernel line no test reaches where
# scripts/coverage.sh says so.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/coverage.sh
