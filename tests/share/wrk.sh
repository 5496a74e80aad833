#!/usr/bin/env bash
# The share server under wrk: 16 connections (as many as one machine may hold
# at once) for 10 s on the folder page; every request gets the page, none
# fails, and the server answers afterwards.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch_setup
start_xvfb 640x480
share_port_lock

mkdir -p "$tmp/home" "$tmp/share" "$tmp/bin"
for i in $(seq 1 30); do echo "$i" >"$tmp/share/file $i.txt"; done
fake_inhibitor "$tmp/bin"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save MORVEL_LANG=en PATH="$tmp/bin:$PATH"

"$bin" --serve-secs 120 "$tmp/share" >"$tmp/out" 2>"$tmp/err" &
app_pid=$!
eventually grep -q . "$tmp/out" || fail "serve mode did not start: $(cat "$tmp/err")"
url=$(sed -n 's/^serving //p' "$tmp/out")
key=${url##*\?k=}
base=${url%/\?k=*}
port=${base##*:}
[ -n "$key" ] && [ "$key" != "$url" ] || fail "no key in '$url'"

# The key as the browser keeps it, in the cookie.
wrk -t 4 -c 16 -d 10s -H "Cookie: vek_k=$key" "http://127.0.0.1:$port/" >"$tmp/wrk" 2>&1 || fail "wrk: $(cat "$tmp/wrk")"
cat "$tmp/wrk"
requests=$(sed -n 's/^ *\([0-9]*\) requests in .*/\1/p' "$tmp/wrk")
[ -n "$requests" ] && [ "$requests" -gt 0 ] || fail "no requests counted"
! grep -q "Socket errors" "$tmp/wrk" || fail "socket errors under load"
! grep -q "Non-2xx" "$tmp/wrk" || fail "answers other than the page under load"
kill -0 "$app_pid" 2>/dev/null || fail "the program died: $(cat "$tmp/err")"
page=$(curl -s --max-time 5 -b "vek_k=$key" "http://127.0.0.1:$port/") || fail "no answer after the load"
grep -q "file 30.txt" <<<"$page" || fail "page after the load lacks its files"
echo ok
