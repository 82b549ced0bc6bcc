#!/usr/bin/env bash
# signal_server.sh NAMESPACE SIGNAL [DELAY]
# After DELAY seconds (default 0), sends SIGNAL to every process in the network
# namespace NAMESPACE: the cluster test's own server there and its workers.
set -u
ns=$1
sig=$2
sleep "${3:-0}"
pids=$(ip netns pids "$ns" 2>/dev/null)
[ -n "$pids" ] && kill "-$sig" $pids 2>/dev/null
exit 0
