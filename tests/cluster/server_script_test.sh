#!/usr/bin/env bash
# server_script_test.sh: scripts/cluster/nbk-server.sh refuses to start a
# server that would not run the safe way, before it starts anything, each time
# with a message that names the reason. Needs root; runs the script in a
# network namespace of its own (nbkst<pid>), so that even a start that was not
# refused could reach nothing; removes the namespace and its scratch folders.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
script=$root/scripts/cluster/nbk-server.sh

scratch=$(mktemp -d /var/tmp/nbkserver-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
mkdir "$scratch/toolbox" "$scratch/open"
cp -r "$root"/build/mex/. "$scratch/toolbox/"
cp -r "$root"/build/mex/. "$scratch/open/"
chmod -R a+rX "$scratch/toolbox"
chmod -R a+rwX "$scratch/open"
mkdir -p /tmp/nbkserver-test.$$
cp -r "$root"/build/mex/. /tmp/nbkserver-test.$$/
ns=nbkst$$
ip netns add "$ns"
trap 'ip netns pids "$ns" | xargs -r kill -KILL; ip netns del "$ns"; rm -rf "$scratch" /tmp/nbkserver-test.$$' EXIT

good=(--user nobody --toolbox "$scratch/toolbox" --allow 10.0.0.1 --state "$scratch/state")
cases=(
  # expected message|arguments
  "account 'root' is privileged|start --user root --toolbox $scratch/toolbox --allow 10.0.0.1 --state $scratch/state"
  "no account 'nbk-no-such-user'|start --user nbk-no-such-user --toolbox $scratch/toolbox --allow 10.0.0.1 --state $scratch/state"
  "'nobody' can write $scratch/open|start --user nobody --toolbox $scratch/open --allow 10.0.0.1 --state $scratch/state"
  "--allow ADDR is required|start --user nobody --toolbox $scratch/toolbox --state $scratch/state"
  "is under /tmp|start --user nobody --toolbox $scratch/toolbox --allow 10.0.0.1 --state /tmp/nbkserver-test.$$/state"
  "is under /tmp|start --user nobody --toolbox /tmp/nbkserver-test.$$ --allow 10.0.0.1 --state $scratch/state"
  "has no blockknn.m|start --user nobody --toolbox $scratch --allow 10.0.0.1 --state $scratch/state"
  "unknown argument '--tls'|start --tls ${good[*]}"
  "run as root|start ${good[*]}"
)
for entry in "${cases[@]}"; do
  expected=${entry%%|*}
  read -r -a args <<<"${entry#*|}"
  if [ "$expected" = "run as root" ]; then
    out=$(ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups bash "$script" "${args[@]}" 2>&1) && rc=0 || rc=$?
  else
    out=$(ip netns exec "$ns" bash "$script" "${args[@]}" 2>&1) && rc=0 || rc=$?
  fi
  if [ "$rc" -eq 0 ] || ! grep -qF -- "$expected" <<<"$out"; then
    echo "server_script_test: ${args[*]}: exit $rc, said: $out (expected: $expected)" >&2
    exit 1
  fi
  if [ -e "$scratch/state/pid" ] || [ -n "$(ip netns pids "$ns")" ] \
      || ip netns exec "$ns" nft list table inet nbkernels_server >/dev/null 2>&1; then
    echo "server_script_test: ${args[*]}: refused, but started something" >&2
    exit 1
  fi
done
echo "server_script_test: ${#cases[@]} unsafe starts refused, each naming its reason"

# The package case: the package installed for the account alone (pkg install
# -local into its HOME) is what "pkg load nbkernels" finds there, so check
# passes with the package's folders; start refuses it, since the account can
# write those folders (a server needs pkg install -global, root's).
bash "$root/scripts/make_package.sh" "$scratch/nbkernels.tar.gz" >/dev/null
chmod 644 "$scratch/nbkernels.tar.gz"
home=$scratch/package-state/home
mkdir -p "$home"
chown nobody:nogroup "$home"
(cd "$home" && runuser -u nobody -- env -i HOME="$home" PATH=/usr/bin:/bin \
  octave-cli --norc --no-history --quiet --eval "pkg install -local '$scratch/nbkernels.tar.gz'" >/dev/null)
out=$(ip netns exec "$ns" bash "$script" check --user nobody --package --state "$scratch/package-state" 2>&1) \
  || { echo "server_script_test: check --package failed: $out" >&2; exit 1; }
grep -q "^toolbox $home/.*nbkernels" <<<"$out" || { echo "server_script_test: check --package: $out" >&2; exit 1; }
out=$(ip netns exec "$ns" bash "$script" start --user nobody --package --allow 10.0.0.1 --state "$scratch/package-state" 2>&1) \
  && { echo "server_script_test: start --package took a package the account can write" >&2; exit 1; }
grep -q "'nobody' can write $home" <<<"$out" || { echo "server_script_test: start --package: $out" >&2; exit 1; }
echo "server_script_test: the package case: check finds the package's folders, start refuses a package the account can write"
