#!/usr/bin/env bash
# The list screen under X at 640x480: the cursor bar sits on the row the
# layout predicts, Down moves it, Tab (Y) opens the action menu over a dimmed
# list and Escape (B) closes it again; Return (A) opens the file's preview.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 800x600
scratch_setup

mkdir -p "$tmp/list" "$tmp/save"
for i in $(seq -w 1 20); do echo "$i" >"$tmp/list/file$i.txt"; done
MORVEL_SAVE_DIR=$tmp/save MORVEL_LANG=en "$bin" --size 640x480 "$tmp/list" >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window || true)
[ -n "$wid" ] || fail "no window"

# RGB of one pixel of a fresh capture of the window, as "r,g,b".
pixel() {
    import -window "$wid" "$tmp/shot.png"
    convert "$tmp/shot.png" -format '%[fx:int(255*p{'"$1"'}.r+0.5)],%[fx:int(255*p{'"$1"'}.g+0.5)],%[fx:int(255*p{'"$1"'}.b+0.5)]' info:
}
key() { press_key "$wid" "$1"; }
# Teal accent 20,200,200 (the default theme).
is_accent() { [ "$(pixel "$1")" = "20,200,200" ]; }
not_accent() { ! is_accent "$1"; }
# Cursor bar: x 11..13, row r spans y 52 + 30 r .. 82 + 30 r.
bar_at() { is_accent "12,$((52 + 30 * $1 + 15))"; }

eventually bar_at 0 || fail "cursor bar not on row 0: $(pixel 12,67)"
bar_at 1 && fail "cursor bar drawn on row 1 before moving"
key Down
eventually bar_at 1 || fail "Down did not move the bar to row 1: $(pixel 12,97)"
bar_at 0 && fail "row 0 still has the bar"

key Tab
# Menu of 10+ items: 300 x 344 at (170, 68); first row's bar at (178, 111).
eventually is_accent "179,120" || fail "menu cursor bar missing: $(pixel 179,120)"
not_accent 12,97 || fail "list not dimmed under the menu"
key Down
eventually is_accent "179,150" || fail "menu cursor did not move: $(pixel 179,150)"
key Escape
eventually bar_at 1 || fail "menu did not close: $(pixel 12,97)"

# Return (A) opens the text file under the cursor; Escape (B) comes back to it.
no_bar_at() { ! bar_at "$1"; }
key Return
eventually no_bar_at 1 || fail "Return did not open the preview"
key Escape
eventually bar_at 1 || fail "Escape did not close the preview: $(pixel 12,97)"
echo ok
