#!/usr/bin/env bash
# fpdev_udev_rules [--uaccess] OUTPUT: a wrong number of arguments prints the
# usage on stderr and exits 2, writing nothing; OUTPUT gets one rule line a
# USB id, for root alone or, with --uaccess, tagged for the logged-in user
# too; an OUTPUT that cannot be opened or written exits 1.
#
#   udev_rules_test.sh PATH_OF_FPDEV_UDEV_RULES
set -uo pipefail
# shellcheck source=../support/check.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/check.sh"
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/udev-rules.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Wrong argument counts: none, two names, the option and two names.
for args in "" "a b" "--uaccess a b"; do
  mkdir "$work/run"
  # shellcheck disable=SC2086
  (cd "$work/run" && "$tool" $args >"$work/out" 2>"$work/err")
  rc=$?
  check "[$args]: exit status" 2 "$rc"
  check "[$args]: the usage on stderr" "usage: fpdev_udev_rules [--uaccess] OUTPUT" \
    "$(cat "$work/err")"
  check "[$args]: nothing on stdout" "" "$(cat "$work/out")"
  check "[$args]: nothing written" "" "$(ls -A "$work/run")"
  rm -rf "$work/run"
done

# The rules, plain and with --uaccess: the same USB ids, one line each,
# every line for mode 0660 and tagged only with --uaccess.
"$tool" "$work/plain.rules"
check "plain: exit status" 0 "$?"
"$tool" --uaccess "$work/user.rules"
check "--uaccess: exit status" 0 "$?"
ids() { grep -o 'idVendor}=="[0-9a-f]*", ATTR{idProduct}=="[0-9a-f]*"' "$1"; }
lines=$(grep -c '^SUBSYSTEM=="usb"' "$work/plain.rules")
check "plain: some rule lines" 1 "$((lines > 0))"
check "plain: each USB id once" "$lines" "$(ids "$work/plain.rules" | sort -u | wc -l)"
check "plain: every line for root's group" "$lines" "$(grep -c 'MODE="0660"$' "$work/plain.rules")"
check "--uaccess: the same USB ids" "$(ids "$work/plain.rules")" "$(ids "$work/user.rules")"
# udev reads every other line as a broken rule: only rules, comments and
# empty lines, each driver's rules under a comment naming it.
check "plain: only rules, comments and empty lines" 0 \
  "$(grep -cv -e '^$' -e '^#' -e '^SUBSYSTEM=="usb"' "$work/plain.rules")"
check "plain: a heading for some driver" 1 \
  "$(($(grep -c '^# .* ([a-z0-9_]*)$' "$work/plain.rules") > 0))"
check "--uaccess: every line tagged" "$lines" \
  "$(grep -c 'MODE="0660", TAG+="uaccess"$' "$work/user.rules")"

# A lone --uaccess is the OUTPUT's name: the plain rules go to a file of
# that name.
mkdir "$work/run"
(cd "$work/run" && "$tool" --uaccess)
check "lone --uaccess: exit status" 0 "$?"
check "lone --uaccess: the plain rules in the file of that name" "$(cat "$work/plain.rules")" \
  "$(cat "$work/run/--uaccess" 2>/dev/null)"
rm -rf "$work/run"

# An OUTPUT in a folder that does not exist.
"$tool" "$work/no-such-folder/x.rules" 2>"$work/err"
check "unwritable: exit status" 1 "$?"
check "unwritable: says which file" 1 "$(grep -c "no-such-folder/x.rules" "$work/err")"

# An OUTPUT that opens but cannot take the rules: the write is only refused
# when the stream is flushed at close.
if [[ -w /dev/full ]]; then
  "$tool" /dev/full 2>"$work/err"
  check "full device: exit status" 1 "$?"
  check "full device: says which file" 1 "$(grep -c "^/dev/full" "$work/err")"
fi

echo "$((failures == 0 ? 1 : 0)) passed, $failures failed"
((failures == 0))
