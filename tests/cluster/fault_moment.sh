# Sourced by signal_server.sh and partition_server.sh: await_moment NAMESPACE
# WHEN returns at the moment a fault is meant to land. WHEN is a number of
# seconds, or received:BYTES or sent:BYTES: once the TCP connections of the
# network namespace NAMESPACE (the host's) have received or sent that many
# bytes more than when it was called; or results:BYTES: once the results
# file of blockknn's call (under NBK_CLUSTER_TMP, which with_cluster.sh
# sets) holds that many bytes, so many blocks answered. Bytes, unlike
# seconds, put the fault in the same place of a call on a fast and on a slow
# machine. It waits for bytes at most 120 s, and returns 1 when they did not
# come or the namespace went away.

connection_bytes() {
  # connection_bytes NAMESPACE received|sent: the bytes the namespace's
  # established TCP connections have received or sent, summed.
  ip netns exec "$1" ss -tniH state established 2>/dev/null |
    grep -o "bytes_$2:[0-9]*" | awk -F: '{sum += $2} END {print sum + 0}'
}

await_moment() {
  local ns=$1 when=$2 kind bytes start
  case "$when" in
    received:* | sent:*)
      kind=${when%%:*}
      bytes=${when#*:}
      start=$(connection_bytes "$ns" "$kind")
      for _ in $(seq 1 12000); do
        [ -e "/var/run/netns/$ns" ] || return 1   # the run is over
        [ $(( $(connection_bytes "$ns" "$kind") - start )) -ge "$bytes" ] && return 0
        sleep 0.01
      done
      echo "fault_moment: $ns had not $kind $bytes bytes in 120 s" >&2
      return 1
      ;;
    results:*)
      bytes=${when#*:}
      for _ in $(seq 1 12000); do
        [ -e "/var/run/netns/$ns" ] || return 1
        for f in "${NBK_CLUSTER_TMP:-/nonexistent}"/blockknn.*/results-*; do
          [ -e "$f" ] && [ "$(stat -c %s "$f" 2>/dev/null || echo 0)" -ge "$bytes" ] && return 0
        done
        sleep 0.01
      done
      echo "fault_moment: no results file of $bytes bytes in 120 s" >&2
      return 1
      ;;
    *) sleep "$when" ;;
  esac
}
