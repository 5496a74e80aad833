#!/usr/bin/env bash
# Idle cost and key latency of the desktop build under Xvfb.
#   bench/idle_cpu.sh BIN [BIN_BEFORE]
# For each binary: the CPU (in cores) the program uses over SECS seconds while
# nothing happens on screen, and the time from a key going down until the
# screen shows its effect (Tab opens the action menu, Escape closes it), over
# ROUNDS presses made after the program has been idle for a while. With two
# binaries it prints the ratio of their idle costs. The idle cost is the median
# of RUNS starts (3; the key latencies come from the first). OPEN="keys" are pressed
# before the idle measure, e.g. OPEN="Tab Down Down Return" idles on the
# Rename text entry (use ROUNDS=0 there: Tab and Escape act on the entry).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/lib/xvfb.sh"
secs=${SECS:-10}
rounds=${ROUNDS:-6}
runs=${RUNS:-3}
tick=$(getconf CLK_TCK)

cpu_ticks() { # pid: user + system ticks of all its threads
    local rest
    rest=$(cat "/proc/$1/stat")
    rest=${rest##*) }
    read -r -a f <<<"$rest"
    echo $((f[11] + f[12]))
}
now_ms() { date +%s%3N; }
screen_sum() { xwd -root -silent | md5sum | cut -d' ' -f1; }

# Holds KEY down and prints the milliseconds until the screen changed.
latency_ms() {
    local before t0 t
    before=$(screen_sum)
    t0=$(now_ms)
    xdotool keydown "$1"
    while [ "$(screen_sum)" = "$before" ]; do
        t=$(now_ms)
        [ $((t - t0)) -lt 5000 ] || { xdotool keyup "$1"; echo 5000; return; }
    done
    t=$(now_ms)
    xdotool keyup "$1"
    echo $((t - t0))
}

measure() { # bin rounds -> prints "idle_cores max_latency_ms latencies..."
    local bin=$1 rounds=$2 pid wid a b lat worst=0 all=""
    start_xvfb 640x480
    mkdir -p "$tmp/folder/roms" "$tmp/home"
    : >"$tmp/folder/readme.txt"
    HOME=$tmp/home "$bin" "$tmp/folder" >/dev/null 2>&1 &
    pid=$!
    app_pid=$pid
    wid=$(wait_window) || { echo "no window" >&2; exit 1; }
    xdotool windowfocus --sync "$wid" 2>/dev/null || true
    sleep 2 # start-up and the first frames are over
    for key in ${OPEN:-}; do
        press_key "$wid" "$key"
        sleep 0.3
    done
    [ -z "${OPEN:-}" ] || sleep 1
    a=$(cpu_ticks "$pid")
    sleep "$secs"
    b=$(cpu_ticks "$pid")
    local cores
    cores=$(awk -v t=$((b - a)) -v hz="$tick" -v s="$secs" 'BEGIN { printf "%.3f", t / hz / s }')
    for _ in $(seq "$rounds"); do
        for key in Tab Escape; do
            sleep 1.3 # idle again: the settle frames are long over
            lat=$(latency_ms "$key")
            all="$all $lat"
            [ "$lat" -gt "$worst" ] && worst=$lat
        done
    done
    kill "$pid" && wait "$pid" 2>/dev/null || true
    app_pid=""
    stop_xvfb
    echo "$cores $worst$all"
}

median() { # numbers -> their median
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

measure_runs() { # bin -> "median_idle_cores max_latency_ms latencies..." (latencies of the first run)
    local first cores rest extra=()
    read -r cores rest <<<"$(measure "$1" "$rounds")"
    first=$rest
    extra+=("$cores")
    for _ in $(seq 2 "$runs"); do
        read -r cores rest <<<"$(measure "$1" 0)"
        extra+=("$cores")
    done
    echo "$(median "${extra[@]}") $first"
}

scratch_setup
read -r after after_worst after_all <<<"$(measure_runs "$1")"
echo "idle cpu: $after cores (median of $runs); key to screen: max ${after_worst} ms (presses:${after_all:+ }$after_all ms)"
if [ $# -ge 2 ]; then
    read -r before before_worst before_all <<<"$(measure_runs "$2")"
    echo "before:   $before cores; key to screen: max ${before_worst} ms (presses:${before_all:+ }$before_all ms)"
    awk -v a="$after" -v b="$before" 'BEGIN { if (a > 0) printf "idle cpu ratio before/after: %.1f\n", b / a; else print "idle cpu ratio before/after: inf (no ticks after)" }'
fi
