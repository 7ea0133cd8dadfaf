# What the terminal tests share: tmux on servers of their own, whose sockets and configuration lie
# in a work folder that is removed at exit, with panes that stay when their command ends, so that
# the last screen can be read. Exits 77 (skipped) without tmux.
#   source tmux.sh      sets: work, sock (the server's socket, empty until the script sets it),
#                       tmx (tmux on that server), tmux_cleanup (the exit trap), fail, failures
if ! command -v tmux >/dev/null; then
  echo "SKIP: tmux is not installed (scripts/setup all installs it)"
  exit 77
fi

work=$(mktemp -d)
sock=""
echo "set-option -g remain-on-exit on" >"$work/tmux.conf"
tmx() { tmux -S "$sock" -f "$work/tmux.conf" "$@"; }
tmux_cleanup() {
  [ -n "$sock" ] && tmx kill-server 2>/dev/null
  rm -rf "$work"
}
trap tmux_cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
