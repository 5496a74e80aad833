#!/usr/bin/env bash
# The port package: its top-level layout, the cover, the program inside, and
# the launcher started from anywhere with the console's environment.
#   tests/package/layout.sh ZIP
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib/aarch64.sh"
zip=$(realpath "${1:?zip}")
src=$(cd "$here/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Entries: the launcher first, the cover, the program folder; nothing else.
names=$(unzip -Z1 "$zip")
[ "$(head -n1 <<<"$names")" = "VEKFiles.sh" ] || fail "first entry is not the launcher: $(head -n1 <<<"$names")"
top=$(sed 's|/.*||' <<<"$names" | sort -u | tr '\n' ' ')
[ "$top" = "VEKFiles VEKFiles.png VEKFiles.sh " ] || fail "top level: $top"
for want in VEKFiles/vek-files VEKFiles/vek-files-sdl VEKFiles/assets/fonts/NotoSansSC-Regular.ttf \
    VEKFiles/assets/fonts/NotoSansKR-Hangul.ttf VEKFiles/assets/fonts/NotoEmoji-Emoji.ttf \
    VEKFiles/port.json VEKFiles/gameinfo.xml; do
    grep -qx "$want" <<<"$names" || fail "missing $want"
done
[ "$(grep -c '\.sh$' <<<"$names")" = 1 ] || fail "more than one .sh entry"

mkdir -p "$tmp/ports" "$tmp/elsewhere"
(cd "$tmp/ports" && unzip -q "$zip")
p=$tmp/ports
readelf -h "$p/VEKFiles/vek-files" | grep -q 'Machine: *AArch64' || fail "the program is not aarch64"
readelf -S "$p/VEKFiles/vek-files" | grep -q '\.debug_info' && fail "the program is not stripped"
cmp -s "$p/VEKFiles/assets/fonts/NotoSansSC-Regular.ttf" "$src/assets/fonts/NotoSansSC-Regular.ttf" ||
    fail "the font differs from the UI font"
[ -x "$p/VEKFiles.sh" ] && [ -x "$p/VEKFiles/vek-files" ] || fail "launcher or program not executable in the zip"

# The cover: a scaled picture of the file list (many colours, not a blank frame).
read -r w h colours < <(identify -format '%w %h %k\n' "$p/VEKFiles.png")
[ "$w" = 480 ] && [ "$h" = 360 ] || fail "cover is ${w}x$h"
[ "$colours" -gt 50 ] || fail "cover has only $colours colours"

# The launcher from other folders, passing arguments and environment on; it
# writes nothing into its own folder.
find "$p" -printf '%p %s %T@\n' | sort >"$tmp/before"
set +e
while IFS='|' read -r cwd vars want; do
    # shellcheck disable=SC2086
    out=$(cd "$cwd" && with_aarch64 env -u MORVEL_INPUT_CONFIG -u MORVEL_SWAP_AB -u MORVEL_SWAP_XY $vars sh "$p/VEKFiles.sh" --keys)
    rc=$?
    [ $rc = 77 ] && { echo "layout: no user namespace with binfmt_misc here: launcher not run"; exit 77; }
    [ $rc = 0 ] && [ "$out" = "$want" ] || fail "launcher in $cwd with '$vars': status $rc, '$out', want '$want'"
done <<EOF
/||a=7 b=6 x=8 y=5 swap_ab=false
$tmp/elsewhere|MORVEL_SWAP_AB=yes|a=7 b=6 x=8 y=5 swap_ab=true
$p/VEKFiles|MORVEL_INPUT_CONFIG={"gamepad":{"a":["south"]}} MORVEL_SWAP_XY=0|a=7 b=7 x=5 y=8 swap_ab=false
EOF
# A start without a display ends as on the device without one.
err=$(cd "$tmp/elsewhere" && HOME=$tmp/elsewhere with_aarch64 sh "$p/VEKFiles.sh" 2>&1 >/dev/null </dev/null)
rc=$?
set -e
[ $rc = 1 ] && [ "$(tail -n1 <<<"$err")" = "no display or DRM device available" ] ||
    fail "launcher without a display: status $rc, '$err'"
find "$p" -printf '%p %s %T@\n' | sort >"$tmp/after"
diff "$tmp/before" "$tmp/after" >/dev/null || fail "the package folder changed: $(diff "$tmp/before" "$tmp/after")"

# Unpacked without permission bits (as some unpackers do) it still starts.
chmod a-x "$p/VEKFiles/vek-files"
out=$(cd / && with_aarch64 sh "$p/VEKFiles.sh" --keys) || fail "launcher with a non-executable program"
[ "$out" = "a=7 b=6 x=8 y=5 swap_ab=false" ] || fail "launcher with a non-executable program: '$out'"
echo "package layout: ok"
