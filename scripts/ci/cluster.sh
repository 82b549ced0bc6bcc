#!/usr/bin/env bash
# blockknn on a three-server octave-parallel cluster that runs on this machine,
# each server in a network namespace of its own (tests/cluster/with_cluster.sh),
# started by scripts/cluster/nbk-servers.sh the way users run servers: the bits
# of one machine; a failing, a killed and a stopped server; servers that answer
# wrong, given up; what a killed run left, removed; unsafe server starts
# refused; none left.
# Needs root for the namespaces; leaves no process, namespace or file behind.
# No other stage runs blockknn across servers: the cluster code paths against
# real octave-parallel servers, the server scripts, and faults between them.
set -euo pipefail
cd "$(dirname "$0")/../.."
# The faults land at a moment seen from outside the client (a server's
# connections have taken in or sent so many bytes), and octave-parallel's
# connection once failed at the start of a run ("could not read server
# info", cause unknown): so each cluster test is run up to three times, and
# the stage fails when every run of one fails.
up_to_three_runs() {
  local name=$1 attempt
  shift
  for attempt in 1 2 3; do
    "$@" && return 0
    [ "$attempt" -lt 3 ] && echo "cluster: $name run $attempt failed (see above); run $((attempt + 1)) of 3"
  done
  echo "cluster: $name failed in three runs" >&2
  return 1
}
up_to_three_runs cluster_test env NBK_CLIENT_TIMEOUT=180 bash tests/cluster/with_cluster.sh 3 cluster_test
up_to_three_runs cluster_trust_test env NBK_CLUSTER_FAULTS=1 bash tests/cluster/with_cluster.sh 3 cluster_trust_test
bash tests/cluster/leftovers_test.sh
bash tests/cluster/server_script_test.sh
