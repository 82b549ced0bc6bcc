#!/usr/bin/env bash
# blockknn on a three-server octave-parallel cluster that runs on this machine,
# each server in a network namespace of its own (tests/cluster/with_cluster.sh):
# the bits of one machine; a failing, a killed and a stopped server; none left.
# Needs root for the namespaces; leaves no process, namespace or file behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash tests/cluster/with_cluster.sh 3 cluster_test
