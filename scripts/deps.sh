#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages, raylib 6.0
# (desktop SDL and console DRM builds) and the UI font. Idempotent and quiet
# when everything is present. Artefacts are cached outside the checkout.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache="${XDG_CACHE_HOME:-$HOME/.cache}/vek-files"
mkdir -p "$cache"

say() { printf 'deps: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null; then sudo "$@"
  else die "need root to run: $* (install sudo or run as root)"; fi
}

# ---- Debian packages -------------------------------------------------------
pkgs=(cmake make g++ pkg-config git ca-certificates debian-archive-keyring
  libsdl2-dev libgl-dev libdrm-dev libgbm-dev libegl-dev libgles-dev libwebp-dev libjpeg62-turbo-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps imagemagick webp
  curl wrk zip unzip python3 python3-pil python3-pyftpdlib vsftpd zbar-tools qrencode
  clang-19 libclang-rt-19-dev clang-format-19 chromium zlib1g-dev iproute2 strace util-linux libarchive-tools
  libarchive-dev nettle-dev libzstd-dev p7zip-full zstd xz-utils dosfstools exfatprogs exfat-fuse fusefat
  nlohmann-json3-dev)
command -v npm >/dev/null || pkgs+=(npm)

# Installed for this machine's architecture (the console build adds arm64
# copies of some libraries beside them).
native=$(dpkg --print-architecture)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null | grep -Eqx "install ok installed ($native|all)" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing Debian packages: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null ||
    die "apt-get update failed; install by hand: apt-get install ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    die "apt-get install failed; install by hand: apt-get install ${missing[*]}"
fi

# ---- pure-ftpd, unpacked: a test peer that conflicts with vsftpd as a package --
pf="$cache/pure-ftpd"
if [ ! -x "$pf/usr/sbin/pure-ftpd" ] || [ ! -x "$pf/usr/bin/pure-pw" ]; then
  say "fetching pure-ftpd (unpacked, for the FTP tests)"
  rm -rf "$pf" && mkdir -p "$pf/deb"
  if (cd "$pf/deb" && apt-get download pure-ftpd pure-ftpd-common >/dev/null 2>&1); then
    for deb in "$pf"/deb/*.deb; do dpkg-deb -x "$deb" "$pf"; done
  else
    say "could not download pure-ftpd; its FTP test is skipped"
  fi
fi

# ---- raylib 6.0 from Debian's sid source package ---------------------------
rl_ver=6.0+ds
rl_sha=48063be6305afd417a7f44fc588b2f266354cb30c0073ba8fb503d5a0429688e
rl="$cache/raylib"
rl_tar="$rl/raylib_${rl_ver}.orig.tar.gz"
mkdir -p "$rl"

fetch_raylib() {
  local apt="$rl/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts"
  # The same Debian archive the system's apt uses (its first non-security source).
  local mirror
  mirror=$(grep -h -E '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -v -i security | head -n1 || true)
  [ -n "$mirror" ] || mirror=$(grep -h -E '^deb ' /etc/apt/sources.list 2>/dev/null | sed -E 's/\[[^]]*\] *//' | awk '{print $2}' | grep -v -i security | head -n1 || true)
  [ -n "$mirror" ] || die "no Debian archive found in the apt sources; fetch raylib_${rl_ver}.orig.tar.gz by hand into $rl"
  cat >"$apt/parts/sid.sources" <<SRC
Types: deb-src
URIs: $mirror
Suites: sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  say "fetching raylib ${rl_ver} source"
  apt-get "${opts[@]}" update -q >/dev/null 2>&1 ||
    die "could not read Debian's sid source index; fetch raylib_${rl_ver}.orig.tar.gz by hand into $rl"
  (cd "$rl" && apt-get "${opts[@]}" source --download-only "raylib=6.0+ds-2" >/dev/null 2>&1) ||
    die "could not download the raylib source package; fetch raylib_${rl_ver}.orig.tar.gz by hand into $rl"
}

[ -f "$rl_tar" ] || fetch_raylib
echo "$rl_sha  $rl_tar" | sha256sum -c --quiet - || { rm -f "$rl_tar"; die "raylib tarball checksum mismatch (removed); run again"; }

build_raylib() { # platform
  local plat=$1 lower
  lower=$(echo "$plat" | tr 'A-Z' 'a-z')
  local inst="$rl/install-$lower"
  [ -f "$inst/lib/libraylib.a" ] && return 0
  local src="$rl/src"
  if [ ! -f "$src/CMakeLists.txt" ]; then
    rm -rf "$src" && mkdir -p "$src"
    tar -xzf "$rl_tar" -C "$src" --strip-components=1
  fi
  say "building raylib ($plat)"
  local bld="$rl/build-$lower"
  rm -rf "$bld"
  cmake -S "$src" -B "$bld" -DPLATFORM="$plat" -DBUILD_EXAMPLES=OFF -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_PREFIX="$inst" \
    "-DCMAKE_C_FLAGS=-DSUPPORT_FILEFORMAT_JPG=1 -DSUPPORT_FILEFORMAT_TGA=1 -DSUPPORT_FILEFORMAT_PSD=1 -DSUPPORT_FILEFORMAT_HDR=1" \
    >"$rl/build-$lower.log" 2>&1 || die "raylib $plat configure failed, see $rl/build-$lower.log"
  cmake --build "$bld" -j"$(nproc)" >>"$rl/build-$lower.log" 2>&1 &&
    cmake --install "$bld" >>"$rl/build-$lower.log" 2>&1 || die "raylib $plat build failed, see $rl/build-$lower.log"
}
build_raylib SDL
build_raylib DRM

# ---- UI font ---------------------------------------------------------------
font_pkg=@expo-google-fonts/noto-sans-sc@0.4.3
font_tgz_sha=0d69d0f4971d2ff574e3d93cbc218dc950bf3f3f8f8e2c008d97687ed53aee59
font_sha=d45f67f0a7c0ca3f256950777ce6a61cc7ce5f9696d02900cbbaac25f8aa7d16
font_dst="$root/assets/fonts/NotoSansSC-Regular.ttf"
font_tgz="$cache/expo-google-fonts-noto-sans-sc-0.4.3.tgz"
if ! { [ -f "$font_dst" ] && echo "$font_sha  $font_dst" | sha256sum -c --quiet - 2>/dev/null; }; then
  if ! { [ -f "$font_tgz" ] && echo "$font_tgz_sha  $font_tgz" | sha256sum -c --quiet - 2>/dev/null; }; then
    say "fetching the UI font ($font_pkg)"
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$font_pkg" >/dev/null 2>&1) ||
      die "npm pack $font_pkg failed; put NotoSansSC-Regular.ttf into assets/fonts by hand"
    mv "$tmp"/*.tgz "$font_tgz" && rm -rf "$tmp"
    echo "$font_tgz_sha  $font_tgz" | sha256sum -c --quiet - || { rm -f "$font_tgz"; die "font package checksum mismatch"; }
  fi
  mkdir -p "$(dirname "$font_dst")"
  tar -xzOf "$font_tgz" package/400Regular/NotoSansSC_400Regular.ttf >"$font_dst.tmp"
  echo "$font_sha  $font_dst.tmp" | sha256sum -c --quiet - || { rm -f "$font_dst.tmp"; die "font checksum mismatch"; }
  mv "$font_dst.tmp" "$font_dst"
fi

# ---- browser driver for the web-page tests ------------------------------------
. "$root/tests/lib/playwright.sh"
if [ ! -f "$pw_dir/node_modules/playwright-core/package.json" ]; then
  say "installing playwright-core $pw_ver"
  install_playwright || die "npm install playwright-core@$pw_ver failed; install it by hand into $pw_dir"
fi

# Tell the build where raylib lives.
echo "$rl"
