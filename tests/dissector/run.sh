#!/usr/bin/env bash
# The Wireshark dissector on captures made here, through text2pcap and tshark as a user runs them
# (shark.sh: a tshark that reads none of the machine's plugins):
#   - the cases capture (every command, every reply layout, the reply time, the faults; see
#     cases.cpp): each checked field of each packet, the Info column and the expert infos,
#     against the table;
#   - the same decode on a second pass and with a display filter, and the filters the guide
#     shows;
#   - a faulty demo day: every packet decoded, agreeing with the trace line it came from;
#   - the summary per channel, as -z vesk,stat prints it and as the Statistics menu's window shows
#     it (in a stand-in for the GUI);
#   - the dissector loaded twice (a plugin folder and -X lua_script:): no Lua error, one protocol.
#   run.sh CASES DEMO LUA      (CASES: the vesk_dissector_cases program)
# Exit 77 (skipped) without tshark or text2pcap.
set -uo pipefail
cases=$1
demo=$2
source "$(dirname "$0")/shark.sh" "$3"

# ---- The cases: one tshark run with every field the table checks.
"$cases" cases.hex cases.expect || { fail "the cases program"; exit 1; }
text2pcap -D -t ISO -l 147 cases.hex cases.pcapng >t2p.txt 2>&1 || { fail "text2pcap: $(cat t2p.txt)"; exit 1; }
mapfile -t fields < <(cut -f3 cases.expect | grep -v '^_expert$' | sort -u)
args=(-e frame.number -e _ws.expert.message)
for f in "${fields[@]}"; do args+=(-e "$f"); done
shark -r cases.pcapng -T fields -E separator=/t -E occurrence=a -E aggregator='|' "${args[@]}" >cases.tsv
check_stderr "on the cases"

awk -F'\t' -v names="_expert ${fields[*]}" '
  BEGIN { n = split(names, f, " "); for (i = 1; i <= n; i++) col[f[i]] = i + 1 }
  NR == FNR { for (i = 2; i <= NF; i++) got[$1, i] = $i; frames[$1] = 1; next }
  {
    name = $1; frame = $2; field = $3; want = $4
    if (!(frame in frames)) { printf "FAIL: %s: frame %s not in the capture\n", name, frame; bad++; next }
    have = got[frame, col[field]]
    if (field == "_expert") {
      ok = want == "" ? have == "" : index(have, want) > 0
      if (!ok) { printf "FAIL: %s (frame %s): expert infos \"%s\", want %s\n", name, frame, have, want == "" ? "none" : "\"" want "\""; bad++ }
    } else if (have != want) {
      printf "FAIL: %s (frame %s): %s is \"%s\", want \"%s\"\n", name, frame, field, have, want; bad++
    }
    checks++
  }
  END { printf "cases: %d checks, %d failed\n", checks, bad; exit bad > 0 }
' cases.tsv cases.expect || failures=$((failures + 1))

# ---- What depends on earlier packets (the request a read answers, the price of its money)
# reads the same on a second pass with a display filter, and with a read filter that drops
# the earlier packets from the second pass.
history=(-e frame.number -e vesk.read -e vesk.request_frame -e vesk.money -e vesk.price_frame)
shark -r cases.pcapng -T fields "${history[@]}" >one.tsv
shark -r cases.pcapng -2 -Y 'vesk.channel in {3, 5, 7}' -T fields "${history[@]}" >two.tsv
check_stderr "on a second pass"
[ -s two.tsv ] || fail "the filter kept no packet"
awk -F'\t' 'NR == FNR { row[$1] = $0; next } row[$1] != $0 { print "FAIL: second pass, frame " $1 ": " $0 " (first: " row[$1] ")"; bad++ }
  END { exit bad > 0 }' one.tsv two.tsv || failures=$((failures + 1))
counters() { awk -F'\t' '$2 == 2 { print $2, $3 }'; }
shark -r cases.pcapng -T fields -e frame.number -e vesk.read -e vesk.counter | counters >one.txt
shark -r cases.pcapng -2 -R 'vesk.read == 2' -T fields -e frame.number -e vesk.read -e vesk.counter | counters >two.txt
check_stderr "with a read filter"
[ -s one.txt ] && cmp -s one.txt two.txt || fail "counter reads with a read filter: $(tr '\n' ' ' <two.txt), want $(tr '\n' ' ' <one.txt)"

# The filters the guide shows keep the frames whose fields say so.
column() {
  local i
  for i in "${!fields[@]}"; do [ "${fields[$i]}" = "$1" ] && echo $((i + 3)); done
}
# The frames of cases.tsv whose column passes the awk test.
frames_where() { awk -F'\t' -v c="$1" "\$c != \"\" && \$c $2 { printf \"%s \", \$1 }" cases.tsv; }
expect_filter() {
  local have
  have=$(shark -r cases.pcapng -Y "$1" -T fields -e frame.number | tr '\n' ' ')
  [ -n "$2" ] && [ "$have" = "$2" ] || fail "the filter $1 keeps frames '$have', want '$2'"
}
expect_filter 'vesk.command == "Start"' "$(frames_where "$(column vesk.command)" '== "0x10"')"
expect_filter 'vesk.volume > 5' "$(frames_where "$(column vesk.volume)" '> 5')"
expect_filter 'vesk.expert.nondecimal' "$(frames_where 2 '~ /not packed decimal|not a decimal digit/')"
check_stderr "with the filters"

# ---- A faulty demo day: every packet is ours, decoded without a Lua error, and agrees with its
# trace line: channel, direction, result, handler call, command byte.
"$demo" --channels 3 --preset 2l,30m --speed 50 --poll-ms 5 --plain --seed 5 --faults 0.05 \
  --trace wire.log --pcap-hex wire.hex >demo.txt 2>&1
[ $? -le 1 ] || fail "the demo: $(tail -n 3 demo.txt)"
text2pcap -D -t ISO -l 147 wire.hex wire.pcapng >t2p.txt 2>&1 || fail "text2pcap on the demo's dump: $(cat t2p.txt)"
shark -r wire.pcapng -T fields -E separator=/t -E occurrence=a -E aggregator='|' -e frame.protocols -e vesk.channel -e vesk.direction \
  -e vesk.result -e vesk.handled -e vesk.command -e vesk.read -e vesk.volume -e vesk.money -e _ws.expert.message \
  >demo.tsv
check_stderr "on the demo's capture"
# The trace's exchange lines (not the comments, nor the line state's "link" and "error" lines) as
# the same columns: channel, direction, result, handler call, command byte.
grep -Ev '^#| ch[0-9]+ (link|error) ' wire.log | tr -d '\r' | awk '
  {
    for (i = 1; i <= NF && $i !~ /^ch[0-9]+$/; i++) {}
    ch = substr($i, 3) + 0; read = $(i + 1) == "<"
    result = / raised/ ? 255 : match($0, / rc=[0-9]+/) ? substr($0, RSTART + 4, RLENGTH - 4) + 0 : 0
    handled = read && $0 !~ /: --/
    command = read ? "" : sprintf("0x%s", tolower($(i + 2)))
    printf "%d\t%s\t%d\t%d\t%s\n", ch, read ? "0x3c" : "0x3e", result, handled, command
  }' >trace.tsv
cut -f2-6 demo.tsv >decoded.tsv
[ "$(wc -l <trace.tsv)" -gt 100 ] || fail "the demo traced only $(wc -l <trace.tsv) exchanges"
cmp -s trace.tsv decoded.tsv || fail "the decode differs from the trace: $(diff trace.tsv decoded.tsv | head -n 6)"
awk -F'\t' '
  $1 !~ /(^|:)vesk$/ { notours++ }
  $10 ~ /Lua Error/ { lua++ }
  $7 == "2" && $10 == "" { counters++ }
  $8 != "" && $9 == "" { nomoney++ }
  $8 != "" { volumes++ }
  $10 ~ /not packed decimal/ { nondecimal++ }
  $10 ~ /No reply reached/ { noreply++ }
  $10 ~ /The exchange raised/ { raised++ }
  END {
    if (notours) printf "FAIL: %d packets not decoded as VESK\n", notours
    if (lua) printf "FAIL: %d Lua errors\n", lua
    if (!counters) print "FAIL: no counter read decoded"
    if (!volumes || nomoney) printf "FAIL: %d volumes, %d of them without money\n", volumes, nomoney
    if (!nondecimal || !noreply || !raised) printf "FAIL: faults shown: %d non-decimal, %d no reply, %d raised\n", nondecimal, noreply, raised
    printf "demo: %d packets, %d counters, %d volumes, %d non-decimal, %d no reply, %d raised\n", NR, counters, volumes, nondecimal, noreply, raised
    exit (notours || lua || !counters || !volumes || nomoney || !nondecimal || !noreply || !raised)
  }' demo.tsv || failures=$((failures + 1))

# ---- The summary (-z vesk,stat), and the decode and summary that the loads below must give.
decode=(-r cases.pcapng -T fields -e frame.number -e vesk.channel -e vesk.state -e _ws.col.Info -e _ws.expert.message)
shark "${decode[@]}" >once.txt
shark -r cases.pcapng -q -z vesk,stat >once-stat.txt
check_stderr "once more"
grep -q '^ *all ' once-stat.txt || fail "no summary: $(head -c 300 once-stat.txt)"

# ---- The Statistics menu's entry, in a GUI that gui-stub.lua stands in for: registered under
# Statistics, its window showing the summary that -z vesk,stat prints.
cp "$(dirname "$0")/gui-stub.lua" gui-stub.lua
shark_bare -X lua_script:gui-stub.lua -X lua_script:"$lua" -r cases.pcapng -q >gui.txt 2>>shark.err
check_stderr "with the GUI's stand-in"
grep -qx 'menu VESK channels in group statistics' gui.txt || fail "no Statistics entry: $(head -n 3 gui.txt)"
sed -n '/^window VESK channels:$/,$p' gui.txt | tail -n +2 >gui-stat.txt
cmp -s gui-stat.txt once-stat.txt || fail "the Statistics window differs from -z vesk,stat: $(diff gui-stat.txt once-stat.txt | head -n 4)"

# ---- Loaded twice, as when it is installed and named with -X lua_script: as well (and a third
# time from the personal folder): no Lua error, the protocol once, the same decode and summary.
mkdir -p home/.local/lib/wireshark/plugins
cp "$lua" plugins/vesk.lua
cp "$lua" home/.local/lib/wireshark/plugins/vesk.lua
chmod -R a+rX plugins home
[ "$(shark_bare -G protocols -X lua_script:"$lua" 2>>shark.err | awk -F'\t' '$3 == "vesk"' | wc -l)" = 1 ] ||
  fail "loaded three times: the protocol is not there once"
shark "${decode[@]}" >twice.txt
shark -r cases.pcapng -q -z vesk,stat >twice-stat.txt
check_stderr "with the dissector loaded three times"
cmp -s once.txt twice.txt || fail "loaded three times, the decode differs: $(diff once.txt twice.txt | head -n 4)"
cmp -s once-stat.txt twice-stat.txt || fail "loaded three times, the summary differs: $(diff once-stat.txt twice-stat.txt | head -n 4)"
rm -f plugins/vesk.lua home/.local/lib/wireshark/plugins/vesk.lua

echo "dissector: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
