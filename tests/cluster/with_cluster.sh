#!/usr/bin/env bash
# with_cluster.sh NSERVERS OCTAVE_CODE
#
# Starts an octave-parallel cluster of NSERVERS servers on this machine, runs
# OCTAVE_CODE in a client octave-cli, then stops everything it started.
#
# Each server "host" is a network namespace of its own with its own host name
# (a UTS namespace), because every server listens on ports 12501/12502. The
# client runs in one more namespace that holds a bridge to every server, so
# all traffic stays inside the namespaces made here; host names are in
# /etc/netns/<ns>/hosts (the servers look their peers up by name). The servers
# are installed, started and stopped by scripts/cluster/nbk-servers.sh, the way
# users run them, with NBK_SSH set to netns_ssh.sh (ssh into a namespace): each
# runs as nobody through the octave wrapper (--norc, the toolbox first on the
# path), with a HOME and /tmp of its own under the state folder, and an
# nftables rule in its namespace that lets only the client and the other
# servers reach its ports. One more namespace, an outsider on the same bridge,
# checks that the rule holds. With NBK_CLUSTER_FAULTS=1 the toolbox's copy has
# blockknn behind fault_blockknn.m (and the class @nbk_stall it uses), so that
# a test can make a server answer wrong.
#
# The client sees, in its environment:
#   NBK_CLUSTER_HOSTS   the servers' host names, space separated
#   NBK_CLUSTER_NS      their namespaces, in the same order
#   NBK_CLUSTER_SIGNAL  signal_server.sh, to kill or stop a server
#   NBK_CLUSTER_PARTITION  partition_server.sh, to cut a server off (nftables)
#   NBK_CLUSTER_PATH    the folder with the toolbox that servers and client use
#
# Every name this run makes carries its prefix nbk<pid>: the namespaces, their
# /etc/netns entries, the work folder /var/tmp/nbkcluster-<pid>.* (toolbox,
# the servers' state folders with their pid files and logs). Before it starts,
# it removes what runs killed earlier left (their owner pid no longer a live
# with_cluster.sh; runs of other users of this script that are alive are left
# alone). It cleans up on every exit path it sees, and checks at the end that
# nothing of its own is left.
#
# With NBK_CLUSTER_DELAY=MS[+JITTER], every server's link delays both
# directions by that much (vde_switch and wirefilter, Debian's vde-switch and
# vde2), and the client sees NBK_CLUSTER_WIRES, the wirefilters' management
# sockets (unixcmd's, e.g. "delay 0" turns the delay off). Every route has
# quickack on. NBK_CLUSTER_SNDBUF=BYTES sets the client's
# TCP send buffers at their start (default 4 MB; empty: the kernel's default),
# NBK_CLUSTER_RCVBUF=BYTES its receive buffers (the same).
#
# Needs root, iproute2, util-linux and nftables.
set -euo pipefail

nservers=$1
code=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
client_timeout=${NBK_CLIENT_TIMEOUT:-240}
servers_script=$root/scripts/cluster/nbk-servers.sh
export NBK_SSH="$here/netns_ssh.sh"

prefix="nbk$$"
client_ns="${prefix}c"
outsider_ns="${prefix}o"
server_ns=()
for i in $(seq 1 "$nservers"); do
  server_ns+=("${prefix}s$i")
done
host_list=$(IFS=,; echo "${server_ns[*]}")
work=""
client=""
started=0
made_ns=()

namespace_pids() {
  ip netns pids "$1" 2>/dev/null || true
}

end_namespace() {
  # Ends every process in namespace $1 (by pid), then removes it and its
  # /etc/netns entry; complains when a process outlives five seconds.
  local ns=$1 pids
  pids=$(namespace_pids "$ns")
  if [ -n "$pids" ]; then
    kill -CONT $pids 2>/dev/null
    kill -KILL $pids 2>/dev/null
  fi
  for _ in $(seq 1 50); do
    [ -z "$(namespace_pids "$ns")" ] && break
    sleep 0.1
  done
  if [ -n "$(namespace_pids "$ns")" ]; then
    echo "with_cluster: processes still in $ns: $(namespace_pids "$ns")" >&2
    return 1
  fi
  ip netns del "$ns" 2>/dev/null
  rm -rf "/etc/netns/$ns"
  return 0
}

owner_alive() {
  # True when pid $1 is a live run of this script.
  [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' <"/proc/$1/cmdline" | grep -q 'with_cluster\.sh'
}

remove_leftovers() {
  # What runs killed earlier left: every name with a prefix nbk<pid> whose
  # owner is no longer alive.
  local owners owner ns what
  owners=$({
    ip netns list 2>/dev/null | awk '{print $1}'
    ls /etc/netns 2>/dev/null
    ls -d /var/tmp/nbkcluster-* 2>/dev/null | sed 's|.*/nbkcluster-|nbk|'
    ls -a /tmp 2>/dev/null | sed -n 's/^\.octave-\(nbk[0-9]*\).*\.pid$/\1/p; s/^octave_error-\(nbk[0-9]*\).*/\1/p'
  } | sed -n 's/^nbk\([0-9][0-9]*\).*/\1/p' | sort -u)
  for owner in $owners; do
    [ "$owner" = $$ ] && continue
    owner_alive "$owner" && continue
    what=""
    for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^nbk${owner}[a-z]" || true); do
      end_namespace "$ns" || true
      what="$what $ns"
    done
    for ns in $(ls /etc/netns 2>/dev/null | grep -E "^nbk${owner}[a-z]" || true); do
      rm -rf "/etc/netns/$ns"
      what="$what /etc/netns/$ns"
    done
    for f in /var/tmp/nbkcluster-"$owner".* /tmp/.octave-nbk"$owner"[a-z]*.pid /tmp/octave_error-nbk"$owner"[a-z]*; do
      [ -e "$f" ] || continue
      rm -rf "$f"
      what="$what $f"
    done
    [ -n "$what" ] && echo "with_cluster: removed what the killed run nbk$owner left:$what" >&2
  done
  return 0
}

cleanup() {
  local status=$?
  set +e
  [ -n "$client" ] && kill -KILL "$client" 2>/dev/null
  if [ "$started" -eq 1 ] && [ "$status" -ne 0 ]; then
    echo "with_cluster: the servers' logs:" >&2
    "$servers_script" logs "$host_list" --state "$work/state-%h" >&2
  fi
  if [ "$started" -eq 1 ]; then
    "$servers_script" stop "$host_list" --state "$work/state-%h" >/dev/null 2>&1 \
      || echo "with_cluster: nbk-servers.sh stop failed" >&2
  fi
  for ns in "${made_ns[@]}"; do
    end_namespace "$ns" || status=1
  done
  [ -n "$work" ] && rm -rf "$work"
  # Check that nothing of this run is left.
  local left
  left=$({
    ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${prefix}[a-z]"
    ls /etc/netns 2>/dev/null | grep -E "^${prefix}[a-z]" | sed 's|^|/etc/netns/|'
    ls -d /var/tmp/nbkcluster-$$.* /tmp/.octave-"${prefix}"[a-z]* /tmp/octave_error-"${prefix}"[a-z]* 2>/dev/null
    ip -o link show 2>/dev/null | grep -o "${prefix}[a-z0-9]*"
  } | sort -u | tr '\n' ' ')
  if [ -n "$left" ]; then
    echo "with_cluster: left behind: $left" >&2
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
for need in /usr/libexec/octave-pserver:octave-parallel "$(command -v nft || echo nft)":nftables; do
  if [ ! -x "${need%%:*}" ]; then
    echo "with_cluster: ${need%%:*} missing (Debian package ${need##*:})" >&2
    exit 1
  fi
done
remove_leftovers

work=$(mktemp -d "/var/tmp/nbkcluster-$$.XXXXXX")
chmod 755 "$work"

# Names, known in every namespace made here.
hosts="127.0.0.1 localhost
10.201.0.1 $client_ns
10.201.0.250 $outsider_ns"
for i in $(seq 1 "$nservers"); do
  hosts="$hosts
10.201.0.$((10 + i)) ${server_ns[$((i - 1))]}"
done

add_namespace() {
  # add_namespace NS ADDRESS: a namespace on the client's bridge.
  local ns=$1 address=$2 link=$3
  ip netns add "$ns"
  made_ns+=("$ns")
  mkdir -p "/etc/netns/$ns"
  printf '%s\n' "$hosts" >"/etc/netns/$ns/hosts"
  ip link add "${prefix}$link" netns "$client_ns" type veth peer name eth0 netns "$ns"
  ip -n "$client_ns" link set "${prefix}$link" master "${prefix}br" up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "$address/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route replace 10.201.0.0/24 dev eth0 quickack 1
}

ip netns add "$client_ns"
made_ns+=("$client_ns")
mkdir -p "/etc/netns/$client_ns"
printf '%s\n' "$hosts" >"/etc/netns/$client_ns/hosts"
ip -n "$client_ns" link set lo up
ip -n "$client_ns" link add "${prefix}br" type bridge
ip -n "$client_ns" addr add 10.201.0.1/24 dev "${prefix}br"
ip -n "$client_ns" link set "${prefix}br" up
# Acknowledge at once: octave-parallel sets no TCP_NODELAY, so every message it
# writes in pieces waits for the acknowledgement of its first piece, which a
# delayed ACK holds back for up to 40 ms (a stall on every round trip, and a
# window in which an answer is only partly there).
ip -n "$client_ns" route replace 10.201.0.0/24 dev "${prefix}br" quickack 1
start_tcp_buffers() {
  # start_tcp_buffers SYSCTL BYTES: the client's TCP buffers of that kind
  # start at BYTES (none when empty), and may still grow to the kernel's most.
  local sysctl=$1 bytes=$2 most
  [ -n "$bytes" ] || return 0
  most=$(ip netns exec "$client_ns" sysctl -n "$sysctl" | awk '{print $3}')
  ip netns exec "$client_ns" sysctl -qw "$sysctl=4096 $bytes $(( bytes > most ? bytes : most ))"
}
# The client's connections start with send buffers of NBK_CLUSTER_SNDBUF bytes
# (default 4 MB; empty: the kernel's own, about 64 KB), as docs/cluster.md
# advises: blockknn keeps half a connection's send buffer of X on its way.
# And with receive buffers of NBK_CLUSTER_RCVBUF (the same default): the client
# reads one answer at a time, and a server can send no more of its answer
# than the client's receive window takes (about 64 KB at a connection's start,
# grown only as the client reads).
start_tcp_buffers net.ipv4.tcp_wmem "${NBK_CLUSTER_SNDBUF-4194304}"
start_tcp_buffers net.ipv4.tcp_rmem "${NBK_CLUSTER_RCVBUF-4194304}"
for i in $(seq 1 "$nservers"); do
  add_namespace "${server_ns[$((i - 1))]}" "10.201.0.$((10 + i))" "v$i"
done
add_namespace "$outsider_ns" 10.201.0.250 vo

# The delay: each server's veth moves to a bridge of its own with one tap, a
# second tap goes on the client's bridge, and wirefilter carries the traffic
# between the two.
wires=""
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
      "sleep infinity | wirefilter -v '$work/vde-$i/sock:tap://${prefix}b$i' -d '$NBK_CLUSTER_DELAY' -M '$work/vde-$i/mgmt'" \
      </dev/null >"$work/wirefilter-$i.log" 2>&1
    wires="$wires${wires:+ }$work/vde-$i/mgmt"
  done
fi

# The toolbox, installed on every "host" (the same folder here).
"$servers_script" install "$host_list" --toolbox-from "$root/build/mex" --toolbox "$work/toolbox" >/dev/null
if [ "${NBK_CLUSTER_FAULTS:-0}" = 1 ]; then
  sed -E '0,/^function (.*)= *blockknn\(/s//function \1= nbk_true_blockknn(/' \
    "$work/toolbox/blockknn.m" >"$work/toolbox/nbk_true_blockknn.m"
  cp "$here/fault_blockknn.m" "$work/toolbox/blockknn.m"
  cp -r "$here/@nbk_stall" "$work/toolbox/"
  chmod -R a+rX "$work/toolbox"/*.m "$work/toolbox/@nbk_stall"
fi
started=1
if ! "$servers_script" start "$host_list" --user nobody --toolbox "$work/toolbox" \
    --allow "$client_ns" --peers --state "$work/state-%h" >"$work/start.log" 2>&1; then
  cat "$work/start.log" >&2
  exit 1
fi

if ! "$servers_script" status "$host_list" --state "$work/state-%h" >"$work/status.log" 2>&1; then
  cat "$work/start.log" "$work/status.log" >&2
  exit 1
fi

# The rule: a namespace it does not allow cannot reach server 1 (that the
# client and the servers can is shown by every test). Only connections that
# the rule drops are tried: octave-pserver waits on a bare connection.
for port in 12501 12502; do
  if ip netns exec "$outsider_ns" timeout 1 bash -c "exec 3<>/dev/tcp/10.201.0.11/$port" 2>/dev/null; then
    echo "with_cluster: a namespace the rule does not allow reaches port $port of server 1" >&2
    exit 1
  fi
done

cd "$work"
NBK_CLUSTER_HOSTS="${server_ns[*]}" NBK_CLUSTER_NS="${server_ns[*]}" \
NBK_CLUSTER_SIGNAL="$here/signal_server.sh" NBK_CLUSTER_PARTITION="$here/partition_server.sh" \
NBK_CLUSTER_PATH="$work/toolbox" NBK_CLUSTER_WIRES="$wires" \
  timeout -k 5 "$client_timeout" ip netns exec "$client_ns" \
  octave-cli --norc --no-history --quiet --eval \
  "addpath('$work/toolbox'), addpath('$here'), addpath('$root/tests/octave'), $code" &
# In the background, so that a signal to this script is handled at once.
client=$!
wait "$client"
