#!/usr/bin/env bash
# vesk-pcap on a faulty demo day, and its captures read by capinfos and by tshark with the
# dissector (shark.sh: a tshark that reads none of the machine's plugins):
#   - the driver's own trace (VESK_TRACE: its repeats folded) and the demo's (--trace) of the same
#     day become pcapng files of link type USER0, microsecond times, in time order;
#   - every exchange is there: each channel's packets are the demo's trace's exchange lines, in
#     their order, from either trace;
#   - each packet of a line at the line's wall clock (its header's date and the line's time) with
#     the line's reply time; each folded repeat with its again line's;
#   - the host's calls and the operator's messages are the packets' comments;
#   - the summary's counts (tshark -z vesk,stat) are the trace's;
#   - a gzip'd file, CRLF line ends and a last line cut short read as they should;
#   - the exit codes: 1 for a line that cannot be read (the rest converted), 2 for no input or an
#     output that cannot be written, with nothing written.
#   pcap.sh DEMO PCAP LUA        (VESK_RUN: a program to run the demo and vesk-pcap under, e.g. wine)
# Exit 77 (skipped) without tshark, text2pcap or capinfos.
set -uo pipefail
demo=$1
pcap=$2
run=${VESK_RUN:-}
source "$(dirname "$0")/shark.sh" "$3"

VESK_TRACE=station.log $run "$demo" --channels 4 --preset 2l,30m --speed 50 --poll-ms 5 --plain --seed 7 \
  --faults 0.04 --trace wire.log >demo.txt 2>&1
[ $? -le 1 ] || fail "the demo: $(tail -n 3 demo.txt)"

convert() { # convert NAME TRACE...: NAME.pcapng, its exit code and messages in NAME.out
  $run "$pcap" "${@:2}" -o "$1.pcapng" >"$1.out" 2>&1
  echo $? >"$1.rc"
}
convert station station.log
convert wire wire.log
for name in station wire; do
  [ "$(cat $name.rc)" = 0 ] || fail "vesk-pcap $name: exit $(cat $name.rc): $(head -n 3 $name.out)"
  capinfos $name.pcapng >$name.info 2>&1 || fail "capinfos $name: $(head -n 3 $name.info)"
  for want in "File encapsulation: *USER 0" "File timestamp precision: *microseconds (6)" "Strict time order: *True" \
    "Capture comment: *vesk"; do
    grep -q "^$want" $name.info || fail "capinfos $name: no \"$want\": $(head -n 12 $name.info)"
  done
done

# The packets: channel, direction, result, handler call, bytes; time, reply time, comments.
fields=(-T fields -E separator=/t -E occurrence=a -E 'aggregator=|' -e vesk.channel -e vesk.direction -e vesk.result
  -e vesk.handled -e vesk.bytes -e frame.time_epoch -e vesk.reply_time -e frame.comment -e _ws.expert.message)
decode() { # decode NAME: NAME.tsv with the times and the reply times in microseconds
  shark -r "$1.pcapng" "${fields[@]}" | awk -F'\t' -v OFS='\t' '
    function us(t, p) { p = index(t, "."); return t == "" ? "" : sprintf("%.0f", substr(t, 1, p - 1) * 1000000 + substr(t, p + 1, 6)) }
    { $6 = us($6); $7 = us($7); print }' >"$1.tsv"
  check_stderr "on $1.pcapng"
  grep -q 'Lua Error' "$1.tsv" && fail "Lua errors on $1.pcapng: $(grep -m 3 'Lua Error' "$1.tsv")"
}
decode station
decode wire

# A trace's lines, one record each: exchanges (channel, direction, result, handler call, bytes,
# time, reply time, line), again lines, and what the packets' comments are to say: the calls of
# the host's on a channel with an exchange, the raised lines of its calls, the line's state, what
# an exchange raised.
records() {
  awk -v OFS='\t' '
    function epoch_us(iso, cmd, out) {
      cmd = "date -u -d \"" iso "\" +%s%N"; cmd | getline out; close(cmd)
      return substr(out, 1, length(out) - 3) + 0
    }
    function us(t, p) { p = index(t, "."); return substr(t, 1, p - 1) * 1000 + substr(t, p + 1) }
    /^# vesk trace [0-9]/ || /^# vesk-demo trace / { iso = $4; sub(/;$/, "", iso); zero = epoch_us(iso); next }
    /^#/ { next }
    {
      t = $1; took = ""
      if ((p = index(t, "+")) > 0) { took = us(substr(t, p + 1)); t = substr(t, 1, p - 1) }
      at = sprintf("%.0f", zero + us(t) * 1000)
      if ($2 !~ /^ch[0-9]+$/) next
      ch = substr($2, 3) + 0
      if ($3 == ">" || $3 == "<") {
        read = $3 == "<"; i = read ? 6 : 4; handled = 0; bytes = ""; result = 0
        if (read && $i == "--") i++
        else {
          handled = read
          for (; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) bytes = bytes tolower($i)
        }
        for (; i <= NF; i++) {
          if ($i ~ /^rc=/) { result = substr($i, 4) + 0; if (result < 0 || result > 254) result = 254 }
          else if ($i ~ /^raised/) { result = 255; break }
        }
        if (pending[ch]) { print "call", ch, body[ch]; pending[ch] = 0 }
        if (result == 255 && (p = index($0, " raised: ")) > 0) print "note", ch, "exchange raised: " substr($0, p + 9)
        print "x", ch, read ? "0x3c" : "0x3e", result, handled, bytes, at, took, NR
      } else if ($3 == "link" || $3 == "error") {
        b = $0; sub(/^ *[0-9.+]+ /, "", b); print "note", ch, b
      } else if ($3 == "again") {
        print "again", ch, NR, $10 == "" ? "" : us($10)
      } else if ($3 == "call") {
        pending[ch] = 1; body[ch] = $0; sub(/^ *[0-9.+]+ /, "", body[ch])
      } else if ($3 == "ret" || $3 == "raised") {
        pending[ch] = 0
        if ($3 == "raised") { b = $0; sub(/^ *[0-9.+]+ /, "", b); print "raised", ch, b }
      }
    }' <(tr -d '\r' <"$1")
}
records station.log >station.rec
records wire.log >wire.rec
exchanges=$(grep -c '^x' wire.rec)
[ "$exchanges" -gt 300 ] || fail "the demo traced only $exchanges exchanges"
grep -q '^again' station.rec || fail "the driver's trace folded no repeat: nothing of the spreading is tried"

# ---- Every exchange: each channel's packets, in their order, are the demo trace's exchange lines.
awk -F'\t' -v OFS='\t' '$1 == "x" { print $2, $3, $4, $5, $6 }' wire.rec | sort -s -k1,1n >wire.seq
for name in station wire; do
  cut -f1-5 $name.tsv | sort -s -k1,1n >$name.seq
  cmp -s wire.seq $name.seq || fail "the exchanges of $name.pcapng differ from the demo's trace: $(diff wire.seq $name.seq | head -n 6)"
done

# ---- Times and reply times. A packet of a line: the line's wall clock and its reply time, in the
# channel's order of lines; a packet of a folded repeat: the reply time of its again line.
expect_times() { # expect_times REC TSV: each channel's packets of lines against its lines
  awk -F'\t' -v OFS='\t' '$1 == "x" { print $2, $3, $4, $5, $6, $7, $8 }' "$1" | sort -s -k1,1n >lines.times
  awk -F'\t' -v OFS='\t' '$8 !~ /repeats folded at/ { print $1, $2, $3, $4, $5, $6, $7 }' "$2" | sort -s -k1,1n >packets.times
  cmp -s lines.times packets.times || fail "times or reply times of $2 differ from the lines': $(diff lines.times packets.times | head -n 6)"
}
expect_times wire.rec wire.tsv
expect_times station.rec station.tsv
awk -F'\t' '
  NR == FNR { if ($1 == "again") took[$3] = $4; next }
  match($8, /repeats folded at [^ ]*:[0-9]+/) {
    line = substr($8, RSTART, RLENGTH); sub(/.*:/, "", line)
    repeats++
    if (!(line in took)) { printf "FAIL: a repeat names line %s, which is no again line\n", line; bad++ }
    else if ($7 != took[line]) { printf "FAIL: a repeat of line %s has reply time \"%s\", its line says \"%s\"\n", line, $7, took[line]; bad++ }
  }
  END { printf "repeats: %d packets\n", repeats; exit bad > 0 || repeats == 0 }' station.rec station.tsv ||
  fail "the folded repeats' packets"
timed=$(awk -F'\t' '$7 != ""' station.tsv | wc -l)
[ "$timed" = "$(wc -l <station.tsv)" ] || fail "the driver times every exchange, but $timed of $(wc -l <station.tsv) packets have a reply time"

# ---- Comments: on the packets of lines, the host's calls (those with an exchange), its raised
# lines, the line's state and what exchanges raised; nothing else.
awk -F'\t' '$1 == "call" || $1 == "raised" || $1 == "note" { print $3 }' station.rec | sort >want.comments
awk -F'\t' '$8 != "" && $8 !~ /repeats folded at/ { n = split($8, c, "|"); for (i = 1; i <= n; i++) print c[i] }' station.tsv |
  sort >have.comments
cmp -s want.comments have.comments || fail "the comments differ from the trace: $(diff want.comments have.comments | head -n 4)"
for kind in "call" "raised.*ESerialIO" "link" "exchange raised"; do
  grep -Eq "^(ch[0-9]+ )?$kind" want.comments || fail "no comment of the kind \"$kind\": the demo's faults did not show"
done

# ---- The summary: each channel's exchanges, polls, fillings and errors as the trace has them;
# its timed exchanges and reply times as the packets carry them.
awk -F'\t' '
  FNR == NR {
    if ($1 != "x") next
    ch = $2; n[ch]++; chans[ch] = 1
    if ($3 == "0x3c") { if (!(last[ch] == "a0" && lastrc[ch] == 0)) polls[ch]++ }
    else if ($6 == "10" && $4 == 0) fill[ch]++
    if ($4 != 0 || ($3 == "0x3c" && $5 == 0)) err[ch]++
    last[ch] = $3 == "0x3e" ? $6 : ""; lastrc[ch] = $4
    next
  }
  { if ($7 != "") { t[$1]++; sum[$1] += $7; if (!($1 in lo) || $7 < lo[$1]) lo[$1] = $7; if ($7 > hi[$1]) hi[$1] = $7 } }
  END {
    for (ch in chans) {
      s = t[ch] ? sprintf("%.3f %.3f %.3f", lo[ch] / 1000, sum[ch] / t[ch] / 1000, hi[ch] / 1000) : "- - -"
      printf "%d %d %d %d %d %d %s\n", ch, n[ch], polls[ch], fill[ch], err[ch], t[ch], s
    }
  }' wire.rec station.tsv | sort -n >want.stat
shark -r station.pcapng -q -z vesk,stat >stat.txt
check_stderr "with -z vesk,stat"
awk '$1 ~ /^[0-9]+$/ && NF == 9 { print $1, $2, $3, $4, $5, $6, $7, $8, $9 }' stat.txt | sort -n >have.stat
[ -s want.stat ] && cmp -s want.stat have.stat || fail "the summary differs from the trace: $(diff want.stat have.stat | head -n 6)"
cat stat.txt

# ---- The ways a file may come: gzip'd, with CRLF ends, its last line being written.
gzip -c station.log >day.log.1.gz
convert gz day.log.1.gz
decode gz
cut -f1-7 station.tsv >station.cut
cut -f1-7 gz.tsv >gz.cut
[ "$(cat gz.rc)" = 0 ] && cmp -s station.cut gz.cut || fail "the gzip'd trace: exit $(cat gz.rc), $(diff station.cut gz.cut | head -n 4)"
tr -d '\r' <wire.log >wire.lf
keep=$(($(wc -l <wire.lf) / 2))
{ head -n "$keep" wire.lf | sed 's/$/\r/'; sed -n "$((keep + 1))p" wire.lf | head -c 12; } >cut.log
convert cut cut.log
[ "$(cat cut.rc)" = 0 ] || fail "CRLF and a cut line: exit $(cat cut.rc): $(head -n 3 cut.out)"
want=$(head -n "$keep" wire.lf | grep -Ec '^ *[0-9.+]+ ch[0-9]+ [<>] ')
have=$(capinfos -c -M cut.pcapng | awk '/Number of packets/ { print $NF }')
[ "$have" = "$want" ] || fail "CRLF and a cut line: $have packets, want $want"

# ---- A busier day across rotations (a limit of 1 MiB): the current file and its gzip'd
# generations (the newest perhaps still plain), given in any order, hold every exchange of the
# demo's trace; one generation alone converts too. The day's bytes depend on how many polls the machine manages in its wall time: an
# idle one rotates about six times, a loaded one under wine at least twice.
mkdir rotated
(cd rotated && VESK_TRACE=st.log VESK_TRACE_LIMIT=1 $run "$demo" --channels 32 --preset 40l --speed 20 --poll-ms 5 \
  --plain --seed 3 --faults 0.02 --trace wire.log >demo.txt 2>&1)
[ $? -le 1 ] || fail "the busier demo: $(tail -n 3 rotated/demo.txt)"
# The newest generation may be still plain when the demo ends: its compression goes on in the
# host's calls, a slice at a time.
mapfile -t kept < <(cd rotated && ls | grep -E '^st\.log\.[0-9]+(\.gz)?$' | sort -t. -k3,3nr -k4,4r |
  awk -F. '!seen[$3]++')
if [ "${#kept[@]}" -lt 1 ]; then
  fail "the busier day never rotated: nothing of the kept files is tried"
else
  convert rotated rotated/st.log "${kept[@]/#/rotated/}"
  [ "$(cat rotated.rc)" = 0 ] || fail "vesk-pcap on the rotated day: exit $(cat rotated.rc): $(head -n 3 rotated.out)"
  decode rotated
  records rotated/wire.log | awk -F'\t' -v OFS='\t' '$1 == "x" { print $2, $3, $4, $5, $6 }' | sort -s -k1,1n >rotated-wire.seq
  cut -f1-5 rotated.tsv | sort -s -k1,1n >rotated.seq
  cmp -s rotated-wire.seq rotated.seq ||
    fail "the rotated day's exchanges differ from the demo's trace: $(diff rotated-wire.seq rotated.seq | head -n 4)"
  convert alone "rotated/${kept[0]}"
  [ "$(cat alone.rc)" = 0 ] && grep -q ' packets, ' alone.out || fail "one kept file alone: exit $(cat alone.rc): $(head -n 3 alone.out)"
  echo "rotated: $(wc -l <rotated.seq) exchanges in $((${#kept[@]} + 1)) files"
fi

# ---- A window of the day: --from (UTC) and --to (at an offset), whole milliseconds.
n=$(wc -l <station.tsv)
from_ms=$(($(sed -n "$((n / 3))p" station.tsv | cut -f6) / 1000))
to_ms=$(($(sed -n "$((2 * n / 3))p" station.tsv | cut -f6) / 1000))
iso() { date -u -d "@$(($1 / 1000)).$(printf %03d $(($1 % 1000)))" "+%Y-%m-%dT%H:%M:%S.%3N$2"; }
$run "$pcap" station.log -o window.pcapng --from "$(iso $from_ms Z)" \
  --to "$(TZ=UTC-3 date -d "@$((to_ms / 1000)).$(printf %03d $((to_ms % 1000)))" +%Y-%m-%dT%H:%M:%S.%3N+03:00)" >window.out 2>&1 ||
  fail "vesk-pcap --from --to: $(head -n 2 window.out)"
want=$(awk -F'\t' -v f=$((from_ms * 1000)) -v t=$((to_ms * 1000)) '$6 >= f && $6 < t' station.tsv | wc -l)
have=$(capinfos -c -M window.pcapng | awk '/Number of packets/ { print $NF }')
[ "$want" -gt 0 ] && [ "$have" = "$want" ] || fail "--from $(iso $from_ms Z) --to $(iso $to_ms Z): $have packets, want $want"

# ---- Exit codes, and nothing written when it fails.
expect_exit() { # expect_exit CODE TEXT ARGS...: the exit code, and TEXT in what it says
  local rc
  $run "$pcap" "${@:3}" >exit.out 2>&1
  rc=$?
  [ "$rc" = "$1" ] && grep -q -- "$2" exit.out || fail "vesk-pcap ${*:3}: exit $rc, want $1 saying \"$2\": $(head -n 3 exit.out)"
}
{ head -n 20 station.log; echo "        9.999 ch03 > 4"; sed -n '21,$p' station.log; } >bad.log
expect_exit 1 "bad.log:21: not a trace line" bad.log -o bad.pcapng
[ "$(capinfos -c -M bad.pcapng | awk '/Number of packets/ { print $NF }')" = "$(wc -l <station.tsv)" ] ||
  fail "a trace with a bad line: the rest not converted"
echo old >kept.pcapng
expect_exit 2 "missing.log: No such file" station.log missing.log -o kept.pcapng
[ "$(cat kept.pcapng)" = old ] || fail "a failed conversion changed its output file"
expect_exit 2 "cannot write" station.log -o "$work/no such folder/x.pcapng"
expect_exit 2 "usage: vesk-pcap" station.log
expect_exit 2 "unknown option --frobnicate" --frobnicate station.log -o x.pcapng
expect_exit 2 "--from needs a time" station.log -o x.pcapng --from 14:30
expect_exit 0 "2  nothing written" --help
[ ! -e x.pcapng ] && [ -z "$(ls ./*.part 2>/dev/null)" ] || fail "a failed conversion left a file"

echo "vesk-pcap: $exchanges exchanges; $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
