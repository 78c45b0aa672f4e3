# The closing lines of scripts/test.sh: what each stage ran, read from the
# stage's output, and the counts of the whole run.

# test_stage_record MODE LOG: the stage MODE (release, asan, tsan or fuzz) as
# told by its output LOG, on one line "PASSED FAILED SKIPPED MODE WHAT":
#   release, asan  CTest's "NN% tests passed, F tests failed out of N", where
#                  the tests CTest lists as skipped (exit 77 where they
#                  cannot run, GoogleTest's skips) are among the N: they
#                  count as skipped, not passed
#   tsan           "tsan: P of N plug-in tests passed ..." of tsan-plugin.sh
#   fuzz           "fuzz: P of N targets ran clean, ..." of fuzz.sh (each
#                  target a test), or "fuzz: skipped (REASON)": "- - - fuzz
#                  skipped: REASON", a stage that ran nothing
# The tests that failed are named after the counts, so that the run's last
# lines alone tell what to look at: CTest's "The following tests FAILED"
# list, and the "FAIL NAME" lines of tsan-plugin.sh and fuzz.sh (fuzz.sh's
# "FAIL NAME (KIND)" named with its kind, "NAME: KIND").
# A stage with no such line stopped before its count (a build that failed):
# it counts as one failure, and the status is 1.
test_stage_record() {
  local mode=$1 log=$2 line passed total skipped=0
  case $mode in
    tsan) line=$(grep -E '^tsan: [0-9]+ of [0-9]+ ' "$log" | tail -n 1) ;;
    fuzz) line=$(grep -E '^fuzz: ([0-9]+ of [0-9]+ |skipped )' "$log" | tail -n 1) ;;
    *) line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1) ;;
  esac
  if [[ $line =~ ^fuzz:\ skipped\ \(([^\)]*)\) ]]; then
    echo "- - - fuzz skipped: ${BASH_REMATCH[1]}"
    return 0
  fi
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    total=${BASH_REMATCH[2]} passed=$((BASH_REMATCH[2] - BASH_REMATCH[1]))
    skipped=$(skipped_test_count "$log")
    passed=$((passed - skipped))
  elif [[ $line =~ ^[a-z]+:\ ([0-9]+)\ of\ ([0-9]+)\  ]]; then
    passed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
  else
    echo "0 1 0 $mode stopped before its count"
    return 1
  fi
  local what="$passed passed" failed=$((total - passed - skipped))
  [[ $mode == fuzz ]] && what="$passed targets clean"
  if ((failed > 0)); then
    what+=" and $failed failed"
    local names
    names=$(failed_test_names "$log")
    [[ -z $names ]] || what+=" ($names)"
  fi
  ((skipped == 0)) || what+=" and $skipped skipped"
  echo "$passed $failed $skipped $mode $what"
}

# failed_test_names LOG: the names of the tests that LOG says failed, joined
# by ", ", each with the kind of its failure when LOG gives one.
failed_test_names() {
  sed -nE -e 's/^FAIL +([^ ]+) \(([^)]+)\)$/\1: \2/p; t' -e 's/^FAIL +([^ ]+).*/\1/p' \
      -e '/^The following tests FAILED:/,/^$/ s/^[[:space:]]+[0-9]+ - ([^ ]+) .*/\1/p' "$1" |
    paste -sd, - | sed 's/,/, /g'
}

# skipped_test_count LOG: how many tests CTest's "The following tests did
# not run" list of LOG gives as skipped (a disabled test is not counted
# among CTest's tests at all).
skipped_test_count() {
  sed -nE '/^The following tests did not run:/,/^$/ { /^[[:space:]]+[0-9]+ - .* \(Skipped\)$/p }' "$1" |
    wc -l
}

# test_summary RECORD...: the closing lines of a run of stages given as the
# records of test_stage_record: one line with each stage, then
# "tests: N passed, N failed" (and ", N skipped" when a test was skipped);
# or, when every stage ran nothing, only "tests: nothing ran (REASONS)".
test_summary() {
  local record passed=0 failed=0 skipped=0 counted=0 stages=() skips=() p f s rest
  for record in "$@"; do
    read -r p f s rest <<<"$record"
    stages+=("$rest")
    if [[ $p == - ]]; then
      skips+=("$rest")
    else
      passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s)) counted=1
    fi
  done
  if ((counted == 0)); then
    rest=$(printf '; %s' "${skips[@]}")
    echo "tests: nothing ran (${rest:2})"
    return
  fi
  rest=$(printf ', %s' "${stages[@]}")
  echo "stages: ${rest:2}"
  echo "tests: $passed passed, $failed failed$( ((skipped == 0)) || echo ", $skipped skipped")"
}

# run_leftovers BEFORE DIR: what a run left behind in DIR (the run's /tmp,
# its TMPDIR), one path a line: every entry of DIR not named in the file
# BEFORE (the names in DIR at the run's start, one a line; /dev/null for a
# folder that was empty).
run_leftovers() {
  LC_ALL=C comm -13 <(LC_ALL=C sort "$1") \
    <(find "$2" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort) | sed "s|^|${2%/}/|"
}

# leftovers_listing PATHS: the lines that list what run_leftovers found:
# a heading, then the paths, the first 20 of them and how many more.
leftovers_listing() {
  local n
  echo "left behind in the run's /tmp (its TMPDIR), which the run must leave as it found it:"
  head -n 20 <<<"$1" | sed 's/^/  /'
  n=$(wc -l <<<"$1")
  ((n <= 20)) || echo "  ... and $((n - 20)) more"
}

# leftovers_record PATHS: the record (as test_stage_record gives one) of the
# run's check that it left nothing behind, given what run_leftovers found
# (one path a line, none for a clean run): nothing for a clean run, else one
# failure naming the first three paths and how many more there are.
leftovers_record() {
  [[ -n $1 ]] || return 0
  local paths=() shown
  mapfile -t paths <<<"$1"
  shown=$(printf ', %s' "${paths[@]:0:3}")
  shown=${shown:2}
  ((${#paths[@]} <= 3)) || shown+=" and $((${#paths[@]} - 3)) more"
  echo "0 1 0 left behind: $shown"
}
