#!/usr/bin/env bash
# Installs what the console (aarch64) build needs on top of scripts/deps.sh:
# Debian's cross compiler, the arm64 development packages of the libraries the
# program links (Debian multiarch), qemu-user for running aarch64 programs here,
# and raylib 6.0 from the same pinned source built for aarch64 DRM. Idempotent
# and quiet when everything is present; the host build never needs any of it.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files"
rl="$cache/raylib"
rl_tar="$rl/raylib_6.0+ds.orig.tar.gz"

say() { printf 'console deps: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

host_pkgs=(crossbuild-essential-arm64 qemu-user-static)
arm_pkgs=(libdrm-dev libgbm-dev libegl-dev libgles-dev libwebp-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libarchive-dev nettle-dev liblzma-dev libzstd-dev libbz2-dev)

installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]; }

missing=()
for p in "${host_pkgs[@]}"; do installed "$p" || missing+=("$p"); done
for p in "${arm_pkgs[@]}"; do installed "$p:arm64" || missing+=("$p:arm64"); done
has_arch=false
dpkg --print-foreign-architectures | grep -qx arm64 && has_arch=true

by_hand() {
  local cmd=""
  $has_arch || cmd="dpkg --add-architecture arm64 && "
  say "install by hand, as root: ${cmd}apt-get update && apt-get install --no-install-recommends ${missing[*]}"
}

if ! $has_arch || [ ${#missing[@]} -gt 0 ]; then
  [ ${#missing[@]} -gt 0 ] && say "missing for the aarch64 build: ${missing[*]}"
  $has_arch || say "the arm64 architecture is not enabled in dpkg"
  sudo=()
  if [ "$(id -u)" != 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then sudo=(sudo)
    else by_hand; die "not root (and no password-less sudo): cannot install them here"; fi
  fi
  if ! $has_arch; then
    say "enabling the arm64 architecture (dpkg --add-architecture arm64)"
    "${sudo[@]}" dpkg --add-architecture arm64 || { by_hand; die "dpkg --add-architecture arm64 failed"; }
  fi
  say "installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null ||
    { by_hand; die "apt-get update failed (are the arm64 package lists reachable?)"; }
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    { by_hand; die "apt-get install failed (arm64 packages not reachable from the configured archive?)"; }
fi

# ---- raylib 6.0 for aarch64 DRM ----------------------------------------------
inst="$rl/install-drm-aarch64"
if [ ! -f "$inst/lib/libraylib.a" ]; then
  [ -f "$rl_tar" ] || die "raylib source $rl_tar missing: run scripts/deps.sh first (make does it)"
  src="$rl/src"
  if [ ! -f "$src/CMakeLists.txt" ]; then
    rm -rf "$src" && mkdir -p "$src"
    tar -xzf "$rl_tar" -C "$src" --strip-components=1
  fi
  say "building raylib (DRM, aarch64)"
  bld="$rl/build-drm-aarch64"
  log="$rl/build-drm-aarch64.log"
  rm -rf "$bld"
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DPLATFORM=DRM -DBUILD_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$inst" \
    "-DCMAKE_C_FLAGS=-DSUPPORT_FILEFORMAT_JPG=1 -DSUPPORT_FILEFORMAT_TGA=1 -DSUPPORT_FILEFORMAT_PSD=1 -DSUPPORT_FILEFORMAT_HDR=1" \
    >"$log" 2>&1 || die "raylib aarch64 configure failed, see $log"
  cmake --build "$bld" -j"${JOBS:-$(nproc)}" >>"$log" 2>&1 &&
    cmake --install "$bld" >>"$log" 2>&1 || die "raylib aarch64 build failed, see $log"
fi
echo "$inst"
