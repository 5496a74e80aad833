#!/usr/bin/env bash
# The package's launcher with stand-in programs of this machine's
# architecture: which build it starts (DRM first, SDL under a compositor or
# when the DRM one finds no display), through a symbolic link, from a card
# whose files cannot be made executable (through the dynamic loader) and from
# a noexec mount (a copy elsewhere), always naming the program's folder, and
# where the settings and recycle bin go without HOME.
#   tests/package/launcher.sh ZIP
set -euo pipefail
zip=$(realpath "${1:?zip}")
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v cc >/dev/null || { echo "launcher: no C compiler: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A stand-in records how it was started; the DRM one can fail like the real
# one without a display, the SDL one ends with status 3.
cat >"$tmp/standin.c" <<'C'
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static const char* env(const char* k) { const char* v = getenv(k); return v ? v : "-"; }
int main(int argc, char** argv) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    char in[64] = "";
    if (!fgets(in, sizeof in, stdin)) strcpy(in, "-\n");
    FILE* f = fopen(getenv("STANDIN_OUT"), "a");
    fprintf(f, "%s exe=%s dir=%s save=%s in=%.*s args=", ROLE, exe, env("VEK_PROGRAM_DIR"), env("MORVEL_SAVE_DIR"),
            (int)strcspn(in, "\n"), in);
    for (int i = 1; i < argc; ++i) fprintf(f, "[%s]", argv[i]);
    fprintf(f, "\n");
    fclose(f);
    if (strcmp(ROLE, "drm") == 0 && getenv("STANDIN_DRM_ERR")) {
        fprintf(stderr, "starting\n%s\n", getenv("STANDIN_DRM_ERR"));
        return 1;
    }
    return strcmp(ROLE, "sdl") == 0 ? 3 : 0;
}
C
card=$tmp/card
mkdir -p "$card/ports"
(cd "$card/ports" && unzip -q "$zip")
p=$card/ports/VEKFiles
[ -f "$p/vek-files" ] && [ -f "$p/vek-files-sdl" ] || fail "the package lacks one of the two builds"
cc -O1 -DROLE='"drm"' -o "$p/vek-files" "$tmp/standin.c"
cc -O1 -DROLE='"sdl"' -o "$p/vek-files-sdl" "$tmp/standin.c"
out=$tmp/out
export STANDIN_OUT=$out
real=$(cd "$p" && pwd -P)
nd="no display or DRM device available"

# launch [VAR=value | -u VAR]... -- ARGS: the launcher through a symbolic link
# in another folder, from another working folder, "typed" on its input;
# prints "status|first recorded start|second one".
mkdir -p "$tmp/menu" "$tmp/elsewhere" "$tmp/home"
ln -s "$card/ports/VEKFiles.sh" "$tmp/menu/VEK Files.sh"
launch() {
    local vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    rm -f "$out"
    set +e
    (cd "$tmp/elsewhere" && echo typed | env -u WAYLAND_DISPLAY -u STANDIN_DRM_ERR HOME="$tmp/home" env "${vars[@]}" \
        sh "$tmp/menu/VEK Files.sh" "$@" 2>"$tmp/err")
    local rc=$?
    set -e
    printf '%s|%s|%s\n' "$rc" "$(sed -n 1p "$out" 2>/dev/null)" "$(sed -n 2p "$out" 2>/dev/null)"
}
start() { # role: the record line of a start in the unpacked card
    echo "$1 exe=$real/vek-files${2:-} dir=$real save=${3:--} in=${4:-typed} args=${5:-[a b][c]}"
}
while IFS='@' read -r var want; do
    got=$(launch ${var:+"$var"} -- "a b" c)
    [ "$got" = "$want" ] || fail "with '$var': got '$got', want '$want'"
done <<EOF
@0|$(start drm)|
WAYLAND_DISPLAY=wayland-1@3|$(start sdl -sdl)|
STANDIN_DRM_ERR=$nd@3|$(start drm)|$(start sdl -sdl - -)
EOF
# Another failure of the DRM build is its own: status and messages passed on.
got=$(launch "STANDIN_DRM_ERR=could not start the file server" -- "a b" c)
[ "$got" = "1|$(start drm)|" ] || fail "DRM failure: '$got'"
[ "$(cat "$tmp/err")" = "$(printf 'starting\ncould not start the file server')" ] ||
    fail "DRM failure's messages: '$(cat "$tmp/err")'"

# Without HOME the settings and the recycle bin stay on the card (not in
# /tmp, a RAM disk); a save folder the system names is kept.
got=$(launch -u HOME -- "a b" c)
[ "$got" = "0|$(start drm "" "$real/save")|" ] || fail "without HOME: '$got'"
[ -d "$real/save" ] || fail "no save folder made"
got=$(launch -u HOME MORVEL_SAVE_DIR=/userdata/save -- "a b" c)
[ "$got" = "0|$(start drm "" /userdata/save)|" ] || fail "without HOME, with MORVEL_SAVE_DIR: '$got'"
rm -rf "$real/save"

# Cards where the program cannot be executed. A private mount namespace
# gives them: a read-only card holding it without x bits (as FAT/exFAT
# mounted without them), and a noexec mount.
unshare -m true 2>/dev/null || { echo "launcher: no mount namespace: cards without exec not tried; skipped"; exit 77; }
chmod a-x "$p/vek-files" "$p/vek-files-sdl"
loader=$(realpath /lib64/ld-linux-x86-64.so.2 2>/dev/null || true)
[ "$(uname -m)" = x86_64 ] && [ -n "$loader" ] || { echo "launcher: not x86-64: loader start not tried; skipped"; exit 77; }
for kind in no-x-bits noexec; do
    rm -f "$out"
    mnt=$tmp/mnt-$kind
    mkdir -p "$mnt"
    set +e
    unshare -m bash -c '
        set -e
        if [ "$1" = noexec ]; then mount -t tmpfs -o noexec tmpfs "$2"; cp -a "$3/." "$2/"
        else mount --bind "$3" "$2"; mount -o remount,bind,ro "$2"; fi
        [ ! -x "$2/ports/VEKFiles/vek-files" ] || { echo "the program can still be executed" >&2; exit 9; }
        cd / && echo typed | HOME=$4 sh "$2/ports/VEKFiles.sh" x' sh "$kind" "$mnt" "$card" "$tmp/home" 2>"$tmp/err"
    rc=$?
    set -e
    got="$rc|$(cat "$out" 2>/dev/null)"
    if [ $kind = no-x-bits ]; then
        want="0|drm exe=$loader dir=$mnt/ports/VEKFiles save=- in=typed args=[x]"
        [ "$got" = "$want" ] || fail "card without x bits: got '$got', want '$want' ($(cat "$tmp/err"))"
    else
        # The copy runs from a folder where programs may run, and goes.
        [[ $got =~ ^0\|drm\ exe=(/[^ ]*/vek-files\.[^ /]+)\ dir=$mnt/ports/VEKFiles\ save=-\ in=typed\ args=\[x\]$ ]] ||
            fail "noexec card: got '$got' ($(cat "$tmp/err"))"
        [ ! -e "${BASH_REMATCH[1]}" ] || fail "the copy ${BASH_REMATCH[1]} was left behind"
    fi
done
echo "launcher: ok"
