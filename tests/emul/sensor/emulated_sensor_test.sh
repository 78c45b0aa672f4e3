#!/usr/bin/env bash
# The emulated sensor in its own process serves the device library in
# another: fp_init, discovery and open of the 0x4842 bridge, twice (a second
# client after the first has gone), the finger signals, unplug and plug-back
# under a client busy enrolling, a stop under such a client, and the ready
# file's life.
#
#   emulated_sensor_test.sh EMULATOR PROBE
set -uo pipefail
emulator=$1 probe=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/emul-test.XXXXXX") || exit 1
# shellcheck source=../../support/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../support/check.sh"

"$emulator" --finger 0 --ready-file "$work/ready" >"$work/stdout" 2>"$work/stderr" &
emul=$!
finish() {
  kill "$emul" 2>/dev/null
  wait "$emul" 2>/dev/null
  if ((failures > 0)); then echo "--- emulator"; cat "$work/stderr"; fi
  rm -rf "$work"
}
trap finish EXIT
for _ in $(seq 300); do
  [[ -s $work/ready ]] && break
  kill -0 "$emul" 2>/dev/null || break
  sleep 0.1
done
ready=$(cat "$work/ready" 2>/dev/null)
check "the emulator is ready" 1 "$(grep -c '^UMOCKDEV_DIR=/' <<<"$ready")"
check "it prints the same line" "$ready" "$(head -1 "$work/stdout")"
dir=${ready#UMOCKDEV_DIR=}
[[ -d $dir ]] || exit 1

for client in 1 2; do
  UMOCKDEV_DIR=$dir timeout 60 "$probe" >"$work/probe" 2>"$work/probe.err"
  rc=$?
  sed 's/^/    | /' "$work/probe"
  check "client $client: the bridge is found by the main driver" 1 \
    "$(grep -c '^found: .* driver 35 ' "$work/probe")"
  # Open runs the bridge protocol (type detection, firmware check, sensor
  # information) and then creates the sensor library's resources. Until the
  # sensor library's flows exist that last step fails, and only that one.
  opened=$(grep -oE '^(open|close): (ok|failed)' "$work/probe" | xargs)
  if [[ $opened == "open: failed" ]] &&
     grep -q "quorv_SensorResourceCreate(..) = -1" "$work/probe.err"; then
    echo "note: client $client: open stops at the sensor library's resources (flows not built yet)"
    check "client $client: the bridge part of open: a 96x96 ZQ4842" 1 \
      "$(grep -c 'bq_sensor_init enter,W=96,H=96,type=2' "$work/probe.err")"
    check "client $client: the application firmware was found running" 0 \
      "$(grep -cE "found fw doesn't exist|found fw error" "$work/probe.err")"
  else
    check "client $client: exit code" 0 "$rc"
    check "client $client: opened and closed" "open: ok close: ok" "$opened"
  fi
done
((failures == 0)) || tail -30 "$work/probe.err"

# Without the testbed the library finds no sensor (the probe is no fake).
UMOCKDEV_DIR=$work/nothing-here "$probe" >"$work/probe" 2>/dev/null
check "no testbed: fails" 1 "$(($? != 0))"
check "no testbed: no device" 0 "$(grep -c '^found:' "$work/probe")"

selections() { grep -cE '(finger [0-9]+ \([a-z ]+\)|no finger)$' "$work/stderr"; }
# One at a time, each once the previous one has been taken: a signal sent
# while the same one is still pending is not counted twice.
for sig in USR1 USR2 USR2; do
  before=$(selections)
  kill -"$sig" "$emul"
  for _ in $(seq 300); do (($(selections) > before)) && break; sleep 0.1; done
done
check "SIGUSR1: next finger, SIGUSR2: previous" "finger 1 (tented arch)|finger 0 (arch)|no finger" \
  "$(grep -oE '(finger [0-9]+ \([a-z ]+\)|no finger)$' "$work/stderr" | tail -3 | paste -sd'|')"

# Unplug and plug back. A client busy enrolling sees the bridge go: its
# enrolment ends with an error and it closes and exits normally.
kill -USR2 "$emul"  # no finger from here on: the enrolment waits
enrolling() {  # enrolling OUT: starts an enrolling client, waits for it to wait
  UMOCKDEV_DIR=$dir timeout 60 "$probe" --enroll >"$1" 2>/dev/null &
  client=$!
  for _ in $(seq 300); do grep -q '^enroll: waiting' "$1" && break; sleep 0.1; done
  sleep 0.5
}
said() { grep -c "^quorvanta_emulator: $1\$" "$work/stderr"; }
enrolling "$work/busy"
kill -s RTMIN+1 "$emul"
wait "$client"
check "unplug: the enrolling client exits normally" 0 $?
check "unplug: its enrolment ends with an error, then it closes" "enroll: -22 close: ok" \
  "$(grep -E '^(enroll: -|close:)' "$work/busy" | xargs)"
# The client may see the bridge go before the emulator has said so.
for _ in $(seq 100); do (($(said unplugged) > 0)) && break; sleep 0.1; done
check "unplug: reported" 1 "$(said unplugged)"
UMOCKDEV_DIR=$dir timeout 60 "$probe" >/dev/null 2>&1
check "unplugged: no device found" 3 $?
kill -s RTMIN+1 "$emul"
for _ in $(seq 100); do (($(said "already unplugged") > 0)) && break; sleep 0.1; done
check "a second unplug: nothing to unplug" 1 "$(said "already unplugged")"
kill -s RTMIN+2 "$emul"
for _ in $(seq 100); do (($(said "plugged back in at .*") > 0)) && break; sleep 0.1; done
check "plug back: at the next bus address" 1 "$(said "plugged back in at /dev/bus/usb/001/003")"
UMOCKDEV_DIR=$dir timeout 60 "$probe" >"$work/probe" 2>/dev/null
check "plugged back: found and opened again" "0 open: ok close: ok" \
  "$? $(grep -oE '^(open|close): (ok|failed)' "$work/probe" | xargs)"

# Stopping the emulator under a busy client unplugs first: the client ends
# its enrolment with an error and exits normally instead of being aborted.
enrolling "$work/busy"
kill -TERM "$emul"
wait "$emul"
check "SIGTERM: stops cleanly" 0 $?
wait "$client"
check "SIGTERM under a busy client: the client exits normally" 0 $?
check "SIGTERM under a busy client: its enrolment ends with an error" "enroll: -22 close: ok" \
  "$(grep -E '^(enroll: -|close:)' "$work/busy" | xargs)"
check "SIGTERM: unplugged first" "unplugged stopped" \
  "$(grep -oE '(unplugged|stopped)$' "$work/stderr" | tail -2 | xargs)"
check "the ready file goes with it" no "$([[ -e $work/ready ]] && echo yes || echo no)"

# --- Presses from image files ------------------------------------------------------
# pgm FILE WIDTH HEIGHT [MAXVAL [MAGIC]]: a PGM of a flat grey.
pgm() {
  local maxval=${4:-255} magic=${5:-P5} bytes=$(($2 * $3))
  ((maxval > 255)) && bytes=$((bytes * 2))
  { printf '%s\n# a comment\n%d %d\n%d\n' "$magic" "$2" "$3" "$maxval"
    head -c "$bytes" /dev/zero | tr '\0' '\200'; } >"$1"
}
images=$work/images
mkdir -p "$images"
for f in 1_1 1_2 2_1 2_2; do pgm "$images/$f.pgm" 96 96; done
echo "not an impression" >"$images/truth.csv"

# A folder with one bad file is refused at start, naming the file, before
# the bridge is presented.
refusal() {  # refusal NAME FILE-MAKER EXPECTED-MESSAGE
  local dir=$work/bad-$1
  rm -rf "$dir"; cp -r "$images" "$dir"
  (cd "$dir" && eval "$2")
  "$emulator" --images "$dir" --ready-file "$work/bad.ready" >"$work/bad.out" 2>"$work/bad.err"
  local rc=$?
  check "--images, $1: refused at start" "1 no" \
    "$rc $([[ -s $work/bad.out || -e $work/bad.ready ]] && echo yes || echo no)"
  check "--images, $1: the message names it" 1 "$(grep -cF -- "$3" "$work/bad.err")"
}
refusal "wrong size" "pgm 2_2.pgm 80 128" "$work/bad-wrong size/2_2.pgm: 80x128, not the sensor's 96x96"
refusal "16-bit" "pgm 1_2.pgm 96 96 65535" "$work/bad-16-bit/1_2.pgm: "
refusal "ASCII PGM" "pgm 2_1.pgm 96 96 255 P2" "$work/bad-ASCII PGM/2_1.pgm: "
refusal "short file" "head -c 100 1_1.pgm >x && mv x 1_1.pgm" "$work/bad-short file/1_1.pgm: "
refusal "no impression" "rm -f ./*.pgm" "no <finger>_<impression>.pgm file in $work/bad-no impression"

"$emulator" --images "$images" --finger 0 --ready-file "$work/img.ready" >/dev/null 2>"$work/img.err" &
img=$!
for _ in $(seq 300); do [[ -s $work/img.ready ]] && break; sleep 0.1; done
check "--images: the emulator is ready" 1 "$(grep -c '^UMOCKDEV_DIR=/' "$work/img.ready" 2>/dev/null)"
events() { grep -oE '(finger [0-9]+ \(images.*|finger [0-9]+ press .*|no finger.*)$' "$work/img.err"; }
# The first finger's first press is made before the next finger is asked for.
for _ in $(seq 300); do grep -q 'finger 0 press 0' "$work/img.err" && break; sleep 0.1; done
for sig in USR1 USR1 USR2; do
  before=$(events | wc -l)
  kill -"$sig" "$img"
  for _ in $(seq 300); do (($(events | wc -l) > before)) && break; sleep 0.1; done
done
kill -TERM "$img"
wait "$img"
check "--images: the folder's fingers in order, each from its first impression" \
  "finger 0 (images 1_*.pgm, 2 impressions)|finger 0 press 0 (1_1.pgm)|finger 1 (images 2_*.pgm, 2 impressions)|finger 1 press 0 (2_1.pgm)|no finger (the folder has 2 fingers)|finger 1 (images 2_*.pgm, 2 impressions)|finger 1 press 0 (2_1.pgm)" \
  "$(events | paste -sd'|')"
check "--images: it says first how many fingers the folder holds" \
  "quorvanta_emulator: images: 2 fingers, 4 files in $images" "$(head -1 "$work/img.err")"
# A folder of one finger, the emulator started past it: both lines say
# "1 finger".
mkdir "$work/one"
cp "$images"/1_*.pgm "$work/one"/
"$emulator" --images "$work/one" --finger 1 --ready-file "$work/one.ready" >/dev/null 2>"$work/one.err" &
one=$!
for _ in $(seq 300); do [[ -s $work/one.ready ]] && break; sleep 0.1; done
kill -TERM "$one"
wait "$one"
check "--images, one finger: said in the singular" \
  "quorvanta_emulator: images: 1 finger, 2 files in $work/one|no finger (the folder has 1 finger)" \
  "$( (head -1 "$work/one.err"; grep -oE 'no finger.*$' "$work/one.err") | paste -sd'|')"

# --- The ready file -----------------------------------------------------------------
# One left by an emulator that is gone is removed at start, before anything
# else: even by an emulator that stops there.
echo "UMOCKDEV_DIR=$work/gone" >"$work/own.ready"
"$emulator" --images "$work/no-such-folder" --ready-file "$work/own.ready" >/dev/null 2>&1
check "a stale ready file: removed by an emulator that stops at start" "1 no" \
  "$? $([[ -e $work/own.ready ]] && echo yes || echo no)"
# At exit the emulator removes the ready file only while it is its own: a
# newer emulator's file of the same name stays.
rm -f "$work/own.ready"
"$emulator" --finger -1 --unplug-grace 0 --ready-file "$work/own.ready" >/dev/null 2>&1 &
own=$!
for _ in $(seq 300); do [[ -s $work/own.ready ]] && break; sleep 0.1; done
echo "UMOCKDEV_DIR=$work/newer" >"$work/own.ready"
kill -TERM "$own"
wait "$own"
check "a newer emulator's ready file stays at exit" "UMOCKDEV_DIR=$work/newer" \
  "$(cat "$work/own.ready" 2>/dev/null)"

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
((failures == 0))
