# Sourced by signal_server.sh and partition_server.sh.
# wait_until NAMESPACE WHEN START: returns after WHEN, either seconds (0.8) or
# bytes received (8000000B): once the TCP connections in NAMESPACE have
# received that many bytes more than START (received_bytes, counted before),
# e.g. while X is being sent to the server there; returns 1 when they have not
# within 60 s.
received_bytes() {
  ip netns exec "$1" ss -tinH state established 2>/dev/null |
    grep -o 'bytes_received:[0-9]*' | awk -F: '{ s += $2 } END { printf "%d\n", s }'
}

wait_until() {
  local ns=$1 when=$2 target end
  case "$when" in
    *B)
      target=$(( $3 + ${when%B} ))
      end=$(( $(date +%s) + 60 ))
      while [ "$(received_bytes "$ns")" -lt "$target" ]; do
        [ "$(date +%s)" -ge "$end" ] && return 1
        sleep 0.005
      done
      ;;
    *) sleep "$when" ;;
  esac
  return 0
}
