#!/usr/bin/env bash
# Runs bench/cluster_bench.m against three servers that run on this machine,
# each in a network namespace of its own (tests/cluster/with_cluster.sh; root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
exec bash tests/cluster/with_cluster.sh 3 "addpath('$(pwd)/bench'), cluster_bench"
