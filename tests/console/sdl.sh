#!/usr/bin/env bash
# The aarch64 SDL console binary: it needs only glibc and libSDL2 (GLES2
# through SDL, no GL library), no newer glibc than the DRM one, and under
# qemu-user it draws the list screen into an X server of this machine (arm64
# Mesa in software, EGL as on a device) like the desktop build does, and as a
# client of a Wayland compositor (sway, headless) as on the images where one
# owns the display.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_CONSOLE_SDL_BIN:?}
desktop=${VEK_DESKTOP_BIN:?}
qemu=${VEK_QEMU:-qemu-aarch64-static}
src=${VEK_SOURCE_DIR:?}
out=${VEK_BINARY_DIR:?}/console-shots
target_glibc=2.30
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "sdl: $*: skipped"; exit 77; }
[ -f "$bin" ] || fail "no SDL console binary at $bin (make console builds it)"

readelf -h "$bin" | grep -q 'Machine: *AArch64' || fail "not an aarch64 binary"
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
grep -qx libSDL2-2.0.so.0 <<<"$needed" || fail "does not link libSDL2-2.0.so.0"
for lib in $needed; do
    case "$lib" in
    libc.so.6 | libm.so.6 | libpthread.so.0 | libdl.so.2 | librt.so.1 | ld-linux-aarch64.so.1 | libSDL2-2.0.so.0) ;;
    *) fail "needs $lib" ;;
    esac
done
highest=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n1)
[ -n "$highest" ] || fail "no GLIBC versions read"
[ "$(printf '%s\n%s\n' "$highest" "$target_glibc" | sort -V | tail -n1)" = "$target_glibc" ] ||
    fail "needs GLIBC_$highest, above $target_glibc"
# Strong SDL imports only: a weak one may be missing from the device's SDL2.
sdl_funcs=$(objdump -T "$bin" | awk '$NF ~ /^SDL_/ && $2 != "w" {print $NF}' | sort -u)
echo "sdl binary: $(stat -c %s "$bin") bytes; needs: $(echo $needed); highest GLIBC_$highest;" \
    "$(wc -l <<<"$sdl_funcs") SDL functions"

# The window test needs the arm64 runtime of the multiarch packages and X.
for f in /usr/lib/aarch64-linux-gnu/libSDL2-2.0.so.0 /usr/lib/aarch64-linux-gnu/libEGL.so.1 \
    /usr/lib/aarch64-linux-gnu/dri/swrast_dri.so; do
    [ -e "$f" ] || skip "no $f (arm64 SDL2/Mesa runtime)"
done
command -v Xvfb >/dev/null || skip "no Xvfb"
[ -x "$desktop" ] || skip "no desktop build at $desktop"

start_xvfb 640x480
scratch_setup
cleanup() { # the client first, then its compositor
    for pid in ${app_pid:-} ${sway_pid:-}; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    app_pid=""
    scratch_cleanup
}
trap cleanup EXIT
# Readable by the compositor's user (below); the save folder its own.
chmod 755 "$tmp"
mkdir -p "$tmp/list" "$tmp/save" "$out"
for i in $(seq -w 1 12); do echo "$i" >"$tmp/list/file$i.txt"; done
mkdir "$tmp/list/roms" "$tmp/list/saves"
touch -d '2026-05-01 12:00' "$tmp/list"/*

# shoot NAME CMD...: starts the program on the fixture, captures the X screen
# once the list is drawn, stops it.
shoot() {
    local name=$1 wid
    shift
    MORVEL_SAVE_DIR=$tmp/save HOME=$tmp MORVEL_LANG=en TZ=UTC VEK_FONT=$src/assets/fonts/NotoSansSC-Regular.ttf \
        "$@" --size 640x480 "$tmp/list" >"$tmp/$name.log" 2>&1 &
    app_pid=$!
    wid=$(wait_window || true)
    [ -n "$wid" ] || fail "$name: no window ($(tail -n3 "$tmp/$name.log"))"
    # The cursor bar on the first row (teal, 20,200,200) means the list is drawn.
    drawn() {
        import -window root "$out/$name.png" 2>/dev/null &&
            [ "$(convert "$out/$name.png" -format '%[fx:int(255*p{12,67}.g+0.5)]' info:)" = 200 ]
    }
    eventually drawn || fail "$name: the list was not drawn"
    sleep 1 # the remaining frames (fonts, icons) settle
    import -window root "$out/$name.png"
    kill "$app_pid" && wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
shoot desktop "$desktop"
SDL_VIDEO_X11_FORCE_EGL=1 shoot sdl-aarch64 "$qemu" "$bin"

# The same screen: at most 1% of the pixels differ by more than a little
# (the two GL stacks round differently at glyph edges).
diff=$(compare -metric AE -fuzz 8% "$out/desktop.png" "$out/sdl-aarch64.png" null: 2>&1 || true)
[[ $diff =~ ^[0-9]+$ ]] || fail "compare: $diff"
[ "$diff" -le $((640 * 480 / 100)) ] || fail "$diff pixels differ from the desktop build's screen"
echo "sdl binary: draws the list screen under X ($diff pixels differ from the desktop build's; $out)"

# Wayland: sway refuses to run as root, so it and the client run as nobody,
# with their own runtime folder; grim captures the output.
for tool in sway grim setpriv; do
    command -v "$tool" >/dev/null || { echo "sdl binary: no $tool, Wayland not tried"; exit 0; }
done
[ "$(id -u)" = 0 ] || { echo "sdl binary: not root (sway runs as nobody), Wayland not tried"; exit 0; }
nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups) # execs: $! is the program's id
run=$tmp/run
mkdir -p "$run" "$tmp/app/assets/fonts"
cp "$bin" "$tmp/app/vek-files"
cp "$src/assets/fonts/NotoSansSC-Regular.ttf" "$tmp/app/assets/fonts/"
chmod -R a+rX "$tmp/app" "$tmp/list"
chown nobody "$run" "$tmp/save"
chmod 700 "$run"
printf 'output HEADLESS-1 resolution 640x480\ndefault_border none\n' >"$tmp/sway.conf"
chmod 644 "$tmp/sway.conf"
wl_env=(env -i PATH=/usr/bin:/bin HOME="$tmp/save" XDG_RUNTIME_DIR="$run")
"${nobody[@]}" "${wl_env[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$tmp/sway.conf" >"$tmp/sway.log" 2>&1 &
sway_pid=$!
socket() { ls "$run" 2>/dev/null | grep -m1 -x 'wayland-[0-9]*'; }
eventually socket >/dev/null || fail "sway did not start: $(tail -n3 "$tmp/sway.log")"
wl=$(socket)
# As on such an image: WAYLAND_DISPLAY set, no X display.
"${nobody[@]}" "${wl_env[@]}" WAYLAND_DISPLAY="$wl" MORVEL_SAVE_DIR="$tmp/save" MORVEL_LANG=en TZ=UTC \
    VEK_FONT="$tmp/app/assets/fonts/NotoSansSC-Regular.ttf" "$qemu" "$tmp/app/vek-files" --size 640x480 "$tmp/list" \
    >"$tmp/wayland.log" 2>&1 &
app_pid=$!
wl_drawn() {
    kill -0 "$app_pid" 2>/dev/null || fail "the SDL binary ended under Wayland: $(tail -n3 "$tmp/wayland.log")"
    rm -f "$tmp/wl.png"
    "${nobody[@]}" env XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY="$wl" grim "$tmp/save/wl.png" 2>/dev/null &&
        cp "$tmp/save/wl.png" "$out/sdl-aarch64-wayland.png" &&
        [ "$(convert "$out/sdl-aarch64-wayland.png" -format '%[fx:int(255*p{12,67}.g+0.5)]' info:)" = 200 ]
}
eventually wl_drawn || fail "the list was not drawn under Wayland"
sleep 1
wl_drawn
diff=$(compare -metric AE -fuzz 8% "$out/desktop.png" "$out/sdl-aarch64-wayland.png" null: 2>&1 || true)
[[ $diff =~ ^[0-9]+$ ]] || fail "compare: $diff"
[ "$diff" -le $((640 * 480 / 100)) ] || fail "Wayland: $diff pixels differ from the desktop build's screen"
echo "sdl binary: draws the list screen as a Wayland client ($diff pixels differ from the desktop build's)"
