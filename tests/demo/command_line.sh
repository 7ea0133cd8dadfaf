#!/usr/bin/env bash
# The demo's command line as a user types it: "--channels=8" and "--channels 8" both run, a bad
# value stops it with exit code 2 and one line that names the option, and a day on a line whose
# link is always down ends with the reason under every channel that does not agree.
#   command_line.sh DEMO        (VESK_RUN: a program to run DEMO under, e.g. wine)
set -uo pipefail
demo=$1
run=${VESK_RUN:-}
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
quick=(--preset 0.5l --speed 50 --poll-ms 5 --plain)

for spelling in "--channels=8" "--channels 8"; do
  # shellcheck disable=SC2086 # the spelling splits as the user's shell would split it
  $run "$demo" $spelling "${quick[@]}" >"$work/out.txt" 2>&1
  rc=$?
  [ $rc = 0 ] || fail "$spelling: exit code $rc"
  grep -q '^VESK demo: 8 channels' "$work/out.txt" || fail "$spelling: not 8 channels"
  grep -q '^All 8 channels agree' "$work/out.txt" || fail "$spelling: not every channel agrees"
done

# Each bad value: exit code 2, one line on standard error, naming what is wrong, without the usage.
while IFS='|' read -r args names; do
  # shellcheck disable=SC2086
  $run "$demo" $args >"$work/out.txt" 2>"$work/err.txt"
  rc=$?
  tr -d '\r' <"$work/err.txt" >"$work/err1.txt"
  lines=$(grep -c '' "$work/err1.txt")
  [ $rc = 2 ] || fail "$args: exit code $rc, 2 expected"
  [ "$lines" = 1 ] || fail "$args: $lines lines on standard error, 1 expected"
  grep -qF -- "$names" "$work/err1.txt" || fail "$args: the message does not name $names: $(cat "$work/err1.txt")"
  grep -qi 'usage' "$work/err1.txt" && fail "$args: the usage was printed"
done <<'CASES'
--channels 33|--channels
--channels=abc|--channels
--channels|--channels
--price 100|--price
--preset 1000l|--preset
--speed 0|--speed
--speed 1e-300|--speed
--speed 1e6|--speed
--poll-ms 0|--poll-ms
--faults 2|--faults: probability 2 is outside 0..1
--faults noreply:x|--faults
--live --plain|--plain
--no-such-option|--no-such-option
CASES

# A bare number is every kind's probability, in percent too.
$run "$demo" --faults 2% --seed 3 --channels 2 "${quick[@]}" >"$work/out.txt" 2>&1
rc=$?
[ $rc -le 1 ] || fail "--faults 2%: exit code $rc"
grep -q '^faults: noreply 2%' "$work/out.txt" || fail "--faults 2%: $(grep faults "$work/out.txt")"

# The link always down: the driver reads no status reply, and every channel says so.
$run "$demo" --faults link:1 --channels 2 --preset 2l,30m --speed 50 --poll-ms 5 --plain >"$work/out.txt" 2>&1
rc=$?
[ $rc = 1 ] || fail "--faults link:1: exit code $rc, 1 expected"
# The reasons wrap: join each line that continues the one above (seven blanks).
tr -d '\r' <"$work/out.txt" | awk '/^       [^ ]/ { sub(/^ +/, " "); line = line $0; next } { if (NR > 1) print line; line = $0 } END { print line }' >"$work/joined.txt"
for ch in 1 2; do
  awk -v ch="$ch" '$1 == ch && / DISAGREES$/ { found = 1; next } found && /^     why: / { print; exit } /^ +[0-9]+  / { found = 0 }' \
    "$work/joined.txt" >"$work/why.txt"
  grep -q 'idle 0xC0 on every poll.*link state 0 after every poll.*(fault link on [0-9]* exchanges)' "$work/why.txt" ||
    fail "--faults link:1, ch $ch: no reason: $(cat "$work/why.txt")"
done
grep -q '^None of the 2 channels agree' "$work/joined.txt" || fail "--faults link:1: the verdict"
if [ "$failures" -ne 0 ]; then cat "$work/joined.txt"; fi

echo "command line: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
