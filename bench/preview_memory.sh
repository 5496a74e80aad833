#!/usr/bin/env bash
# Peak memory of image previews in the desktop build under Xvfb.
#   bench/preview_memory.sh BIN [BIN_BEFORE]
# Makes a 10000 x 12000 interlaced PNG, an 8000 x 7500 HDR and a 10900 x 10900
# RGBA QOI (small files of one colour), then for each binary prints the peak
# resident memory (VmHWM) of the idle program on the list screen and of the
# program once it shows each image, with the difference (and the colour at the
# panel's centre: the image's, 20,20,210 or near, when it is drawn). With two binaries it
# prints the ratio of their differences.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/lib/xvfb.sh"

scratch_setup
mkdir -p "$tmp/home"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save MORVEL_LANG=en
/usr/bin/python3 - "$tmp" <<'EOF'
import os, struct, sys, zlib
t = sys.argv[1]
def folder(n):
    os.makedirs(os.path.join(t, n), exist_ok=True)
    return os.path.join(t, n)
chunk = lambda k, d: struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d))
# Adam7, written pass by pass.
w, h = 10000, 12000
z = zlib.compressobj(9)
parts = []
for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
    pw, ph = max(0, (w - x0 + dx - 1) // dx), max(0, (h - y0 + dy - 1) // dy)
    if pw and ph:
        row = b"\0" + bytes((20, 20, 210)) * pw
        parts += [z.compress(row) for _ in range(ph)]
parts.append(z.flush())
ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 1)
open(folder("png") + "/interlaced.png", "wb").write(
    b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))
# Run-length coded RGBE scanlines.
w, h = 8000, 7500
line = bytearray(b"\x02\x02" + struct.pack(">H", w))
for value in (10, 10, 200, 128):
    left = w
    while left:
        n = min(left, 127)
        line += bytes((128 + n, value))
        left -= n
with open(folder("hdr") + "/radiance.hdr", "wb") as f:
    f.write(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n" % (h, w))
    f.write(bytes(line) * h)
# The first pixel, then runs of it, then the end marker.
w, h = 10900, 10900
left = w * h - 1
ops = bytearray(bytes((0xFF, 20, 20, 210, 255)))
ops += b"\xfd" * (left // 62)
if left % 62:
    ops.append(0xC0 | (left % 62 - 1))
open(folder("qoi") + "/large.qoi", "wb").write(
    b"qoif" + struct.pack(">IIBB", w, h, 4, 0) + bytes(ops) + b"\0" * 7 + b"\1")
EOF
sizes=$(cd "$tmp" && du -k png/interlaced.png hdr/radiance.hdr qoi/large.qoi | awk '{printf "%s %s KiB; ", $2, $1}')
echo "files: $sizes"

start_xvfb 640x480
screen_sum() { xwd -root -silent | md5sum | cut -d' ' -f1; }
hwm() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

# peak BIN FOLDER OPEN: the program's peak resident KiB once it shows FOLDER's
# list (OPEN=0) or, OPEN=1, the preview of its only file, and then the colour
# at the panel's centre; "died" when it did not live to show it.
peak() {
    local bin=$1 dir=$2 open=$3 wid before now centre=""
    "$bin" --size 640x480 "$dir" >/dev/null 2>&1 &
    app_pid=$!
    wid=$(wait_window) || { echo "no window" >&2; exit 1; }
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    sleep 2 # start-up and the first frames are over
    if [ "$open" = 1 ]; then
        before=$(screen_sum)
        xdotool keydown Return
        sleep 0.15
        xdotool keyup Return
        # The decoding frame holds the screen; once it changes and settles, the preview is up.
        for _ in $(seq 600); do
            now=$(screen_sum)
            [ "$now" != "$before" ] && break
            kill -0 "$app_pid" 2>/dev/null || break
            sleep 0.1
        done
        sleep 1
    fi
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" 2>/dev/null || true
        echo "died"
        app_pid=""
        return
    fi
    if [ "$open" = 1 ]; then
        # The panel's centre: the image's colour once it is drawn, the panel's with a message.
        centre=$(import -window root png:- | convert - -format '%[fx:int(255*p{320,247}.r)],%[fx:int(255*p{320,247}.g)],%[fx:int(255*p{320,247}.b)]' info:)
    fi
    echo "$(hwm "$app_pid") ${centre:--}"
    kill "$app_pid" && wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

measure() { # bin label -> lines "label image peak_kib delta_kib", also kept in $tmp/LABEL
    local bin=$1 label=$2 idle p centre
    read -r idle _ <<<"$(peak "$bin" "$tmp/png" 0)"
    printf '%-7s %-32s %8s KiB\n' "$label" "idle (list screen)" "$idle"
    : >"$tmp/$label"
    for c in png/interlaced.png hdr/radiance.hdr qoi/large.qoi; do
        read -r p centre <<<"$(peak "$bin" "$tmp/${c%%/*}" 1)"
        if [ "$p" = died ]; then
            printf '%-7s %-32s %8s\n' "$label" "$c" "killed"
            echo "$c -1" >>"$tmp/$label"
            continue
        fi
        printf '%-7s %-32s %8s KiB  (+%d MiB over idle; panel centre %s)\n' "$label" "$c" "$p" $(((p - idle) / 1024)) "$centre"
        echo "$c $((p - idle))" >>"$tmp/$label"
    done
}

measure "$1" after
if [ $# -ge 2 ]; then
    measure "$2" before
    paste "$tmp/after" "$tmp/before" | awk '{ if ($2 > 0 && $4 > 0) printf "%-24s memory over idle, before/after: %.1f\n", $1, $4 / $2 }'
fi
