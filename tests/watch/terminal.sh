#!/usr/bin/env bash
# vesk-watch on a real terminal: tmux gives it a pseudo-terminal of 80 x 24 cells. Started before
# the trace exists, it waits for it; then the demo writes a day of 32 channels into it (rotated
# at 1 MiB), and the board must follow: all 32 channels on the one screen, redrawn in place
# (the scrollback does not grow, no line wider than 80 columns), the day's states seen, and at
# the end the same board as --once draws from the finished trace. Ctrl-C ends it with exit code 0
# and the cursor shown again.
#   terminal.sh WATCH DEMO        (VESK_RUN: a program to run them under, e.g. wine)
set -uo pipefail
watch=$1
demo=$2
run=${VESK_RUN:-}
export LC_ALL=C.UTF-8

source "$(dirname "$0")/../support/tmux.sh"
sock="$work/tmux"
demo_pid=""
trap '[ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null; tmux_cleanup' EXIT
cd "$work"
ended="$work/status"
dead() { [ -s "$ended" ]; }
screen() { tmx capture-pane -p; }
# Waits up to Seconds for the screen to match a pattern.
await() {
  local pattern=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 10))); do
    grep -qE -- "$pattern" <<<"$(screen)" && return 0
    dead && return 1
    sleep 0.1
  done
  return 1
}
# The screen's lines up to its last one that is not empty.
board() { screen | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# The shell stays after the program, so the pane is alive when its cursor is looked at.
tmx new-session -d -x 80 -y 24 -e "WINEPREFIX=${WINEPREFIX:-}" "$run $watch station.log; echo \$? >$ended; read _" ||
  { echo "FAIL: tmux did not start"; exit 1; }
await 'waiting for station\.log' 30 || fail "no 'waiting for' before the trace exists: $(screen)"
[ "$(tmx display -p '#{cursor_flag}')" = 0 ] || fail "the cursor is shown during the live view"

# Long fillings: the polls that write lines (repeats fold) fill the first 1 MiB file.
VESK_TRACE=station.log VESK_TRACE_LIMIT=1 $run "$demo" --channels 32 --plain --speed 20 --preset 60l,900m >demo.txt 2>&1 &
demo_pid=$!
samples=()
filling=0
for _ in $(seq 1 600); do
  kill -0 "$demo_pid" 2>/dev/null || break
  s=$(screen)
  if grep -q '32 channels:' <<<"$s"; then
    samples+=("$(tmx display -p '#{history_size}')")
    grep -qE '^ ?[0-9]+ filling +[0-9]+\.[0-9]{2} ' <<<"$s" && filling=$((filling + 1))
  fi
  sleep 0.2
done
kill -0 "$demo_pid" 2>/dev/null && fail "the demo did not end within two minutes" && kill "$demo_pid"
wait "$demo_pid"
demo_rc=$?
demo_pid=""
[ "$demo_rc" = 0 ] || fail "the demo's exit code $demo_rc: $(tail -n 3 demo.txt)"
[ -s station.log.1 ] || [ -s station.log.1.gz ] || fail "the trace did not rotate"
[ ${#samples[@]} -ge 3 ] || fail "the board with 32 channels was seen only ${#samples[@]} times"
[ "$filling" -ge 1 ] || fail "no channel was seen filling"
# The live board comes to the board that --once draws from the finished trace.
$run "$watch" --once --size 80x24 station.log | tr -d '\r' >once.txt
for _ in $(seq 1 100); do
  board | tail -n "$(wc -l <once.txt)" >live.txt
  cmp -s once.txt live.txt && break
  sleep 0.1
done
diff -u once.txt live.txt >board.diff || fail "the live board differs from --once's: $(cat board.diff)"
grep -q 'driver released' once.txt || fail "the board did not reach the day's end: $(cat once.txt)"
grep -qE '^ 1 idle +60\.00 +2736\.00 ' once.txt || fail "channel 1's figures are not on the board: $(cat once.txt)"

tmx capture-pane -p -J -S - >all.txt
for h in "${samples[@]}"; do
  [ "$h" -le "${samples[0]}" ] || { fail "the scrollback grew while the board ran: ${samples[*]}"; break; }
done
frames=$(grep -c '32 channels:' all.txt)
[ "$frames" -eq 1 ] || fail "$frames copies of the status line in the scrollback and screen (1 expected)"
while IFS= read -r line; do
  [ ${#line} -le 80 ] || fail "a line of ${#line} columns: $line"
done <all.txt

tmx send-keys C-c
for _ in $(seq 1 100); do dead && break; sleep 0.1; done
[ "$(cat "$ended" 2>/dev/null)" = 0 ] || fail "after Ctrl-C: exit code $(cat "$ended" 2>/dev/null)"
[ "$(tmx display -p '#{cursor_flag}')" = 1 ] || fail "the cursor is still hidden after Ctrl-C"
if [ "$failures" -ne 0 ]; then
  echo "--- the terminal, scrollback included:"
  tmx capture-pane -p -J -S -
fi
echo "terminal: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
