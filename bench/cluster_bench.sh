#!/usr/bin/env bash
# Runs bench/cluster_bench.m on eight hosts that run on this machine, each in
# a network namespace of its own (tests/cluster/with_cluster.sh; root), with
# the kernel's own TCP buffers: once on links without delay, once with 20 ms
# on every link (each direction; vde-switch and vde2), where it also runs the
# call with the relays' delay turned off and on in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
for delay in "" 20; do
  NBK_CLUSTER_DELAY=$delay NBK_CLIENT_TIMEOUT=1800 \
    bash tests/cluster/with_cluster.sh 8 "addpath('$(pwd)/bench'), cluster_bench"
done
