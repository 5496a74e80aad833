#!/usr/bin/env bash
# A copy of a 2 GiB file on tmpfs under X: the progress panel is photographed
# midway (bytes, speed and time left), B cancels it, and nothing of the copy
# is left behind. Runs as root in a private mount namespace; 77 where none
# can be made.
set -euo pipefail
if [ -z "${VEK_IN_NS:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "needs root"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "no mount namespace"; exit 77; }
    VEK_IN_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/../lib/xvfb.sh"
bin=${VEK_BIN:?}
fail() { echo "FAIL: $*" >&2; exit 1; }

# The source and the copy live in memory.
avail_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
[ "${avail_kb:-0}" -ge $((5 * 1024 * 1024)) ] || { echo "needs 5 GiB of free memory for the tmpfs"; exit 77; }

start_xvfb 640x480
scratch_setup
mkdir -p "$tmp/disk" "$tmp/save"
mount -t tmpfs -o size=4200m vek-disk "$tmp/disk"
trap 'umount "$tmp/disk" 2>/dev/null || true; scratch_cleanup' EXIT
fallocate -l 2G "$tmp/disk/big.bin"

MORVEL_SAVE_DIR=$tmp/save MORVEL_LANG=en "$bin" --size 640x480 "$tmp/disk" >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window || true)
[ -n "$wid" ] || fail "no window"
key() { press_key "$wid" "$1"; }
pixel() {
    import -window "$wid" "$1"
    convert "$1" -format '%[fx:int(255*p{'"$2"'}.r+0.5)],%[fx:int(255*p{'"$2"'}.g+0.5)],%[fx:int(255*p{'"$2"'}.b+0.5)]' info:
}

# Y, A: copy the file under the cursor; Y, five times Down, A: paste it here.
key Tab
key Return
key Tab
for _ in 1 2 3 4 5; do key Down; done
key Return
# A machine fast enough to finish the copy before it is caught cannot show
# the panel midway: that is a skip, not a failure.
copy_finished() { ls -A "$tmp/disk" | grep -v -e '^big\.bin$' -e '^\.vek-part' | grep -q .; }
too_fast() { echo "the copy ended before it could be photographed and cancelled"; exit 77; }
# The panel is up once its bar track (x 128..512, y 228..240 at 640x480) is
# drawn; the fill from its left end is the accent colour.
shown=""
for _ in $(seq 100); do
    if [ "$(pixel "$tmp/poll.png" 480,234)" = "20,30,39" ]; then shown=1; break; fi
done
[ -n "$shown" ] || ! copy_finished || too_fast
[ -n "$shown" ] || fail "no progress panel; the folder holds: $(ls -A "$tmp/disk" | tr '\n' ' ')"
sleep 0.4
filled=$(pixel "$tmp/midway.png" 130,234)
# Still being written when B goes: a finished copy after it is a failed cancel.
ls -A "$tmp/disk" | grep -q '^\.vek-part' || ! copy_finished || too_fast
key Escape
[ "$filled" = "20,200,200" ] || fail "the bar did not fill by bytes"
shots=${VEK_SHOT_DIR:-}
[ -n "$shots" ] && cp "$tmp/midway.png" "$shots/progress-midway.png"

only_the_source() { [ "$(ls -A "$tmp/disk")" = "big.bin" ]; }
eventually only_the_source || fail "left behind: $(ls -A "$tmp/disk")"
# The job ended (the list is back) and the copy is gone for good.
sleep 1
only_the_source || fail "left behind: $(ls -A "$tmp/disk")"
echo ok
