#!/usr/bin/env bash
# The closing lines of scripts/test.sh (scripts/lib/test_summary.sh) on small
# stage outputs: every stage counted, failures of each kind, a skipped fuzz
# stage, and a stage that stopped before its count; and its check that the
# run left nothing behind in /tmp, on fake stages in a folder standing for it.
#
#   test_summary_test.sh SOURCE_DIR
set -uo pipefail
src=$1
# shellcheck source=../../scripts/lib/test_summary.sh
source "$src/scripts/lib/test_summary.sh"
# shellcheck source=../support/check.sh
source "$src/tests/support/check.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/zq-test-summary.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

ctest_ok="100% tests passed, 0 tests failed out of 2377"
ctest_2_failed="99% tests passed, 2 tests failed out of 2377"
tsan_ok="tsan: 68 of 68 plug-in tests passed in 41 s"
tsan_3_failed="tsan: 65 of 68 plug-in tests passed in 44 s"
fuzz_ok="fuzz: 8 of 8 targets ran clean, 912345 inputs run in all, 178.9 s of 180 s"
fuzz_1_failed="fuzz: 7 of 8 targets ran clean, 800000 inputs run in all"
fuzz_no_clang="fuzz: skipped (clang not installed): nothing ran"
# The same failures as CTest, tsan-plugin.sh and fuzz.sh print them, with
# the names of the tests that failed.
ctest_2_failed_named="$ctest_2_failed

Total Test time (real) = 612.30 sec

The following tests FAILED:
	 812 - SlideEnrollTest.V1EnrolsTheEvenlySampledImages (Failed)
	2307 - service_unplug_round (Timeout)
Errors while running CTest"
# CTest counts a skipped test (exit 77 where it cannot run) among the tests
# passed, and lists it after them; a disabled test is listed there too, but
# is none of CTest's tests.
ctest_skipped="100% tests passed, 0 tests failed out of 2377

Total Test time (real) = 598.10 sec

The following tests did not run:
	2305 - service_demo_round (Skipped)
	2306 - service_demo_round_from_tmp (Skipped)
	2310 - plugin_later (Disabled)"
ctest_failed_and_skipped="99% tests passed, 1 tests failed out of 2377

Total Test time (real) = 612.30 sec

The following tests did not run:
	2307 - service_unplug_round (Skipped)

The following tests FAILED:
	 812 - SlideEnrollTest.V1EnrolsTheEvenlySampledImages (Failed)
Errors while running CTest"
tsan_1_failed_named="FAIL UnplugTest.StopRequestDuringTheTeardown
WARNING: ThreadSanitizer: data race (pid=4242)
tsan: 67 of 68 plug-in tests passed in 44 s"
fuzz_1_failed_named="=== fuzz tpl_blob_fuzz for 20s
==1==ERROR: AddressSanitizer: heap-buffer-overflow
FAIL tpl_blob_fuzz
fuzz: 7 of 8 targets ran clean, 800000 inputs run in all"
# fuzz.sh names each failed target with its kind, on its FAIL line and in
# its closing line.
fuzz_2_failed_kinds="=== fuzz tpl_match_fuzz: 3 deep seeds
hang: the start-up used 30.020 s of CPU, past its 30 s
FAIL tpl_match_fuzz (hang)
=== fuzz alg_frame_fuzz for 4.100s, 18 of 79 seeds, 3s an input
check failed at ../../tests/fuzz/alg_frame_fuzz.cpp:94
==7== ERROR: libFuzzer: deadly signal
FAIL alg_frame_fuzz (wrong answer)
fuzz: 12 of 14 targets ran clean (alg_frame_fuzz: wrong answer, tpl_match_fuzz: hang), 5 inputs run in all, 60.1 s of 60 s"

# case NAME WANT_STATUS WANT_LINES MODE=OUTPUT...: the closing lines of a run
# of the stages given, each stage's output its closing line after some of
# the lines before it (none for an empty OUTPUT); WANT_LINES joined by '|'.
case_() {
  local name=$1 want_status=$2 want_lines=$3 stage mode records=() status=0 out
  shift 3
  for stage in "$@"; do
    mode=${stage%%=*}
    {
      printf '=== %s\nstat::number_of_executed_units: 5\nok   Suite.Test\n' "$mode"
      [[ -z ${stage#*=} ]] || printf '%s\n' "${stage#*=}"
    } >"$work/$mode.log"
    records+=("$(test_stage_record "$mode" "$work/$mode.log")") || status=1
  done
  out=$(test_summary "${records[@]}")
  check "$name: status" "$want_status" "$status"
  check "$name: closing lines" "$want_lines" "$(paste -sd'|' <<<"$out")"
  # CI reads the run's counts from a line "N passed, N failed": no line
  # before the last may look so.
  check "$name: no other line reads as the run's counts" "" \
    "$(head -n -1 <<<"$out" | grep -E '[0-9]+ passed, [0-9]+ failed')"
}

case_ "every stage clean" 0 \
  "stages: release 2377 passed, asan 2377 passed, fuzz 8 targets clean, tsan 68 passed|tests: 4830 passed, 0 failed" \
  "release=$ctest_ok" "asan=$ctest_ok" "fuzz=$fuzz_ok" "tsan=$tsan_ok"
case_ "failures in each kind of stage" 0 \
  "stages: asan 2375 passed and 2 failed, fuzz 7 targets clean and 1 failed, tsan 65 passed and 3 failed|tests: 2447 passed, 6 failed" \
  "asan=$ctest_2_failed" "fuzz=$fuzz_1_failed" "tsan=$tsan_3_failed"
case_ "the failed tests are named in their stage" 0 \
  "stages: release 2375 passed and 2 failed (SlideEnrollTest.V1EnrolsTheEvenlySampledImages, service_unplug_round), fuzz 7 targets clean and 1 failed (tpl_blob_fuzz), tsan 67 passed and 1 failed (UnplugTest.StopRequestDuringTheTeardown)|tests: 2449 passed, 4 failed" \
  "release=$ctest_2_failed_named" "fuzz=$fuzz_1_failed_named" "tsan=$tsan_1_failed_named"
case_ "the failed fuzz targets are named with the kind of their finding" 0 \
  "stages: fuzz 12 targets clean and 2 failed (tpl_match_fuzz: hang, alg_frame_fuzz: wrong answer), tsan 67 passed and 1 failed (UnplugTest.StopRequestDuringTheTeardown)|tests: 79 passed, 3 failed" \
  "fuzz=$fuzz_2_failed_kinds" "tsan=$tsan_1_failed_named"
case_ "skipped tests are counted apart from those that passed" 0 \
  "stages: release 2375 passed and 2 skipped, asan 2375 passed and 1 failed (SlideEnrollTest.V1EnrolsTheEvenlySampledImages) and 1 skipped, tsan 68 passed|tests: 4818 passed, 1 failed, 3 skipped" \
  "release=$ctest_skipped" "asan=$ctest_failed_and_skipped" "tsan=$tsan_ok"
case_ "the tsan stage alone" 0 "stages: tsan 68 passed|tests: 68 passed, 0 failed" "tsan=$tsan_ok"
case_ "fuzz skipped, nothing else run" 0 "tests: nothing ran (fuzz skipped: clang not installed)" \
  "fuzz=$fuzz_no_clang"
case_ "fuzz skipped beside stages that ran" 0 \
  "stages: release 2377 passed, fuzz skipped: clang not installed, tsan 68 passed|tests: 2445 passed, 0 failed" \
  "release=$ctest_ok" "fuzz=$fuzz_no_clang" "tsan=$tsan_ok"
case_ "a build that failed: one failure, status 1" 1 \
  "stages: release stopped before its count, tsan 68 passed|tests: 68 passed, 1 failed" \
  "release=" "tsan=$tsan_ok"
case_ "fuzz and tsan stopped before their counts" 1 \
  "stages: fuzz stopped before its count, tsan stopped before its count|tests: 0 passed, 2 failed" \
  "fuzz=" "tsan="

# leftovers_case NAME STAGE WANT_PATHS WANT_LISTING WANT_SUMMARY: the check
# that a run leaves /tmp as it found it, on a folder T standing for /tmp
# that holds a folder and a file from before the run, after the commands
# STAGE ran in T (the fake stage); the paths left, the listing and the
# closing lines beside a clean release stage, each joined by '|' with T
# standing for the folder. The run's status is the record's.
leftovers_case() {
  local name=$1 stage=$2 want_paths=$3 want_listing=$4 want_summary=$5 tmp=$work/tmp
  local left record records=("$(test_stage_record release <(echo "$ctest_ok"))")
  rm -rf "$tmp"
  mkdir -p "$tmp/from-before"
  touch "$tmp/file-from-before"
  find "$tmp" -mindepth 1 -maxdepth 1 -printf '%f\n' >"$work/before"
  (cd "$tmp" && eval "$stage")
  left=$(run_leftovers "$work/before" "$tmp")
  record=$(leftovers_record "$left")
  [[ -z $record ]] || records+=("$record")
  check "$name: paths left" "$want_paths" "$(paste -sd'|' <<<"$left" | sed "s|$tmp/|T/|g")"
  check "$name: listing" "$want_listing" \
    "$( [[ -z $left ]] || leftovers_listing "$left" | paste -sd'|' | sed "s|$tmp/|T/|g")"
  check "$name: closing lines" "$want_summary" \
    "$(test_summary "${records[@]}" | paste -sd'|' | sed "s|$tmp/|T/|g")"
}
heading="left behind in the run's /tmp (its TMPDIR), which the run must leave as it found it:"
leftovers_case "a stage that cleans up after itself" \
  "mkdir quorvanta-fw-a1; touch quorvanta-fw-a1/fw.bin f from-before/new; rm -r quorvanta-fw-a1 f file-from-before" \
  "" "" "stages: release 2377 passed|tests: 2377 passed, 0 failed"
leftovers_case "a stage that leaves a firmware folder" \
  "mkdir quorvanta-fw-Ab12Cd && touch quorvanta-fw-Ab12Cd/ZQ4842FW1.bin" \
  "T/quorvanta-fw-Ab12Cd" "$heading|  T/quorvanta-fw-Ab12Cd" \
  "stages: release 2377 passed, left behind: T/quorvanta-fw-Ab12Cd|tests: 2377 passed, 1 failed"
leftovers_case "a stage that leaves many things, hidden ones too" \
  "for i in \$(seq 10 33); do mkdir quorvanta-fw-\$i; done; ln -s nowhere .sock" \
  "T/.sock|$(seq -f 'T/quorvanta-fw-%g' 10 33 | paste -sd'|')" \
  "$heading|  T/.sock|$(seq -f '  T/quorvanta-fw-%g' 10 28 | paste -sd'|')|  ... and 5 more" \
  "stages: release 2377 passed, left behind: T/.sock, T/quorvanta-fw-10, T/quorvanta-fw-11 and 22 more|tests: 2377 passed, 1 failed"

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
((failures == 0))
