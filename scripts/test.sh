#!/usr/bin/env bash
# Sets up the machine, then builds and runs the whole test suite twice: an
# optimised build and a build under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs the fuzz targets for a bounded time
# (scripts/fuzz.sh; FUZZ_SECONDS for all targets together, default 180; skipped without
# clang), and the plug-in's tests under ThreadSanitizer (scripts/tsan-plugin.sh,
# about a minute). Exits non-zero on any failure. It ends with a line of what
# each stage ran and "tests: N passed, N failed" (each fuzz target that ran
# clean a test passed; ", N skipped" follows when tests that cannot run on
# the machine skipped), or "tests: nothing ran (...)" when every stage was
# skipped. The run has a folder of its own, /tmp/fpdev-run.XXXXXX: its
# TMPDIR, and, in a private mount namespace (root's, or an ordinary user's
# inside a user namespace where the machine allows one), its /tmp too, so that
# what the tests write under /tmp lands there and nothing else on the
# machine writes there. A run leaves nothing behind: anything still in the
# folder at the end is listed, kept to be looked at, and the run fails with
# "left behind: PATH, ..." among the stages; an empty folder is removed.
#   scripts/test.sh            both builds, the fuzz run and the plug-in under TSan
#   scripts/test.sh release    the optimised build only
#   scripts/test.sh asan       the sanitizer build only
#   scripts/test.sh fuzz       the fuzz run only
#   scripts/test.sh tsan       the plug-in's tests under ThreadSanitizer only
# FPDEV_JOBS sets how many build and test jobs run at once (default: all
# cores), for a shared machine. FPDEV_TESTS=REGEX runs only the CTests whose
# names match it in the release and asan stages (ctest -R), for a quick run
# of some tests through the whole run's checks.
set -uo pipefail
usage="usage: scripts/test.sh [release] [asan] [fuzz] [tsan]"
# The comment at the top of this file, for --help.
header() { sed -n '2,/^[^#]/ { /^#/ s/^# \{0,1\}//p }' "${BASH_SOURCE[0]}"; }
# Where the checkout really lies (a link to it may lie elsewhere, /tmp
# included, or lead into /tmp), so that the run sees it before and after /tmp
# is replaced.
top=$(cd "$(dirname "$0")/.." && pwd -P)
# shellcheck source=lib/test_summary.sh
source "$top/scripts/lib/test_summary.sh"
if [[ ${1:-} != --in-run-tmp ]]; then
  # Help, or a mode it does not know, is answered before anything is set up.
  for mode in "$@"; do
    case $mode in
      -h|--help) echo "$usage"; header; exit 0 ;;
      release|asan|fuzz|tsan) ;;
      *) echo "$usage: no mode $mode" >&2; exit 2 ;;
    esac
  done
  "$top/scripts/setup.sh" || exit 1
  # The run's own folder, a short name: umockdev's socket paths under
  # TMPDIR must fit sun_path (108 bytes).
  run_tmp=$(mktemp -d /tmp/fpdev-run.XXXXXX) || exit 1
  # A checkout under /tmp would be hidden by the bind: its run keeps the
  # folder as TMPDIR only.
  # An ordinary user makes the namespace inside a user namespace in which
  # they are root, for the bind; the run itself goes on in a user namespace
  # within it that maps the user's own uid and gid back (see below).
  if [[ $top/ == "$(cd /tmp && pwd -P)"/* ]]; then
    "$top/scripts/test.sh" --in-run-tmp "$run_tmp" tmpdir "$@"
  elif unshare --mount --propagation private true 2>/dev/null; then
    unshare --mount --propagation private "$top/scripts/test.sh" --in-run-tmp "$run_tmp" namespace "$@"
  elif unshare --user --map-root-user --mount true 2>/dev/null; then
    FPDEV_RUN_IDS="$(id -u) $(id -g)" unshare --user --map-root-user --mount --propagation private \
      "$top/scripts/test.sh" --in-run-tmp "$run_tmp" user-namespace "$@"
  else
    "$top/scripts/test.sh" --in-run-tmp "$run_tmp" tmpdir "$@"
  fi
  status=$?
  rmdir "$run_tmp" 2>/dev/null  # kept when something was left in it
  exit $status
fi
# --in-run-tmp FOLDER namespace|user-namespace|bound|tmpdir MODE...: the run
# itself, in its folder: in a private mount namespace the folder is bound
# over /tmp (and TMPDIR is /tmp; "bound": already bound); without one,
# TMPDIR is the folder. The tests' private
# worlds mount a tmpfs of their own over /tmp on top of it.
run_tmp=$2
if [[ $3 == user-namespace ]]; then
  # Root of a user namespace of the user's own: the bind is made, and the
  # run goes on as the user again (their uid and gid mapped to themselves),
  # so that its files and processes keep their real owner.
  mount --bind "$run_tmp" /tmp || exit 1
  read -r uid gid <<<"$FPDEV_RUN_IDS"
  unset FPDEV_RUN_IDS
  exec unshare --user --map-user="$uid" --map-group="$gid" \
    "$top/scripts/test.sh" --in-run-tmp "$run_tmp" bound "${@:4}"
fi
if [[ $3 == namespace ]]; then
  mount --bind "$run_tmp" /tmp || exit 1
  export TMPDIR=/tmp
elif [[ $3 == bound ]]; then
  export TMPDIR=/tmp
else
  export TMPDIR=$run_tmp
fi
shift 3

jobs=${FPDEV_JOBS:-$(nproc)}
modes=("${@:-release asan fuzz tsan}")
# shellcheck disable=SC2206
modes=(${modes[*]})
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# ctest_stage MODE BUILD LOG: builds the suite for MODE in BUILD and runs it
# with CTest, its output in LOG.
ctest_stage() {
  local mode=$1 build=$2 log=$3 flags
  case "$mode" in
    # Line tables only (-g1): sanitizer reports keep their files and lines, and
    # the two builds take a fifth less time than with full debug information.
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFPDEV_SANITIZE=OFF
                    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
    asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DFPDEV_SANITIZE=ON
                 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
                 -DFPDEV_BUILD_BENCHMARKS=OFF) ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
  echo "=== $mode build"
  if ! cmake -S "$top" -B "$build" -G Ninja "${flags[@]}" >"$build.configure.log" 2>&1; then
    cat "$build.configure.log"; return 1
  fi
  cmake --build "$build" -j "$jobs" || return 1
  echo "=== $mode tests"
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600 \
     ${FPDEV_TESTS:+-R "$FPDEV_TESTS"}) | tee "$log"
}

status=0
records=()  # each stage's counts (test_stage_record)
mkdir -p "$top/build"
for mode in "${modes[@]}"; do
  build="$top/build/$mode"
  log="$build.ctest.log"
  [[ $mode == fuzz || $mode == tsan ]] && log="$build.stage.log"
  : >"$log"
  if [[ "$mode" == fuzz ]]; then
    "$top/scripts/fuzz.sh" | tee "$log" || status=1
  elif [[ "$mode" == tsan ]]; then
    "$top/scripts/tsan-plugin.sh" "$jobs" | tee "$log" || status=1
  else
    ctest_stage "$mode" "$build" "$log" || status=1
  fi
  # A stage that stopped before its count (its build failed) is a failure.
  record=$(test_stage_record "$mode" "$log") || status=1
  records+=("$record")
done
# What the run left in its folder, named by its real place (and kept, to be
# looked at).
left=$(run_leftovers /dev/null "$TMPDIR" | sed "s|^${TMPDIR%/}/|$run_tmp/|")
if [[ -n $left ]]; then
  echo
  leftovers_listing "$left"
  records+=("$(leftovers_record "$left")")
  status=1
fi
echo
test_summary "${records[@]}"
exit $status
