#!/usr/bin/env bash
# The hex dump for text2pcap: a faulty day traced both ways; text2pcap must read the dump into
# as many packets as the trace has exchanges, with the time stamps of the run, and the trace
# must start with its header.
#   pcap.sh DEMO        (VESK_RUN: a program to run DEMO under, e.g. wine)
set -uo pipefail
demo=$1
run=${VESK_RUN:-}

for tool in text2pcap capinfos; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (Debian wireshark-common; scripts/setup all installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cd "$work"

# Faults, so that the dump holds reads without a reply and exchanges that raised.
$run "$demo" --channels 3 --preset 2l,30m --speed 50 --poll-ms 5 --plain --seed 3 --faults 0.03 \
  --trace wire.log --pcap-hex wire.hex >out.txt 2>&1
rc=$?
[ $rc -le 1 ] || fail "the demo's exit code is $rc"
tr -d '\r' <wire.log >trace.txt # the Windows build writes its text files with CR LF

head -n 1 trace.txt | grep -qE '^# vesk-demo trace [0-9]{4}-[0-9]{2}-[0-9]{2}T.* driver .* options --channels 3 .*--seed 3' ||
  fail "the trace's header: $(head -n 1 trace.txt)"
# Every line but the comments and the line-state lines (link, error) is an exchange.
exchanges=$(grep -Evc '^#| ch[0-9]+ (link|error) ' trace.txt)
grep -q "wire: $exchanges exchanges" out.txt || fail "the demo does not say it wrote $exchanges exchanges"
grep -q ' raised' trace.txt || fail "no exchange raised: the dump was not tried on one"
grep -q -- '-- rc=' trace.txt || fail "no read went without a reply: the dump was not tried on one"

text2pcap -D -t ISO -l 147 wire.hex wire.pcapng >t2p.txt 2>&1 || fail "text2pcap failed: $(cat t2p.txt)"
packets=$(capinfos -c -M wire.pcapng | sed -n 's/^Number of packets: *//p')
echo "trace: $exchanges exchanges; text2pcap: $packets packets"
[ "$packets" = "$exchanges" ] || fail "$packets packets from $exchanges exchanges"
# The time stamps are the run's own, not text2pcap's stand-ins.
first=$(capinfos -a -M wire.pcapng | sed -n 's/^First packet time: *//p')
[ "${first:0:4}" = "$(date -u +%Y)" ] || [ "${first:0:4}" = "$(date +%Y)" ] || fail "the first packet's time is $first"
grep -q '^# text2pcap -D -t ISO -l 147' wire.hex || fail "the dump does not say how to read it"

echo "pcap: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
