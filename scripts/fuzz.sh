#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# scratch copy of its seed corpus (tests/fuzz/corpus/<name>). The time budget
# is for the whole run, seed replay included.
#   scripts/fuzz.sh [total seconds]   (default: FUZZ_SECONDS or 180)
# Deep seeds: a seed whose file name begins with "deep-" reaches one of its
# target's deep paths (the keypoint recall and the scorer, the matcher's
# pair table and cluster limit, ...), which the seeds that fit a short share
# never reach. The run first replays the deep seeds of every target, each
# once, however short the budget; one that fails, or that is still running
# at its limit, fails its target. They are few and cheap (a few seconds in
# all): their replay is taken from the budget, which is exceeded only when
# it is shorter than that replay. A corpus refreshed by a merge keeps its
# deep seeds under their names (the merge's copies, named by their SHA-1,
# removed).
# Then each target fuzzes for its share: what is left of the budget divided
# by the targets still to run, less the time taken between two runs (at
# least 1 s), so that a target that ends early leaves its time to the next
# ones, and a run is stopped (interrupted, counted clean when nothing
# failed) when it reaches its share still replaying. Adding a target never
# lengthens CI.
# A target listed in `caps` runs at most that many seconds of its share. One
# listed in `lens` takes inputs of up to that many bytes, at any length
# from the start (libFuzzer's length control off: it needs whole frames,
# swipes, records or edit lists, which length control would keep growing
# for the whole of a short share); the others take up to 4096 bytes, grown
# from the seeds' sizes. A target listed in `seed_ms` (the milliseconds one
# seed takes to replay) replays at most half its share: the seeds that fit,
# smallest first (as libFuzzer replays them); the others replay all their
# seeds.
# Every input has a time limit, libFuzzer's -timeout: the target's entry in
# `timeouts` (seconds), about three times its slowest legal input in this
# build, or 2 s. An input that runs past it fails its target (libFuzzer
# writes it to build/fuzz/timeout-*): libFuzzer notices it itself, at most
# half the limit and a second after the limit; and at the end of a share the
# target is first asked (SIGALRM, libFuzzer's own check) whether the input
# it is running has run past its limit, and only then stopped.
# An input that started less than its limit before the end of its share is
# not judged: it cannot be told from a slow legal one.
# Skips, successfully, when clang or its libFuzzer runtime is missing
# ("fuzz: skipped (REASON): nothing ran"). Ends with
# "fuzz: P of N targets ran clean, U inputs run in all, S s of T s"
# (S the seconds the whole run took).
set -uo pipefail
shopt -s nullglob
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/fuzz.sh [SECONDS]"
# The comment at the top of this file, for --help.
header() { sed -n '2,/^[^#]/ { /^#/ s/^# \{0,1\}//p }' "${BASH_SOURCE[0]}"; }
case ${1:-} in
  -h|--help) echo "$usage"; header; exit 0 ;;
esac
[[ $# -le 1 && ${1:-0} =~ ^[0-9]+$ ]] || { echo "$usage: the whole run's seconds" >&2; exit 2; }
total=${1:-${FUZZ_SECONDS:-180}}
targets=(print_data_fuzz cmd_frame_fuzz zq4846_reply_fuzz bridge_reply_fuzz vfs0050_lines_fuzz
         stored_feature_fuzz key_file_fuzz tpl_blob_fuzz alg_frame_fuzz minutiae_print_fuzz
         vfs0050_swipe_fuzz sensor_frame_fuzz tpl_match_fuzz tpl_update_fuzz)
declare -A caps=([tpl_blob_fuzz]=20)
# Two 96 x 96 frames and their options; a record item of 2404 bytes or a
# blob of one, and edit lists; a swipe of up to 166 line records; options and
# two 80 x 128 frames; a mode and 20 edits; a press (and a list's size and
# place) and 24 patches.
declare -A lens=([alg_frame_fuzz]=18435 [minutiae_print_fuzz]=4096 [vfs0050_swipe_fuzz]=24568
                 [sensor_frame_fuzz]=20483 [tpl_match_fuzz]=121 [tpl_update_fuzz]=125)
declare -A seed_ms=([alg_frame_fuzz]=60 [vfs0050_swipe_fuzz]=60 [sensor_frame_fuzz]=300 [tpl_match_fuzz]=130
                    [tpl_update_fuzz]=150 [minutiae_print_fuzz]=450)
# The slowest legal inputs found: 0.8 s (two frames and the shifted copy),
# 6 s (a dense print against itself; 11-13 s reported on a slower run),
# 2.6 s, 0.6 s, 1.6 s, and 4.5 s for an update in a list of two batches
# (on a machine loaded thirty-fold); the last three targets build their
# fingers, 1.5-3 s, on their first input or, tpl_update_fuzz with its
# start-up checks, before it.
declare -A timeouts=([alg_frame_fuzz]=3 [minutiae_print_fuzz]=20 [vfs0050_swipe_fuzz]=8
                     [sensor_frame_fuzz]=8 [tpl_match_fuzz]=8 [tpl_update_fuzz]=15)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: skipped (clang not installed): nothing ran"; exit 0
fi
if ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  echo "fuzz: skipped (libFuzzer runtime not installed): nothing ran"; exit 0
fi

build="$top/build/fuzz"
mkdir -p "$build"
if ! CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DFPDEV_FUZZ=ON -DFPDEV_BUILD_TESTS=OFF -DFPDEV_BUILD_BENCHMARKS=OFF \
     >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"; exit 1
fi
cmake --build "$build" -j "${FPDEV_JOBS:-$(nproc)}" --target "${targets[@]}" || exit 1

# The time in milliseconds, and a pause, both without a process (the run
# polls its targets often, and a loaded machine makes each process slow).
set_now() { local t=${EPOCHREALTIME/[.,]/}; now=$((t / 1000)); }
now_ms() { local now; set_now; echo "$now"; }
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || :; }
secs() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# The first seeds of `from`, smallest first (names break ties), copied to
# `to` while `count` allows.
copy_seeds() {
  local from=$1 to=$2 count=$3 files
  mapfile -t files < <(find "$from" -maxdepth 1 -type f -printf '%s %p\n' 2>/dev/null |
                         sort -k1,1n -k2 | head -n "$count" | cut -d' ' -f2-)
  (( ${#files[@]} == 0 )) || cp -- "${files[@]}" "$to"/
}

# True while process PID has not ended (a process that ended but was not
# waited for yet has ended).
running() {
  local stat
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [[ ${stat:0:1} != Z ]]
}

# True while signal number SIG sent to process PID waits to be taken.
pending() {
  local line mask=0
  while read -r line; do
    if [[ $line == ShdPnd:* ]]; then mask=${line#ShdPnd:}; fi
  done 2>/dev/null <"/proc/$1/status"
  mask=${mask//[[:space:]]/}
  (( (16#${mask:-0} >> ($2 - 1)) & 1 ))
}

# run_for MS TIMEOUT LOG ARG...: runs fuzz target ARG... in build/fuzz, its
# output in LOG, for at most MS milliseconds. Sets `rc` (its exit status)
# and `cut`: 0 when it ended by itself, 1 when it was still running at the
# end. At the end, once libFuzzer has taken its signals and when the target
# may have been inside one input for TIMEOUT seconds, it gets SIGALRM:
# libFuzzer's own check, which fails it when that input has run past its
# -timeout. Then SIGUSR1, on which libFuzzer stops once the input it runs
# is done, with its final stats, but not before its seed replay is; when it
# does not stop at once, SIGINT, on which it stops where it is (from a signal
# handler that can lock up when the target is inside the allocator, which a
# fast target nearly always is); and SIGKILL 5 s later.
run_for() {
  local ms=$1 limit_s=$2 log=$3 pid end waited
  shift 3
  (cd "$build" && TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 exec "$@") >"$log" 2>&1 &
  pid=$!
  set_now
  end=$((now + ms))
  cut=0
  while running "$pid"; do
    set_now
    (( now < end )) || break
    nap 0.02
  done
  if running "$pid"; then
    cut=1
    # libFuzzer takes its signals just before it reads its inputs; before
    # that, any of them ends the target as it stands (SIGINT: status 130).
    if grep -qE "^INFO: +[0-9]+ files found in |: Running [0-9]+ inputs " "$log"; then
      if (( ms >= limit_s * 1000 )); then
        kill -ALRM "$pid" 2>/dev/null
        # SIGUSR1 and SIGINT have lower numbers: sent while SIGALRM still
        # waits, they would be taken first.
        for ((waited = 0; waited < 100; waited++)); do
          pending "$pid" 14 || break
          nap 0.01
        done
        nap 0.05
      fi
      # A timeout being reported ends the target itself.
      if ! grep -q "^ALARM: working on the last Unit" "$log"; then
        kill -USR1 "$pid" 2>/dev/null
        for ((waited = 0; waited < 20; waited++)); do
          if ! running "$pid" || grep -q "libFuzzer: exiting as requested" "$log"; then break; fi
          nap 0.01
        done
      fi
    fi
    if running "$pid" && ! grep -qE "^ALARM: working on the last Unit|libFuzzer: exiting as requested" "$log"; then
      kill -INT "$pid" 2>/dev/null
    fi
    for ((waited = 0; waited < 250; waited++)); do
      running "$pid" || break
      nap 0.02
    done
    kill -KILL "$pid" 2>/dev/null
  fi
  wait "$pid"
  rc=$?
}

# True when the target's output LOG shows a failure. An interrupt that
# comes while libFuzzer is naming new functions leaves its symboliser to
# complain about the pipe it wrote to: no failure of the target.
failed() {
  grep -v '^LLVM ERROR: ' "$1" | grep -qE 'ERROR: |deadly signal|Test unit written|^ALARM: '
}

status=0
clean=0 inputs=0
start=$(now_ms)
declare -A deep_failed=()
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  mapfile -t deep < <(find "$top/tests/fuzz/corpus/$name" -maxdepth 1 -type f -name 'deep-*' | sort)
  (( ${#deep[@]} > 0 )) || continue
  limit_s=${timeouts[$t]:-2}
  echo "=== fuzz $t: ${#deep[@]} deep seeds"
  scratch="$build/scratch/$name"
  rm -rf "$scratch" && mkdir -p "$scratch"
  t0=$(now_ms)
  # Each seed has its -timeout; the whole replay as long as all of them
  # would take to be noticed.
  run_for $(( ${#deep[@]} * (limit_s * 3 / 2 + 1) * 1000 + 5000 )) "$limit_s" "$build/$t.deep.log" \
    "$build/tests/fuzz/$t" -timeout="$limit_s" -max_len="${lens[$t]:-4096}" "${deep[@]}"
  took=$(( $(now_ms) - t0 ))
  rm -rf "$scratch"
  sed -n 's|^Executed .*/\(deep-[^ ]*\) in \([0-9]*\) ms$|replayed \1 in \2 ms|p' "$build/$t.deep.log"
  ran=$(grep -c '^Executed ' "$build/$t.deep.log")
  inputs=$((inputs + ran))
  if (( rc != 0 || cut || ran != ${#deep[@]} )) || failed "$build/$t.deep.log"; then
    tail -60 "$build/$t.deep.log"; echo "FAIL $t"; status=1
    deep_failed[$t]=1
  fi
  echo "took $(secs "$took")s"
done

# What a target takes to stop at the end of its share (the end of its input,
# final stats, the leak check): each run stops that long before its share
# ends, the longest measured so far, 250 ms to start with. The budget keeps
# 500 ms for the last run's exit past its stop and the bookkeeping after it
# (a loaded machine has taken 270 ms over).
exit_ms=250
budget=$(( total * 1000 - 500 ))
left=${#targets[@]}
# The milliseconds between the end of one run and the start of the next
# (its seeds copied, logs read: slow on a loaded machine), as last measured:
# each share leaves it out.
gap=300 ended=
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  if [[ -n "${deep_failed[$t]:-}" ]]; then left=$((left - 1)); continue; fi
  share=$(( (budget - ($(now_ms) - start)) / left - gap ))
  left=$((left - 1))
  (( share >= 1000 )) || share=1000
  if [[ -n "${caps[$t]:-}" ]] && (( caps[$t] * 1000 < share )); then share=$((caps[$t] * 1000)); fi
  work="$build/corpus/$name"
  rm -rf "$work" && mkdir -p "$work"
  all=("$top/tests/fuzz/corpus/$name"/*)
  seeds=${#all[@]}
  use=$seeds
  if [[ -n "${seed_ms[$t]:-}" ]]; then
    use=$(( share / 2 / seed_ms[$t] ))
    (( use >= 1 )) || use=1
    (( use <= seeds )) || use=$seeds
  fi
  copy_seeds "$top/tests/fuzz/corpus/$name" "$work" "$use"
  # libFuzzer stops itself once more than -max_total_time whole seconds
  # have passed, so within the share; the interrupt ends a replay that does
  # not fit, early enough for the exit (final stats, leak check) to fit too.
  run=$(( share / 1000 - 1 ))
  (( run >= 1 )) || run=1
  limit_s=${timeouts[$t]:-2}
  len=()
  [[ -z "${lens[$t]:-}" ]] || len=(-len_control=0)
  echo "=== fuzz $t for $(secs "$share")s, $use of $seeds seeds, ${limit_s}s an input"
  # A scratch folder of the target's own: an interrupted target exits
  # without its clean-up, and what it leaves goes with the folder.
  scratch="$build/scratch/$name"
  rm -rf "$scratch" && mkdir -p "$scratch"
  t0=$(now_ms)
  [[ -z $ended ]] || gap=$((t0 - ended))
  stop=$(( share - exit_ms > share / 2 ? share - exit_ms : share / 2 ))
  run_for "$stop" "$limit_s" "$build/$t.log" "$build/tests/fuzz/$t" \
    -max_total_time="$run" -timeout="$limit_s" -print_final_stats=1 \
    -max_len="${lens[$t]:-4096}" "${len[@]}" "$work"
  ended=$(now_ms)
  took=$((ended - t0))
  if (( cut && took - stop > exit_ms )); then
    exit_ms=$((took - stop))
    (( exit_ms <= 2000 )) || exit_ms=2000
  fi
  rm -rf "$scratch"
  # Interrupted while replaying or fuzzing, or while exiting after its own
  # stop, or before it started: clean when nothing failed.
  if (( cut )) && ! failed "$build/$t.log"; then
    if grep -qE "libFuzzer: (run interrupted|exiting as requested)|^Done [0-9]+ runs" "$build/$t.log"; then
      rc=0
      echo "interrupted at its share"
    elif (( rc == 128 + 2 )); then
      rc=0
      echo "interrupted at its share before it started: nothing ran"
    fi
  fi
  if (( rc != 0 )); then
    tail -60 "$build/$t.log"; echo "FAIL $t"; status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$build/$t.log" | head -2
    clean=$((clean + 1))
  fi
  echo "took $(secs "$took")s"
  units=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$build/$t.log" | tail -n 1)
  inputs=$((inputs + ${units:-0}))
done
spent=$(( $(now_ms) - start ))
echo "fuzz: $clean of ${#targets[@]} targets ran clean, $inputs inputs run in all," \
     "$(secs "$spent") s of $total s"
exit $status
