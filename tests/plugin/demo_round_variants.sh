#!/usr/bin/env bash
# The README's run command in the places a new user meets it, on the test
# build (nothing is rebuilt):
#
#   demo_round_variants.sh home SOURCE_DIR BUILD_DIR
#       as it stands, and the round made nothing in the caller's home (the
#       one the user database names): it runs on an overlay of the home, so
#       that files other programs write there meanwhile are not its own;
#   demo_round_variants.sh clone SOURCE_DIR BUILD_DIR
#       from a fresh clone under /tmp, the build folder reached under the
#       clone (build/demo, a link to BUILD_DIR): both lie under /tmp, which
#       the round replaces with its own; then a round script of its own
#       (DEMO_ROUND) under /tmp;
#   demo_round_variants.sh images SOURCE_DIR BUILD_DIR CORPUS_TOOL
#       with --images on a folder of the accuracy corpus tool's PGM files
#       (under /tmp as well), then on a folder with an image of another
#       size, which it refuses at the start with a message naming that file,
#       and on a folder of one finger, which the round refuses at the start
#       and the shell takes, its finger controls saying there is no other.
#
# Exits as scripts/run-demo.sh does (77, DEMO_SKIP_CODE, where it cannot run:
# not root, or no private mount namespace can be made, with the reason).
set -uo pipefail
mode=$1 src=$2 build=$3
skip=${DEMO_SKIP_CODE:-77}
[[ -z "${DEMO_SKIP_REASON:-}" ]] || { echo "SKIP: $DEMO_SKIP_REASON"; exit "$skip"; }
# Every variant runs the round in mount namespaces of its own (the home one
# makes one itself, before the round's).
[[ $(id -u) -eq 0 ]] || { echo "SKIP: the demo round needs root"; exit "$skip"; }
command -v unshare >/dev/null || { echo "SKIP: unshare (util-linux) is missing"; exit "$skip"; }
if ! why=$(unshare --mount --propagation private true 2>&1); then
  echo "SKIP: no private mount namespace can be made here (${why:-unshare failed})"
  exit "$skip"
fi
work=$(mktemp -d /tmp/zq-demo-round.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT

case $mode in
  home)
    home=$(getent passwd "$(id -u)" | cut -d: -f6)
    [[ -d $home ]] || { echo "SKIP: the caller has no home folder"; exit "$skip"; }
    # The round runs in a mount namespace of its own with an overlay on the
    # home: what it writes there lands in the overlay's upper layer, which
    # nothing else on the machine writes to (another build's cache files
    # go to the real home). The checkout and the build folder, when they
    # lie in the home, stay the real ones, bound over the overlay.
    mkdir "$work/layer"
    unshare --mount --propagation private bash -c '
      home=$1 work=$2 src=$3 build=$4 layer=$2/layer
      mount -t tmpfs -o mode=700 tmpfs "$layer" || exit 125
      mkdir "$layer/home" "$layer/upper" "$layer/work"
      mount --rbind "$home" "$layer/home" &&
        mount -t overlay overlay \
          -o "lowerdir=$layer/home,upperdir=$layer/upper,workdir=$layer/work" "$home" ||
        exit 125
      # Without the overlay the round would write into the real home, and
      # the empty upper layer would pass for a home left as it was.
      [[ $(findmnt -n -o FSTYPE --mountpoint "$home" | tail -n 1) == overlay ]] || exit 125
      for dir in "$src" "$build"; do
        [[ $dir != "$home"/* ]] || mount --bind "$layer/home/${dir#"$home"/}" "$dir" || exit 125
      done
      "$src/scripts/run-demo.sh" --no-setup --build-dir "$build"
      rc=$?
      # Folders of the home in the layer only because something was made
      # under them are not new; anything else there is.
      (cd "$layer/upper" && find . -mindepth 1) | LC_ALL=C sort | while IFS= read -r rel; do
        rel=${rel#./}
        [[ -d $layer/upper/$rel && ! -L $layer/upper/$rel && -d $layer/home/$rel ]] ||
          echo "$home/$rel"
      done >"$work/home.new"
      exit "$rc"
    ' round "$home" "$work" "$(realpath "$src")" "$(realpath "$build")"
    rc=$?
    ((rc != 125)) || { echo "FAIL: no overlay on $home could be made for the round"; exit 1; }
    [[ -f $work/home.new ]] || { echo "FAIL: the round did not run (exit $rc)"; exit 1; }
    new=$(cat "$work/home.new")
    [[ -z $new ]] || { echo "FAIL: the round left new files in $home:"; echo "$new"; exit 1; }
    echo "the caller's home $home holds nothing new"
    exit "$rc"
    ;;
  clone)
    command -v git >/dev/null && git -C "$src" rev-parse --git-dir >/dev/null 2>&1 ||
      { echo "SKIP: the source folder is not a git checkout"; exit "$skip"; }
    git clone -q "$src" "$work/quorvanta" || exit 1
    mkdir -p "$work/quorvanta/build"
    ln -s "$build" "$work/quorvanta/build/demo"
    echo "checkout: $work/quorvanta ($(git -C "$work/quorvanta" log --oneline -1))"
    (cd "$work/quorvanta" && scripts/run-demo.sh --no-setup) || exit
    # A round script of its own (DEMO_ROUND, as the unplug round is given)
    # under /tmp too is still read once the round has replaced /tmp.
    echo 'say "==> the round script ran"; exit 0' >"$work/round.sh"
    (cd "$work/quorvanta" && DEMO_ROUND=$work/round.sh scripts/run-demo.sh --no-setup) |
      tee "$work/round.log"
    rc=${PIPESTATUS[0]}
    ((rc == 0)) || exit "$rc"
    grep -q '^==> the round script ran$' "$work/round.log" ||
      { echo "FAIL: the round script given in DEMO_ROUND did not run"; exit 1; }
    ;;
  images)
    tool=$4
    # Two fingers of 14 impressions each at the sensor's size: enough for the
    # enrolment and a new press to verify.
    "$tool" --out "$work/corpus" --fingers 2 --impressions 14 --size 96x96 --seed 7 \
      --max-rotation 10 --max-shift 8 >/dev/null || exit 1
    echo "corpus: $(find "$work/corpus" -name '*.pgm' | wc -l) PGM files"
    "$src/scripts/run-demo.sh" --no-setup --build-dir "$build" --images "$work/corpus" |
      tee "$work/round.log"
    rc=${PIPESTATUS[0]}
    ((rc == 0)) || exit "$rc"
    grep -qE "the emulator pressed [1-9][0-9]* image files of $work/corpus" "$work/round.log" ||
      { echo "FAIL: the round did not press the folder's images"; exit 1; }
    # A folder of two fingers, the first with an image of another size: the
    # round refuses it at the start, naming the file in the folder given,
    # not in the round's private bind.
    mkdir "$work/small"
    { printf 'P5\n64 64\n255\n'; head -c 4096 /dev/zero; } >"$work/small/0_0.pgm"
    cp "$work/corpus/1_1.pgm" "$work/small/"
    "$src/scripts/run-demo.sh" --no-setup --build-dir "$build" --images "$work/small" \
      >"$work/small.log" 2>&1
    rc=$?
    sed 's/^/    | /' "$work/small.log"
    ((rc != 0)) || { echo "FAIL: the round ran on an image of the wrong size"; exit 1; }
    grep -q "run-demo: --images: $work/small/0_0.pgm: 64x64, not the sensor's 96x96" "$work/small.log" ||
      { echo "FAIL: the message does not name $work/small/0_0.pgm"; exit 1; }
    ! grep -q /run/zq4842-demo "$work/small.log" ||
      { echo "FAIL: the message names the round's private folder"; exit 1; }
    # A folder of one finger: the round presses two, so it refuses the folder
    # at the start, naming it, before it builds or starts anything (not once
    # the emulated sensor has counted the fingers).
    mkdir "$work/one"
    cp "$work/corpus"/1_*.pgm "$work/one"/
    "$src/scripts/run-demo.sh" --no-setup --build-dir "$build" --images "$work/one" \
      >"$work/one.log" 2>&1
    rc=$?
    sed 's/^/    | /' "$work/one.log"
    ((rc != 0)) || { echo "FAIL: the round ran on a folder of one finger"; exit 1; }
    grep -q "run-demo: --images: $work/one holds 1 finger(s); the round presses two fingers" \
      "$work/one.log" || { echo "FAIL: no refusal naming $work/one"; exit 1; }
    ! grep -q '==> \[1/8\]' "$work/one.log" || { echo "FAIL: the round started its steps"; exit 1; }
    ! grep -q '==> Building in' "$work/one.log" ||
      { echo "FAIL: the refusal came after the build"; exit 1; }
    # The shell takes the same folder; its finger controls say there is no
    # other finger to move to.
    printf '%s\n' next-finger previous-finger exit |
      "$src/scripts/run-demo.sh" --no-setup --build-dir "$build" --shell --images "$work/one" \
      >"$work/one-shell.log" 2>&1
    rc=$?
    grep '^emulated sensor: ' "$work/one-shell.log" | sed 's/^/    | /'
    ((rc == 0)) || { echo "FAIL: the shell on a folder of one finger: exit $rc"; exit 1; }
    [[ $(grep -c '^emulated sensor: there is no other finger' "$work/one-shell.log") -eq 2 ]] ||
      { echo "FAIL: the finger controls do not say there is no other finger"; exit 1; }
    ;;
  *)
    echo "usage: demo_round_variants.sh home|clone|images SOURCE_DIR BUILD_DIR [CORPUS_TOOL]" >&2
    exit 2
    ;;
esac
