#!/usr/bin/env bash
# with_cluster.sh NHOSTS OCTAVE_CODE
#
# Makes a cluster of NHOSTS hosts on this machine for blockknn's MPI path,
# runs OCTAVE_CODE in a client octave-cli, then removes everything it made.
#
# Each host is a network namespace of its own, reached the way mpirun reaches
# a host over ssh: through netns_ssh.sh, mpirun's rsh agent, which runs the
# command in the namespace with the host's name as its host name (a UTS
# namespace), so that Open MPI's daemon there (orted) and the worker rank it
# starts see a host of their own. The client runs in one more namespace that
# holds a bridge to every host; all traffic stays inside the namespaces made
# here, and host names are in /etc/netns/<ns>/hosts. The toolbox is copied
# from the build (NBK_CLUSTER_BUILD, default build/; its mex folder, with the
# worker in private/) to one folder that every host sees at the same path.
#
# The client sees, in its environment:
#   NBK_CLUSTER_HOSTS      the hosts' names, space separated
#   NBK_CLUSTER_NS         their namespaces, in the same order (the same names)
#   NBK_CLUSTER_MPIRUN     mpirun's options for these hosts (blockknn's
#                          MpirunOptions), space separated
#   NBK_CLUSTER_SIGNAL     signal_server.sh, to kill or stop a host's processes
#   NBK_CLUSTER_PARTITION  partition_server.sh, to cut a host off (nftables)
#   NBK_CLUSTER_PATH       the toolbox's folder
#   NBK_CLUSTER_WIRES      with a delay, the wirefilters' management sockets
#   NBK_CLUSTER_BUILD      the build folder (the tests' own programs)
#   NBK_CLUSTER_TMP        its TMPDIR, where blockknn makes each call's folder
#
# Every name this run makes carries its prefix nbk<pid>: the namespaces, their
# /etc/netns entries, the work folder /var/tmp/nbkcluster-<pid>.* (toolbox,
# Open MPI's session folders, logs). Before it starts, it removes what runs
# killed earlier left (their owner pid no longer a live with_cluster.sh). It
# cleans up on every exit path it sees, and checks at the end that nothing
# of its own is left.
#
# With NBK_CLUSTER_DELAY=MS[+JITTER], every host's link delays both
# directions by that much (vde_switch and wirefilter, Debian's vde-switch and
# vde2); "delay 0" through unixcmd on a management socket turns it off.
# The kernel's own TCP buffer sizes are kept (no sysctl is changed), as a
# user without root has them.
#
# Needs root, iproute2, util-linux, nftables and Open MPI (openmpi-bin).
set -euo pipefail

nhosts=$1
code=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${NBK_CLUSTER_BUILD:-$root/build}
client_timeout=${NBK_CLIENT_TIMEOUT:-240}

prefix="nbk$$"
client_ns="${prefix}c"
host_ns=()
for i in $(seq 1 "$nhosts"); do
  host_ns+=("${prefix}s$i")
done
work=""
client=""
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
  local owners owner ns what f
  owners=$({
    ip netns list 2>/dev/null | awk '{print $1}'
    ls /etc/netns 2>/dev/null
    ls -d /var/tmp/nbkcluster-* 2>/dev/null | sed 's|.*/nbkcluster-|nbk|' || true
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
    for f in /var/tmp/nbkcluster-"$owner".*; do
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
  for ns in "${made_ns[@]}"; do
    end_namespace "$ns" || status=1
  done
  [ -n "$work" ] && rm -rf "$work"
  # Check that nothing of this run is left.
  local left
  left=$({
    ip netns list 2>/dev/null | awk '{print $1}' | grep -E "^${prefix}[a-z]"
    ls /etc/netns 2>/dev/null | grep -E "^${prefix}[a-z]" | sed 's|^|/etc/netns/|'
    ls -d /var/tmp/nbkcluster-$$.* 2>/dev/null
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
for need in "$(command -v nft || echo nft)":nftables "$(command -v mpirun || echo mpirun)":openmpi-bin \
    "$build/mex/private/blockknn_worker":"the build's worker (libopenmpi-dev)"; do
  if [ ! -x "${need%%:*}" ]; then
    echo "with_cluster: ${need%%:*} missing (${need##*:})" >&2
    exit 1
  fi
done
remove_leftovers

work=$(mktemp -d "/var/tmp/nbkcluster-$$.XXXXXX")
chmod 755 "$work"
mkdir "$work/tmp"

# Names, known in every namespace made here; the client also by this
# machine's own name, which mpirun looks up.
hosts="127.0.0.1 localhost
10.201.0.1 $client_ns $(hostname)"
for i in $(seq 1 "$nhosts"); do
  hosts="$hosts
10.201.0.$((10 + i)) ${host_ns[$((i - 1))]}"
done

add_namespace() {
  # add_namespace NS ADDRESS LINK: a namespace on the client's bridge.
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
}

ip netns add "$client_ns"
made_ns+=("$client_ns")
mkdir -p "/etc/netns/$client_ns"
printf '%s\n' "$hosts" >"/etc/netns/$client_ns/hosts"
ip -n "$client_ns" link set lo up
ip -n "$client_ns" link add "${prefix}br" type bridge
ip -n "$client_ns" addr add 10.201.0.1/24 dev "${prefix}br"
ip -n "$client_ns" link set "${prefix}br" up
for i in $(seq 1 "$nhosts"); do
  add_namespace "${host_ns[$((i - 1))]}" "10.201.0.$((10 + i))" "v$i"
done

# The delay: each host's veth moves to a bridge of its own with one tap, a
# second tap goes on the client's bridge, and wirefilter carries the traffic
# between the two.
wires=""
if [ -n "${NBK_CLUSTER_DELAY:-}" ]; then
  for tool in vde_switch wirefilter; do
    command -v "$tool" >/dev/null || { echo "with_cluster: $tool missing (apt-get install vde-switch vde2)" >&2; exit 1; }
  done
  for i in $(seq 1 "$nhosts"); do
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

# The toolbox, the same folder on every host.
cp -r "$build/mex" "$work/toolbox"
chmod -R a+rX "$work/toolbox"

# mpirun's options for these hosts: the rsh agent into the namespaces, root
# allowed (the namespaces need it), TCP on the hosts' network alone, and Open
# MPI's session folders in the work folder, which goes with the run.
mpirun_options="--allow-run-as-root --mca plm_rsh_agent $here/netns_ssh.sh --mca btl tcp,self"
mpirun_options="$mpirun_options --mca btl_tcp_if_include 10.201.0.0/24 --mca oob_tcp_if_include 10.201.0.0/24"
mpirun_options="$mpirun_options --mca orte_tmpdir_base $work/tmp"

cd "$work"
NBK_CLUSTER_HOSTS="${host_ns[*]}" NBK_CLUSTER_NS="${host_ns[*]}" NBK_CLUSTER_MPIRUN="$mpirun_options" \
NBK_CLUSTER_SIGNAL="$here/signal_server.sh" NBK_CLUSTER_PARTITION="$here/partition_server.sh" \
NBK_CLUSTER_PATH="$work/toolbox" NBK_CLUSTER_WIRES="$wires" NBK_CLUSTER_BUILD="$build" \
NBK_CLUSTER_TMP="$work/tmp" TMPDIR="$work/tmp" \
  timeout -k 5 "$client_timeout" ip netns exec "$client_ns" \
  octave-cli --norc --no-history --quiet --eval \
  "addpath('$work/toolbox'), addpath('$here'), addpath('$root/tests/octave'), $code" &
# In the background, so that a signal to this script is handled at once.
client=$!
wait "$client"
