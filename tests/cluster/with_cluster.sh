#!/usr/bin/env bash
# with_cluster.sh NSERVERS OCTAVE_CODE
#
# Starts an octave-parallel cluster of NSERVERS servers on this machine, runs
# OCTAVE_CODE in a client octave-cli, then stops everything it started.
#
# Each server lives in a network namespace of its own, with its own host name
# (unshare --uts), because every server listens on ports 12501/12502 and keeps
# the pid file /tmp/.octave-<hostname>.pid. The client runs in one more
# namespace that holds a bridge to every server, so all traffic stays inside
# the namespaces made here. Host names are in /etc/netns/<ns>/hosts (the
# servers look their peers up by name). Servers run as nobody (they refuse
# root), without TLS.
#
# The client sees, in its environment:
#   NBK_CLUSTER_HOSTS   the servers' host names, space separated
#   NBK_CLUSTER_NS      their namespaces, in the same order
#   NBK_CLUSTER_SIGNAL  signal_server.sh, to kill or stop a server
#   NBK_CLUSTER_PARTITION  partition_server.sh, to cut a server off (nftables)
#   NBK_CLUSTER_PATH    a folder with the toolbox that servers and client use
#
# Needs root, iproute2 and util-linux. Cleans up on every exit path: the
# processes in the namespaces it made (by pid), the namespaces (with their
# veth pairs and bridge), /etc/netns entries, pid files, the temporary folder.
set -euo pipefail

nservers=$1
code=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
client_timeout=${NBK_CLIENT_TIMEOUT:-240}

prefix="nbk$$"
client_ns="${prefix}c"
server_ns=()
server_hosts=()
for i in $(seq 1 "$nservers"); do
  server_ns+=("${prefix}s$i")
  server_hosts+=("${prefix}s$i")
done
work=""
client=""
made_ns=()

namespace_pids() {
  ip netns pids "$1" 2>/dev/null || true
}

cleanup() {
  local status=$?
  set +e
  [ -n "$client" ] && kill -KILL "$client" 2>/dev/null
  for ns in "${made_ns[@]}"; do
    local pids
    pids=$(namespace_pids "$ns")
    if [ -n "$pids" ]; then
      kill -CONT $pids 2>/dev/null
      kill -KILL $pids 2>/dev/null
    fi
  done
  for ns in "${made_ns[@]}"; do
    for _ in $(seq 1 50); do
      [ -z "$(namespace_pids "$ns")" ] && break
      sleep 0.1
    done
    if [ -n "$(namespace_pids "$ns")" ]; then
      echo "with_cluster: processes still in $ns: $(namespace_pids "$ns")" >&2
      status=1
    fi
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  for host in "${server_hosts[@]}"; do
    rm -f "/tmp/.octave-$host.pid" /tmp/octave_error-"$host".* /tmp/octave_error-"$host"_*
  done
  [ -n "$work" ] && rm -rf "$work"
  # Check that nothing is left behind.
  for ns in "${made_ns[@]}"; do
    if ip netns list | grep -qw "$ns" || [ -e "/etc/netns/$ns" ]; then
      echo "with_cluster: namespace $ns left behind" >&2
      status=1
    fi
  done
  for host in "${server_hosts[@]}"; do
    if [ -e "/tmp/.octave-$host.pid" ]; then
      echo "with_cluster: pid file of $host left behind" >&2
      status=1
    fi
  done
  if ip -o link show | grep -q "${prefix}v"; then
    echo "with_cluster: veth left behind" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$(id -u)" -ne 0 ]; then
  echo "with_cluster: needs root (network namespaces)" >&2
  exit 1
fi
server_binary=/usr/libexec/octave-pserver
if [ ! -x "$server_binary" ]; then
  echo "with_cluster: $server_binary missing (Debian package octave-parallel)" >&2
  exit 1
fi

# The toolbox, readable by the unprivileged servers.
work=$(mktemp -d /tmp/nbkcluster.XXXXXX)
chmod 755 "$work"
mkdir "$work/toolbox"
cp -r "$root"/build/mex/*.mex "$root"/build/mex/*.m "$root"/build/mex/private "$work/toolbox/"
chmod -R a+rX "$work/toolbox"

# Names, known in every namespace made here.
hosts="127.0.0.1 localhost
10.201.0.1 $client_ns"
for i in $(seq 1 "$nservers"); do
  hosts="$hosts
10.201.0.$((10 + i)) ${server_hosts[$((i - 1))]}"
done

ip netns add "$client_ns"
made_ns+=("$client_ns")
mkdir -p "/etc/netns/$client_ns"
printf '%s\n' "$hosts" >"/etc/netns/$client_ns/hosts"
ip -n "$client_ns" link set lo up
ip -n "$client_ns" link add "${prefix}br" type bridge
ip -n "$client_ns" addr add 10.201.0.1/24 dev "${prefix}br"
ip -n "$client_ns" link set "${prefix}br" up
# Acknowledge at once: octave-parallel sets no TCP_NODELAY, so every answer it
# writes in pieces waits for the acknowledgement of its first piece, which a
# delayed ACK holds back for up to 40 ms (a stall on every round trip, and a
# window in which an answer is only partly there).
ip -n "$client_ns" route replace 10.201.0.0/24 dev "${prefix}br" quickack 1

for i in $(seq 1 "$nservers"); do
  ns=${server_ns[$((i - 1))]}
  host=${server_hosts[$((i - 1))]}
  ip netns add "$ns"
  made_ns+=("$ns")
  mkdir -p "/etc/netns/$ns"
  printf '%s\n' "$hosts" >"/etc/netns/$ns/hosts"
  ip link add "${prefix}v$i" netns "$client_ns" type veth peer name eth0 netns "$ns"
  ip -n "$client_ns" link set "${prefix}v$i" master "${prefix}br" up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.201.0.$((10 + i))/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route replace 10.201.0.0/24 dev eth0 quickack 1
  mkdir "$work/home-$i"
  chown nobody:nogroup "$work/home-$i"
  # The server puts itself in the background and writes its pid file.
  ip netns exec "$ns" unshare --uts sh -c \
    "hostname '$host' && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
       env HOME='$work/home-$i' '$server_binary' --octave-binary=/usr/bin/octave-cli --no-auth" \
    >"$work/server-$i.log" 2>&1
done

# With NBK_CLUSTER_DELAY=MS[+JITTER], every server's link delays both
# directions by that much (vde_switch and wirefilter, Debian's vde-switch
# and vde2): the server's veth moves to a bridge of its own with one tap, a
# second tap goes on the client's bridge, and wirefilter carries the traffic
# between the two.
if [ -n "${NBK_CLUSTER_DELAY:-}" ]; then
  for tool in vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "with_cluster: $tool missing (apt-get install vde-switch vde2)" >&2; exit 1; }
  done
  for i in $(seq 1 "$nservers"); do
    ip -n "$client_ns" link add "${prefix}d$i" type bridge
    ip -n "$client_ns" link set "${prefix}d$i" up
    ip -n "$client_ns" link set "${prefix}v$i" nomaster
    ip -n "$client_ns" link set "${prefix}v$i" master "${prefix}d$i"
    ip -n "$client_ns" tuntap add "${prefix}a$i" mode tap
    ip -n "$client_ns" tuntap add "${prefix}b$i" mode tap
    ip -n "$client_ns" link set "${prefix}a$i" master "${prefix}d$i" up
    ip -n "$client_ns" link set "${prefix}b$i" master "${prefix}br" up
    mkdir "$work/vde-$i"
    ip netns exec "$client_ns" vde_switch --daemon --hub --tap "${prefix}a$i" --sock "$work/vde-$i/sock" \
      </dev/null >"$work/vde-$i.log" 2>&1
    ip netns exec "$client_ns" setsid -f sh -c \
      "sleep infinity | wirefilter -v '$work/vde-$i/sock:tap://${prefix}b$i' -d '$NBK_CLUSTER_DELAY'" \
      </dev/null >"$work/wirefilter-$i.log" 2>&1
  done
fi

# Wait (bounded) until every server has written its pid file and listens.
for i in $(seq 1 "$nservers"); do
  ns=${server_ns[$((i - 1))]}
  host=${server_hosts[$((i - 1))]}
  for _ in $(seq 1 100); do
    if [ -s "/tmp/.octave-$host.pid" ] && ip netns exec "$ns" ss -ltn 2>/dev/null | grep -q ':12502 '; then
      break
    fi
    sleep 0.05
  done
  if [ ! -s "/tmp/.octave-$host.pid" ]; then
    echo "with_cluster: server $host did not start:" >&2
    cat "$work/server-$i.log" >&2
    exit 1
  fi
done

cd "$work"
NBK_CLUSTER_HOSTS="${server_hosts[*]}" NBK_CLUSTER_NS="${server_ns[*]}" \
NBK_CLUSTER_SIGNAL="$here/signal_server.sh" NBK_CLUSTER_PARTITION="$here/partition_server.sh" \
NBK_CLUSTER_PATH="$work/toolbox" \
  timeout -k 5 "$client_timeout" ip netns exec "$client_ns" \
  octave-cli --norc --no-history --quiet --eval \
  "addpath('$work/toolbox'), addpath('$here'), addpath('$root/tests/octave'), $code" &
# In the background, so that a signal to this script is handled at once.
client=$!
wait "$client"
