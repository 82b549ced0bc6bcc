#!/usr/bin/env bash
# partition_server.sh NAMESPACE on|off [WHEN]
# Cuts (on) or restores (off) every packet in and out of the network namespace
# NAMESPACE with an nftables table of its own, which goes away with the
# namespace, after WHEN (default 0): seconds, or bytes received there, e.g.
# 8000000B (see when.sh). Returns at once; the count of bytes starts before it
# returns.
set -u
ns=$1
what=$2
when=${3:-0}
. "$(dirname "$0")/when.sh"
start=$(received_bytes "$ns")
cut() {
  case "$what" in
    on)
      ip netns exec "$ns" nft -f - <<'RULES'
table inet nbk_partition {
  chain in { type filter hook input priority 0; policy drop; }
  chain out { type filter hook output priority 0; policy drop; }
}
RULES
      ;;
    off) ip netns exec "$ns" nft delete table inet nbk_partition 2>/dev/null ;;
  esac
}
{
  if wait_until "$ns" "$when" "$start"; then
    cut
  else
    echo "partition_server: $ns did not receive $when within 60 s; not cut" >&2
  fi
} </dev/null >/dev/null &
exit 0
