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
# octave-parallel reads an answer with blocking calls once its first bytes have
# come, so a server that the test stops in the middle of writing one holds the
# client until the client's own time limit (docs/cluster.md). A run that ends
# so is tried once more; any other failure fails the stage.
status=0
NBK_CLIENT_TIMEOUT=180 bash tests/cluster/with_cluster.sh 3 cluster_test || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "cluster: cluster_test's client was held past its time limit (a server stopped inside an answer); once more"
  NBK_CLIENT_TIMEOUT=180 bash tests/cluster/with_cluster.sh 3 cluster_test
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
NBK_CLUSTER_FAULTS=1 bash tests/cluster/with_cluster.sh 3 cluster_trust_test
bash tests/cluster/leftovers_test.sh
bash tests/cluster/server_script_test.sh
