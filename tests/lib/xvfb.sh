# Sourced by shell tests: start_xvfb WxH starts a private X server on a free
# display, exports DISPLAY, and stops it when the test exits.
start_xvfb() {
    local size=${1:-640x480}
    local fifo
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    local num
    read -r num <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$num"
    trap 'kill $XVFB_PID 2>/dev/null; wait $XVFB_PID 2>/dev/null' EXIT
}

# Screenshot of the whole X screen into a PNG.
shoot() { import -window root "$1"; }
