#!/usr/bin/env bash
# Runs a command on K cores beside N busy loops pinned to those same cores,
# the way a package builder's machine or a CI host running other jobs treats
# the tests: the command gets a small, irregular share of each core. Use it
# before trusting any check that reads the real clock or waits on another
# thread; a check that fails here on sound code judges the machine, not the
# code.
#   scripts/under-load.sh [-k CORES] [-n LOOPS] [--] COMMAND [ARG...]
#     -k CORES   how many cores the command and the loops share (default 2):
#                the first CORES of the cores this shell may use
#     -n LOOPS   how many busy loops run on them (default 6)
# The command's exit status is the script's; the loops end with it (also on
# Ctrl-C). `nproc` inside the command says CORES, so scripts/test.sh and
# scripts/fuzz.sh size their jobs to them by themselves.
# Examples, from the checkout:
#   scripts/under-load.sh -- ctest --test-dir build/release -R '^Poll\.' -j 2 --repeat until-fail:40
#   scripts/under-load.sh -- scripts/test.sh release
#   FUZZ_SECONDS=60 scripts/under-load.sh -- scripts/fuzz.sh
set -uo pipefail
usage="usage: scripts/under-load.sh [-k CORES] [-n LOOPS] [--] COMMAND [ARG...]"
header() { sed -n '2,/^[^#]/ { /^#/ s/^# \{0,1\}//p }' "${BASH_SOURCE[0]}"; }
cores=2 loops=6
while (( $# > 0 )); do
  case $1 in
    -h|--help) echo "$usage"; header; exit 0 ;;
    -k) cores=${2:-}; shift 2 || break ;;
    -n) loops=${2:-}; shift 2 || break ;;
    --) shift; break ;;
    -*) echo "$usage: no option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[[ $cores =~ ^[1-9][0-9]*$ && $loops =~ ^[0-9]+$ ]] ||
  { echo "$usage: CORES is a whole number from 1, LOOPS from 0" >&2; exit 2; }
(( $# > 0 )) || { echo "$usage: no command" >&2; exit 2; }
command -v taskset >/dev/null || { echo "under-load: taskset (util-linux) is missing" >&2; exit 1; }

# The cores this shell may use, in order, as a list taskset takes.
mapfile -t allowed < <(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")' 2>/dev/null ||
                        seq 0 $(( $(nproc) - 1 )))
(( cores <= ${#allowed[@]} )) ||
  { echo "under-load: $cores cores asked for, ${#allowed[@]} to be had" >&2; exit 2; }
list=$(IFS=,; echo "${allowed[*]:0:cores}")

pids=()
stop_loops() {
  (( ${#pids[@]} == 0 )) || kill "${pids[@]}" 2>/dev/null
  wait "${pids[@]}" 2>/dev/null
  pids=()
}
trap stop_loops EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < loops; i++)); do
  taskset -c "$list" bash -c 'while :; do :; done' &
  pids+=($!)
done
echo "under-load: cores $list, $loops busy loops beside: $*" >&2
taskset -c "$list" "$@"
status=$?
stop_loops
exit $status
