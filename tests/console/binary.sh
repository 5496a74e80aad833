#!/usr/bin/env bash
# The aarch64 console binary: what it links, the glibc it needs, and how it
# answers a launcher under qemu-user on the older root's loader and libc.
set -euo pipefail
bin=${VEK_BIN:?}
qemu=${VEK_QEMU:-qemu-aarch64-static}
src=${VEK_SOURCE_DIR:?}
sysroot=${VEK_SYSROOT:?}
# The oldest glibc of the consoles' firmware images the binary must start on.
target_glibc=2.30
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

readelf -h "$bin" | grep -q 'Machine: *AArch64' || fail "not an aarch64 binary"

# Only glibc and the device's GPU stack; never a C++ runtime or image library.
allowed=" libc.so.6 libm.so.6 libpthread.so.0 libdl.so.2 librt.so.1 ld-linux-aarch64.so.1 libdrm.so.2 libgbm.so.1 libEGL.so.1 libGLESv2.so.2 "
needed=$(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "no NEEDED entries read"
for lib in $needed; do
    [[ $allowed == *" $lib "* ]] || fail "needs $lib"
done
for lib in libdrm.so.2 libgbm.so.1 libEGL.so.1 libGLESv2.so.2; do
    grep -qx "$lib" <<<"$needed" || fail "does not link $lib dynamically"
done

# The highest GLIBC symbol version is at most the target and the minimum the
# README states.
highest=$(objdump -T "$bin" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n1)
[ -n "$highest" ] || fail "no GLIBC versions read"
[ "$(printf '%s\n%s\n' "$highest" "$target_glibc" | sort -V | tail -n1)" = "$target_glibc" ] ||
    fail "needs GLIBC_$highest, above the consoles' $target_glibc: $(objdump -T "$bin" | grep -F "GLIBC_$highest" | awk '{print $NF}' | sort -u | tr '\n' ' ')"
stated=$(sed -n 's/.*needs glibc \([0-9][0-9.]*\) or newer.*/\1/p' "$src/README.md" | head -n1)
[ -n "$stated" ] || fail "README states no minimum glibc"
[ "$(printf '%s\n%s\n' "$highest" "$stated" | sort -V | tail -n1)" = "$stated" ] ||
    fail "needs GLIBC_$highest, README says $stated"
# Versioned symbols come only from glibc's own libraries.
readelf -V "$bin" | sed -n 's/.*File: \([^ ]*\).*/\1/p' | while read -r f; do
    case "$f" in libc.so.6 | libm.so.6 | ld-linux-aarch64.so.1 | libpthread.so.0 | libdl.so.2 | librt.so.1) ;;
    *) fail "versioned symbols from $f" ;;
    esac
done
echo "binary: $(stat -c %s "$bin") bytes; needs: $(echo $needed); highest GLIBC_$highest"

# --keys. The console marker /usr/bin/morvel is provided through qemu's path
# prefix: the guest sees files under it first, everything else as it is. Both
# prefixes carry the older root's libraries, so its loader and libc run it.
console=$tmp/console
mkdir -p "$console/usr/bin" "$tmp/desktop/usr"
: >"$console/usr/bin/morvel"
for p in "$console" "$tmp/desktop"; do
    ln -s "$sysroot/usr/lib" "$p/usr/lib"
    ln -s usr/lib "$p/lib"
done
map='{"gamepad": {"a": ["south"], "b": ["east"], "x": ["west"], "y": ["north"]}}'
run() { # prefix env... -- args
    local prefix=$1
    shift
    env -u MORVEL_INPUT_CONFIG -u MORVEL_SWAP_AB -u MORVEL_SWAP_XY QEMU_LD_PREFIX="$prefix" "$@"
}
while IFS='|' read -r prefix vars want; do
    # shellcheck disable=SC2086
    out=$(run "$tmp/$prefix" $vars "$qemu" "$bin" --keys)
    [ "$out" = "$want" ] || fail "--keys on $prefix with '$vars': '$out', want '$want'"
done <<EOF
desktop||a=7 b=6 x=8 y=5 swap_ab=false
desktop|MORVEL_SWAP_AB=yes|a=7 b=6 x=8 y=5 swap_ab=true
console||a=6 b=7 x=8 y=5 swap_ab=false
console|MORVEL_SWAP_XY=0|a=6 b=7 x=5 y=8 swap_ab=false
console|MORVEL_SWAP_AB=1 MORVEL_SWAP_XY=off|a=6 b=7 x=5 y=8 swap_ab=true
console|MORVEL_SWAP_AB=2|a=6 b=7 x=8 y=5 swap_ab=false
EOF
# A button map from the system; its presence also marks the console.
out=$(run "$tmp/desktop" MORVEL_INPUT_CONFIG="$map" MORVEL_SWAP_XY=0 "$qemu" "$bin" --keys)
[ "$out" = "a=7 b=6 x=8 y=5 swap_ab=false" ] || fail "--keys with a map text: '$out'"
out=$(run "$tmp/desktop" MORVEL_INPUT_CONFIG="$map" "$qemu" "$bin" --keys)
[ "$out" = "a=7 b=6 x=5 y=8 swap_ab=false" ] || fail "--keys with a map text, X/Y swapped: '$out'"

# --ip answers one line, before --keys.
out=$("$qemu" -L "$sysroot" "$bin" --ip --keys)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "--ip printed '$out'"
case "$out" in none | [0-9]*.[0-9]*.[0-9]*.[0-9]*) ;; *) fail "--ip printed '$out'" ;; esac

# No DRM device: the message, status 1, no crash. A machine with a GPU gets
# its device nodes hidden in a private mount namespace.
nodrm=("$qemu" -L "$sysroot" "$bin" "$tmp/desktop")
if [ -e /dev/dri ]; then
    unshare -m true 2>/dev/null || { echo "binary: /dev/dri present and no mount namespace: skipped"; exit 77; }
    nodrm=(unshare -m sh -c 'mount -t tmpfs none /dev/dri && exec "$@"' sh "${nodrm[@]}")
fi
set +e
err=$(HOME=$tmp "${nodrm[@]}" 2>&1 >/dev/null </dev/null)
rc=$?
set -e
[ $rc = 1 ] || fail "no DRM device: exit status $rc ($err)"
[ "$(printf '%s\n' "$err" | tail -n1)" = "no display or DRM device available" ] || fail "no DRM device: stderr '$err'"
echo "console binary: ok"
