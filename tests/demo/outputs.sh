#!/usr/bin/env bash
# The demo's records as a user points them: a trace or hex dump that could not be written whole
# (a full disk, /dev/full) is reported and ends the demo with exit code 3, never as written; one
# file named for both records, or for a record and the demo's own output, is refused with exit
# code 2 and one line, and the file stays as it was; no open waits (a FIFO without a reader).
#   outputs.sh DEMO        (VESK_RUN: a program to run DEMO under, e.g. wine)
set -uo pipefail
demo=$1
run=${VESK_RUN:-}
export LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
quick=(--channels 2 --preset 0.5l --speed 50 --poll-ms 5 --plain)
# Under wine the paths are Windows paths of the same files; devices and FIFOs are POSIX only, and
# wine cannot tell which file its standard output is.
posix=$([ -z "$run" ] && echo 1 || echo 0)

# A record on a full disk: reported, exit code 3, and the wire line does not claim it.
if [ "$posix" = 1 ]; then
  for option in --trace --pcap-hex; do
    $run "$demo" "${quick[@]}" "$option" /dev/full >out.txt 2>err.txt
    rc=$?
    [ $rc = 3 ] || fail "$option /dev/full: exit code $rc, 3 expected"
    grep -q 'not written whole to /dev/full: ' err.txt || fail "$option /dev/full: not reported: $(cat err.txt)"
    grep -q '/dev/full' out.txt && fail "$option /dev/full: the output claims it: $(grep /dev/full out.txt)"
    grep -q '^All 2 channels agree' out.txt || fail "$option /dev/full: the day did not run"
  done
fi

# One file for two records, or for a record and the demo's standard output: refused, unchanged.
echo "an earlier trace" >kept.log
ln -s kept.log link.log 2>/dev/null || cp kept.log link.log
while IFS='|' read -r args redirect names; do
  [ "$posix" = 1 ] || case "$args|$redirect" in *link.log* | */dev/* | *stdout) continue ;; esac
  if [ "$redirect" = stdout ]; then
    # shellcheck disable=SC2086 # the arguments split as the user's shell would split them
    $run "$demo" "${quick[@]}" $args >kept.log 2>err.txt
  else
    # shellcheck disable=SC2086
    $run "$demo" "${quick[@]}" $args >out.txt 2>err.txt
  fi
  rc=$?
  tr -d '\r' <err.txt >err1.txt
  [ $rc = 2 ] || fail "$args: exit code $rc, 2 expected"
  [ "$(grep -c '' err1.txt)" = 1 ] || fail "$args: not one line: $(cat err1.txt)"
  grep -qF -- "$names" err1.txt || fail "$args: the message does not say \"$names\": $(cat err1.txt)"
  [ -e new.log ] && fail "$args: new.log was made"
  [ "$redirect" = stdout ] || [ "$(cat kept.log)" = "an earlier trace" ] || fail "$args: kept.log changed"
  echo "an earlier trace" >kept.log
  rm -f new.log
done <<'CASES'
--trace new.log --pcap-hex new.log||name one file
--trace kept.log --pcap-hex ./kept.log||name one file
--trace kept.log --pcap-hex link.log||name one file
--trace - --pcap-hex /dev/stderr||name one file
--pcap-hex /dev/stderr||is the demo's standard error
--trace kept.log|stdout|is the demo's standard output
CASES

# A FIFO that nothing reads: refused at once, not waited on.
if [ "$posix" = 1 ] && mkfifo fifo; then
  timeout 30 "$demo" "${quick[@]}" --trace fifo >out.txt 2>err.txt
  rc=$?
  [ $rc = 124 ] && fail "--trace fifo: the demo hung on the open"
  [ $rc = 2 ] || fail "--trace fifo: exit code $rc, 2 expected"
  grep -q 'cannot write the trace to fifo: nothing reads from it' err.txt || fail "--trace fifo: $(cat err.txt)"
fi

echo "outputs: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
