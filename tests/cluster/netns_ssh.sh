#!/usr/bin/env bash
# netns_ssh.sh HOST COMMAND...: what "ssh HOST COMMAND" does, for the hosts of
# the cluster test: runs COMMAND (its words joined by spaces, as ssh does) with
# sh, as root, in the network namespace named HOST and with HOST as its host
# name (a UTS namespace of its own); standard input is passed on. So mpirun
# starts its daemons on the test's hosts with this script as its rsh agent
# (--mca plm_rsh_agent).
set -u
host=$1
shift
exec ip netns exec "$host" unshare --uts sh -c 'hostname "$1" && shift && exec sh -c "$*"' sh "$host" "$@"
