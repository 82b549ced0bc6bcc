#!/usr/bin/env bash
# signal_server.sh NAMESPACE SIGNAL [WHEN]
# Sends SIGNAL to every process in the network namespace NAMESPACE (the cluster
# test's own server there and its workers) after WHEN (default 0): seconds,
# or bytes received there, e.g. 8000000B (see when.sh). Returns at once; the
# count of bytes starts before it returns.
set -u
ns=$1
sig=$2
when=${3:-0}
. "$(dirname "$0")/when.sh"
start=$(received_bytes "$ns")
{
  if wait_until "$ns" "$when" "$start"; then
    pids=$(ip netns pids "$ns" 2>/dev/null)
    [ -n "$pids" ] && kill "-$sig" $pids 2>/dev/null
  else
    echo "signal_server: $ns did not receive $when within 60 s; no $sig sent" >&2
  fi
} </dev/null >/dev/null &
exit 0
