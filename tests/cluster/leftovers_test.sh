#!/usr/bin/env bash
# leftovers_test.sh: a run of with_cluster.sh killed with SIGKILL leaves its
# namespaces, client and work folder behind; the next run removes them all,
# and a run started while the first is still alive leaves it alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

victim=""
first_log=$(mktemp)
finish() {
  local status=$?
  [ -n "$victim" ] && kill -KILL "$victim" 2>/dev/null
  rm -f "$first_log"
  exit "$status"
}
trap finish EXIT

fail() {
  echo "leftovers_test: $*" >&2
  exit 1
}

remains() {
  # What of run nbk$1 is there: namespaces, /etc/netns entries, work
  # folders, and processes that name its work folder (the client).
  local p
  {
    ip netns list | awk '{print $1}' | grep -E "^nbk$1[a-z]" || true
    ls /etc/netns 2>/dev/null | grep -E "^nbk$1[a-z]" | sed 's|^|/etc/netns/|' || true
    ls -d /var/tmp/nbkcluster-"$1".* 2>/dev/null || true
    for p in $(ps -e -o pid=); do
      if [ -r "/proc/$p/cmdline" ] && [ "$p" != "$1" ] && tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q "nbkcluster-$1\."; then
        echo "process $p"
      fi
    done
  } | tr '\n' ' '
}

bash "$here/with_cluster.sh" 2 "pause(120)" >"$first_log" 2>&1 &
victim=$!
for _ in $(seq 1 2400); do
  [ -n "$(ip netns pids "nbk${victim}c" 2>/dev/null)" ] && break
  sleep 0.1
done
[ -n "$(ip netns pids "nbk${victim}c" 2>/dev/null)" ] || fail "the first run did not start its client in 240 s: $(cat "$first_log")"

# While it is alive, another run leaves it alone.
bash "$here/with_cluster.sh" 1 "disp('second run')" >/dev/null 2>&1 || fail "a run beside a live one failed"
[ -n "$(ip netns pids "nbk${victim}c" 2>/dev/null)" ] || fail "a run removed what a live run had"

kill -KILL "$victim"
wait "$victim" 2>/dev/null || true
killed=$victim
victim=""
left=$(remains "$killed")
case "$left" in
  *process*) ;;
  *) fail "the killed run left no process behind, so this test shows nothing: $left" ;;
esac
echo "leftovers_test: run nbk$killed killed with SIGKILL left: $left"

# Another run of the script at the same time may be first to remove it all.
gone_before=0
[ -z "$(remains "$killed")" ] && gone_before=1
log=$(bash "$here/with_cluster.sh" 1 "disp('third run')" 2>&1) || fail "the run after the killed one failed: $log"
if [ "$gone_before" -eq 1 ]; then
  echo "leftovers_test: another run of with_cluster.sh removed it first"
else
  grep -q "removed what the killed run nbk$killed left" <<<"$log" || fail "the next run did not say what it removed: $log"
fi
left=$(remains "$killed")
[ -z "$left" ] || fail "after the next run, still there: $left"
echo "leftovers_test: the next run removed it all"
