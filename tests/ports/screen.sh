#!/usr/bin/env bash
# The Ports manager under X at 640x480: opened from the action menu, A on the
# packages tab installs the inbox's package into the ports folder, A on the
# installed tab moves it into the recycle bin; the package stays in the inbox.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 640x480
scratch_setup

mkdir -p "$tmp/start" "$tmp/save" "$tmp/ports" "$tmp/inbox" "$tmp/pkg/data"
printf '#!/bin/sh\necho doom\n' >"$tmp/pkg/Doom.sh"
printf 'png' >"$tmp/pkg/Doom.png"
printf 'wad' >"$tmp/pkg/data/doom.wad"
(cd "$tmp/pkg" && zip -q -r -X "$tmp/inbox/doom.zip" .)

VEK_PORTS=$tmp/ports VEK_PORTS_INBOX=$tmp/inbox MORVEL_SAVE_DIR=$tmp/save MORVEL_LANG=en \
    "$bin" --size 640x480 "$tmp/start" >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window || true)
[ -n "$wid" ] || fail "no window"

pixel() {
    import -window "$wid" "$tmp/shot.png"
    convert "$tmp/shot.png" -format '%[fx:int(255*p{'"$1"'}.r+0.5)],%[fx:int(255*p{'"$1"'}.g+0.5)],%[fx:int(255*p{'"$1"'}.b+0.5)]' info:
}
key() { press_key "$wid" "$1"; }
is_accent() { [ "$(pixel "$1")" = "20,200,200" ]; }
# The active tab pill (accent at 0.85 over the panel): teal, not the panel's grey.
tealish() {
    local r g b
    IFS=, read -r r g b <<<"$(pixel "$1")"
    [ "$r" -lt 80 ] && [ "$g" -gt 150 ] && [ "$b" -gt 150 ]
}
# Waits by polling, up to about 2 minutes (sanitizer builds on a loaded machine).
wait_for() {
    for _ in $(seq 600); do
        "$@" && return 0
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.2
    done
    "$@"
}

# Empty folder: the menu holds New folder, New file, Search, Sort by, Theme,
# Hidden files, Bookmark this folder, Bookmarks, Places, Go to path, Send
# files over Wi-Fi, Storage report, then Ports manager (row 12).
key Tab
eventually is_accent "179,120" || fail "no action menu: $(pixel 179,120)"
for _ in $(seq 12); do key Down; done
key Return
eventually tealish "30,95" || fail "the Ports page did not open: $(pixel 30,95)"

installed() { [ -f "$tmp/ports/Doom.sh" ] && grep -q '<path>./Doom.sh</path>' "$tmp/ports/gamelist.xml" 2>/dev/null; }
key Right
key Return
wait_for installed || fail "not installed: $(ls -A "$tmp/ports")"
[ "$(cat "$tmp/ports/Doom/data/doom.wad")" = wad ] || fail "game data missing"
[ "$(cat "$tmp/ports/Doom.png")" = png ] || fail "picture missing"
[ -e "$tmp/ports/.install-Doom" ] && fail "temporary folder left behind"
[ -f "$tmp/inbox/doom.zip" ] || fail "the package left the inbox"

uninstalled() {
    [ ! -e "$tmp/ports/Doom" ] && [ ! -e "$tmp/ports/Doom.sh" ] &&
        ! grep -q '<path>./Doom.sh</path>' "$tmp/ports/gamelist.xml" 2>/dev/null
}
key Left
key Return
wait_for uninstalled || fail "not uninstalled: $(ls -A "$tmp/ports")"
batch=$(ls -d "$tmp/save/trash"/Doom-* 2>/dev/null | head -n1)
[ -n "$batch" ] || fail "no batch in the recycle bin: $(ls -A "$tmp/save/trash" 2>/dev/null)"
[[ $(basename "$batch") =~ ^Doom-[0-9]+$ ]] || fail "batch name: $batch"
[ "$(cd "$batch" && ls -A | sort | tr '\n' ' ')" = "Doom Doom.png Doom.sh " ] || fail "batch holds: $(ls -A "$batch")"
[ "$(cat "$batch/Doom/data/doom.wad")" = wad ] || fail "game data not in the bin"
[ -f "$tmp/inbox/doom.zip" ] || fail "the package left the inbox"

key Escape
kill -0 "$app_pid" || fail "the program died"
echo ok
