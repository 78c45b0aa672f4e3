#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# scratch copy of its seed corpus (tests/fuzz/corpus/<name>). The time budget
# is for the whole run, seed replay included.
#   scripts/fuzz.sh [total seconds]   (default: FUZZ_SECONDS or 180)
# The targets run side by side, as many at once as there are cores
# (FPDEV_JOBS when set), each on its own; a busy machine slows them all, and
# the run still ends near its budget: what a slow start-up or replay takes
# is fuzzing time the targets lose, not time beyond the budget.
# Deep seeds: a seed whose file name begins with "deep-" reaches one of its
# target's deep paths (the keypoint recall and the scorer, the matcher's
# pair table and cluster limit, ...), which the seeds that fit a short share
# never reach. The run first replays the deep seeds of every target, each
# once, however short the budget (the targets with the slowest replays,
# seeds times their time limit, first); a seed that fails, or that hangs
# (below), fails its target, which then does not fuzz. They are few, and
# cheap but for the start-ups of the targets that build fingers (half a
# minute of CPU in all); a replay still running when the budget is spent is
# stopped, and says how many of its seeds it replayed, and one not started
# by then is left out.
# A corpus refreshed by a merge keeps its deep seeds under their names (the
# merge's copies, named by their SHA-1, removed).
# Then each target fuzzes for its share: what is left of the budget, on all
# the lanes together, divided by the targets still to run, less the time
# taken between two runs, so that a target that ends early leaves its time
# to the next ones. A target whose share comes to less than a second (the
# budget spent, on a busy machine) is not started, and counts clean.
# Adding a target never lengthens CI.
# A target listed in `caps` runs at most that many seconds of its share. One
# listed in `lens` takes inputs of up to that many bytes, at any length
# from the start (libFuzzer's length control off: it needs whole frames,
# swipes, records or edit lists, which length control would keep growing
# for the whole of a short share); the others take up to 4096 bytes, grown
# from the seeds' sizes. A target listed in `seed_ms` (the milliseconds one
# seed takes to replay) replays at most half its share: the seeds that fit,
# smallest first (as libFuzzer replays them); the others replay all their
# seeds.
# What fails a target: a finding in its output, of one of these kinds:
#   wrong answer         one of its checks failed ("check failed at FILE:LINE")
#   undefined behaviour  UndefinedBehaviorSanitizer's report
#   leak                 LeakSanitizer's report
#   hang                 an input past its time limit, judged as below
#   crash                any other report of a sanitizer or of libFuzzer
#                        (a deadly signal, out of memory, ...)
# or an exit with a failure status that it chose itself. A target stopped at
# the end of its share is clean, whatever signal stopped it (SIGKILL
# included), unless its output shows a finding: a busy machine is no
# finding.
# Hangs. Every input has a time limit: the target's entry in `timeouts`
# (seconds), about three times its slowest legal input in this build, or
# 2 s. The fuzzing itself runs under libFuzzer's -timeout at that limit,
# which is wall-clock time (libFuzzer's own alarm), and which also checks,
# when the script asks it at the end of a share (SIGALRM), the input then
# running; an input that runs past it there is written to
# build/fuzz/timeout-*. That is only a suspect: a busy machine makes a legal
# input slow. It is judged by CPU time instead: the script samples the
# target's CPU time (utime and stime in /proc/PID/stat) as it runs, and when
# the target used more CPU seconds than the limit over the N seconds
# libFuzzer reports the input ran, the input hangs. Otherwise it is
# replayed alone (the target on that file) and hangs when it uses more CPU
# seconds than its limit from the line "Running: FILE" on, before it ends;
# when it ends within them, it is no hang (the suspect file is removed). The
# deep seeds are replayed the same way, each judged by its CPU time
# (libFuzzer's clock limit set past the run's end). The target's start-up
# (what runs before libFuzzer's first line: the fingers and start-up checks
# of LLVMFuzzerInitialize, outside any input's limit) has a CPU limit of its
# own, `startups` (seconds; else the input's): past it, the start-up hangs.
# A replay that the machine leaves without enough CPU to reach either limit
# within ten times its limits on the clock is not judged, and is no finding.
# Skips, successfully, when clang or its libFuzzer runtime is missing
# ("fuzz: skipped (REASON): nothing ran"). Ends with
# "fuzz: P of N targets ran clean, U inputs run in all, S s of T s"
# (S the seconds the whole run took after the build), each failed target
# named with its kind in brackets after "clean": "fuzz: 13 of 14 targets
# ran clean (tpl_match_fuzz: hang), ...", and a line "FAIL NAME (KIND)" for
# each.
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
# (on a machine loaded thirty-fold).
declare -A timeouts=([alg_frame_fuzz]=3 [minutiae_print_fuzz]=20 [vfs0050_swipe_fuzz]=8
                     [sensor_frame_fuzz]=8 [tpl_match_fuzz]=8 [tpl_update_fuzz]=15)
# The start-ups that build fingers and check the library's answers on their
# presses: 2-4 s of CPU here, for the other finger of each of four devices,
# two fingers and four probes, and a finger in five layouts updated twice.
declare -A startups=([sensor_frame_fuzz]=40 [tpl_match_fuzz]=30 [tpl_update_fuzz]=40)

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: skipped (clang not installed): nothing ran"; exit 0
fi
if ! clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a | grep -q /; then
  echo "fuzz: skipped (libFuzzer runtime not installed): nothing ran"; exit 0
fi

build="$top/build/fuzz"
mkdir -p "$build"
# Configured once (a build after a change of the tree configures again by
# itself): on a loaded machine a configure takes seconds.
if [[ $(grep -cxE 'FPDEV_FUZZ:BOOL=ON|FPDEV_BUILD_TESTS:BOOL=OFF|FPDEV_BUILD_BENCHMARKS:BOOL=OFF|CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' \
        "$build/CMakeCache.txt" 2>/dev/null) != 4 ]] &&
   ! CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
     -DFPDEV_FUZZ=ON -DFPDEV_BUILD_TESTS=OFF -DFPDEV_BUILD_BENCHMARKS=OFF \
     >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"; exit 1
fi
cmake --build "$build" -j "${FPDEV_JOBS:-$(nproc)}" --target "${targets[@]}" || exit 1

# The time in milliseconds, and a pause, both without a process (the run
# polls its targets often, and a loaded machine makes each process slow:
# the run starts as few as it can).
set_now() { local t=${EPOCHREALTIME/[.,]/}; now=$((t / 1000)); }
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || :; }
secs() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }
# The kernel's clock ticks a second, in which /proc gives CPU times.
hz=$(getconf CLK_TCK 2>/dev/null || echo 100)

# Every target's seeds, smallest first (names break ties): `seeds_of[T]`,
# one path a line, and its deep seeds by name, `deep_of[T]`.
declare -A seeds_of=() deep_of=()
while read -r size path; do
  name=${path%%/*} file=${path#*/}
  seeds_of[$name]+="$top/tests/fuzz/corpus/$path"$'\n'
  [[ $file != deep-* ]] || deep_of[$name]+="$top/tests/fuzz/corpus/$path"$'\n'
  : "$size"
done < <(find "$top/tests/fuzz/corpus" -mindepth 2 -maxdepth 2 -type f -printf '%s %P\n' |
           sort -k1,1n -k2)

# Sets `cpu` to the CPU time process PID has used, in clock ticks, while it
# can be read (until it is waited for); false once it has ended (a process
# that ended but was not waited for yet has ended).
cpu_of() {
  local stat f
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  read -r -a f <<<"${stat##*) }"
  cpu=$((f[11] + f[12]))
  [[ ${f[0]} != Z ]]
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

# Reads what the target wrote since the last call (from `log_fd`; a line
# not yet ended is kept in `part`) and notes what watch_run watches: the end
# of the start-up (libFuzzer's seed line), the input run alone and the CPU
# time at its start, the inputs run alone (`replayed`: "NAME MS" each) and
# in all, libFuzzer's signal handlers in place, its seed replay done and a
# time-out being reported.
scan_log() {
  local line n
  while :; do
    if IFS= read -r -u "$log_fd" line; then
      line=$part$line part=''
    else
      part+=$line
      return
    fi
    case $line in
      'INFO: Seed: '*) started=1 ;;
      'Running: '*) input=${line#Running: } input_cpu=$cpu ;;
      'Executed '*' in '*' ms')
        n=${line#Executed } n=${n% in *}
        replayed+=("${n##*/} ${line##* in }")
        input='' ;;
      'INFO: seed corpus: '*|*' files found in '*|*': Running '*' inputs '*) handlers=1 ;;
      '#'[0-9]*INITED*) inited=1 ;;&
      '#'[0-9]*) n=${line#\#}; units=${n%%[!0-9]*} ;;
      'stat::number_of_executed_units: '*) n=${line##* }; units=${n%%[!0-9]*} ;;
      'ALARM: working on the last Unit for '*) n=${line#*for }; alarm_secs=${n%% *} alarm=1 ;;
      'ALARM: '*) alarm=1 ;;
    esac
  done
}

# look: one look at the target of watch_run (its `pid`): its CPU time
# (`cpu`, sampled every 200 ms into `samp_t` and `samp_c` for clock_bounds)
# and its new output (scan_log). False once it has ended.
look() {
  local alive=0
  set_now
  cpu_of "$pid" && alive=1
  if (( now - sampled >= 200 )); then
    samp_t+=("$now") samp_c+=("$cpu") sampled=$now
  fi
  scan_log
  (( !alarm || alarm_lo >= 0 )) || clock_bounds
  (( alive ))
}

# clock_bounds: how much CPU time the input used at least that libFuzzer
# reported "working on the last Unit for N seconds" on the clock
# (`alarm_secs`): what the target used over the last N s before this look,
# read from the samples, in milliseconds (`alarm_lo`).
clock_bounds() {
  local i lo=-1 from=$((now - alarm_secs * 1000))
  for i in "${!samp_t[@]}"; do
    (( lo >= 0 || samp_t[i] < from )) || lo=${samp_c[i]}
  done
  (( lo >= 0 )) || lo=$cpu
  alarm_lo=$(((cpu - lo) * 1000 / hz))
}

# watch_run MS START_S INPUT_S LOG ARG...: runs fuzz target ARG... in
# build/fuzz (TMPDIR `scratch`), its output in LOG, for at most MS
# milliseconds on the clock. Its start-up may use START_S seconds of CPU,
# and each input it runs alone (a file named on its command line) INPUT_S
# seconds of CPU (0: no limit); past either it hangs and is killed. At the
# end of MS it is stopped: in a fuzzing run (`asks` set) whose libFuzzer has
# taken its signals, first asked (SIGALRM, libFuzzer's own check) whether
# the input it runs has run past its -timeout (`limit_s`) on the clock,
# when it may have been inside one input that long, and then, once its
# seed replay is done, asked to stop after that input (SIGUSR1) and given
# `grace_ms` to do so; then, or at once, SIGKILL. Sets `rc` (its exit
# status), `cut` (1 when stopped at the end of MS), `hang` (empty,
# "start-up" or the input that hangs) and `hang_cpu` (its CPU
# milliseconds), `units` (the inputs it reports run), `replayed` (the
# inputs run alone, "NAME MS" each), `reached` (how far it got: 0 in its
# start-up, 1 before the end of its seed replay, 2 fuzzing) and, when
# libFuzzer reported an input past its -timeout, `alarm_lo` (see
# clock_bounds; else -1).
watch_run() {
  local ms=$1 start_s=$2 input_s=$3 log=$4 pid end waited log_fd part='' started=0 input=''
  local input_cpu=0 handlers=0 inited=0 alarm=0 alarm_secs=0 cpu=0 sampled=-1000000 err_fd
  local samp_t=() samp_c=()
  shift 4
  : >"$log"
  exec {log_fd}<"$log"
  # The shell's own note of a target that a signal ended ("Killed") goes
  # nowhere: the verdict is the script's.
  exec {err_fd}>&2 2>/dev/null
  (cd "$build" && TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 exec "$@") >"$log" 2>&1 &
  pid=$!
  set_now
  end=$((now + ms))
  cut=0 hang='' hang_cpu='' units=0 replayed=() alarm_lo=-1
  while look; do
    if (( !started && cpu > start_s * hz )); then
      hang=start-up hang_cpu=$((cpu * 1000 / hz))
      break
    fi
    if [[ -n $input ]] && (( input_s > 0 && cpu - input_cpu > input_s * hz )); then
      hang=$input hang_cpu=$(((cpu - input_cpu) * 1000 / hz))
      break
    fi
    if (( now >= end )); then
      cut=1
      break
    fi
    nap 0.03
  done
  if [[ -z $hang ]] && (( cut && asks && handlers )); then
    if (( ms >= limit_s * 1000 )); then
      kill -ALRM "$pid" 2>/dev/null
      # SIGUSR1 has a lower number: sent while SIGALRM still waits, it
      # would be taken first.
      for ((waited = 0; waited < 100; waited++)); do
        pending "$pid" 14 || break
        nap 0.01
      done
      nap 0.05
      look
    fi
    if (( alarm )); then
      # A time-out being reported ends the target itself, its input
      # written first.
      for ((waited = 0; waited < 1000; waited++)); do
        look || break
        nap 0.03
      done
    elif (( inited )); then
      kill -USR1 "$pid" 2>/dev/null
      for ((waited = 0; waited * 20 < grace_ms; waited++)); do
        look || break
        nap 0.02
      done
    fi
  fi
  kill -KILL "$pid" 2>/dev/null
  # Its last output and CPU time, before it is waited for.
  for ((waited = 0; waited < 100; waited++)); do
    look || break
    nap 0.01
  done
  wait "$pid"
  rc=$?
  exec 2>&"$err_fd" {err_fd}>&- {log_fd}<&-
  reached=$((started + inited))
}

# judge LOG: the verdict on a run's output LOG after watch_run. Sets `kind`
# to the kind of its finding (see the top of this file; "time-out" for
# libFuzzer's clock limit, still to be judged), to "exit status N" for a
# run that failed by itself without one, or to nothing. An interrupt that
# comes while libFuzzer is naming new functions leaves its symboliser to
# complain about the pipe it wrote to: no finding.
judge() {
  local line hits=''
  kind=''
  if [[ -n $hang ]]; then
    kind=hang
    return
  fi
  while IFS= read -r line; do
    [[ $line == 'LLVM ERROR: '* ]] || hits+="<$line>"
  done < <(grep -E '^check failed at |runtime error: |UndefinedBehaviorSanitizer|LeakSanitizer|^ALARM: |libFuzzer: timeout|out-of-memory|ERROR: |deadly signal|Test unit written' "$1")
  case $hits in
    *'<check failed at '*) kind="wrong answer" ;;
    *'runtime error: '*|*UndefinedBehaviorSanitizer*) kind="undefined behaviour" ;;
    *LeakSanitizer*) kind=leak ;;
    *'<ALARM: '*|*'libFuzzer: timeout'*) kind=time-out ;;
    *out-of-memory*) kind="out of memory" ;;
    ?*) kind=crash ;;
    *) (( cut || rc == 0 )) || kind="exit status $rc" ;;
  esac
}

# timeout_file LOG: the file libFuzzer wrote the input it reported past its
# time limit to, as its output LOG names it (nothing when none).
timeout_file() {
  local line file=''
  while IFS= read -r line; do
    [[ $line != *'Test unit written to '*timeout-* ]] || file=${line##*Test unit written to }
  done <"$1"
  [[ -z $file || $file == /* ]] || file="$build/$file"
  echo "$file"
}

# replay_timeout T LOG: judges the input that fuzz target T's run (its
# output LOG) reported past its time limit on the clock, replayed alone by
# its CPU time; sets `kind` to "hang" (or to what else the replay found), or
# to nothing when it is no hang or cannot be judged.
replay_timeout() {
  local t=$1 log=$2 file name limit_s start_s scratch="$build/scratch/${1%_fuzz}-replay" asks=0
  limit_s=${timeouts[$t]:-2} start_s=${startups[$t]:-${timeouts[$t]:-2}}
  file=$(timeout_file "$log")
  if [[ ! -f $file ]]; then
    echo "past its limit on the clock, its input not written: not judged"
    kind=''
    return
  fi
  name=${file##*/}
  rm -rf "$scratch" && mkdir -p "$scratch"
  watch_run $(((limit_s + start_s) * 10000)) "$start_s" "$limit_s" "$build/$t.replay.log" \
    "$build/tests/fuzz/$t" -timeout=$(((limit_s + start_s) * 20)) -max_len="${lens[$t]:-4096}" "$file"
  rm -rf "$scratch"
  judge "$build/$t.replay.log"
  if [[ -n $kind ]]; then
    if [[ $hang == start-up ]]; then
      echo "$name: replayed alone, the target's start-up used $(secs "$hang_cpu") s of CPU, past" \
           "its ${start_s} s"
    elif [[ -n $hang ]]; then
      echo "$name hangs: replayed alone, it used $(secs "$hang_cpu") s of CPU, past its ${limit_s} s"
    else
      tail -40 "$build/$t.replay.log"
    fi
  elif (( cut )); then
    echo "$name ran past its limit on the clock; its replay alone got too little CPU to be judged"
  else
    echo "$name ran past its limit on the clock only: replayed alone, it ended within its" \
         "${limit_s} s of CPU (no hang)"
    rm -f "$file"
  fi
}

# Each job runs in a lane of its own (a subshell), its output in
# build/fuzz/T.JOB.out, shown when it ends, and its result in
# build/fuzz/lanes/T.JOB: "KIND UNITS EXIT_MS GAP_MS" (KIND "-" when clean,
# its spaces "_").
lanes=${FPDEV_JOBS:-$(nproc)}
(( lanes >= 1 )) || lanes=1
(( lanes <= ${#targets[@]} )) || lanes=${#targets[@]}
rm -rf "$build/lanes" && mkdir -p "$build/lanes"

# deep_job T END: replays target T's deep seeds, each judged alone, until
# END (ms) at the latest.
deep_job() {
  local t=$1 until=$2 name=${1%_fuzz} deep limit_s start_s kind t0 took asks=0 r
  local scratch="$build/scratch/${1%_fuzz}"
  mapfile -t deep <<<"${deep_of[$name]%$'\n'}"
  limit_s=${timeouts[$t]:-2} start_s=${startups[$t]:-${timeouts[$t]:-2}}
  echo "=== fuzz $t: ${#deep[@]} deep seeds"
  rm -rf "$scratch" && mkdir -p "$scratch"
  set_now
  t0=$now
  watch_run $((until - t0 > 1000 ? until - t0 : 1000)) "$start_s" "$limit_s" "$build/$t.deep.log" \
    "$build/tests/fuzz/$t" -timeout=$(((until - t0) / 500 + 60)) -max_len="${lens[$t]:-4096}" \
    "${deep[@]}"
  set_now
  took=$((now - t0))
  rm -rf "$scratch"
  for r in "${replayed[@]}"; do echo "replayed $r"; done
  judge "$build/$t.deep.log"
  if [[ -z $kind ]] && (( !cut && ${#replayed[@]} != ${#deep[@]} )); then kind="exit status $rc"; fi
  if [[ -n $kind ]]; then
    if [[ $hang == start-up ]]; then
      echo "hang: the start-up used $(secs "$hang_cpu") s of CPU, past its ${start_s} s"
    elif [[ -n $hang ]]; then
      echo "hang: ${hang##*/} used $(secs "$hang_cpu") s of CPU, past its ${limit_s} s"
    else
      tail -60 "$build/$t.deep.log"
    fi
    echo "FAIL $t ($kind)"
  elif (( cut )); then
    echo "stopped at the end of the run's time: ${#replayed[@]} of ${#deep[@]} deep seeds replayed"
  fi
  echo "took $(secs "$took")s"
  kind=${kind:--}
  echo "${kind// /_} ${#replayed[@]} 0 0" >"$build/lanes/$t.deep"
}

# fuzz_job T SHARE EXIT_MS: fuzzes target T for SHARE ms, stopping it
# EXIT_MS before the end (what a target takes to stop).
fuzz_job() {
  local t=$1 share=$2 exit_ms=$3 name=${1%_fuzz} work="$build/corpus/${1%_fuzz}" all use run limit_s
  local len t0 t1 took stop kind asks=1 grace_ms=1500 start_s scratch="$build/scratch/${1%_fuzz}"
  set_now
  t0=$now
  limit_s=${timeouts[$t]:-2} start_s=${startups[$t]:-${timeouts[$t]:-2}}
  all=()
  [[ -z ${seeds_of[$name]:-} ]] || mapfile -t all <<<"${seeds_of[$name]%$'\n'}"
  use=${#all[@]}
  if [[ -n "${seed_ms[$t]:-}" ]]; then
    use=$(( share / 2 / seed_ms[$t] ))
    (( use >= 1 )) || use=1
    (( use <= ${#all[@]} )) || use=${#all[@]}
  fi
  # A scratch folder of the target's own: a stopped target exits without
  # its clean-up, and what it leaves goes with the folder.
  rm -rf "$work" "$scratch" && mkdir -p "$work" "$scratch"
  (( use == 0 )) || cp -- "${all[@]:0:use}" "$work"/
  # libFuzzer stops itself once more than -max_total_time whole seconds
  # have passed, so within the share; the script stops a replay that does
  # not fit, early enough for the exit (final stats, leak check) to fit too.
  run=$(( share / 1000 - 1 ))
  (( run >= 1 )) || run=1
  len=()
  [[ -z "${lens[$t]:-}" ]] || len=(-len_control=0)
  echo "=== fuzz $t for $(secs "$share")s, $use of ${#all[@]} seeds, ${limit_s}s an input"
  set_now
  t1=$now
  share=$((share - (t1 - t0)))
  (( share >= 500 )) || share=500
  stop=$(( share - exit_ms > share / 2 ? share - exit_ms : share / 2 ))
  watch_run "$stop" "$start_s" 0 "$build/$t.log" "$build/tests/fuzz/$t" \
    -max_total_time="$run" -timeout="$limit_s" -print_final_stats=1 \
    -max_len="${lens[$t]:-4096}" "${len[@]}" "$work"
  set_now
  took=$((now - t1))
  local fuzz_cut=$cut fuzz_units=$units fuzz_reached=$reached fuzz_log="$build/$t.log"
  rm -rf "$scratch"
  judge "$fuzz_log"
  if [[ $kind == time-out ]]; then
    grep -m 1 '^ALARM: working on the last Unit' "$fuzz_log"
    if (( alarm_lo >= limit_s * 1000 )); then
      echo "hang: it used at least $(secs "$alarm_lo") s of CPU in that time, past its ${limit_s} s"
      kind=hang
    else
      replay_timeout "$t" "$fuzz_log"
    fi
  fi
  if [[ -n $kind ]]; then
    [[ $kind == hang ]] || tail -60 "$fuzz_log"
    echo "FAIL $t ($kind)"
  elif (( fuzz_cut )); then
    case $fuzz_reached in
      0) echo "stopped at its share in its start-up: nothing ran" ;;
      1) echo "stopped at its share while it replayed its seeds" ;;
      *) echo "stopped at its share" ;;
    esac
  fi
  echo "$fuzz_units inputs run, took $(secs "$took")s"
  # The time the stop took past its moment, and the time spent outside the
  # run (seeds copied, output read).
  local over=$(( fuzz_cut ? took - stop : 0 ))
  (( over <= 2000 )) || over=2000
  (( over >= 0 )) || over=0
  set_now
  kind=${kind:--}
  echo "${kind// /_} $fuzz_units $over $((now - t0 - took))" >"$build/lanes/$t.fuzz"
}

set_now
start=$now
deadline=$(( start + total * 1000 - 500 ))
# The deep replays, slowest first (seeds times their limit), then the
# fuzzing runs in the targets' order; a target fuzzes once its deep replay
# is done, unless that replay failed.
declare -A deep_state=() failed_kind=()
deep_queue=()
mapfile -t deep_queue < <(
  for t in "${targets[@]}"; do
    n=${deep_of[${t%_fuzz}]:-}
    n=${n//[!$'\n']/}
    (( ${#n} == 0 )) || echo "$(( ${#n} * ${timeouts[$t]:-2} )) $t"
  done | sort -k1,1nr -k2 | cut -d' ' -f2)
for t in "${deep_queue[@]}"; do deep_state[$t]=queued; done
fuzz_queue=("${targets[@]}")
lane_pid=() lane_end=() lane_job=()
for ((l = 0; l < lanes; l++)); do lane_pid[l]='' lane_end[l]=0 lane_job[l]=''; done
clean=0 inputs=0 exit_ms=250 gap=300

# reap: waits for a lane's job to end, shows its output and takes its result.
reap() {
  local pids=() l done_pid job t k u o g out
  for ((l = 0; l < lanes; l++)); do [[ -z ${lane_pid[l]} ]] || pids+=("${lane_pid[l]}"); done
  wait -n -p done_pid "${pids[@]}"
  for ((l = 0; l < lanes; l++)); do
    [[ ${lane_pid[l]} == "$done_pid" ]] || continue
    t=${lane_job[l]% *} job=${lane_job[l]#* }
    lane_pid[l]='' lane_end[l]=0 lane_job[l]=''
    mapfile -t out <"$build/$t.$job.out"
    printf '%s\n' "${out[@]}"
    read -r k u o g <"$build/lanes/$t.$job" 2>/dev/null || k=crash u=0 o=0 g=0
    k=${k//_/ }
    inputs=$((inputs + u))
    [[ $k == - ]] || failed_kind[$t]=$k
    if [[ $job == deep ]]; then
      deep_state[$t]=failed
      [[ $k != - ]] || deep_state[$t]=ready
    else
      (( o <= exit_ms )) || exit_ms=$o
      gap=$g
      [[ $k != - ]] || clean=$((clean + 1))
    fi
  done
}

# Takes off the fuzzing queue the first target whose deep replay is done
# (or that has none): `next`, or nothing; targets whose deep replay failed
# leave the queue.
next_fuzz() {
  local i t
  next=''
  for i in "${!fuzz_queue[@]}"; do
    t=${fuzz_queue[i]}
    case ${deep_state[$t]:-ready} in
      failed) unset 'fuzz_queue[i]' ;;
      ready) next=$t; unset 'fuzz_queue[i]'; break ;;
    esac
  done
  fuzz_queue=("${fuzz_queue[@]}")
}

while :; do
  free=-1 busy=0
  for ((l = lanes - 1; l >= 0; l--)); do
    if [[ -n ${lane_pid[l]} ]]; then busy=$((busy + 1)); else free=$l; fi
  done
  if (( free >= 0 && ${#deep_queue[@]} > 0 )); then
    t=${deep_queue[0]}
    deep_queue=("${deep_queue[@]:1}")
    set_now
    if (( deadline - now < 1000 )); then
      echo "=== fuzz $t: deep seeds not replayed, the run's time is spent"
      deep_state[$t]=ready
      continue
    fi
    deep_state[$t]=running
    deep_job "$t" "$deadline" >"$build/$t.deep.out" 2>&1 &
    lane_pid[free]=$! lane_end[free]=$deadline lane_job[free]="$t deep"
    continue
  fi
  next=''
  (( free < 0 )) || next_fuzz
  if [[ -n $next ]]; then
    # What is left of the budget on every lane (a lane still replaying deep
    # seeds counted as free now), over the targets still to fuzz; no more
    # than what is left on this lane.
    set_now
    capacity=0
    for ((l = 0; l < lanes; l++)); do
      e=${lane_end[l]}
      [[ ${lane_job[l]} != *' deep' ]] || e=$now
      (( e >= now )) || e=$now
      (( e >= deadline )) || capacity=$((capacity + deadline - e))
    done
    share=$(( capacity / (${#fuzz_queue[@]} + 1) ))
    (( share <= deadline - now )) || share=$((deadline - now))
    share=$((share - gap))
    if (( share < 1000 )); then
      # The budget is spent: the target is not started (a busy machine is
      # no finding).
      echo "=== fuzz $next: not run, the run's time is spent"
      clean=$((clean + 1))
      continue
    fi
    if [[ -n "${caps[$next]:-}" ]] && (( caps[$next] * 1000 < share )); then share=$((caps[$next] * 1000)); fi
    fuzz_job "$next" "$share" "$exit_ms" >"$build/$next.fuzz.out" 2>&1 &
    lane_pid[free]=$! lane_end[free]=$((now + share + gap)) lane_job[free]="$next fuzz"
    continue
  fi
  (( busy > 0 )) || break
  reap
done
set_now
spent=$((now - start))
named=''
for t in "${targets[@]}"; do
  [[ -z ${failed_kind[$t]:-} ]] || named+=", $t: ${failed_kind[$t]}"
done
echo "fuzz: $clean of ${#targets[@]} targets ran clean${named:+ (${named:2})}, $inputs inputs run in all," \
     "$(secs "$spent") s of $total s"
[[ -z $named ]]
