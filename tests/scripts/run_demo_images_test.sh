#!/usr/bin/env bash
# scripts/run-demo.sh --images on a fresh checkout with no build: a name
# that is no folder, or a folder the round (or the shell) cannot use (too
# few fingers, or a file the emulator cannot press: its name and why), is
# refused before anything is set up or built (no build folder appears); a
# folder it can use passes on to the build, which is stopped at once by a
# build folder that cannot be made.
#
#   run_demo_images_test.sh SOURCE_DIR SCRATCH_DIR
# Exits 77 (DEMO_SKIP_CODE) where run-demo.sh cannot run (not root).
set -uo pipefail
src=$1
# shellcheck source=../support/check.sh
source "$src/tests/support/check.sh"
mkdir -p "$2" || exit 1
work=$(mktemp -d "$2/run-demo-images.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export DEMO_SKIP_CODE=77 FPDEV_JOBS=1  # a build started by mistake stays small
as=()
unset DEMO_SKIP_REASON DEMO_ROUND

# The checkout: the source folder's files as a clone has them, no build.
checkout=$work/checkout
mkdir "$checkout"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$src" ls-files -z | tar -C "$src" --null -T - -cf - 2>/dev/null | tar -C "$checkout" -xf -
else
  tar -C "$src" --exclude=./build -cf - . | tar -C "$checkout" -xf -
fi
[[ -x $checkout/scripts/run-demo.sh && ! -e $checkout/build ]] ||
  { echo "FAIL: no checkout without a build in $checkout"; exit 1; }

# pgm FILE [WIDTH HEIGHT [MAXVAL [MAGIC]]]: an image as the emulator reads
# them (default a 96x96 8-bit binary PGM), with a comment in its header.
pgm() {
  local w=${2:-96} h=${3:-96} maxval=${4:-255} magic=${5:-P5}
  { printf '%s\n# a comment\n%d %d\n%d\n' "$magic" "$w" "$h" "$maxval"
    head -c $((w * h)) /dev/zero; } >"$1"
}
# Image folders; names the emulator skips (not <finger>_<impression>.pgm,
# or not a file) are not read.
img=$work/images
mkdir -p "$img/empty" "$img/none/1_1.pgm" "$img/one" "$img/two" "$img/padded"
touch "$img/a-file" "$img/none/notes.txt" "$img/none/1_x.pgm" "$img/none/1234567890_1.pgm"
for f in one/1_1 one/1_2 one/01_3 two/1_1 two/2_1 padded/007_1 padded/7_2 padded/8_1; do
  pgm "$img/$f.pgm"
done
touch "$img/one/2_1.pgm.txt" "$img/two/notes.pgm" "$img/two/3_1.pgm.txt"
# Two fingers, one of their files one the emulator cannot press.
bad() {  # bad FOLDER FILE-MAKER...: two fingers, then FILE-MAKER run in the folder
  mkdir "$img/$1"
  pgm "$img/$1/1_1.pgm"
  pgm "$img/$1/2_1.pgm"
  (cd "$img/$1" && "${@:2}")
}
bad wrong-size pgm 2_2.pgm 64 80
bad ascii pgm 1_2.pgm 96 96 255 P2
bad text sh -c 'echo "1,2,3" >1_2.pgm'
bad wide-pixels pgm 2_2.pgm 96 96 65535
bad cut sh -c 'head -c 4000 1_1.pgm >1_3.pgm'
bad unreadable sh -c 'cp 1_1.pgm 1_3.pgm && chmod 000 1_3.pgm'
round2="the round presses two fingers (the first to enrol and match, another for no match)"

# case_ NAME WANT OPTION...: run-demo.sh --no-setup OPTION... from the
# checkout (run by the command in the array as, when set); WANT is a text
# its output must hold. A refusal ("run-demo: --images: ...") must come
# with exit status 1, before any set-up or build step, and leave no build
# folder (the clock is no judge of that on a busy machine: 30 s is only a
# hang guard); any other WANT is a line after the folder was taken.
case_() {
  local name=$1 want=$2 out rc
  shift 2
  out=$(cd "$checkout" && timeout 30 "${as[@]}" scripts/run-demo.sh --no-setup "$@" 2>&1)
  rc=$?
  if [[ $out == SKIP:* ]]; then
    echo "SKIP: $out"
    exit 77
  fi
  sed 's/^/    | /' <<<"$out"
  check "$name: says what it should" "1" "$(grep -cF -- "$want" <<<"$out")"
  if [[ $want == "run-demo: --images:"* ]]; then
    check "$name: exit status" "1" "$rc"
    check "$name: sets up and builds nothing" "" "$(grep -E '^==> ' <<<"$out")"
  fi
  check "$name: no build folder in the checkout" "" "$(ls -d "$checkout/build" 2>/dev/null)"
}
case_ "a missing folder" "run-demo: --images: $img/missing is not a folder" --images "$img/missing"
case_ "a file" "run-demo: --images: $img/a-file is not a folder" --images "$img/a-file"
case_ "a folder without impressions" \
  "run-demo: --images: $img/none holds no finger(s); $round2" --images "$img/none"
case_ "a folder of one finger (\"01\" is finger 1)" \
  "run-demo: --images: $img/one holds 1 finger(s); $round2" --images "$img/one"
case_ "a relative name of one finger" \
  "run-demo: --images: $img/one holds 1 finger(s)" --images ../images/one
case_ "the shell on an empty folder" \
  "run-demo: --images: $img/empty holds no <finger>_<impression>.pgm file" --shell --images "$img/empty"
# A file it cannot press is named with the reason, as the emulator says it.
# (The build folder given is a file: were a folder taken, the build would
# stop at once.)
touch "$work/not-a-folder"
nobuild=(--build-dir "$work/not-a-folder")
case_ "an image of another size" \
  "run-demo: --images: $img/wrong-size/2_2.pgm: 64x80, not the sensor's 96x96" \
  "${nobuild[@]}" --images "$img/wrong-size"
case_ "a text PGM" "run-demo: --images: $img/ascii/1_2.pgm: not a binary PGM (P5)" \
  "${nobuild[@]}" --images "$img/ascii"
case_ "a file that is no image" \
  "run-demo: --images: $img/text/1_2.pgm: not a binary PGM (P5)" \
  "${nobuild[@]}" --images "$img/text"
case_ "16-bit pixels" "run-demo: --images: $img/wide-pixels/2_2.pgm: not an 8-bit PGM" \
  "${nobuild[@]}" --images "$img/wide-pixels"
case_ "a file cut short" "run-demo: --images: $img/cut/1_3.pgm: PGM pixel block too short" \
  "${nobuild[@]}" --images "$img/cut"
case_ "the shell on a folder with an image of another size" \
  "run-demo: --images: $img/wrong-size/2_2.pgm: 64x80, not the sensor's 96x96" \
  --shell "${nobuild[@]}" --images "$img/wrong-size"
# Root reads any file: the unreadable one is tried without the capabilities
# that let it.
if setpriv --bounding-set -dac_override,-dac_read_search true 2>/dev/null; then
  as=(setpriv --bounding-set -dac_override,-dac_read_search)
  case_ "an unreadable file" \
    "run-demo: --images: cannot open $img/unreadable/1_3.pgm: Permission denied" \
    "${nobuild[@]}" --images "$img/unreadable"
  as=()
else
  echo "(setpriv cannot drop capabilities here: the unreadable file is not tried)"
fi
# Folders it takes: the build folder given is a file, so it stops there.
case_ "a folder of two fingers" \
  "run-demo: cannot create the build folder $work/not-a-folder" \
  --build-dir "$work/not-a-folder" --images "$img/two"
case_ "two fingers, one of them numbered 007 and 7" \
  "run-demo: cannot create the build folder $work/not-a-folder" \
  --build-dir "$work/not-a-folder" --images "$img/padded"
case_ "the shell on a folder of one finger" \
  "run-demo: cannot create the build folder $work/not-a-folder" \
  --build-dir "$work/not-a-folder" --shell --images "$img/one"

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
((failures == 0))
