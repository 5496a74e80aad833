#!/bin/sh
# Starts VEK Files PRO from the folder this launcher really lies in (also when
# started through a symbolic link), whatever the current folder, with the
# environment and arguments it was given.
#
# Two builds come in the package: vek-files takes the display through
# DRM/KMS, vek-files-sdl is a client of the device's SDL2 for images where a
# compositor owns the display. The SDL one runs when WAYLAND_DISPLAY is set,
# or when the DRM one finds no display (status 1 with its message).
self=$0
while [ -L "$self" ]; do
    link=$(readlink -- "$self") || break
    case $link in
    /*) self=$link ;;
    *) self=$(dirname -- "$self")/$link ;;
    esac
done
here=$(CDPATH='' cd -- "$(dirname -- "$self")" && pwd -P) || exit 1
no_display="no display or DRM device available"

# Unpacked as shipped, the program folder lies beside the launcher; installed
# by a Ports manager, it lies inside the game folder of the same name.
dir=
for d in "$here/VEKFiles" "$here/VEKFiles/VEKFiles"; do
    [ -f "$d/vek-files" ] || [ -f "$d/vek-files-sdl" ] || continue
    dir=$d
    break
done
if [ -z "$dir" ]; then
    echo "VEKFiles.sh: the program was not found in $here/VEKFiles" >&2
    exit 1
fi
# The program finds its font beside itself; started through the loader it
# cannot tell where that is.
VEK_PROGRAM_DIR=$dir
export VEK_PROGRAM_DIR
# Without HOME the settings and the recycle bin would land in the working
# folder and /tmp (a RAM disk on these images, emptied at every start): keep
# them on the card, beside the program.
if [ -z "${HOME:-}" ] && [ -z "${MORVEL_SAVE_DIR+set}" ]; then
    MORVEL_SAVE_DIR=$dir/save
    export MORVEL_SAVE_DIR
    mkdir -p "$MORVEL_SAVE_DIR" 2>/dev/null
fi

# The dynamic loader of this machine's architecture.
loader() {
    case $(uname -m) in
    aarch64 | arm64) set -- /lib/ld-linux-aarch64.so.1 /lib64/ld-linux-aarch64.so.1 /usr/lib/ld-linux-aarch64.so.1 ;;
    x86_64) set -- /lib64/ld-linux-x86-64.so.2 /lib/x86_64-linux-gnu/ld-linux-x86-64.so.2 ;;
    *) return 1 ;;
    esac
    for l; do
        [ -f "$l" ] && { echo "$l"; return 0; }
    done
    return 1
}

# on_noexec FILE: whether FILE lies on a mount that forbids running programs
# (there even the loader cannot map it).
on_noexec() {
    awk -v f="$1" '{
        mp = $5; gsub(/\\040/, " ", mp)
        if ((f == mp || index(f, mp == "/" ? "/" : mp "/") == 1) && length(mp) >= length(best)) { best = mp; opts = $6 }
    } END { exit !(opts ~ /(^|,)noexec(,|$)/) }' /proc/self/mountinfo 2>/dev/null
}

# run BINARY ARGS...: runs it and returns its status. On a card without x
# bits (FAT/exFAT) through the dynamic loader; on a noexec mount a copy in a
# folder where programs may run.
run() {
    bin=$1
    shift
    # Unpackers that drop the archive's permission bits leave it not executable.
    [ -x "$bin" ] || chmod +x "$bin" 2>/dev/null
    if [ -x "$bin" ]; then
        "$bin" "$@"
        status=$?
        [ $status = 126 ] || return $status
    fi
    if ! on_noexec "$bin"; then
        if ld=$(loader); then
            "$ld" "$bin" "$@"
            return $?
        fi
    fi
    for t in "${XDG_RUNTIME_DIR:-}" /dev/shm /tmp; do
        [ -n "$t" ] && [ -d "$t" ] || continue
        copy=$(mktemp "$t/vek-files.XXXXXX" 2>/dev/null) || continue
        if cp "$bin" "$copy" 2>/dev/null && chmod 700 "$copy" && [ -x "$copy" ] && ! on_noexec "$copy"; then
            "$copy" "$@"
            status=$?
            rm -f "$copy"
            return $status
        fi
        rm -f "$copy"
    done
    echo "VEKFiles.sh: $bin cannot be executed here" >&2
    return 126
}

drm=$dir/vek-files
sdl=$dir/vek-files-sdl
if [ -f "$sdl" ] && { [ -n "${WAYLAND_DISPLAY:-}" ] || [ ! -f "$drm" ]; }; then
    run "$sdl" "$@"
    exit $?
fi
[ -f "$sdl" ] || {
    run "$drm" "$@"
    exit $?
}

# The DRM build first. Its standard error is kept to tell "no display" from
# other failures; the input stays the launcher's, signals are passed on.
err=$(mktemp 2>/dev/null) || err=$dir/.stderr
exec 4<&0
run "$drm" "$@" <&4 4<&- 2>"$err" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null' TERM INT HUP
while :; do
    wait $pid
    status=$?
    # A signal ends the wait, not the program: wait again for its status.
    [ $status -gt 128 ] && kill -0 $pid 2>/dev/null && continue
    break
done
trap - TERM INT HUP
if [ $status = 1 ] && [ "$(tail -n 1 "$err")" = "$no_display" ]; then
    rm -f "$err"
    run "$sdl" "$@" <&4
    exit $?
fi
cat "$err" >&2
rm -f "$err"
exit $status
