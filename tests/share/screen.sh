#!/usr/bin/env bash
# The share screen under X: the drawn QR code decodes to the served URL with
# its key at two window sizes; B stops the server and the keep-awake child.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch_setup

start_xvfb 1280x960

share_port_lock

mkdir -p "$tmp/home" "$tmp/share" "$tmp/bin"
fake_inhibitor "$tmp/bin"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save PATH="$tmp/bin:$PATH"

# RGB of one pixel of a PNG, as "r,g,b".
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2"'}.r)],%[fx:int(255*p{'"$2"'}.g)],%[fx:int(255*p{'"$2"'}.b)]' info:; }

check_size() { # WxH lang: two pixels just inside the light square's left and right edges, two just outside
    local size=$1 lang=$2 in_left=$3 in_right=$4 out_left=$5 out_right=$6
    : >"$tmp/out"
    MORVEL_LANG=$lang "$bin" --size "$size" --serve-secs 30 "$tmp/share" >"$tmp/out" 2>"$tmp/err" &
    app_pid=$!
    eventually grep -q . "$tmp/out" || true
    local url
    url=$(sed -n 's/^serving //p' "$tmp/out")
    [ -n "$url" ] || fail "$size: no address printed: $(cat "$tmp/err")"
    local wid
    wid=$(wait_window) || fail "$size: no window: $(cat "$tmp/err")"
    sleep 1 # a few frames
    import -window "$wid" "$tmp/shot.png"
    [ "$(identify -format '%wx%h' "$tmp/shot.png")" = "$size" ] || fail "$size: screenshot has the wrong size"
    local got
    got=$(zbarimg -q --raw -Sbinary "$tmp/shot.png" 2>/dev/null || true)
    [ "$got" = "$url" ] || fail "$size: QR code reads '$got', server is '$url'"
    [[ $url =~ /\?k=[23456789abcdefghjkmnpqrstuvwxyz]{8}$ ]] || fail "$size: the address has no key: '$url'"
    [ -n "${VEK_BINARY_DIR:-}" ] && cp "$tmp/shot.png" "$VEK_BINARY_DIR/share-$size-$lang.png"
    local p
    for p in "$in_left" "$in_right"; do
        [ "$(pixel "$tmp/shot.png" "$p")" = "245,250,250" ] || fail "$size: no light square at $p"
    done
    for p in "$out_left" "$out_right"; do
        [ "$(pixel "$tmp/shot.png" "$p")" != "245,250,250" ] || fail "$size: light square reaches $p"
    done

    local base=${url%/\?k=*} key=${url##*\?k=}
    local port=${base##*:}
    [ "$(curl -s --max-time 5 -o /dev/null -w '%{http_code}' -b "vek_k=$key" "http://127.0.0.1:$port/")" = 200 ] ||
        fail "$size: server does not answer with the key"
    [ "$(curl -s --max-time 5 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/")" = 403 ] ||
        fail "$size: server answers without the key"
    [ -n "$(children "$app_pid")" ] || fail "$size: no keep-awake child while sharing"
    press_key "$wid" Escape
    no_children() { [ -z "$(children "$app_pid")" ]; }
    eventually no_children || true
    [ -z "$(children "$app_pid")" ] || fail "$size: keep-awake child still runs after B"
    # The server stops with the screen (its accept thread is joined within the frame that leaves).
    server_gone() { ! curl -s --max-time 2 -o /dev/null "http://127.0.0.1:$port/"; }
    eventually server_gone || fail "$size: server still answers after B"
    local rc=0
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid" || rc=$?
        fail "$size: ended by itself with status $rc: $(cat "$tmp/err")"
    fi
    kill -TERM "$app_pid"
    wait "$app_pid" || rc=$?
    [ "$rc" = 0 ] || fail "$size: exit status $rc"
    app_pid=""
}

# 640x480: code at (28, 152), light square from (24, 148), 238 + 8 pixels wide;
# probed in the middle of its left edge.
check_size 640x480 en 26,270 267,270 22,270 272,270
# 1280x720 (S = 1.5): side 357, light square from (36, 222), 357 + 12 pixels wide.
check_size 1280x720 zh 38,400 402,400 34,400 408,400
echo ok
