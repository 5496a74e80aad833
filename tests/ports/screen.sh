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

# The ecosystem's layout: a launcher beside the game's folder.
mkdir -p "$tmp/start" "$tmp/save" "$tmp/ports" "$tmp/inbox" "$tmp/pkg/doom/data"
printf '#!/bin/sh\necho doom\n' >"$tmp/pkg/Doom.sh"
chmod 755 "$tmp/pkg/Doom.sh"
printf 'png' >"$tmp/pkg/doom/cover.png"
printf 'wad' >"$tmp/pkg/doom/data/doom.wad"
printf '{"version": 4, "items": ["Doom.sh", "doom"], "attr": {"title": "Doom Classic"}}' >"$tmp/pkg/doom/port.json"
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
# press_until KEY CMD...: presses KEY until CMD holds. A press that a slow
# frame swallowed whole is sent again; one that acts twice does no harm here.
press_until() {
    local k=$1 tries
    shift
    for tries in 1 2 3 4 5 6 7 8; do
        key "$k"
        for _ in $(seq 75); do
            "$@" && return 0
            kill -0 "$app_pid" 2>/dev/null || return 1
            sleep 0.2
        done
    done
    return 1
}

# The action menu of an empty folder has 21 rows: its scroll thumb (x 463-465)
# is 22 px tall and starts at y 110 + 13.7 * cursor; prints the cursor row.
menu_cursor() {
    import -window "$wid" "$tmp/menu.png"
    convert "$tmp/menu.png" -crop 1x320+464+100 -depth 8 txt:- |
        awk -F'[(),: ]+' '/^0,/ { if ($3 < 80 && $4 > 120 && $5 > 120) { n++; sum += $2 } }
            END { if (n) printf "%d\n", ((100 + sum / n - 121) / 13.7) + 0.5; else print -1 }'
}
menu_open() { [ "$(menu_cursor)" -ge 0 ]; }
cursor_moved() { [ "$(menu_cursor)" != "$1" ]; }

press_until Tab menu_open || fail "no action menu: $(pixel 464,121)"
# Ports manager is row 12, after New folder, New file, Search, Sort by, Theme,
# Hidden files, Bookmark this folder, Bookmarks, Places, Go to path, Send files
# over Wi-Fi and Storage report.
for _ in $(seq 40); do
    at=$(menu_cursor)
    [ "$at" = 12 ] && break
    if [ "$at" -lt 12 ]; then press_until Down cursor_moved "$at" || fail "Down did nothing at row $at"
    else press_until Up cursor_moved "$at" || fail "Up did nothing at row $at"; fi
done
[ "$(menu_cursor)" = 12 ] || fail "menu cursor at $(menu_cursor), not on Ports manager"
on_ports_tab0() { tealish "30,95"; }
press_until Return on_ports_tab0 || fail "the Ports page did not open: $(pixel 30,95)"

installed() { [ -f "$tmp/ports/Doom.sh" ] && grep -q '<path>./Doom.sh</path>' "$tmp/ports/gamelist.xml" 2>/dev/null; }
not_tab0() { ! tealish "30,95"; }
press_until Right not_tab0 || fail "Right did not switch to the packages tab"
press_until Return installed || fail "not installed: $(ls -A "$tmp/ports")"
[ "$(cat "$tmp/ports/doom/data/doom.wad")" = wad ] || fail "game data missing"
[ -x "$tmp/ports/Doom.sh" ] || fail "the launcher cannot be run: $(stat -c %A "$tmp/ports/Doom.sh")"
[ "$(cat "$tmp/ports/doom/cover.png")" = png ] || fail "picture missing"
[ -e "$tmp/ports/.install-Doom" ] && fail "temporary folder left behind"
[ -f "$tmp/inbox/doom.zip" ] || fail "the package left the inbox"

uninstalled() {
    [ ! -e "$tmp/ports/doom" ] && [ ! -e "$tmp/ports/Doom.sh" ] &&
        ! grep -q '<path>./Doom.sh</path>' "$tmp/ports/gamelist.xml" 2>/dev/null
}
# The uninstall asks first, with Cancel chosen: Return alone keeps the port.
asking() { [ -d "$tmp/ports/doom" ] && ! tealish "30,95"; }
press_until Left on_ports_tab0 || fail "Left did not switch to the installed tab"
press_until Return asking || fail "no question before the uninstall"
key Return
sleep 1
[ -d "$tmp/ports/doom" ] || fail "Cancel uninstalled the port"
press_until Return asking || fail "no question the second time"
key Left
press_until Return uninstalled || fail "not uninstalled: $(ls -A "$tmp/ports")"
batch=$(ls -d "$tmp/save/trash"/[0-9]* 2>/dev/null | head -n1)
[ -n "$batch" ] || fail "no batch in the recycle bin: $(ls -A "$tmp/save/trash" 2>/dev/null)"
[ "$(cd "$batch" && ls -A | sort | tr '\n' ' ')" = ".gamelist-entry-doom.xml .restore Doom.sh doom " ] ||
    fail "batch holds: $(ls -A "$batch")"
[ "$(cat "$batch/doom/data/doom.wad")" = wad ] || fail "game data not in the bin"
[ -f "$tmp/inbox/doom.zip" ] || fail "the package left the inbox"

kill -0 "$app_pid" || fail "the program died"
echo ok
