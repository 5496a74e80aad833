#!/usr/bin/env bash
# The port package installed by the program itself: the zip goes into a
# fixture inbox, the desktop build's Ports manager installs it into a fixture
# ports folder (A on the packages tab), the tree is checked, and the installed
# launcher starts the aarch64 program under qemu-user.
#   tests/package/dogfood.sh ZIP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
. "$here/../lib/xvfb.sh"
. "$here/../lib/aarch64.sh"
zip=$(realpath "${1:?zip}")
bin=${VEK_BIN:-$src/build/vek-files}
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 640x480
scratch_setup
ports=$tmp/ports
mkdir -p "$tmp/start" "$tmp/save" "$ports" "$tmp/inbox" "$tmp/shipped"
cp "$zip" "$tmp/inbox/VEKFiles.zip"
(cd "$tmp/shipped" && unzip -q "$zip")

VEK_PORTS=$ports VEK_PORTS_INBOX=$tmp/inbox MORVEL_SAVE_DIR=$tmp/save MORVEL_LANG=en \
    "$bin" --size 640x480 "$tmp/start" >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window || true)
[ -n "$wid" ] || fail "no window"

pixel() {
    import -window "$wid" "$tmp/shot.png"
    convert "$tmp/shot.png" -format '%[fx:int(255*p{'"$1"'}.r+0.5)],%[fx:int(255*p{'"$1"'}.g+0.5)],%[fx:int(255*p{'"$1"'}.b+0.5)]' info:
}
# The active tab pill of the Ports page is teal, the other one grey.
tealish() {
    local r g b
    IFS=, read -r r g b <<<"$(pixel "$1")"
    [ "$r" -lt 80 ] && [ "$g" -gt 150 ] && [ "$b" -gt 150 ]
}
# press_until KEY CMD...: presses KEY until CMD holds (a press that a slow
# frame swallowed is sent again).
press_until() {
    local k=$1
    shift
    for _ in 1 2 3 4 5 6 7 8; do
        press_key "$wid" "$k"
        for _ in $(seq 75); do
            "$@" && return 0
            kill -0 "$app_pid" 2>/dev/null || return 1
            sleep 0.2
        done
    done
    return 1
}
# The action menu of an empty folder has 21 rows; its scroll thumb (x 463-465)
# is 22 px tall and starts at y 110 + 13.7 * cursor. Prints the cursor row.
menu_cursor() {
    import -window "$wid" "$tmp/menu.png"
    convert "$tmp/menu.png" -crop 1x320+464+100 -depth 8 txt:- |
        awk -F'[(),: ]+' '/^0,/ { if ($3 < 80 && $4 > 120 && $5 > 120) { n++; sum += $2 } }
            END { if (n) printf "%d\n", ((100 + sum / n - 121) / 13.7) + 0.5; else print -1 }'
}
menu_open() { [ "$(menu_cursor)" -ge 0 ]; }
cursor_moved() { [ "$(menu_cursor)" != "$1" ]; }

press_until Tab menu_open || fail "no action menu"
ports_row=12 # after the file, search, view, bookmark, place, share and storage actions
for _ in $(seq 40); do
    at=$(menu_cursor)
    [ "$at" = $ports_row ] && break
    if [ "$at" -lt $ports_row ]; then press_until Down cursor_moved "$at" || fail "Down did nothing at row $at"
    else press_until Up cursor_moved "$at" || fail "Up did nothing at row $at"; fi
done
[ "$(menu_cursor)" = $ports_row ] || fail "menu cursor at $(menu_cursor), not on the Ports manager"
on_tab0() { tealish "30,95"; }
not_tab0() { ! tealish "30,95"; }
press_until Return on_tab0 || fail "the Ports page did not open"
installed() { [ -f "$ports/VEKFiles.sh" ] && grep -q '<path>./VEKFiles.sh</path>' "$ports/gamelist.xml" 2>/dev/null; }
press_until Right not_tab0 || fail "Right did not switch to the packages tab"
# The package is built for aarch64: on this machine the Ports page asks
# first (a dimmed page), and Right then Return confirms.
base=$(pixel "3,240")
asked() { [ "$(pixel "3,240")" != "$base" ]; }
for _ in 1 2 3 4; do
    installed && break
    press_until Return asked || continue
    press_key "$wid" Right
    sleep 0.5
    press_key "$wid" Return
    for _ in $(seq 100); do
        installed && break
        sleep 0.3
    done
done
installed || fail "not installed: $(ls -A "$ports")"
kill -0 "$app_pid" || fail "the program died"

# The tree: launcher, game folder with the program folder, picture, game-list entry.
[ "$(cd "$ports" && ls -A | sort | tr '\n' ' ')" = "VEKFiles VEKFiles.png VEKFiles.sh gamelist.xml gamelist.xml.bak " ] ||
    fail "ports folder holds: $(ls -A "$ports")"
cmp -s "$ports/VEKFiles.sh" "$tmp/shipped/VEKFiles.sh" || fail "the launcher differs from the shipped one"
cmp -s "$ports/VEKFiles.png" "$tmp/shipped/VEKFiles.png" || fail "the picture differs from the cover"
# Each top-level item of the package under its own name, modes kept.
for f in VEKFiles/vek-files VEKFiles/vek-files-sdl VEKFiles/port.json VEKFiles/assets/fonts/NotoSansSC-Regular.ttf; do
    cmp -s "$ports/$f" "$tmp/shipped/$f" || fail "game folder: $f missing or different"
done
[ -x "$ports/VEKFiles/vek-files" ] && [ -x "$ports/VEKFiles.sh" ] || fail "the program or its launcher lost its x bits"
# The entry is the package's own gameinfo.xml block.
grep -q '<name>VEK Files PRO</name>' "$ports/gamelist.xml" && grep -q '<image>./VEKFiles.png</image>' "$ports/gamelist.xml" ||
    fail "gamelist.xml: $(cat "$ports/gamelist.xml")"
[ "$(grep -c '<game>' "$ports/gamelist.xml")" = 1 ] || fail "gamelist.xml: $(cat "$ports/gamelist.xml")"
[ -f "$tmp/inbox/VEKFiles.zip" ] || fail "the package left the inbox"

# The installed launcher starts the aarch64 program (front-ends run it with
# sh).
console=$tmp/console
mkdir -p "$console/usr/bin"
: >"$console/usr/bin/morvel"
set +e
while IFS='|' read -r cwd vars want; do
    # shellcheck disable=SC2086
    out=$(cd "$cwd" && with_aarch64 env -u MORVEL_INPUT_CONFIG -u MORVEL_SWAP_AB -u MORVEL_SWAP_XY $vars sh "$ports/VEKFiles.sh" --keys)
    rc=$?
    [ $rc = 77 ] && { echo "dogfood: installed; no user namespace with binfmt_misc here: launcher not run"; exit 77; }
    [ $rc = 0 ] && [ "$out" = "$want" ] || fail "installed launcher with '$vars': status $rc, '$out', want '$want'"
done <<EOF
/||a=7 b=6 x=8 y=5 swap_ab=false
$tmp/start|QEMU_LD_PREFIX=$console|a=6 b=7 x=8 y=5 swap_ab=false
$ports|QEMU_LD_PREFIX=$console MORVEL_SWAP_AB=on|a=6 b=7 x=8 y=5 swap_ab=true
EOF
set -e
echo "dogfood: ok"
