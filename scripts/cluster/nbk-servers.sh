#!/usr/bin/env bash
# nbk-servers.sh: blockknn's servers on a list of hosts, through ssh, each run
# by nbk-server.sh (beside this script) as root on its host.
#
#   nbk-servers.sh install HOSTS --toolbox-from LOCALDIR --toolbox DIR
#   nbk-servers.sh install HOSTS --package-file nbkernels-VERSION.tar.gz
#   nbk-servers.sh start   HOSTS --user NAME (--toolbox DIR | --package) --allow CLIENT [--peers] [more]
#   nbk-servers.sh check   HOSTS --user NAME (--toolbox DIR | --package)
#   nbk-servers.sh stop|status|logs HOSTS [--state DIR]
#
#   HOSTS   a file with one host name a line (# starts a comment), or the
#           names separated by commas.
#   install copies the built toolbox folder LOCALDIR (build/mex, or the
#           in-host build's folder) to DIR on every host, owned by root and
#           read-only to others; or installs the package tarball there with
#           pkg install -global (the host then needs Octave's build tools).
#   --peers adds every host of the list to --allow: the servers of one
#           pconnect network connect to each other.
#   Every other option goes to nbk-server.sh as it is (see its head), with
#   %h replaced by the host's name, e.g. --state /srv/nbk-%h.
#
# NBK_SSH is the command that runs a shell command as root on a host, called
# as $NBK_SSH HOST COMMAND (default: ssh -o BatchMode=yes, logging in as
# root; with NBK_SSH="ssh -l admin" and NBK_SUDO=sudo, through sudo).
# Hosts are taken one after another; the first that fails ends the run.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
read -r -a ssh_command <<<"${NBK_SSH:-ssh -o BatchMode=yes}"
sudo=${NBK_SUDO:-}

die() {
  echo "nbk-servers: $*" >&2
  exit 1
}

[ $# -ge 2 ] || die "usage: nbk-servers.sh install|start|check|stop|status|logs HOSTS [options] (see the head of this script)"
command=$1
list=$2
shift 2
if [ -f "$list" ]; then
  mapfile -t hosts < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
else
  IFS=, read -r -a hosts <<<"$list"
fi
[ ${#hosts[@]} -gt 0 ] || die "no hosts in '$list'"

on_host() {
  # on_host HOST COMMAND...: runs the words of COMMAND, quoted, on HOST
  # (none holds a newline, so any POSIX login shell reads the quoting).
  local host=$1
  shift
  "${ssh_command[@]}" "$host" "$sudo $(printf '%q ' "$@")"
}

install_on() {
  local host=$1 from="" dir="" package=""
  shift
  while [ $# -gt 0 ]; do
    case "$1" in
      --toolbox-from) from=$2; shift 2 ;;
      --toolbox) dir=$2; shift 2 ;;
      --package-file) package=$2; shift 2 ;;
      *) die "install: unknown argument '$1'" ;;
    esac
  done
  if [ -n "$package" ]; then
    [ -f "$package" ] || die "no package file $package"
    on_host "$host" sh -c 'f=$(mktemp --suffix=.tar.gz) && cat >"$f" && chmod 644 "$f" && octave-cli --norc --no-history --quiet --eval "pkg install -global $f"; s=$?; rm -f "$f"; exit $s' \
      <"$package"
  else
    [ -n "$from" ] && [ -n "$dir" ] || die "install: --toolbox-from LOCALDIR and --toolbox DIR, or --package-file FILE"
    [ -f "$from/blockknn.m" ] || die "$from has no blockknn.m (give the built toolbox's folder)"
    tar -C "$from" -cf - . | on_host "$host" sh -c 'rm -rf "$1.new" && mkdir -p "$1.new" && tar -C "$1.new" --no-same-owner -xf - && chown -R root:root "$1.new" && chmod -R go-w,a+rX "$1.new" && rm -rf "$1" && mv "$1.new" "$1"' sh "$dir"
  fi
  echo "nbk-servers: $host: toolbox installed"
}

args=()
peers=0
for a in "$@"; do
  if [ "$a" = --peers ]; then
    peers=1
  else
    args+=("$a")
  fi
done
if [ "$peers" -eq 1 ]; then
  for h in "${hosts[@]}"; do
    args+=(--allow "$h")
  done
fi

for host in "${hosts[@]}"; do
  host_args=()
  for a in "${args[@]}"; do
    host_args+=("${a//%h/$host}")
  done
  case "$command" in
    install) install_on "$host" "${host_args[@]}" ;;
    start|check|stop|status|logs)
      echo "nbk-servers: $host: $command"
      on_host "$host" bash -s -- "$command" "${host_args[@]}" <"$here/nbk-server.sh" ;;
    *) die "unknown command '$command'" ;;
  esac
done
