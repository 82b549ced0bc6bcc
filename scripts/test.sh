#!/usr/bin/env bash
# Set-up (what the demo needs and the test tools), then every test, each as a
# stage: "build and ctest" (the build, then the CMake test suite: C++ tests
# against the stand-in host, Octave tests against the built modules, the
# same Octave tests under valgrind), and each further check in scripts/ci/.
#
# On a machine with 8 cores or more and 12 GB of memory or more (and bash 5.1
# or later, for wait -p), stages run at the same time, each on cores of its
# own (taskset), so that nproc in it, and with it its compile and ctest jobs,
# counts its own cores alone. Its share: a third of the cores for a stage that
# builds a tree or runs a test suite; for fuzz, one core per fuzz target, each
# fuzzer running on a core of its own; a sixth for the small builds
# (inhost_build, setup, package); one core for format and demo; two at least
# for any stage but format and demo. A stage starts, in the order below, once
# its share is free, or, for a share above three cores (fuzz aside), once half
# of it is, taking what is free up to its share. Cluster and demo wait for
# "build and ctest", whose build/mex they use. Cluster, whose tests have
# timeouts and run their own servers, starts once every stage has ended but
# format and demo, takes every core free, and nothing but format and demo
# starts beside it. Each stage's output goes to a log of its own, printed as
# one block when the stage ends. Elsewhere, or with
# NBKERNELS_TEST_SEQUENTIAL=1, the stages run one after another, "build and
# ctest" first, printing as they go.
#
# At the end: the last 60 lines of every failed stage, a table of each
# stage's wall time and result with the total, and one closing line with the
# count of passed and failed stages. Exits non-zero when a stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

run_started=$(date +%s)
bash scripts/setup.sh test || exit 1
setup_seconds=$(($(date +%s) - run_started))

suite="build and ctest"
# The stages, in the order they start: those with the longest runs of one
# process first (fuzz's largest file, blockknn's Octave test under valgrind
# and under the sanitizers), those whose jobs spread over their cores after
# them. A check added to scripts/ci/ and not named here comes before format,
# demo and cluster, with a third of the cores, once "build and ctest" has
# ended.
order=(fuzz "$suite" octave_sanitizers coverage sanitizers portable inhost_build setup package)
last=(format demo cluster)
declare -A sixths=([inhost_build]=1 [setup]=1 [package]=1)
declare -A one_core=([format]=1 [demo]=1)
declare -A after_build=([demo]=1 [cluster]=1)
light() { [ -n "${one_core[$1]:-}" ]; }

stages=()
for name in "${order[@]}"; do
  if [ "$name" = "$suite" ] || [ -e "scripts/ci/$name.sh" ]; then stages+=("$name"); fi
done
for check in scripts/ci/*.sh; do
  [ -e "$check" ] || continue
  name=$(basename "$check" .sh)
  case " ${order[*]} ${last[*]} " in *" $name "*) ;; *)
    stages+=("$name")
    after_build[$name]=1
    ;;
  esac
done
for name in "${last[@]}"; do
  if [ -e "scripts/ci/$name.sh" ]; then stages+=("$name"); fi
done

run_stage() {
  if [ "$1" = "$suite" ]; then
    bash scripts/build.sh && ctest --test-dir build --output-on-failure -j "$(nproc)"
  else
    bash "scripts/ci/$1.sh"
  fi
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A seconds result
log_of() { echo "$logs/${1// /_}.log"; }
took() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

# The cores this process may run on (taskset, cgroups), one number each.
cores=()
IFS=, read -ra ranges < <(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
for range in "${ranges[@]}"; do
  for ((core = ${range%-*}; core <= ${range#*-}; core++)); do cores+=("$core"); done
done
memory_kb=$(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo)
parallel=false
if [ "${NBKERNELS_TEST_SEQUENTIAL:-0}" != 1 ] && [ "${#cores[@]}" -ge 8 ] \
  && [ "${memory_kb:-0}" -ge $((12 * 1024 * 1024)) ] && command -v taskset >/dev/null \
  && { [ "${BASH_VERSINFO[0]}" -gt 5 ] || { [ "${BASH_VERSINFO[0]}" -eq 5 ] && [ "${BASH_VERSINFO[1]}" -ge 1 ]; }; }; then
  parallel=true
fi

if ! $parallel; then
  # One after another, the CMake test suite first.
  others=()
  for name in "${stages[@]}"; do [ "$name" = "$suite" ] || others+=("$name"); done
  stages=("$suite" "${others[@]}")
  for name in "${stages[@]}"; do
    echo "==== $name"
    started=$(date +%s)
    run_stage "$name" 2>&1 | tee "$(log_of "$name")"
    status=${PIPESTATUS[0]}
    seconds[$name]=$(($(date +%s) - started))
    if [ "$status" -eq 0 ]; then result[$name]=passed; else result[$name]=failed; fi
  done
else
  # Each stage runs as a job of its own process group (job control), so
  # that an interrupted run ends every process of the stages still running.
  set -m
  declare -A pid_of cores_of started_at name_of
  free=("${cores[@]}")
  pending=("${stages[@]}")
  running=()
  interrupted() {
    local name
    for name in "${running[@]}"; do kill -TERM -- "-${pid_of[$name]}" 2>/dev/null; done
    wait 2>/dev/null
    exit 130
  }
  trap interrupted INT TERM

  fuzz_targets=$(bash scripts/listed_modules.sh mex | wc -l)
  share_of() {
    local share
    if [ "$1" = cluster ]; then
      share=${#free[@]}
    elif light "$1"; then
      share=1
    elif [ "$1" = fuzz ]; then
      share=$fuzz_targets
    else
      share=$((${#cores[@]} * ${sixths[$1]:-2} / 6))
    fi
    # Two cores at least but for the light stages (parallel_test, which
    # inhost_build runs, wants its two workers to run at once), and no more
    # than there are.
    light "$1" || [ "$share" -ge 2 ] || share=2
    echo $((share < ${#cores[@]} ? share : ${#cores[@]}))
  }
  # Whether the stage may start now: what it waits for has ended, cluster
  # would run beside nothing but the light stages, and enough of its share
  # is free.
  may_start() {
    local name=$1 other least
    if [ -n "${after_build[$name]:-}" ] && [ -z "${result[$suite]:-}" ]; then return 1; fi
    for other in "${running[@]}"; do
      if [ "$other" = cluster ] && ! light "$name"; then return 1; fi
      if [ "$name" = cluster ] && ! light "$other"; then return 1; fi
    done
    least=$(share_of "$name")
    if [ "$name" != fuzz ] && [ "$least" -gt 3 ]; then least=$(((least + 1) / 2)); fi
    [ "${#free[@]}" -ge "$least" ] && [ "${#free[@]}" -gt 0 ]
  }
  start() {
    local name=$1 share list
    share=$(share_of "$name")
    [ "$share" -le "${#free[@]}" ] || share=${#free[@]}
    list=$(IFS=,; echo "${free[*]:0:$share}")
    free=("${free[@]:$share}")
    cores_of[$name]=$list
    started_at[$name]=$(date +%s)
    ( taskset -cp "$list" "$BASHPID" >/dev/null && run_stage "$name" ) >"$(log_of "$name")" 2>&1 </dev/null &
    pid_of[$name]=$!
    name_of[$!]=$name
    running+=("$name")
    echo "---- started $name on $share of ${#cores[@]} cores ($list)"
  }
  while [ ${#pending[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
    waiting=()
    for name in "${pending[@]}"; do
      if may_start "$name"; then start "$name"; else waiting+=("$name"); fi
    done
    pending=("${waiting[@]}")
    if [ ${#running[@]} -eq 0 ]; then
      echo "test.sh: stages ${pending[*]} can never start" >&2
      for name in "${pending[@]}"; do result[$name]=failed seconds[$name]=0; done
      break
    fi
    pids=()
    for name in "${running[@]}"; do pids+=("${pid_of[$name]}"); done
    ended=
    wait -n -p ended "${pids[@]}"
    status=$?
    name=${name_of[$ended]}
    seconds[$name]=$(($(date +%s) - started_at[$name]))
    if [ "$status" -eq 0 ]; then result[$name]=passed; else result[$name]=failed; fi
    still=()
    for other in "${running[@]}"; do [ "$other" = "$name" ] || still+=("$other"); done
    running=("${still[@]}")
    IFS=, read -ra returned <<<"${cores_of[$name]}"
    free+=("${returned[@]}")
    echo "==== $name"
    cat "$(log_of "$name")"
    echo "==== $name: ${result[$name]} in $(took "${seconds[$name]}") on cores ${cores_of[$name]}"
  done
  set +m
fi

failures=()
for name in "${stages[@]}"; do
  [ "${result[$name]:-failed}" = passed ] || failures+=("$name")
done
for name in "${failures[@]}"; do
  echo "==== the last lines stage '$name' printed"
  tail -n 60 "$(log_of "$name")" 2>/dev/null
done

if $parallel; then
  echo "==== wall time of each stage (stages ran at the same time where the cores allowed)"
else
  echo "==== wall time of each stage (one after another)"
fi
printf '%-20s %12s  %s\n' stage time result
printf '%-20s %12s\n' "set-up" "$(took "$setup_seconds")"
for name in "${stages[@]}"; do
  printf '%-20s %12s  %s\n' "$name" "$(took "${seconds[$name]:-0}")" "${result[$name]:-failed}"
done
printf '%-20s %12s\n' total "$(took $(($(date +%s) - run_started)))"

[ ${#failures[@]} -eq 0 ] || echo "failed stages: ${failures[*]}"
echo "stages: $((${#stages[@]} - ${#failures[@]})) passed, ${#failures[@]} failed"
[ ${#failures[@]} -eq 0 ]
