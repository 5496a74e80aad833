#!/usr/bin/env bash
# The font atlas under X, seen through the VEK_DEBUG load line: one load at
# start, none while moving the cursor, one more when a folder brings new
# characters; a file that is not a font falls back to the default font.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 800x600
scratch_setup

mkdir -p "$tmp/list/a-folder" "$tmp/save"
touch "$tmp/list/a-folder/鲸鱼.txt" "$tmp/list/b.txt" "$tmp/list/c.txt"

window() { wait_window || fail "no window: $(cat "$tmp/err")"; }
key() {
    press_key "$1" "$2"
    sleep 0.3
}
loads() { grep -c '^font load:' "$tmp/err" || true; }
loads_are() { [ "$(loads)" = "$1" ]; }

VEK_DEBUG=1 MORVEL_SAVE_DIR=$tmp/save "$bin" --size 640x480 "$tmp/list" 2>"$tmp/err" &
app_pid=$!
wid=$(window)
eventually loads_are 1 || fail "expected one load at start: $(cat "$tmp/err")"
grep -q '^font load: id=[1-9][0-9]* glyphs=[0-9]* size=20 cps=' "$tmp/err" || fail "load line: $(cat "$tmp/err")"
key "$wid" Down
key "$wid" Down
key "$wid" Up
key "$wid" Up
[ "$(loads)" = 1 ] || fail "moving the cursor reloaded the font: $(cat "$tmp/err")"
key "$wid" Return
eventually loads_are 2 || fail "entering a folder with new characters: $(cat "$tmp/err")"
first=$(sed -n 's/^font load: .* cps=//p' "$tmp/err" | sed -n 1p)
second=$(sed -n 's/^font load: .* cps=//p' "$tmp/err" | sed -n 2p)
[ "$second" -eq $((first + 2)) ] || fail "glyph counts $first then $second"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""

head -c 4096 /dev/urandom >"$tmp/bad.ttf"
VEK_DEBUG=1 VEK_FONT=$tmp/bad.ttf MORVEL_SAVE_DIR=$tmp/save "$bin" --size 640x480 "$tmp/list" 2>"$tmp/err" &
app_pid=$!
window >/dev/null
sleep 1
kill -0 "$app_pid" || fail "a bad font file stopped the program"
grep -q '^font load: id=0 ' "$tmp/err" || fail "bad font: $(cat "$tmp/err")"
echo ok
