#!/usr/bin/env bash
# Fuzzes each module for a bounded time (FUZZ_SECONDS, default 60, all four at
# once) from its committed seeds; any finding fails the check.
set -uo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
