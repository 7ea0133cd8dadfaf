#!/usr/bin/env bash
# A trace that the Windows DLL wrote, under wine, replayed by the native build's vesk-replay: a
# station's trace goes to the engineer's desk, whatever it runs. A faulty day of the Windows demo
# with the driver's own trace on, rotated so that its kept files are gzip'd, replays whole from
# the chain of its files and from each file alone.
#   cross.sh WIN32-BUILD NATIVE-BUILD
set -uo pipefail
win32=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks=0
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }
cd "$work"

# Long fillings, so that the polls that write lines (repeats fold) fill more than one 1 MiB file.
VESK_TRACE=station.log VESK_TRACE_LIMIT=1 "$repo/scripts/wine-run" "$win32/vesk-demo.exe" --channels 32 --plain \
  --speed 20 --preset 60l,900m --seed 4 --faults noreply:0.01,throw:0.01,link:0.01 >demo.txt 2>&1
rc=$?
check
[ $rc -le 1 ] || fail "the Windows demo: exit code $rc: $(tail -n 3 demo.txt)"
files=(station.log*)
check
[ ${#files[@]} -ge 2 ] || fail "the Windows trace did not rotate: ${files[*]}"
check
grep -q 'VESK.dll' station.log || fail "the trace is not the DLL's: $(sed -n 2p station.log)"

"$native/vesk-replay" "${files[@]}" >chain.txt 2>&1
rc=$?
check
[ $rc = 0 ] && grep -q 'the whole trace matched' chain.txt || fail "the chain (exit code $rc): $(cat chain.txt)"
for f in "${files[@]}"; do
  "$native/vesk-replay" "$f" >alone.txt 2>&1
  rc=$?
  check
  [ $rc = 0 ] || fail "$f alone (exit code $rc): $(cat alone.txt)"
done

echo "cross: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
