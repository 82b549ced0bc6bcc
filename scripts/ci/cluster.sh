#!/usr/bin/env bash
# blockknn on an MPI job over three hosts that run on this machine, each in a
# network namespace of its own (tests/cluster/with_cluster.sh), started by
# mpirun through the namespaces the way it reaches hosts over ssh: the bits of
# one machine; a host killed, stopped, cut off and trickling, at moments tied
# to the call's progress (blocks answered), on plain links and on links with 20 ms of delay;
# hosts that answer wrong or send too much, given up, with nothing run; what a
# killed run left, removed; none left.
# Needs root for the namespaces; leaves no process, namespace or file behind.
# No other stage runs blockknn across hosts: the worker under mpirun, the
# results it writes as blockknn reads them, and faults between hosts.
set -euo pipefail
cd "$(dirname "$0")/../.."
NBK_CLIENT_TIMEOUT=300 bash tests/cluster/with_cluster.sh 3 cluster_test
NBK_CLUSTER_DELAY=20 NBK_CLIENT_TIMEOUT=300 bash tests/cluster/with_cluster.sh 3 cluster_test
NBK_CLIENT_TIMEOUT=300 bash tests/cluster/with_cluster.sh 3 cluster_trust_test
bash tests/cluster/leftovers_test.sh
