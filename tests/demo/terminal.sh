#!/usr/bin/env bash
# The live view on a real terminal: tmux gives the demo a pseudo-terminal of 80 x 24 cells.
# 32 channels must stay on that one screen, redrawn in place (the scrollback does not grow while
# the view runs, and holds no copy of an earlier frame), no line may be wider than 80 columns,
# the day must end with every channel agreeing, and the summary must fit. A trace to the same
# terminal as the live view is refused.
#   terminal.sh DEMO        (VESK_RUN: a program to run DEMO under, e.g. wine)
set -uo pipefail
demo=$1
run=${VESK_RUN:-}
export LC_ALL=C.UTF-8

source "$(dirname "$0")/../support/tmux.sh"
sessions=0

# Runs a command in a fresh 80 x 24 session, on a server of its own, that stays after it ends.
# The shell around it writes its exit code to a file: tmux itself may leave an exited wine
# process unreaped, and so never learn its status.
start() {
  [ -n "$sock" ] && tmx kill-server 2>/dev/null
  sessions=$((sessions + 1))
  sock="$work/tmux-$sessions"
  ended="$work/status-$sessions"
  tmx new-session -d -x 80 -y 24 -e "WINEPREFIX=${WINEPREFIX:-}" "$1; echo \$? >$ended"
}
dead() { [ -s "$ended" ]; }
status() { cat "$ended" 2>/dev/null; }

# --- 32 channels on one screen.
start "$run $demo --channels 32 --speed 50 --poll-ms 5" || { echo "FAIL: tmux did not start"; exit 1; }
samples=()
for _ in $(seq 1 1200); do
  dead && break
  history=$(tmx display -p '#{history_size}')
  screen=$(tmx capture-pane -p)
  # A sample counts while the view still runs: its status line is up and no summary below it.
  if grep -q '^32 channels:' <<<"$screen" && ! grep -q '^Summary' <<<"$screen"; then samples+=("$history"); fi
  sleep 0.1
done
dead || fail "the demo did not end within two minutes"
status=$(status)
tmx capture-pane -p -J -S - >"$work/all.txt"

[ ${#samples[@]} -ge 3 ] || fail "the live view was seen only ${#samples[@]} times"
for h in "${samples[@]}"; do
  [ "$h" -le "${samples[0]}" ] || { fail "the scrollback grew while the view ran: ${samples[*]}"; break; }
done
echo "scrollback while the view ran: ${samples[0]:-?}..${samples[-1]:-?} lines (${#samples[@]} samples)"
frames=$(grep -c '^32 channels:' "$work/all.txt")
[ "$frames" -eq 1 ] || fail "$frames copies of the status line in the scrollback and screen (1 expected)"
# Characters, not bytes: the driver's name is Cyrillic.
while IFS= read -r line; do
  [ ${#line} -le 80 ] || fail "a line of ${#line} columns: $line"
done <"$work/all.txt"
[ "$status" = 0 ] || fail "exit code $status"
grep -q '^All 32 channels agree' "$work/all.txt" || fail "not every channel agrees"
rows=$(grep -cE '^ +[0-9]+  .* agrees$' "$work/all.txt")
[ "$rows" -eq 32 ] || fail "$rows summary rows agree (32 expected)"
if [ "$failures" -ne 0 ]; then
  echo "--- the terminal, scrollback included:"
  cat "$work/all.txt"
fi

# --- The trace written into the live view's terminal is refused.
start "$run $demo --channels 2 --trace -" || { echo "FAIL: tmux did not start"; exit 1; }
for _ in $(seq 1 300); do dead && break; sleep 0.1; done
status=$(status)
screen=$(tmx capture-pane -p -J -S -)
[ "$status" = 2 ] || fail "--trace - on the live view's terminal: exit code $status, 2 expected"
grep -q 'writes into the live view' <<<"$screen" || fail "--trace - on the live view's terminal: no reason given"

echo "terminal: $((failures == 0 ? 1 : 0)) passed, $((failures == 0 ? 0 : 1)) failed"
[ "$failures" -eq 0 ]
