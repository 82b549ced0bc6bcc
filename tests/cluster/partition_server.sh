#!/usr/bin/env bash
# partition_server.sh NAMESPACE on|trickle|off [WHEN [STAMP]]
# At the moment WHEN (seconds, default 0, or received:BYTES or sent:BYTES, as
# fault_moment.sh says), cuts (on) every packet in and out of the network
# namespace NAMESPACE, lets only about 4 KB a second through each way
# (trickle), or restores it (off), with an nftables table of its own, which
# goes away with the namespace. With STAMP, writes the moment the fault
# landed (seconds since the epoch) to that file.
set -u
ns=$1
what=$2
. "$(dirname "$0")/fault_moment.sh"
await_moment "$ns" "${3:-0}" || exit 1
case "$what" in
  on)
    ip netns exec "$ns" nft -f - <<'RULES'
table inet nbk_partition {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
RULES
    ;;
  trickle)
    ip netns exec "$ns" nft -f - <<'RULES'
table inet nbk_partition {
  chain in { type filter hook input priority 0; limit rate over 4 kbytes/second drop; }
  chain out { type filter hook output priority 0; limit rate over 4 kbytes/second drop; }
}
RULES
    ;;
  off) ip netns exec "$ns" nft delete table inet nbk_partition 2>/dev/null ;;
esac
[ -n "${4:-}" ] && date +%s.%N >"$4"
exit 0
