#!/usr/bin/env bash
# --ip in a network namespace of its own holding a veth pair at 10.1.2.5/24: with
# no default route the routing-trie fallback must print the interface's own
# address (not the network's 10.1.2.0 nor its broadcast address); with a default
# route through 10.1.2.1 the gateway probe finds the same address. Skips (77)
# where no network namespace or veth pair can be made.
set -euo pipefail
: "${VEK_BIN:?}"
command -v ip >/dev/null || { echo "ip (iproute2) is missing (scripts/deps.sh installs it)"; exit 1; }

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'SH'
set -euo pipefail
ip link set lo up
ip link add vek0 type veth peer name vek1 2>/dev/null || exit 77
ip addr add 10.1.2.5/24 dev vek0
ip link set vek0 up
ip link set vek1 up
fail() { echo "FAIL: $*"; ip -4 addr; cat /proc/net/fib_trie; exit 1; }
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$VEK_BIN" --ip)
[ "$got" = 10.1.2.5 ] || fail "--ip without a default route printed '$got'"
ip route add default via 10.1.2.1 dev vek0
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$VEK_BIN" --ip)
[ "$got" = 10.1.2.5 ] || fail "--ip with a default route printed '$got'"
ip link del vek0
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$VEK_BIN" --ip)
[ "$got" = none ] || fail "--ip with only loopback printed '$got'"
echo "--ip in a namespace: 10.1.2.5 by the trie and by the gateway probe, none with loopback only"
SH

# As root a plain network namespace; otherwise one inside a user namespace.
for how in "-n" "-rn"; do
  if unshare $how true 2>/dev/null; then
    set +e
    VEK_BIN="$VEK_BIN" unshare $how bash "$inner"
    rc=$?
    set -e
    exit $rc
  fi
done
echo "no network namespace can be made here: skipped"
exit 77
