#!/usr/bin/env bash
# Screenshot mode under X: the pictures of a folder with every kind of subject
# and of an empty folder, the progress lines, the extraction undone, the theme
# kept and the share screen showing a live address.
set -euo pipefail
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

scratch_setup
start_xvfb 1280x960

share_port_lock # the share shot binds the share ports

mkdir -p "$tmp/home/save" "$tmp/bin" "$tmp/full/sub" "$tmp/empty"
fake_inhibitor "$tmp/bin"
export HOME=$tmp/home MORVEL_SAVE_DIR=$tmp/home/save PATH="$tmp/bin:$PATH"
unset VEK_FTP MORVEL_LANG
printf '2' >"$MORVEL_SAVE_DIR/theme.txt"

full=$(cd "$tmp/full" && pwd -P)
convert -size 64x48 gradient:red-blue "$full/photo.png"
printf 'first line\nsecond line\n' >"$full/notes.txt"
printf 'inside\n' >"$tmp/inner.txt"
(cd "$tmp" && zip -q "$full/pack.zip" inner.txt)
before=$(ls -A "$full")
# The Ports page lists one installed port (its row is highlighted) and one package.
mkdir -p "$tmp/ports/Doom" "$tmp/inbox" "$tmp/pkg"
printf 'run' >"$tmp/pkg/Doom.sh"
(cd "$tmp/pkg" && zip -q "$tmp/inbox/doom.zip" Doom.sh)
export VEK_PORTS=$tmp/ports VEK_PORTS_INBOX=$tmp/inbox
ports_row_lit() { [ "$(pixel "$1/14-ports.png" 600,130)" != "$(pixel "$1/14-ports.png" 600,300)" ]; }

subject_free=(07-sort 08-theme 12-share 13-analyze 14-ports 15-settings 17-settings-bottom 18-help
    19-help-scrolled 16-about 06-keyboard 21-leftovers)

# run OUT FOLDER [VAR=VALUE ...]: one tour, stderr in $tmp/err
run() {
    local out=$1 folder=$2
    shift 2
    env "$@" "$bin" --size 640x480 --shots "$out" "$folder" >"$tmp/stdout" 2>"$tmp/err" ||
        fail "tour of $folder ended with status $?: $(cat "$tmp/err")"
}

# expect_files OUT NAME...: exactly these pictures, each a 640x480 PNG
expect_files() {
    local out=$1 n got want
    shift
    want=$(printf '%s.png\n' "$@" | sort)
    got=$(ls -A "$out" | sort)
    [ "$got" = "$want" ] || fail "$out holds: $(echo $got), expected: $(echo $want)"
    for n in "$@"; do
        [ "$(identify -format '%m %wx%h' "$out/$n.png")" = "PNG 640x480" ] || fail "$n.png is not a 640x480 PNG"
    done
}

# RGB of one pixel of a PNG, as "r,g,b".
pixel() { convert "$1" -format '%[fx:int(255*p{'"$2"'}.r)],%[fx:int(255*p{'"$2"'}.g)],%[fx:int(255*p{'"$2"'}.b)]' info:; }

check_lines() { # the two progress lines of a tour of $full
    local analyze extract compress
    analyze=$(grep -c '^analyze -> ' "$tmp/err" || true)
    extract=$(grep -c '^extract -> ' "$tmp/err" || true)
    compress=$(grep -c '^compress -> ' "$tmp/err" || true)
    [ "$analyze" = 1 ] && [ "$extract" = 1 ] && [ "$compress" = 1 ] || fail "progress lines: $(cat "$tmp/err")"
    grep -qx 'analyze -> files=3 kinds=7 big_files=3 empty=1' "$tmp/err" || fail "analyze line: $(cat "$tmp/err")"
    grep -qx "extract -> $full/pack exists=true" "$tmp/err" || fail "extract line: $(cat "$tmp/err")"
    grep -qx "compress -> $full/full.zip exists=true" "$tmp/err" || fail "compress line: $(cat "$tmp/err")"
}

# A folder with a sub-folder, an image, a text and a zip: every shot but FTP.
run "$tmp/shots/a/b" "$full"
expect_files "$tmp/shots/a/b" 01-list 02-menu 03-preview 04-properties 05-text 10-extract 11-extracting 11-extracted 20-checksums 22-compress-menu 22-compressing 22-compressed "${subject_free[@]}"
check_lines
[ "$(ls -A "$full")" = "$before" ] || fail "the folder differs after the tour: $(ls -A "$full")"
[ "$(cat "$MORVEL_SAVE_DIR/theme.txt")" = 2 ] || fail "theme.txt changed"
shots=$tmp/shots/a/b
ports_row_lit "$shots" || fail "the Ports page lists no port"
[ -d "$tmp/ports/Doom" ] && [ -f "$tmp/inbox/doom.zip" ] || fail "the Ports shot changed the ports folder or the inbox"
[ "$(pixel "$shots/01-list.png" 1,1)" = "$(pixel "$shots/11-extracted.png" 1,1)" ] ||
    fail "the list is drawn in another theme after the theme shot"
[ "$(pixel "$shots/01-list.png" 1,1)" != "$(pixel "$shots/08-theme.png" 1,1)" ] ||
    fail "the theme shot shows the active theme, not the preview"
# The keyboard shot shows the key grid although the desktop has no on-screen
# keyboard: inside the second key cap, Violet's raised fill.
[ "$(pixel "$shots/06-keyboard.png" 125,200)" = "32,26,48" ] || fail "the keyboard shot shows no key grid"
url=$(zbarimg -q --raw -Sbinary "$shots/12-share.png" 2>/dev/null || true)
[[ $url =~ ^http://[^/]+:809[0-5]/\?k=[23456789abcdefghjkmnpqrstuvwxyz]{8}$ ]] ||
    fail "share shot shows no server address with its key (QR: '$url')"

# The same folder again, with an FTP server named that does not answer: the
# FTP shot is skipped and nothing extracted stays behind.
run "$tmp/shots/a/b" "$full" VEK_FTP=127.0.0.1:1
expect_files "$tmp/shots/a/b" 01-list 02-menu 03-preview 04-properties 05-text 10-extract 11-extracting 11-extracted 20-checksums 22-compress-menu 22-compressing 22-compressed "${subject_free[@]}"
check_lines
[ "$(ls -A "$full")" = "$before" ] || fail "the second tour left: $(ls -A "$full")"

# An empty folder: only the pictures without a subject; no ports either.
mkdir -p "$tmp/no-ports"
run "$tmp/out-empty" "$tmp/empty" VEK_PORTS="$tmp/no-ports"
ports_row_lit "$tmp/out-empty" && fail "the empty Ports page shows a highlighted row"
expect_files "$tmp/out-empty" 01-list "${subject_free[@]}"
grep -q '^analyze -> files=0 kinds=7 big_files=0 empty=0$' "$tmp/err" || fail "empty analyze line: $(cat "$tmp/err")"
! grep -q '^extract -> ' "$tmp/err" || fail "extract line without a zip: $(cat "$tmp/err")"
[ -z "$(ls -A "$tmp/empty")" ] || fail "the empty folder got: $(ls -A "$tmp/empty")"
echo ok
