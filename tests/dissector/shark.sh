# Sourced by the dissector's test scripts: tshark with the dissector under test and nothing that
# the machine has installed. Wireshark loads every Lua file of its global and personal plugin
# folders (our own package puts vesk.lua in the global one), so tshark runs here with a home, a
# configuration folder and a plugin folder of its own, all empty (HOME, XDG_CONFIG_HOME,
# WIRESHARK_CONFIG_DIR, WIRESHARK_PLUGIN_DIR). Wireshark ignores those variables for root: as
# root, tshark runs as the unprivileged user 65534 instead. `tshark -G folders` must then name
# only the folders made here, or the script fails.
#
#   source shark.sh LUA      sets: work (the current folder, removed at exit), lua (the copy of
#                            the dissector tshark reads), fail, shark, shark_bare, check_stderr,
#                            failures; exits 77 (skipped) without tshark or text2pcap
for tool in tshark text2pcap capinfos; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (Debian tshark, wireshark-common; scripts/setup installs them)"
    exit 77
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p home plugins
lua=$work/vesk.lua
cp "$1" "$lua"
chmod 644 "$lua"
as_user=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null || { echo "FAIL: running as root needs setpriv (util-linux) to run tshark unprivileged"; exit 1; }
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 777 home
fi
# tshark alone, in the empty folders; and with the dissector. What either says on stderr is an
# error of the script (check_stderr).
shark_bare() {
  env -u WIRESHARK_DATA_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
    WIRESHARK_CONFIG_DIR="$work/home/config" WIRESHARK_PLUGIN_DIR="$work/plugins" "${as_user[@]}" tshark "$@"
}
shark() {
  shark_bare -X lua_script:"$lua" "$@" 2>>shark.err
}
check_stderr() {
  [ -s shark.err ] && fail "tshark $1: $(cat shark.err)"
  : >shark.err
}

shark_bare -G folders >folders.txt 2>&1
for folder in "Personal Lua Plugins" "Global Lua Plugins" "Personal Plugins" "Global Plugins"; do
  where=$(awk -F'\t' -v f="$folder:" '{ sub(/ +$/, "", $1) } $1 == f { print $2 }' folders.txt)
  case "$where" in
  "$work"/*) ;;
  *)
    echo "FAIL: tshark would read the machine's plugins (\"$folder\" is \"$where\"), so the test cannot say which dissector it tried"
    exit 1
    ;;
  esac
done
: >shark.err
if ! shark_bare -G fields -X lua_script:"$lua" 2>>shark.err | grep -q $'\tvesk.channel\t'; then
  fail "tshark does not load $1: $(cat shark.err)"
  exit 1
fi
: >shark.err
