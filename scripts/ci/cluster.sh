#!/usr/bin/env bash
# blockknn on a three-server octave-parallel cluster that runs on this machine,
# each server in a network namespace of its own (tests/cluster/with_cluster.sh),
# started by scripts/cluster/nbk-servers.sh the way users run servers: the bits
# of one machine; a failing, a killed and a stopped server; servers that answer
# wrong, given up; what a killed run left, removed; unsafe server starts
# refused; none left.
# Needs root for the namespaces; leaves no process, namespace or file behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/cluster/with_cluster.sh 3 cluster_test
NBK_CLUSTER_FAULTS=1 bash tests/cluster/with_cluster.sh 3 cluster_trust_test
bash tests/cluster/leftovers_test.sh
bash tests/cluster/server_script_test.sh
