#!/usr/bin/env bash
# Image previews in the real program under X: JPEG, WebP, damaged, lying and
# empty images, a quarter turn, and 14000 x 9000 JPEG, 9000 x 6000 WebP,
# 12000 x 8000 PNG and 10000 x 12000 interlaced PNG photos (peak memory printed).
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb 640x480
tmp=$(mktemp -d)
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    rm -rf "$tmp"
    stop_xvfb
}
trap cleanup EXIT
mkdir -p "$tmp/home"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save MORVEL_LANG=en
# Under ASan, freed blocks wait in its quarantine (256 MB) and would count in
# the peaks measured here as if the decoders still held them.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}quarantine_size_mb=16"

/usr/bin/python3 - "$tmp" <<'EOF'
import os, struct, sys, zlib
from PIL import Image
t = sys.argv[1]
def folder(n):
    os.makedirs(os.path.join(t, n), exist_ok=True)
    return os.path.join(t, n)
Image.new("RGB", (200, 100), (220, 20, 20)).save(folder("jpeg") + "/photo.jpg", quality=95)
Image.new("RGB", (200, 100), (20, 200, 20)).save(t + "/green.png")
Image.new("L", (200, 100), 128).save(folder("grayjpg") + "/gray.jpg")
# Saved with the inverted Adobe convention; pure red on screen.
Image.new("CMYK", (200, 100), (0, 255, 255, 0)).save(folder("cmykjpg") + "/ink.jpg")
photo = open(t + "/jpeg/photo.jpg", "rb").read()
# Cut inside the tables, before any frame header.
open(folder("damagedjpg") + "/cut.jpg", "wb").write(photo[:100])
# An APP0 marker, then noise (fixed seed) where the other markers should be.
import random
open(folder("noisejpg") + "/noise.jpg", "wb").write(b"\xff\xd8\xff\xe0" + random.Random(7).randbytes(400))
good = open(t + "/green.png", "rb").read()
# Valid signature and header, then garbage where the pixel data should be.
open(folder("damaged") + "/broken.png", "wb").write(good[:33] + b"\x00\x00\x00\x10IDAT" + os.urandom(16) + b"\x00" * 4)
# A header that claims 60000 x 60000 pixels over a few bytes of data.
ihdr = struct.pack(">IIBBBBB", 60000, 60000, 8, 6, 0, 0, 0)
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
open(folder("lying") + "/huge.png", "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\x00" * 64)) + chunk(b"IEND", b""))
open(folder("empty") + "/zero.png", "wb").close()
# A GIF header claiming 6000 x 6000: 36 million pixels, 324 MB for the loader.
open(folder("hugegif") + "/huge.gif", "wb").write(b"GIF89a" + struct.pack("<HH", 6000, 6000) + b"\0" * 3 + b";")
# A TGA header claiming 65535 x 65535 pixels over a few bytes.
open(folder("lyingtga") + "/huge.tga", "wb").write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 65535, 65535, 24, 0) + b"\x10" * 30)
# 126 million pixels: more than a full decode may take, fine at a reduced scale.
Image.new("RGB", (14000, 9000), (20, 20, 210)).save(folder("big") + "/big.jpg", quality=80)
Image.new("RGB", (9000, 6000), (20, 20, 210)).save(folder("bigwebp") + "/big.webp", quality=80)
Image.new("RGB", (12000, 8000), (20, 20, 210)).save(folder("bigpng") + "/big.png", compress_level=1)
# Interlaced (Adam7) 10000 x 12000, written pass by pass: a few hundred KB.
def interlaced_png(path, w, h, rgb):
    z = zlib.compressobj(9)
    parts = []
    for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
        pw, ph = max(0, (w - x0 + dx - 1) // dx), max(0, (h - y0 + dy - 1) // dy)
        if pw and ph:
            row = b"\0" + bytes(rgb) * pw
            parts += [z.compress(row) for _ in range(ph)]
    parts.append(z.flush())
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1)
    open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
interlaced_png(folder("biginterlaced") + "/big.png", 10000, 12000, (20, 20, 210))
leaf = Image.new("RGB", (200, 100), (20, 200, 20))
for ext in ("bmp", "gif", "tga"):
    leaf.save(folder(ext) + "/leaf." + ext)
leaf.save(folder("progjpg") + "/leaf.jpg", progressive=True, quality=95)
# A progressive header claiming 65000 x 65000: the decoder would need
# gigabytes of coefficients before noticing the data is missing.
prog = bytearray(open(t + "/progjpg/leaf.jpg", "rb").read())
sof = prog.index(b"\xff\xc2")
prog[sof + 5:sof + 9] = struct.pack(">HH", 65000, 65000)
open(folder("hugeprog") + "/huge.jpg", "wb").write(prog)
# QOI: the first pixel, then runs of it, then the end marker.
q = b"qoif" + struct.pack(">IIBB", 200, 100, 3, 0) + bytes([0xFE, 20, 200, 20])
left = 200 * 100 - 1
while left:
    n = min(left, 62)
    q += bytes([0xC0 | (n - 1)])
    left -= n
open(folder("qoi") + "/leaf.qoi", "wb").write(q + b"\0" * 7 + b"\1")
EOF
for ext in psd hdr; do
    mkdir -p "$tmp/$ext"
    convert "$tmp/green.png" "$tmp/$ext/leaf.$ext"
done
mkdir -p "$tmp/interlaced"
convert "$tmp/green.png" -interlace PNG "$tmp/interlaced/leaf.png"
mkdir -p "$tmp/webp"
cwebp -quiet "$tmp/green.png" -o "$tmp/webp/leaf.webp"

# Screenshot of the whole X screen.
snap() { import -window root "$1"; }
# RGB of one pixel of a PNG, as "r,g,b".
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2"'}.r)],%[fx:int(255*p{'"$2"'}.g)],%[fx:int(255*p{'"$2"'}.b)]' info:; }
# True when r,g,b is near the wanted colour.
near() {
    local IFS=,
    set -- $1 $2
    local d=$(( ($1-$4)*($1-$4) + ($2-$5)*($2-$5) + ($3-$6)*($3-$6) ))
    [ "$d" -lt 2000 ]
}
press() {
    xdotool keydown "$1"
    sleep 0.12
    xdotool keyup "$1"
    sleep 0.1
}

# Screenshots until two in a row are the same (at most about 30 s); leaves it in $2.
settle() {
    snap "$2"
    for _ in $(seq 100); do
        sleep 0.1
        snap "$tmp/settle.png"
        if [ "$(compare -metric AE "$2" "$tmp/settle.png" null: 2>&1)" = 0 ]; then return 0; fi
        mv "$tmp/settle.png" "$2"
    done
    fail "$1: the screen does not settle"
}
# Presses a key until the screen changes, then waits for it to settle into $3.
press_until_changed() {
    local before=$tmp/before.png
    settle "$1" "$before"
    for _ in $(seq 5); do
        press "$2"
        for _ in $(seq 15); do
            snap "$3"
            if [ "$(compare -metric AE "$before" "$3" null: 2>&1)" != 0 ]; then
                settle "$1" "$3"
                return 0
            fi
            sleep 0.2
        done
    done
    fail "$1: $2 changes nothing on screen"
}

# Opens the only file of a folder with A; the settled picture is $tmp/NAME.png.
open_first() {
    "$bin" --size 640x480 "$tmp/$1" >/dev/null 2>"$tmp/err" &
    app_pid=$!
    local wid
    wid=$(wait_window) || fail "$1: no window: $(cat "$tmp/err")"
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    # Wait for the first drawn frame: a window not drawn yet is one flat colour.
    for _ in $(seq 150); do
        snap "$tmp/first.png"
        [ "$(convert "$tmp/first.png" -format '%k' info:)" -gt 10 ] && break
        sleep 0.1
    done
    press_until_changed "$1" Return "$tmp/$1.png"
}
stop_app() {
    kill -0 "$app_pid" 2>/dev/null || fail "$1: the program died: $(cat "$tmp/err")"
    kill -TERM "$app_pid"
    local rc=0
    wait "$app_pid" || rc=$?
    app_pid=""
    [ $rc = 0 ] || fail "$1: exit status $rc: $(tail -n 20 "$tmp/err")"
}

red=220,20,20
green=20,200,20
blue=20,20,210

# JPEG 200 x 100: drawn 620 x 310 in the middle of the panel, then 195 x 390 after X.
open_first jpeg
near "$(pixel "$tmp/jpeg.png" 320,247)" $red || fail "jpeg: centre is $(pixel "$tmp/jpeg.png" 320,247)"
near "$(pixel "$tmp/jpeg.png" 20,247)" $red || fail "jpeg: left edge not covered"
near "$(pixel "$tmp/jpeg.png" 320,70)" $red && fail "jpeg: image reaches above its fitted height"
press_until_changed turned space "$tmp/turned.png"
near "$(pixel "$tmp/turned.png" 320,70)" $red || fail "turned: no image at the top of the panel"
near "$(pixel "$tmp/turned.png" 320,430)" $red || fail "turned: no image at the bottom of the panel"
near "$(pixel "$tmp/turned.png" 150,247)" $red && fail "turned: image still covers the left side"
near "$(pixel "$tmp/turned.png" 490,247)" $red && fail "turned: image still covers the right side"
peak=$(awk '/VmHWM/ {print $2}' "/proc/$app_pid/status")
echo "200 x 100 JPEG: peak resident memory ${peak} KiB"
base=$peak
stop_app jpeg

open_first grayjpg
near "$(pixel "$tmp/grayjpg.png" 320,247)" 128,128,128 || fail "gray jpeg: centre is $(pixel "$tmp/grayjpg.png" 320,247)"
stop_app grayjpg
open_first cmykjpg
near "$(pixel "$tmp/cmykjpg.png" 320,247)" 255,0,0 || fail "cmyk jpeg: centre is $(pixel "$tmp/cmykjpg.png" 320,247)"
stop_app cmykjpg

open_first webp
near "$(pixel "$tmp/webp.png" 320,247)" $green || fail "webp: centre is $(pixel "$tmp/webp.png" 320,247)"
stop_app webp

# The other kinds of the list open through the same loader.
greenish() {
    local IFS=,
    set -- $1
    [ "$2" -gt $(($1 + 60)) ] && [ "$2" -gt $(($3 + 60)) ]
}
for ext in bmp gif tga psd hdr qoi interlaced progjpg; do
    open_first $ext
    greenish "$(pixel "$tmp/$ext.png" 320,247)" || fail "$ext: centre is $(pixel "$tmp/$ext.png" 320,247)"
    stop_app $ext
done

# Unreadable images show the same message in the panel; those whose headers
# claim more than a preview may decode show another one.
for c in damaged empty damagedjpg noisejpg lying lyingtga hugeprog hugegif; do
    open_first $c
    stop_app $c
    convert "$tmp/$c.png" -crop 600x370+20+62 +repage "$tmp/$c-panel.png"
done
same_panel() {
    [ "$(compare -metric AE "$tmp/$1-panel.png" "$tmp/$2-panel.png" null: 2>&1)" = 0 ]
}
for c in empty damagedjpg noisejpg; do
    same_panel damaged $c || fail "$c: panel differs from the damaged image's"
done
for c in lyingtga hugeprog hugegif; do
    same_panel lying $c || fail "$c: panel differs from the huge PNG's"
done
same_panel damaged lying && fail "lying: shows the damaged image's message"
for c in damaged lying; do
    colours=$(convert "$tmp/$c-panel.png" -format '%k' info:)
    [ "$colours" -gt 2 ] || fail "$c: no message drawn in the panel"
done
near "$(pixel "$tmp/damaged.png" 320,300)" $green && fail "damaged: pixels drawn"

# Large photos are decoded at a reduced size; the info keeps their own size.
for c in big bigwebp bigpng biginterlaced; do
    open_first $c
    # The frame that decodes it holds the screen for a moment.
    for _ in $(seq 100); do
        near "$(pixel "$tmp/$c.png" 320,247)" $blue && break
        sleep 0.3
        snap "$tmp/$c.png"
    done
    near "$(pixel "$tmp/$c.png" 320,247)" $blue || fail "$c: centre is $(pixel "$tmp/$c.png" 320,247)"
    peak=$(awk '/VmHWM/ {print $2}' "/proc/$app_pid/status")
    echo "$c: peak resident memory ${peak} KiB"
    # A full-size decode would hold 216 MB (WebP) to 480 MB (interlaced PNG) more.
    [ $((peak - base)) -lt 204800 ] || fail "$c: peak ${peak} KiB against ${base} KiB for a small photo"
    stop_app $c
done
echo ok
