#!/usr/bin/env bash
# Builds the port package: DIST/VEKFiles.zip holding the launcher VEKFiles.sh,
# the folder VEKFiles/ (the console binary, stripped, and the UI font) and the
# cover VEKFiles.png, the file list as the program's screenshot mode draws it.
#   scripts/package.sh CONSOLE_BIN DESKTOP_BIN DIST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
console_bin=$(realpath "${1:?console binary}")
desktop_bin=$(realpath "${2:?desktop binary}")
dist=${3:?output folder}
font=$root/assets/fonts/NotoSansSC-Regular.ttf
cover_size=480x360 # what front-ends show beside a game list on 640x480 and larger screens
die() { echo "package: $*" >&2; exit 1; }
[ -f "$font" ] || die "no UI font at $font (scripts/deps.sh fetches it)"
. "$root/tests/lib/xvfb.sh"

work=$(mktemp -d)
trap 'stop_xvfb || true; rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage/VEKFiles/assets/fonts"
aarch64-linux-gnu-strip -o "$stage/VEKFiles/vek-files" "$console_bin"
chmod 755 "$stage/VEKFiles/vek-files"
cp "$font" "$stage/VEKFiles/assets/fonts/"
install -m 755 "$root/scripts/VEKFiles.sh" "$stage/VEKFiles.sh"

# The cover: the screenshot tour's file list of a console's game card. In a
# private mount namespace the card sits where a console has it (/mnt/sdcard);
# where none can be made, in the scratch folder.
card() { # folder: fills it with a typical card
    mkdir -p "$1"/{bios,gb,gba,nes,ports,psx,snes,screenshots}
    printf 'VEK Files PRO\n' >"$1/readme.txt"
    head -c 4096 /dev/zero >"$1/gba/game.gba"
}
export -f card
tour() { # card folder: runs the screenshot mode on it
    HOME=$work/home MORVEL_SAVE_DIR=$work/home "$desktop_bin" --size 640x480 --shots "$work/shots" "$1" >/dev/null 2>&1
}
mkdir -p "$work/home"
start_xvfb 640x480
(
    share_port_lock # the tour starts the share server
    export work desktop_bin
    if unshare -m true 2>/dev/null; then ns=(unshare -m)
    elif unshare --user --map-root-user --mount true 2>/dev/null; then ns=(unshare --user --map-root-user --mount)
    else ns=(); fi
    if [ ${#ns[@]} -gt 0 ]; then
        "${ns[@]}" bash -c "mount -t tmpfs -o size=32g tmpfs /mnt && card /mnt/sdcard && $(declare -f tour); tour /mnt/sdcard"
    else
        card "$work/sdcard" && tour "$work/sdcard"
    fi
) || die "the screenshot mode failed"
stop_xvfb
[ -s "$work/shots/01-list.png" ] || die "the screenshot mode wrote no file list"
convert "$work/shots/01-list.png" -resize "$cover_size" -strip "$stage/VEKFiles.png"

mkdir -p "$dist"
rm -f "$dist/VEKFiles.zip"
# The launcher comes first: a package is named after its first top-level script.
(cd "$stage" && zip -q -X -r "$work/VEKFiles.zip" VEKFiles.sh VEKFiles.png VEKFiles)
mv "$work/VEKFiles.zip" "$dist/VEKFiles.zip"
echo "package: $dist/VEKFiles.zip ($(stat -c %s "$dist/VEKFiles.zip") bytes; binary $(stat -c %s "$stage/VEKFiles/vek-files") bytes)"
