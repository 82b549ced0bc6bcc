#!/usr/bin/env bash
# Fuzzes each module for a bounded time (FUZZ_SECONDS, default 60, all four at
# once) from its committed seeds; any finding fails the check. The one run of
# the entries on inputs no test wrote: bytes turned into calls through the
# stand-in host, guided by coverage, under ASan and UBSan.
set -uo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
