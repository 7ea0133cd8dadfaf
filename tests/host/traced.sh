#!/usr/bin/env bash
# The outside host, which knows nothing of the trace, run with VESK_TRACE and VESK_TRACE_HEX set:
# the library writes its trace and hex dump, and every check of the host still passes; run
# without them, nothing is written.
#   traced.sh HOST        (VESK_RUN: a program to run HOST under, e.g. wine)
set -uo pipefail
host=$1
run=${VESK_RUN:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

mkdir plain traced
(cd plain && env -u VESK_TRACE -u VESK_TRACE_HEX $run "$host" >out.txt 2>&1) || fail "the host failed untraced: $(tail -n 3 plain/out.txt)"
[ -z "$(ls plain | grep -v '^out.txt$')" ] || fail "untraced, something was written: $(ls plain)"

(cd traced && VESK_TRACE=station.log VESK_TRACE_HEX=station.hex $run "$host" >out.txt 2>&1) ||
  fail "the host failed traced: $(tail -n 3 traced/out.txt)"
grep -q 'host: [0-9]* passed, 0 failed' traced/out.txt || fail "the host's checks: $(tail -n 1 traced/out.txt)"
[ -s traced/station.log ] || fail "no trace written"
tr -d '\r' <traced/station.log >trace.txt
head -n 1 trace.txt | grep -qE '^# vesk trace file 1; begun [0-9]{4}-' || fail "the file's header: $(head -n 1 trace.txt)"
sed -n 2p trace.txt | grep -qE '^# vesk trace [0-9]{4}-.*; driver v2\.50#.* \(.*(VESK\.dll|libVESK\.so[.0-9]*)\); modes ' ||
  fail "the trace's header: $(sed -n 2p trace.txt)"
for line in ' ch04 call Start\(4, 0, 0\)$' ' ch04 > 10$' ' ch02 < wait=50 max=255: 02 A0 00 00 12 34 56 78$' \
  ' ch02 pause 100 ms took [0-9.]+ ms$' ' raised Stop ESerialIO: Невозможно остановить ТРК$' ' release$'; do
  grep -qE -- "$line" trace.txt || fail "no line like '$line' in the trace"
done
grep -q '^# text2pcap -D -t ISO -l 147' traced/station.hex || fail "the hex dump has no comment that says how to read it"
if command -v text2pcap >/dev/null; then
  text2pcap -D -t ISO -l 147 traced/station.hex station.pcapng >t2p.txt 2>&1 || fail "text2pcap: $(cat t2p.txt)"
  exchanges=$(grep -Ec ' ch[0-9]+ [<>] ' trace.txt)
  grep -q "wrote $exchanges packets" t2p.txt || fail "text2pcap: $(tail -n 1 t2p.txt), $exchanges exchanges in the trace"
fi

echo "traced host: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
