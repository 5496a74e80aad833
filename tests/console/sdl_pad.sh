#!/usr/bin/env bash
# The SDL console binary takes the pad mapping from SDL_GAMECONTROLLERCONFIG,
# as the ports' launchers pass it. A preloaded helper attaches an SDL virtual
# pad (no mapping of its own) right after SDL starts and, on a trigger, holds
# its button 9. With a mapping naming button 9 "dpdown" the cursor goes one
# row down; without one the pad is no game controller and nothing moves.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_CONSOLE_SDL_BIN:?}
qemu=${VEK_QEMU:-qemu-aarch64-static}
sysroot=${VEK_SYSROOT:?}
src=${VEK_SOURCE_DIR:?}
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "sdl pad: $*: skipped"; exit 77; }
[ -f "$bin" ] || fail "no SDL console binary at $bin (make console builds it)"
for f in /usr/lib/aarch64-linux-gnu/libSDL2-2.0.so.0 /usr/lib/aarch64-linux-gnu/dri/swrast_dri.so; do
    [ -e "$f" ] || skip "no $f (arm64 SDL2/Mesa runtime)"
done
command -v Xvfb >/dev/null || skip "no Xvfb"
command -v aarch64-linux-gnu-gcc >/dev/null || skip "no cross compiler"

start_xvfb 640x480
scratch_setup
cat >"$tmp/pad.c" <<'C'
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
static int hold(void* pad) {
    while (access(getenv("PAD_TRIGGER"), F_OK) != 0) SDL_Delay(50);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_PRESSED);
    SDL_Delay(400);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_RELEASED);
    return 0;
}
int SDL_Init(Uint32 flags) {
    static int attached;
    int (*real)(Uint32) = (int (*)(Uint32))dlsym(RTLD_NEXT, "SDL_Init");
    int r = real(flags);
    if (r == 0 && (flags & (SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) && !attached) {
        attached = 1;
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 12, 0);
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        FILE* f = fopen(getenv("PAD_GUID"), "w");
        fprintf(f, "%s\n", guid);
        fclose(f);
        SDL_CreateThread(hold, "pad", SDL_JoystickOpen(index));
    }
    return r;
}
C
# Against the older root, as the binary (its headers, not the cross compiler's).
lib=$sysroot/usr/lib/aarch64-linux-gnu
aarch64-linux-gnu-gcc -shared -fPIC -O1 --sysroot="$sysroot" -nostdinc -isystem /usr/lib/gcc-cross/aarch64-linux-gnu/12/include \
    -isystem "$sysroot/usr/include/aarch64-linux-gnu" -isystem "$sysroot/usr/include" -I"$sysroot/usr/include/SDL2" \
    -B"$lib" -L"$lib" -o "$tmp/pad.so" "$tmp/pad.c" -ldl ||
    fail "the pad helper does not build"
mkdir -p "$tmp/list" "$tmp/save"
for i in 1 2 3 4; do echo "$i" >"$tmp/list/file$i.txt"; done

# run MAPPING: the list with the virtual pad; prints whether the bar moved.
run() {
    rm -f "$tmp/trigger" "$tmp/guid"
    env ${1:+SDL_GAMECONTROLLERCONFIG="$1"} QEMU_SET_ENV=LD_PRELOAD="$tmp/pad.so" \
        PAD_TRIGGER="$tmp/trigger" PAD_GUID="$tmp/guid" SDL_VIDEO_X11_FORCE_EGL=1 MORVEL_SAVE_DIR="$tmp/save" \
        HOME="$tmp" MORVEL_LANG=en VEK_FONT="$src/assets/fonts/NotoSansSC-Regular.ttf" \
        "$qemu" "$bin" --size 640x480 "$tmp/list" >"$tmp/app.log" 2>&1 &
    app_pid=$!
    local wid
    wid=$(wait_window || true)
    [ -n "$wid" ] || fail "no window ($(tail -n3 "$tmp/app.log"))"
    pixel_g() { # green of one pixel of the screen
        import -window root "$tmp/shot.png" 2>/dev/null &&
            convert "$tmp/shot.png" -format "%[fx:int(255*p{$1}.g+0.5)]" info:
    }
    bar_at() { [ "$(pixel_g "12,$((52 + 30 * $1 + 15))")" = 200 ]; }
    eventually bar_at 0 || fail "the list was not drawn"
    [ -s "$tmp/guid" ] || fail "the virtual pad was not attached ($(tail -n3 "$tmp/app.log"))"
    : >"$tmp/trigger"
    local moved=no
    for _ in $(seq 25); do
        bar_at 1 && { moved=yes; break; }
        sleep 0.2
    done
    kill "$app_pid" && wait "$app_pid" 2>/dev/null || true
    app_pid=""
    echo "$moved"
}
[ "$(run "")" = no ] || fail "an unmapped pad moved the cursor"
# As mapping databases write it: without the name checksum (bytes 2-3).
guid=$(sed 's/^\(....\)..../\10000/' "$tmp/guid")
mapping="$guid,Stand-in pad,platform:Linux,a:b0,b:b1,x:b2,y:b3,dpup:b8,dpdown:b9,dpleft:b10,dpright:b11,"
[ "$(run "$mapping")" = yes ] || fail "the mapping from SDL_GAMECONTROLLERCONFIG was not used (pad $guid)"
echo "sdl pad: SDL_GAMECONTROLLERCONFIG maps the pad (virtual pad $guid)"
