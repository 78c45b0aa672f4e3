#!/usr/bin/env bash
# The tools of the test tree and the test scripts asked for help and given a
# bad argument: --help
# (and -h) prints the usage on stdout, nothing on stderr, and exits 0, doing
# nothing else; an unknown option prints the usage on stderr only and exits
# 2. Each row names a text the tool's help must hold.
#
#   tools_help_test.sh NAME=PATH...
set -uo pipefail
# shellcheck source=../support/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-tools-help.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# What each tool's help must say beyond its usage line.
declare -A holds=(
  [synth_fingers_pgm]="fNN_<class>_iMM.pgm"
  [zq_accuracy_corpus]="truth.csv"
  [zq_accuracy]="exit status"
  [zq_keypoint_truth]="truth.csv"
  [zq_fit_nonfinger]="OUT_DIR"
  [zq_fit_rule_tables]="--evaluate"
  [quorvanta_emulator]="SIGUSR1: next finger"
  [fpdev_probe]="--enroll"
  [scripts/test.sh]="FPDEV_JOBS"
  [scripts/fuzz.sh]="FUZZ_SECONDS"
  [scripts/tsan-plugin.sh]="ThreadSanitizer"
  [scripts/under-load.sh]="busy loops"
)

for row in "$@"; do
  name=${row%%=*} tool=${row#*=}
  for ask in --help -h; do
    # Run in an empty folder: help writes nothing there.
    mkdir "$work/run"
    (cd "$work/run" && timeout 20 "$tool" "$ask" >"$work/out" 2>"$work/err")
    rc=$?
    check "$name $ask: exit status" 0 "$rc"
    check "$name $ask: the usage on stdout" "usage: $name" "$(head -c $((${#name} + 7)) "$work/out")"
    check "$name $ask: nothing on stderr" "" "$(cat "$work/err")"
    check "$name $ask: the help says ${holds[$name]}" 1 \
      "$(grep -cF -- "${holds[$name]}" "$work/out" | sed 's/^[1-9][0-9]*$/1/')"
    check "$name $ask: nothing written" "" "$(ls -A "$work/run")"
    rm -rf "$work/run"
  done
  timeout 20 "$tool" --no-such-option >"$work/out" 2>"$work/err"
  rc=$?
  check "$name, a bad argument: exit status" 2 "$rc"
  check "$name, a bad argument: the usage on stderr" 1 "$(grep -c "^usage: $name" "$work/err")"
  check "$name, a bad argument: nothing on stdout" "" "$(cat "$work/out")"
done

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
((failures == 0))
