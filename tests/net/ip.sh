#!/usr/bin/env bash
# --ip prints the LAN address (or "none") and exits before any display is opened.
set -euo pipefail
: "${VEK_BIN:?}"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$VEK_BIN" --ip)
if [ "$out" = none ]; then echo "--ip: none"; exit 0; fi
[[ "$out" =~ ^[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}$ ]] || { echo "not an address: '$out'"; exit 1; }
case "$out" in 127.*|0.0.0.0) echo "loopback or any address printed: $out"; exit 1 ;; esac
echo "--ip: $out"
