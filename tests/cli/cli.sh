#!/usr/bin/env bash
# The process entry as a launcher sees it: output lines and exit statuses.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

# --keys on a desktop without a map text
out=$(env -u MORVEL_INPUT_CONFIG -u MORVEL_SWAP_AB "$bin" --keys)
[ "$out" = "a=7 b=6 x=8 y=5 swap_ab=false" ] || fail "--keys printed '$out'"
out=$(MORVEL_SWAP_AB=" Yes " "$bin" --keys)
[ "$out" = "a=7 b=6 x=8 y=5 swap_ab=true" ] || fail "--keys with swap printed '$out'"

# --ip acts before --keys and prints one line
out=$("$bin" --ip --keys)
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "--ip printed more than one line"
case "$out" in none|[0-9]*.[0-9]*.[0-9]*.[0-9]*) ;; *) fail "--ip printed '$out'" ;; esac

# No display: message and status 1
set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$bin" 2>&1 >/dev/null)
rc=$?
set -e
[ $rc = 1 ] || fail "no display: exit $rc"
# The message is the last line; nothing from the Wayland probe comes before it
# (a machine with a GPU may still hear from its own driver).
[ "$(printf '%s\n' "$err" | tail -n1)" = "no display or DRM device available" ] || fail "no display: stderr '$err'"
! grep -qi "wayland\|XDG_RUNTIME_DIR" <<<"$err" || fail "no display: the Wayland probe spoke: '$err'"

# With a display the program runs until SIGTERM and ends with status 0.
start_xvfb 1024x768
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"; stop_xvfb' EXIT
mkdir -p "$tmp/folder"
HOME=$tmp "$bin" --size 800x600x2 "$tmp/folder" &
pid=$!
for _ in $(seq 300); do
    geo=$(xdotool search --name "VEK Files PRO" getwindowgeometry 2>/dev/null | grep Geometry || true)
    [ -n "$geo" ] && break
    sleep 0.1
done
printf '%s\n' "$geo" | grep -q "800x600" || fail "window geometry '$geo'"
kill -TERM $pid
wait $pid || fail "SIGTERM did not end the program with status 0"

# The serve mode turned off by an unparsable --serve-secs runs the normal loop.
HOME=$tmp "$bin" --serve --serve-secs abc "$tmp/folder" &
pid=$!
sleep 1
kill -0 $pid || fail "normal loop did not keep running"
kill -TERM $pid
wait $pid || fail "normal loop exit status"
# SIGINT ends through the normal shutdown: the keep-awake child is killed and reaped.
if [ -e /usr/bin/systemd-inhibit ] || [ -e /bin/systemd-inhibit ]; then
    mkdir -p "$tmp/bin" "$tmp/save"
    printf '#!/bin/sh\necho $$ > "%s/inhibit.pid"\nexec sleep 1000\n' "$tmp" >"$tmp/bin/systemd-inhibit"
    chmod +x "$tmp/bin/systemd-inhibit"
    printf 'no_sleep=1\n' >"$tmp/save/settings.conf"
    PATH="$tmp/bin:$PATH" MORVEL_SAVE_DIR=$tmp/save "$bin" "$tmp/folder" &
    pid=$!
    for _ in $(seq 300); do [ -s "$tmp/inhibit.pid" ] && break; sleep 0.1; done
    child=$(cat "$tmp/inhibit.pid")
    kill -0 "$child" || fail "keep-awake child not running"
    kill -INT $pid
    wait $pid || fail "SIGINT exit status"
    if kill -0 "$child" 2>/dev/null; then fail "keep-awake child left behind"; fi
    ps -o stat= -p "$child" 2>/dev/null | grep -q Z && fail "keep-awake child left as a zombie"
fi
echo "cli: ok"
