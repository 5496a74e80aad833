#!/usr/bin/env bash
# Serve mode: prints the address, serves until --serve-secs ends, keeps the
# device awake meanwhile; with every port taken it reports and fails.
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
[[ $line =~ ^serving\ http://[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:809[0-5]$ ]] || fail "serve printed '$line'"
url=${line#serving }
port=${url##*:}
page=$(curl -s --max-time 5 "http://127.0.0.1:$port/") || fail "no answer on port $port"
grep -q "hello.txt" <<<"$page" || fail "listing does not show hello.txt"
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
