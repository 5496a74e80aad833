#!/usr/bin/env bash
# Installs what the console (aarch64) build needs on top of scripts/deps.sh:
# Debian's cross compiler, qemu-user for running aarch64 programs here, an
# older Debian (bullseye, glibc 2.31) arm64 root to build against so that the
# binary starts on the consoles' older glibc, the arm64 runtime libraries the
# SDL binary's window test loads (Debian multiarch), and raylib 6.0 from the
# same pinned source built for aarch64 DRM and SDL against that root, plus
# GoogleTest for the emulated suite. Idempotent and quiet when everything is
# present; the host build never needs any of it. Prints the sysroot folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files"
rl="$cache/raylib"
rl_tar="$rl/raylib_6.0+ds.orig.tar.gz"

say() { printf 'console deps: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# sway and grim: a headless Wayland compositor and its screenshots, for the SDL binary's test.
host_pkgs=(crossbuild-essential-arm64 qemu-user-static debootstrap googletest sway grim)
# Runtime only: the SDL binary drawing into an X server here (Mesa renders in software).
arm_pkgs=(libsdl2-2.0-0 libgles2 libegl1 libgl1-mesa-dri)

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx "install ok installed"; }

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

# ---- the bullseye arm64 root ---------------------------------------------
# Unpacked with dpkg-deb (nothing runs inside it, so no emulation), from the
# Debian archive the system's apt uses. Its absolute symbolic links are made
# relative, else libc.so and friends would point at this machine's newer copies.
sysroot="$cache/sysroot-bullseye-arm64"
sysroot_pkgs=libc6-dev,linux-libc-dev,libdrm-dev,libgbm-dev,libegl-dev,libgles-dev,libwebp-dev,libjpeg62-turbo-dev,libpng-dev,zlib1g-dev,libsdl2-dev,\
libarchive-dev,nettle-dev,liblzma-dev,libzstd-dev,libbz2-dev,nlohmann-json3-dev
mirror() { # the first plain Debian suite apt is configured with
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null | awk '$2 !~ /-/ && !seen[$1]++ {print $1; exit}'
}
# .complete names the packages it holds: a root made with fewer is made again.
if [ "$(cat "$sysroot/.complete" 2>/dev/null)" != "$sysroot_pkgs" ]; then
  [ "$(id -u)" = 0 ] || die "making the bullseye arm64 root needs root (debootstrap)"
  url=${VEK_DEBIAN_MIRROR:-$(mirror)}
  [ -n "$url" ] || die "no Debian archive found in apt's configuration (set VEK_DEBIAN_MIRROR)"
  say "making the bullseye arm64 root from $url"
  tmp="$sysroot.part"
  log="$cache/sysroot-bullseye-arm64.log"
  rm -rf "$tmp"
  debootstrap --arch=arm64 --variant=minbase --foreign --include="$sysroot_pkgs" bullseye "$tmp" "$url" \
    >"$log" 2>&1 || die "debootstrap failed, see $log"
  # Keeping the root's /lib -> usr/lib links: every library in one folder,
  # whichever path the loader asks for.
  for deb in "$tmp"/var/cache/apt/archives/*.deb; do
    dpkg-deb --fsys-tarfile "$deb" | tar -x --keep-directory-symlink -C "$tmp" || die "unpacking $deb failed"
  done
  find "$tmp" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
    ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$tmp$(readlink "$link")")" "$link"
  done
  rm -rf "$tmp"/var/cache/apt/archives/*.deb "$tmp/debootstrap"
  [ -L "$tmp/lib" ] && [ -e "$tmp/usr/lib/aarch64-linux-gnu/libc.so.6" ] || die "the bullseye root is incomplete ($tmp)"
  printf '%s\n' "$sysroot_pkgs" >"$tmp/.complete"
  rm -rf "$sysroot" && mv "$tmp" "$sysroot"
fi
# Its SDL2 CMake package names the files by absolute paths (outside the
# root when built against it): make them relative to the package's folder.
sdl_cfg="$sysroot/usr/lib/aarch64-linux-gnu/cmake/SDL2/sdl2-config.cmake"
if ! grep -q _vek_root "$sdl_cfg"; then
  sed -i -e '1i get_filename_component(_vek_root "${CMAKE_CURRENT_LIST_DIR}/../../../../.." ABSOLUTE)' \
    -e 's|"/usr"|"${_vek_root}/usr"|' "$sdl_cfg"
fi
export VEK_SYSROOT="$sysroot"
toolchain="$root/cmake/aarch64-linux-gnu.cmake"

# ---- raylib 6.0 for aarch64, DRM and SDL ----------------------------------
# The build folders carry the sysroot in their name: a cache from before the
# sysroot (built against this machine's newer glibc) is not reused.
if [ ! -f "$rl/src/CMakeLists.txt" ]; then
  [ -f "$rl_tar" ] || die "raylib source $rl_tar missing: run scripts/deps.sh first (make does it)"
  rm -rf "$rl/src" && mkdir -p "$rl/src"
  tar -xzf "$rl_tar" -C "$rl/src" --strip-components=1
fi
raylib_for() { # name cmake-args...
  local name=$1 inst="$rl/install-$1"
  shift
  [ -f "$inst/lib/libraylib.a" ] && return 0
  say "building raylib ($name)"
  local bld="$rl/build-$name" log="$rl/build-$name.log"
  rm -rf "$bld"
  # The image kinds through CFLAGS: a CMAKE_C_FLAGS here would replace the
  # toolchain's include settings. A cross build with a sysroot leaves the
  # libdrm header folder to the caller.
  CFLAGS="${RL_CFLAGS:-} -isystem $sysroot/usr/include/libdrm -DSUPPORT_FILEFORMAT_JPG=1 -DSUPPORT_FILEFORMAT_TGA=1 -DSUPPORT_FILEFORMAT_PSD=1 -DSUPPORT_FILEFORMAT_HDR=1" \
    cmake -S "$rl/src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_EXAMPLES=OFF \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_INSTALL_PREFIX="$inst" "$@" >"$log" 2>&1 || die "raylib $name configure failed, see $log"
  cmake --build "$bld" -j"${JOBS:-$(nproc)}" >>"$log" 2>&1 &&
    cmake --install "$bld" >>"$log" 2>&1 || die "raylib $name build failed, see $log"
  rm -rf "$bld"
}
raylib_for drm-aarch64-bullseye -DPLATFORM=DRM
RL_CFLAGS="-include $root/cmake/sdl2-compat.h" raylib_for sdl-aarch64-bullseye -DPLATFORM=SDL "-DOPENGL_VERSION=ES 2.0"

# ---- GoogleTest for the emulated suite, from the host package's sources -----
gt="$cache/gtest-aarch64-bullseye"
if [ ! -f "$gt/lib/libgtest.a" ]; then
  say "building GoogleTest (aarch64)"
  log="$cache/gtest-aarch64-bullseye.log"
  rm -rf "$gt.build"
  cmake -S /usr/src/googletest -B "$gt.build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gt" >"$log" 2>&1 &&
    cmake --build "$gt.build" -j"${JOBS:-$(nproc)}" >>"$log" 2>&1 &&
    cmake --install "$gt.build" >>"$log" 2>&1 || die "GoogleTest aarch64 build failed, see $log"
  rm -rf "$gt.build"
fi
echo "$sysroot"
