#!/usr/bin/env bash
# vesk-replay on the demo's traces: a faulty day traced by the demo's recorder and by the driver
# itself (switched on by VESK_TRACE, which the demo knows nothing of) matches whole; the same
# trace edited names the edited line, its channel and both byte strings.
#   replay.sh DEMO REPLAY        (VESK_RUN: a program to run them under, e.g. wine)
set -uo pipefail
demo=$1
replay=$2
run=${VESK_RUN:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"
day=(--channels 4 --preset 2l,30m --speed 50 --poll-ms 5 --plain --seed 5
  --faults noreply:0.03,throw:0.03,link:0.03,short:0.03,nondecimal:0.03,stuck:0.5)

# Untraced, the driver writes nothing.
mkdir quiet
(cd quiet && env -u VESK_TRACE -u VESK_TRACE_HEX $run "$demo" "${day[@]}" >out.txt 2>&1)
[ $? -le 1 ] || fail "the demo failed: $(tail -n 2 quiet/out.txt)"
[ -z "$(ls quiet | grep -v '^out.txt$')" ] || fail "untraced, something was written: $(ls quiet)"

VESK_TRACE=own.log $run "$demo" "${day[@]}" --trace demo.log >demo.txt 2>&1
[ $? -le 1 ] || fail "the demo failed: $(tail -n 2 demo.txt)"
for trace in demo.log own.log; do
  [ -s $trace ] || { fail "no $trace"; continue; }
  $run "$replay" $trace >out.txt 2>&1
  rc=$?
  tr -d '\r' <out.txt >replayed.txt
  [ $rc = 0 ] || fail "replay of $trace: exit code $rc: $(cat replayed.txt)"
  grep -q "the whole trace matched" replayed.txt || fail "replay of $trace: $(cat replayed.txt)"
done
grep -q ' raised' demo.log && grep -q ' link 0' demo.log || fail "the day had no faults: nothing was tried on them"
head -n 1 own.log | grep -q '^# vesk trace ' || fail "the driver's trace has no header"

# Channel 1's price, its digit in the units' place moved to another position: no call sends that.
tr -d '\r' <demo.log >edited.log
at=$(grep -n ' ch01 > D0 05 64 53 42$' edited.log | head -n 1 | cut -d: -f1)
if [ -z "$at" ]; then
  fail "channel 1's price is not in the trace"
else
  sed -i "${at}s/D0 05 64 53 42\$/D0 05 64 53 43/" edited.log
  $run "$replay" edited.log >out.txt 2>&1
  rc=$?
  tr -d '\r' <out.txt >replayed.txt
  [ $rc = 1 ] || fail "replay of the edited trace: exit code $rc"
  grep -qE "first difference at line $at \([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+\), channel 1:" replayed.txt || fail "the difference's place: $(cat replayed.txt)"
  grep -q "expected: D0 05 64 53 43" replayed.txt || fail "the expected bytes: $(cat replayed.txt)"
  grep -q "sent:     D0 05 64 53 42" replayed.txt || fail "the bytes sent: $(cat replayed.txt)"
fi
$run "$replay" missing.log >/dev/null 2>&1
[ $? = 2 ] || fail "a missing trace does not give exit code 2"
$run "$replay" --help >help.txt 2>&1
[ $? = 0 ] && grep -q "exit codes" help.txt || fail "--help: $(cat help.txt)"
for args in "" "--nothing own.log"; do
  $run "$replay" $args >/dev/null 2>&1
  [ $? = 2 ] || fail "vesk-replay $args: not exit code 2"
done

# A temporary folder that cannot take the replay's mode file: exit code 2 with its reason. (Under
# wine the temporary folder is the prefix's own.)
if [ -z "$run" ]; then
  : >a-file
  for tmp in "$work/nonexistent" "$work/a-file" /proc; do
    TMPDIR=$tmp "$replay" demo.log >out.txt 2>&1
    rc=$?
    [ $rc = 2 ] || fail "TMPDIR=$tmp: exit code $rc: $(head -c 300 out.txt)"
    grep -q "cannot be replayed: .*temporary folder" out.txt || fail "TMPDIR=$tmp: $(head -c 300 out.txt)"
  done
fi

echo "replay: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
