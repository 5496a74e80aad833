# Sourced by shell tests.
# start_xvfb WxH: a private X server on a free display; exports DISPLAY and
# XVFB_PID (the caller stops it, e.g. with stop_xvfb in its EXIT trap).
start_xvfb() {
    local size=${1:-640x480} fifo num
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r num <"$fifo"
    rm -f "$fifo"
    export DISPLAY=":$num"
}
stop_xvfb() {
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
}

# Process ids whose parent is $1 (read from /proc, no extra tools).
children() {
    local f rest ppid
    for f in /proc/[0-9]*/stat; do
        rest=$(cat "$f" 2>/dev/null) || continue
        rest=${rest##*) }
        read -r _ ppid _ <<<"$rest"
        if [ "$ppid" = "$1" ]; then f=${f#/proc/}; echo "${f%/stat}"; fi
    done
}

# scratch_setup: makes $tmp and an EXIT trap that stops $app_pid (when set)
# and the X server and removes $tmp.
scratch_setup() {
    tmp=$(mktemp -d)
    app_pid=""
    trap scratch_cleanup EXIT
}
scratch_cleanup() {
    local pid
    for pid in ${app_pid:-} ${bg_pid:-}; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
    stop_xvfb || true
    rm -rf "$tmp"
}

# wait_window: prints the id of the program's window once it exists (at most
# about 30 s on a loaded machine); gives up early when $app_pid has died.
wait_window() {
    local wid
    for _ in $(seq 300); do
        wid=$(xdotool search --name "VEK Files PRO" 2>/dev/null | head -n1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        [ -n "${app_pid:-}" ] && ! kill -0 "$app_pid" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}

# press_key WID KEY: focuses the window and holds KEY over a few frames, so a
# slow frame cannot see the press and the release in the same poll.
press_key() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool keydown "$2"
    sleep 0.15
    xdotool keyup "$2"
}

# eventually CMD...: runs CMD until it succeeds, for at most about 30 s.
eventually() {
    for _ in $(seq 150); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# share_port_lock: tests that bind the share ports 8090-8095 run one at a time.
share_port_lock() {
    exec 8>/tmp/vek-files-share-ports.lock
    flock 8
}

# fake_inhibitor DIR: a stand-in systemd-inhibit in DIR that only sleeps.
fake_inhibitor() {
    mkdir -p "$1"
    printf '#!/bin/sh\nexec sleep 100\n' >"$1/systemd-inhibit"
    chmod +x "$1/systemd-inhibit"
}
