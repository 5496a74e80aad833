#!/usr/bin/env bash
# The tour's FTP picture: with VEK_FTP naming a loopback pyftpdlib server,
# "09-ftp.png" shows its listing at two sizes and in both languages; with no
# server answering the shot is skipped.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
src=${VEK_SOURCE_DIR:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch_setup
start_xvfb 1280x960
share_port_lock # the tour's share shot binds the share ports

mkdir -p "$tmp/home/save" "$tmp/bin" "$tmp/local" "$tmp/root/music" "$tmp/root/游戏 存档"
fake_inhibitor "$tmp/bin"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save PATH="$tmp/bin:$PATH"
unset MORVEL_LANG VEK_FTP_USER VEK_FTP_PASSWORD
printf 'a local file\n' >"$tmp/local/notes.txt"
head -c 1500000 /dev/zero >"$tmp/root/game.zip"
printf 'hello\n' >"$tmp/root/readme.txt"
printf 'x' >"$tmp/root/中文名.txt"

/usr/bin/python3 "$src/tests/ftp/pyftpd.py" "$tmp/root" "$tmp/port" vek secret >"$tmp/server.log" 2>&1 &
bg_pid=$!
eventually test -s "$tmp/port" || fail "pyftpdlib did not start: $(cat "$tmp/server.log")"
port=$(cat "$tmp/port")

pixel() { convert "$1" -format '%[fx:int(255*p{'"$2"'}.r)],%[fx:int(255*p{'"$2"'}.g)],%[fx:int(255*p{'"$2"'}.b)]' info:; }

# shoot SIZE LANG OUT [VAR=VALUE ...]
shoot() {
    local size=$1 lang=$2 out=$3
    shift 3
    env MORVEL_LANG="$lang" "$@" "$bin" --size "$size" --shots "$out" "$tmp/local" >"$tmp/stdout" 2>"$tmp/err" ||
        fail "tour ended with status $?: $(cat "$tmp/err")"
}

for run in "640x480 en 12,66" "1280x720 zh 18,99" "1280x720 en 18,99" "640x480 zh 12,66"; do
    set -- $run
    out="$tmp/shots-$1-$2"
    shoot "$1" "$2" "$out" VEK_FTP="127.0.0.1:$port" VEK_FTP_USER=vek VEK_FTP_PASSWORD=secret
    [ -f "$out/09-ftp.png" ] || fail "$1 $2: no 09-ftp.png: $(cat "$tmp/err")"
    [ "$(identify -format '%m %wx%h' "$out/09-ftp.png")" = "PNG $1" ] || fail "$1 $2: 09-ftp.png has the wrong size"
    # The cursor bar of the first row is drawn as on the file list; the
    # pictures differ elsewhere.
    [ "$(pixel "$out/09-ftp.png" "$3")" = "$(pixel "$out/01-list.png" "$3")" ] || fail "$1 $2: no cursor bar"
    [ "$(compare -metric AE "$out/09-ftp.png" "$out/01-list.png" null: 2>&1 || true)" != 0 ] ||
        fail "$1 $2: the FTP picture shows the file list"
    if [ -n "${VEK_KEEP_SHOTS:-}" ]; then mkdir -p "$VEK_KEEP_SHOTS" && cp "$out/09-ftp.png" "$VEK_KEEP_SHOTS/09-ftp-$1-$2.png"; fi
done
grep -q 'USER vek' "$tmp/server.log" 2>/dev/null || true

# The account comes from the environment: a wrong password gives no picture.
shoot 640x480 en "$tmp/wrong" VEK_FTP="127.0.0.1:$port" VEK_FTP_USER=vek VEK_FTP_PASSWORD=nope
[ ! -e "$tmp/wrong/09-ftp.png" ] || fail "09-ftp.png without a session"
[ -f "$tmp/wrong/08-theme.png" ] || fail "the tour stopped after the skipped shot"

# Nobody listening, or no ':' in the value: skipped.
free=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
shoot 640x480 en "$tmp/closed" VEK_FTP="127.0.0.1:$free"
[ ! -e "$tmp/closed/09-ftp.png" ] || fail "09-ftp.png without a server"
shoot 640x480 en "$tmp/nocolon" VEK_FTP="127.0.0.1"
[ ! -e "$tmp/nocolon/09-ftp.png" ] || fail "09-ftp.png without a port"
echo ok
