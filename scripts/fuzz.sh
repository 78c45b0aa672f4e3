#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each on a
# scratch copy of its seed corpus (tests/fuzz/corpus/<name>). The time budget
# is for the whole run, seed replay included: each target gets what is left
# of it divided by the targets still to run (at least 1 s), so that a target
# that ends early leaves its time to the next ones, and a run is stopped
# (interrupted, counted clean when nothing failed) when it reaches its share
# still replaying. Adding a target never lengthens CI.
#   scripts/fuzz.sh [total seconds]   (default: FUZZ_SECONDS or 180)
# A target listed in `caps` runs at most that many seconds of its share; one
# listed in `lens` takes inputs up to that many bytes (4096 otherwise). A
# target listed in `seed_ms` (the milliseconds one seed takes to replay)
# replays at most half its share: the seeds that fit, smallest first (as
# libFuzzer replays them); the others replay all their seeds.
# Skips, successfully, when clang or its libFuzzer runtime is missing
# ("fuzz: skipped (REASON): nothing ran"). Ends with
# "fuzz: P of N targets ran clean, U inputs run in all, S s of T s"
# (S the seconds the targets took together).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
total=${1:-${FUZZ_SECONDS:-180}}
targets=(print_data_fuzz cmd_frame_fuzz zq4846_reply_fuzz bridge_reply_fuzz vfs0050_lines_fuzz
         stored_feature_fuzz key_file_fuzz tpl_blob_fuzz alg_frame_fuzz minutiae_print_fuzz
         vfs0050_swipe_fuzz sensor_frame_fuzz tpl_match_fuzz tpl_update_fuzz)
declare -A caps=([tpl_blob_fuzz]=20)
# Two 96 x 96 frames and their options; a swipe of up to 166 line records;
# options and two 80 x 128 frames; a mode and 20 edits; a press and 24 patches.
declare -A lens=([alg_frame_fuzz]=18435 [vfs0050_swipe_fuzz]=24568 [sensor_frame_fuzz]=20483
                 [tpl_match_fuzz]=121 [tpl_update_fuzz]=125)
declare -A seed_ms=([alg_frame_fuzz]=60 [vfs0050_swipe_fuzz]=60 [sensor_frame_fuzz]=300 [tpl_match_fuzz]=130
                    [tpl_update_fuzz]=150 [minutiae_print_fuzz]=450)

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

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The first seeds of `from`, smallest first (names break ties), copied to
# `to` while `count` allows.
copy_seeds() {
  local from=$1 to=$2 count=$3
  find "$from" -maxdepth 1 -type f -printf '%s %p\n' 2>/dev/null | sort -k1,1n -k2 |
    head -n "$count" | cut -d' ' -f2- | while IFS= read -r f; do cp "$f" "$to"/; done
}

status=0
clean=0 inputs=0
start=$(now_ms)
# What a target takes to exit after its interrupt; the budget keeps as much
# again for the last target's exit and the bookkeeping around the runs.
exit_ms=250
budget=$(( total * 1000 - exit_ms ))
left=${#targets[@]}
for t in "${targets[@]}"; do
  name=${t%_fuzz}
  share=$(( (budget - ($(now_ms) - start)) / left ))
  left=$((left - 1))
  (( share >= 1000 )) || share=1000
  if [[ -n "${caps[$t]:-}" ]] && (( caps[$t] * 1000 < share )); then share=$((caps[$t] * 1000)); fi
  work="$build/corpus/$name"
  rm -rf "$work" && mkdir -p "$work"
  seeds=$(find "$top/tests/fuzz/corpus/$name" -maxdepth 1 -type f 2>/dev/null | wc -l)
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
  stop=$(( share - exit_ms ))
  limit=$(printf '%d.%03d' $((stop / 1000)) $((stop % 1000)))
  echo "=== fuzz $t for $(printf '%d.%03d' $((share / 1000)) $((share % 1000)))s, $use of $seeds seeds"
  # A scratch folder of the target's own: an interrupted target exits
  # without its clean-up, and what it leaves goes with the folder.
  scratch="$build/scratch/$name"
  rm -rf "$scratch" && mkdir -p "$scratch"
  t0=$(now_ms)
  (cd "$build" && TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     timeout -s INT -k 5 "$limit" "$build/tests/fuzz/$t" -max_total_time="$run" \
     -print_final_stats=1 -max_len="${lens[$t]:-4096}" "$work" >"$build/$t.log" 2>&1)
  rc=$?
  took=$(( $(now_ms) - t0 ))
  rm -rf "$scratch"
  # Interrupted while replaying or fuzzing, or while exiting after its own
  # stop: clean when nothing failed.
  if (( rc == 124 )) && grep -qE "libFuzzer: run interrupted|^Done [0-9]+ runs" "$build/$t.log" &&
     ! grep -qE "ERROR: |deadly signal|Test unit written" "$build/$t.log"; then
    rc=0
    echo "interrupted at its share"
  fi
  if (( rc != 0 )); then
    tail -60 "$build/$t.log"; echo "FAIL $t"; status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$build/$t.log" | head -2
    clean=$((clean + 1))
  fi
  echo "took $(printf '%d.%03d' $((took / 1000)) $((took % 1000)))s"
  units=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$build/$t.log" | tail -n 1)
  inputs=$((inputs + ${units:-0}))
done
spent=$(( $(now_ms) - start ))
echo "fuzz: $clean of ${#targets[@]} targets ran clean, $inputs inputs run in all," \
     "$(printf '%d.%03d' $((spent / 1000)) $((spent % 1000))) s of $total s"
exit $status
