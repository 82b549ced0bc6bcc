#!/usr/bin/env bash
# nbk-server.sh: one octave-parallel server for blockknn on this machine, run
# the safe way. Run as root (it makes a firewall rule and drops to the server
# account); the server itself never runs as root.
#
#   nbk-server.sh start  --user NAME (--toolbox DIR | --package) --allow ADDR... [--state DIR] [--create-user]
#   nbk-server.sh check  --user NAME (--toolbox DIR | --package) [--state DIR]
#   nbk-server.sh stop   [--state DIR]
#   nbk-server.sh status [--state DIR]
#   nbk-server.sh logs   [--state DIR]
#
#   --user NAME     the account the server runs as: unprivileged (not uid or
#                   gid 0), used for nothing else. --create-user makes it
#                   (a system account without login shell) when missing.
#   --toolbox DIR   the folder with the toolbox's built functions (blockknn.m,
#                   the .mex files, private/), owned by root and not writable
#                   by the server account.
#   --package       the toolbox installed as the Octave package nbkernels
#                   (pkg install -global): its folders are what
#                   "pkg load nbkernels" puts on the path, found at start.
#   --allow ADDR    an address (or host name, resolved here) that may reach
#                   the server's ports 12501 and 12502: the client's, and every
#                   other server of the same pconnect network (servers of one
#                   network connect to each other). Repeat for each.
#   --state DIR     the server's folder (default /var/lib/nbkernels-server):
#                   its octave wrapper, HOME, private /tmp, pid and logs.
#
# What start does:
#   - checks the account is unprivileged and the toolbox folder is not
#     writable by it;
#   - writes DIR/bin/octave (root's, read-only to others), the wrapper that
#     octave-pserver runs for every connection (its --octave-binary):
#     octave-cli --norc (no ~/.octaverc, no site startup file) with the
#     toolbox's folders first on the path;
#   - makes DIR/home (HOME) and DIR/tmp, writable by the account only; the
#     server runs in a mount namespace of its own where DIR/tmp is /tmp, so
#     the folder octave-pserver falls back to when the client's working
#     folder does not exist here, its pid file and its error logs are the
#     account's own and no other user's files can be picked up there;
#   - starts octave-pserver --no-auth (Debian's has no TLS) as the account,
#     with a clean environment, no new privileges and no groups, after
#     checking as that account that every function of the toolbox resolves
#     to the toolbox's folders;
#   - loads the nftables table "inet nbkernels_server": ports 12501/12502
#     accept only the --allow addresses, everything else is dropped.
# stop ends the server and its workers (by their pids, checked to be the
# account's), removes the nftables table and the pid files; the logs stay.
# status says whether it runs, its pid, the ports it listens on and the rule.
# logs prints the server's log files (DIR/server.log and octave-pserver's
# DIR/tmp/octave_error-*.log) and their last lines.
set -euo pipefail

server_binary=/usr/libexec/octave-pserver
octave_binary=${NBK_OCTAVE_CLI:-/usr/bin/octave-cli}
table=nbkernels_server
ports="12501, 12502"

die() {
  echo "nbk-server: $*" >&2
  exit 1
}

command=${1:-}
[ $# -gt 0 ] && shift
user=""
toolbox=""
package=0
allow=()
state=/var/lib/nbkernels-server
create_user=0
while [ $# -gt 0 ]; do
  case "$1" in
    --user) user=$2; shift 2 ;;
    --toolbox) toolbox=$2; shift 2 ;;
    --package) package=1; shift ;;
    --allow) allow+=("$2"); shift 2 ;;
    --state) state=$2; shift 2 ;;
    --create-user) create_user=1; shift ;;
    *) die "unknown argument '$1' (see the head of this script)" ;;
  esac
done

[ "$(id -u)" -eq 0 ] || die "run as root (the server drops to --user)"
state=$(realpath -m "$state")
[ -z "$toolbox" ] || toolbox=$(realpath -m "$toolbox")

server_pid() {
  # The pid of the running server, or nothing.
  local pid
  [ -s "$state/pid" ] || return 0
  pid=$(cat "$state/pid")
  if [ -d "/proc/$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$server_binary" ] \
      && [ "$(stat -c %u "/proc/$pid")" = "$(cat "$state/uid" 2>/dev/null)" ]; then
    echo "$pid"
  fi
}

descendants() {
  # Every process below pid $1, children first listed after their parent.
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

account_checks() {
  [ -n "$user" ] || die "--user NAME is required"
  if ! id -u "$user" >/dev/null 2>&1; then
    [ "$create_user" -eq 1 ] || die "no account '$user' (make it, or pass --create-user)"
    useradd --system --no-create-home --home-dir "$state/home" --shell /usr/sbin/nologin "$user"
  fi
  [ "$(id -u "$user")" -ne 0 ] && [ "$(id -g "$user")" -ne 0 ] || die "account '$user' is privileged (uid or gid 0)"
}

toolbox_folders() {
  # The folders that go first on the server's path, colon separated.
  if [ "$package" -eq 1 ]; then
    (cd / && runuser -u "$user" -- env -i HOME="$state/home" PATH=/usr/bin:/bin "$octave_binary" --norc --no-history --quiet --eval \
      "pkg load nbkernels; d = unique({fileparts(which('blockknn')), fileparts(which('ksmallest'))}, 'stable'); printf('%s', strjoin(d, ':'));" \
      2>/dev/null) || die "the package nbkernels does not load for '$user' (pkg install -global it first)"
  else
    [ -n "$toolbox" ] || die "--toolbox DIR or --package is required"
    [ -f "$toolbox/blockknn.m" ] || die "$toolbox has no blockknn.m (the built toolbox's folder is needed)"
    (cd "$toolbox" && pwd)
  fi
}

check_toolbox() {
  # As the account, with the wrapper: every function file of the toolbox's
  # folders is the one that name resolves to, and blockknn runs.
  local folders=$1
  cd "$state/home"
  runuser -u "$user" -- env -i HOME="$state/home" PATH=/usr/bin:/bin "$state/bin/octave" --quiet --eval "
    folders = strsplit('$folders', ':'); bad = {};
    for f = folders
      files = [dir(fullfile(f{1}, '*.m')); dir(fullfile(f{1}, '*.mex'))];
      for i = 1:numel(files)
        [~, name] = fileparts(files(i).name);
        if ~strcmp(fileparts(which(name)), f{1}), bad{end + 1} = sprintf('%s is %s', name, which(name)); end
      end
    end
    if ~isempty(bad), printf('%s\n', bad{:}); exit(1); end
    [nb, d] = blockknn([0 1 3], 1); if ~isequal(nb, [2 1 2]), disp('blockknn gives a wrong answer'); exit(1); end
    printf('toolbox %s\n', strjoin(folders, ':'));" || die "the toolbox does not check out for '$user' (above)"
}

writable_by_account() {
  # True when the account can write in folder $1, a file under it, or a
  # folder above it that is not sticky (where it could swap $1 for its own).
  local path
  path=$(cd "$1" && pwd)
  [ -z "$(runuser -u "$user" -- find "$path" -writable -print -quit 2>/dev/null)" ] || return 0
  while [ "$path" != / ]; do
    path=$(dirname "$path")
    if [ ! -k "$path" ] && runuser -u "$user" -- test -w "$path"; then
      return 0
    fi
  done
  return 1
}

prepare_state() {
  local folders=$1 quoted
  mkdir -p "$state"
  chown root:root "$state"
  chmod 755 "$state"
  mkdir -p "$state/bin" "$state/home" "$state/tmp"
  chown root:root "$state/bin"
  chmod 755 "$state/bin"
  chown "$user:$(id -gn "$user")" "$state/home" "$state/tmp"
  chmod 700 "$state/home" "$state/tmp"
  quoted=$(printf '%q' "$folders")
  cat >"$state/bin/octave.new" <<EOF
#!/bin/sh
# octave-cli for blockknn's server: no startup files, the toolbox first on the path.
exec $octave_binary --norc --no-history --path $quoted "\$@"
EOF
  chmod 755 "$state/bin/octave.new"
  mv -f "$state/bin/octave.new" "$state/bin/octave"
}

allowed_sets() {
  # "v4 list|v6 list" of the --allow addresses, names resolved here.
  local a resolved v4=() v6=()
  for a in "${allow[@]}"; do
    if [[ $a =~ ^[0-9.]+(/[0-9]+)?$ ]] || [[ $a == *:* ]]; then
      resolved=$a
    else
      resolved=$(getent ahosts "$a" | awk '{print $1}' | sort -u) || die "cannot resolve '$a'"
    fi
    for r in $resolved; do
      if [[ $r == *:* ]]; then v6+=("$r"); else v4+=("$r"); fi
    done
  done
  local IFS=,
  echo "${v4[*]}|${v6[*]}"
}

load_rule() {
  local sets v4 v6
  sets=$(allowed_sets)
  v4=${sets%|*}
  v6=${sets#*|}
  {
    echo "table inet $table"
    echo "delete table inet $table"
    echo "table inet $table {"
    echo "  chain input {"
    echo "    type filter hook input priority filter; policy accept;"
    [ -z "$v4" ] || echo "    tcp dport { $ports } ip saddr { $v4 } accept"
    [ -z "$v6" ] || echo "    tcp dport { $ports } ip6 saddr { $v6 } accept"
    echo "    tcp dport { $ports } drop"
    echo "  }"
    echo "}"
  } | nft -f -
}

start() {
  local pid folders
  [ -z "$(server_pid)" ] || die "a server already runs from $state (pid $(server_pid))"
  [ -x "$server_binary" ] || die "$server_binary missing (Debian package octave-parallel)"
  [ ${#allow[@]} -gt 0 ] || die "--allow ADDR is required (the client's address)"
  command -v nft >/dev/null || die "nft missing (Debian package nftables)"
  account_checks
  folders=$(toolbox_folders)
  local f
  IFS=: read -r -a folder_list <<<"$folders"
  for f in "${folder_list[@]}"; do
    ! writable_by_account "$f" || die "'$user' can write $f or a folder above it"
  done
  for f in "$state" "${folder_list[@]}"; do
    case "$f/" in /tmp/*) die "$f is under /tmp, which the server sees as its own DIR/tmp" ;; esac
  done
  prepare_state "$folders"
  check_toolbox "$folders"
  load_rule
  rm -f "$state"/tmp/.octave-*.pid
  # The server puts itself in the background and writes its pid file into
  # its /tmp, which is DIR/tmp.
  unshare --mount --propagation private -- sh -c '
      mount --bind "$1" /tmp && shift && exec "$@"' sh "$state/tmp" \
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --no-new-privs \
    env -i HOME="$state/home" PATH=/usr/bin:/bin TMPDIR=/tmp LANG=C.UTF-8 USER="$user" \
    "$server_binary" --octave-binary="$state/bin/octave" --no-auth \
    >"$state/server.log" 2>&1 </dev/null
  for _ in $(seq 1 100); do
    pid=$(cat "$state"/tmp/.octave-*.pid 2>/dev/null | head -n 1)
    if [ -n "$pid" ] && ss -ltnp 2>/dev/null | grep -q "pid=$pid,"; then
      id -u "$user" >"$state/uid"
      echo "$pid" >"$state/pid"
      echo "nbk-server: started, pid $pid, as $user, toolbox $folders, state $state"
      return 0
    fi
    sleep 0.05
  done
  cat "$state/server.log" >&2
  die "the server did not start (log above)"
}

stop() {
  local pid pids p
  pid=$(server_pid)
  if [ -n "$pid" ]; then
    pids="$pid $(descendants "$pid")"
    kill -TERM $pids 2>/dev/null || true
    kill -CONT $pids 2>/dev/null || true   # a stopped process ends too
    for _ in $(seq 1 50); do
      alive=""
      for p in $pids; do [ -d "/proc/$p" ] && alive="$alive $p"; done
      [ -z "$alive" ] && break
      sleep 0.1
    done
    [ -z "$alive" ] || kill -KILL $alive 2>/dev/null || true
    echo "nbk-server: stopped pid $pid"
  else
    echo "nbk-server: no server runs from $state"
  fi
  rm -f "$state/pid" "$state/uid" "$state"/tmp/.octave-*.pid
  nft delete table inet "$table" 2>/dev/null || true
}

status() {
  local pid
  pid=$(server_pid)
  if [ -z "$pid" ]; then
    echo "nbk-server: not running (state $state)"
    return 3
  fi
  echo "nbk-server: running, pid $pid, user $(ps -o user= -p "$pid"), workers: $(descendants "$pid" | tr '\n' ' ')"
  ss -ltnp 2>/dev/null | grep "pid=$pid," | awk '{print "  listens on " $4}'
  if nft list table inet "$table" >/dev/null 2>&1; then
    nft list table inet "$table" | grep -E 'saddr' | sed 's/^ */  allowed: /'
  else
    echo "  no firewall rule (table inet $table missing)"
  fi
}

logs() {
  local f
  for f in "$state/server.log" "$state"/tmp/octave_error-*.log; do
    [ -e "$f" ] || continue
    echo "== $f"
    tail -n 20 "$f"
  done
}

case "$command" in
  start) start ;;
  check)
    account_checks
    folders=$(toolbox_folders)
    prepare_state "$folders"
    check_toolbox "$folders"
    ;;
  stop) stop ;;
  status) status ;;
  logs) logs ;;
  *) die "usage: nbk-server.sh start|check|stop|status|logs [options] (see the head of this script)" ;;
esac
