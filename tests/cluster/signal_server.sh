#!/usr/bin/env bash
# signal_server.sh NAMESPACE SIGNAL [WHEN [STAMP]]
# At the moment WHEN (seconds, default 0, or received:BYTES or sent:BYTES, as
# fault_moment.sh says), sends SIGNAL to every process in the network
# namespace NAMESPACE: the test's own processes there (Open MPI's daemon and
# the worker rank it started). With STAMP, writes the moment the signal went
# (seconds since the epoch) to that file.
set -u
ns=$1
sig=$2
. "$(dirname "$0")/fault_moment.sh"
await_moment "$ns" "${3:-0}" || exit 1
pids=$(ip netns pids "$ns" 2>/dev/null)
[ -n "$pids" ] && kill "-$sig" $pids 2>/dev/null
[ -n "${4:-}" ] && date +%s.%N >"$4"
exit 0
