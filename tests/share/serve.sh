#!/usr/bin/env bash
# Serve mode: prints the address with the share's key, serves until
# --serve-secs ends, keeps the device awake meanwhile; the key differs at the
# next start and the open-share setting leaves it out; with every port taken
# it reports and fails.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch_setup

start_xvfb 1280x960

share_port_lock

mkdir -p "$tmp/home" "$tmp/share" "$tmp/bin"
echo hello >"$tmp/share/hello.txt"
fake_inhibitor "$tmp/bin"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save MORVEL_LANG=en PATH="$tmp/bin:$PATH"

# Serving for 3 seconds.
start=$(date +%s.%N)
"$bin" --serve-secs 3 "$tmp/share" >"$tmp/out" 2>"$tmp/err" &
pid=$!
eventually grep -q . "$tmp/out" || true
line=$(head -n1 "$tmp/out")
key_re='[23456789abcdefghjkmnpqrstuvwxyz]{8}'
[[ $line =~ ^serving\ http://[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:809[0-5]/\?k=$key_re$ ]] || fail "serve printed '$line'"
url=${line#serving }
key=${url##*\?k=}
base=${url%/\?k=*}
port=${base##*:}
# A script follows the printed address, keeping the cookie it is given.
page=$(curl -s -L -c "$tmp/jar" -b "$tmp/jar" --max-time 5 "http://127.0.0.1:$port/?k=$key") ||
    fail "no answer on port $port"
grep -q "hello.txt" <<<"$page" || fail "listing does not show hello.txt"
page=$(curl -s -b "vek_k=$key" --max-time 5 "http://127.0.0.1:$port/dl?p=hello.txt")
[ "$page" = hello ] || fail "download with the key cookie: '$page'"
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/dl?p=hello.txt")
[ "$code" = 403 ] || fail "download without the key: $code"
[ -n "$(children "$pid")" ] || fail "no keep-awake child while serving"
set +e
wait "$pid"
rc=$?
set -e
end=$(date +%s.%N)
[ "$rc" = 0 ] || fail "serve mode ended with status $rc: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/out")" = 1 ] || fail "serve mode printed more than one line"
awk -v a="$start" -v b="$end" 'BEGIN { d = b - a; exit !(d >= 2.9 && d < 15) }' || fail "ran for the wrong time"
curl -s --max-time 2 "http://127.0.0.1:$port/" >/dev/null && fail "server still answers after the end"

# A second start draws another key.
"$bin" --serve-secs 1 "$tmp/share" >"$tmp/out2" 2>"$tmp/err" || fail "second serve: $(cat "$tmp/err")"
line2=$(head -n1 "$tmp/out2")
[[ $line2 =~ ^serving\ http://.*/\?k=$key_re$ ]] || fail "second serve printed '$line2'"
[ "${line2##*\?k=}" != "$key" ] || fail "the key is the same at the second start: $key"

# The open share (a setting): the address has no key and none is needed.
mkdir -p "$MORVEL_SAVE_DIR"
printf 'open_share=1\n' >"$MORVEL_SAVE_DIR/settings.conf"
"$bin" --serve-secs 3 "$tmp/share" >"$tmp/out" 2>"$tmp/err" &
pid=$!
eventually grep -q . "$tmp/out" || true
line=$(head -n1 "$tmp/out")
[[ $line =~ ^serving\ http://[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:809[0-5]$ ]] || fail "open share printed '$line'"
port=${line##*:}
page=$(curl -s --max-time 5 "http://127.0.0.1:$port/") || fail "open share: no answer on port $port"
grep -q "hello.txt" <<<"$page" || fail "open share: listing does not show hello.txt"
wait "$pid" || fail "open share: status $?: $(cat "$tmp/err")"
rm "$MORVEL_SAVE_DIR/settings.conf"

# Every port taken.
python3 - >"$tmp/ready" <<'PY' &
import socket, sys, time
held = []
for p in range(8090, 8096):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("0.0.0.0", p)); s.listen(1); held.append(s)
    except OSError:
        pass  # already taken by someone else: just as good
print("ready", flush=True)
time.sleep(60)
PY
bg_pid=$!
for _ in $(seq 600); do grep -q ready "$tmp/ready" && break; sleep 0.05; done
set +e
"$bin" --serve-secs 3 "$tmp/share" >"$tmp/out" 2>"$tmp/err"
rc=$?
set -e
[ "$rc" = 1 ] || fail "all ports taken: status $rc"
grep -qx "could not start the file server" "$tmp/err" || fail "all ports taken: stderr '$(cat "$tmp/err")'"
[ ! -s "$tmp/out" ] || fail "all ports taken: stdout '$(cat "$tmp/out")'"
echo ok
