#!/usr/bin/env bash
# Builds the port package: DIST/VEKFiles.zip holding the launcher VEKFiles.sh,
# the folder VEKFiles/ (the console binaries, DRM and SDL, stripped; the UI
# font and its fallbacks; the licence texts of what they carry; port.json and gameinfo.xml for
# the ports managers and front-ends) and the cover VEKFiles.png, the file list
# as the program's screenshot mode draws it.
#   scripts/package.sh CONSOLE_BIN CONSOLE_SDL_BIN DESKTOP_BIN DIST
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
console_bin=$(realpath "${1:?console binary}")
console_sdl_bin=$(realpath "${2:?SDL console binary}")
desktop_bin=$(realpath "${3:?desktop binary}")
dist=${4:?output folder}
font=$root/assets/fonts/NotoSansSC-Regular.ttf
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files"
font_tgz=$cache/expo-google-fonts-noto-sans-sc-0.4.3.tgz
sysroot=$cache/sysroot-bullseye-arm64 # the static image libraries' Debian packages
rl_tar=$cache/raylib/raylib_6.0+ds.orig.tar.gz
cover_size=480x360 # what front-ends show beside a game list on 640x480 and larger screens
title="VEK Files PRO"
desc="A full-screen file manager for handheld consoles: browse, copy, move, recycle bin, zip extraction, previews, FTP and SMB, and sharing to a phone over the network."
die() { echo "package: $*" >&2; exit 1; }
[ -f "$font" ] || die "no UI font at $font (scripts/deps.sh fetches it)"
for f in "$font_tgz" "$rl_tar" "$sysroot/.complete"; do
    [ -e "$f" ] || die "missing $f (scripts/deps.sh and scripts/deps-console.sh make it)"
done
. "$root/tests/lib/xvfb.sh"

work=$(mktemp -d)
trap 'stop_xvfb || true; rm -rf "$work"' EXIT
stage=$work/stage
mkdir -p "$stage/VEKFiles/assets/fonts"
aarch64-linux-gnu-strip -o "$stage/VEKFiles/vek-files" "$console_bin"
aarch64-linux-gnu-strip -o "$stage/VEKFiles/vek-files-sdl" "$console_sdl_bin"
chmod 755 "$stage/VEKFiles/vek-files" "$stage/VEKFiles/vek-files-sdl"
cp "$font" "$stage/VEKFiles/assets/fonts/"
# The fallback fonts (cut to the scripts they serve) and the packages they
# came from, for their licence texts.
fallbacks="NotoSans-Extra:noto-sans-0.4.2 NotoSansKR-Hangul:noto-sans-kr-0.4.3
  NotoSansHebrew-Hebrew:noto-sans-hebrew-0.4.1 NotoSansArabic-Arabic:noto-sans-arabic-0.4.3
  NotoSansThai-Thai:noto-sans-thai-0.4.2 NotoEmoji-Emoji:noto-emoji-0.4.7"
for fb in $fallbacks; do
    f=$root/assets/fonts/${fb%%:*}.ttf
    [ -f "$f" ] || die "no fallback font $f (scripts/deps.sh makes it)"
    [ -f "$cache/expo-google-fonts-${fb#*:}.tgz" ] || die "missing $cache/expo-google-fonts-${fb#*:}.tgz (scripts/deps.sh fetches it)"
    cp "$f" "$stage/VEKFiles/assets/fonts/"
done
install -m 755 "$root/scripts/VEKFiles.sh" "$stage/VEKFiles.sh"

# Licence texts of what the binaries and the folder carry: the fonts, raylib,
# the image and archive libraries and the JSON reader (compiled in from the
# Debian packages of the root they were built against), the GCC runtime
# (linked in). SDL2 and the GPU stack are the device's own.
lic=$stage/VEKFiles/licenses
mkdir -p "$lic"
tar -xzOf "$font_tgz" package/LICENSE_FONT >"$lic/NotoSansSC-OFL.txt"
for fb in $fallbacks; do
    tar -xzOf "$cache/expo-google-fonts-${fb#*:}.tgz" package/LICENSE_FONT >"$lic/${fb%%:*}-OFL.txt"
done
tar -xzOf "$rl_tar" --wildcards '*/LICENSE' >"$lic/raylib.txt"
while read -r name pkg; do
    cp "$sysroot/usr/share/doc/$pkg/copyright" "$lic/$name.txt" || die "no copyright file of $pkg in $sysroot"
done <<EOF
libwebp libwebp6
libjpeg-turbo libjpeg62-turbo
libpng libpng16-16
zlib zlib1g
libarchive libarchive13
nettle libnettle8
xz-lzma liblzma5
zstd libzstd1
bzip2 libbz2-1.0
nlohmann-json nlohmann-json3-dev
EOF
cp /usr/share/doc/libstdc++6-arm64-cross/copyright "$lic/gcc-runtime.txt" || die "no copyright file of the GCC runtime"
for f in "$lic"/*.txt; do [ -s "$f" ] || die "empty licence text $f"; done

# The newest glibc either binary needs, as the ports managers compare it.
min_glibc=$(aarch64-linux-gnu-objdump -T "$stage/VEKFiles/vek-files" "$stage/VEKFiles/vek-files-sdl" |
    grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n1)
[ -n "$min_glibc" ] || die "no glibc version read from the binaries"
python3 - "$stage/VEKFiles" "$title" "$desc" "$min_glibc" <<'PY'
import json, sys
from xml.sax.saxutils import escape
folder, title, desc, glibc = sys.argv[1:]
port = {
    "version": 4,
    "name": "VEKFiles.zip",
    "items": ["VEKFiles.sh", "VEKFiles.png", "VEKFiles"],
    "items_opt": [],
    "attr": {
        "title": title,
        "porter": ["VEK Files PRO developers"],
        "desc": desc,
        "inst": "Ready to run: unzip into the ports folder.",
        "genres": ["tools"],
        "image": {"cover": "VEKFiles.png"},
        "rtr": True,
        "exp": False,
        "runtime": [],
        "reqs": [],
        "arch": ["aarch64"],
        "min_glibc": glibc,
    },
}
with open(f"{folder}/port.json", "w", encoding="utf-8") as f:
    json.dump(port, f, indent=2, ensure_ascii=False)
    f.write("\n")
with open(f"{folder}/gameinfo.xml", "w", encoding="utf-8") as f:
    f.write('<?xml version="1.0"?>\n<gameList>\n  <game>\n'
            f"    <path>./VEKFiles.sh</path>\n    <name>{escape(title)}</name>\n"
            f"    <desc>{escape(desc)}</desc>\n    <image>./VEKFiles.png</image>\n"
            "  </game>\n</gameList>\n")
PY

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
echo "package: $dist/VEKFiles.zip ($(stat -c %s "$dist/VEKFiles.zip") bytes; binaries $(stat -c %s "$stage/VEKFiles/vek-files")" \
    "(DRM) and $(stat -c %s "$stage/VEKFiles/vek-files-sdl") (SDL) bytes; glibc $min_glibc)"
