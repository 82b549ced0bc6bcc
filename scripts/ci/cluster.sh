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
# The faults are timed from outside (a signal 0.8 s into a call, a partition
# 0.1 s in): on a loaded machine a run can miss its moment (the fault lands
# after the work it was meant to cut), so the test is run up to three times
# and the stage fails when every run fails.
for attempt in 1 2 3; do
  if NBK_CLIENT_TIMEOUT=180 bash tests/cluster/with_cluster.sh 3 cluster_test; then
    break
  fi
  if [ "$attempt" -eq 3 ]; then
    echo "cluster: cluster_test failed in three runs" >&2
    exit 1
  fi
  echo "cluster: cluster_test run $attempt failed (see above); run $((attempt + 1)) of 3"
done
NBK_CLUSTER_FAULTS=1 bash tests/cluster/with_cluster.sh 3 cluster_trust_test
bash tests/cluster/leftovers_test.sh
bash tests/cluster/server_script_test.sh
