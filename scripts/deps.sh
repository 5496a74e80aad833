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
  clang-19 libclang-rt-19-dev clang-format-19 clang-tidy-19 chromium zlib1g-dev iproute2 strace util-linux libarchive-tools
  libarchive-dev nettle-dev libzstd-dev liblzma-dev p7zip-full zstd xz-utils dosfstools exfatprogs exfat-fuse fusefat
  nlohmann-json3-dev python3-fonttools
  libcap2 libcrypt1 libpam0g libsodium23 libssl3)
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

# ---- fallback fonts: the scripts of file names the UI font lacks -------------
# Each is cut to the blocks it serves (fonttools' subsetter, Debian's python);
# the result is rebuilt when its package or its blocks change.
fallback_font() { # name package version tgz_sha ttf_sha unicodes
  local name=$1 pkg=$2 ver=$3 tgz_sha=$4 ttf_sha=$5 unicodes=$6
  local base=${pkg#@}
  base=${base//\//-}
  local tgz="$cache/$base-$ver.tgz" dst="$root/assets/fonts/$name.ttf"
  local stamp="$tgz_sha $unicodes"
  [ -f "$dst" ] && [ "$(cat "$dst.stamp" 2>/dev/null)" = "$stamp" ] && return 0
  if ! { [ -f "$tgz" ] && echo "$tgz_sha  $tgz" | sha256sum -c --quiet - 2>/dev/null; }; then
    say "fetching a fallback font ($pkg@$ver)"
    local tmp
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent "$pkg@$ver" >/dev/null 2>&1) || die "npm pack $pkg@$ver failed"
    mv "$tmp"/*.tgz "$tgz" && rm -rf "$tmp"
    echo "$tgz_sha  $tgz" | sha256sum -c --quiet - || { rm -f "$tgz"; die "$pkg checksum mismatch"; }
  fi
  local ttf
  ttf=$(tar -tzf "$tgz" | grep -E '^package/400Regular/[^/]*\.ttf$' | head -n1)
  mkdir -p "$(dirname "$dst")"
  tar -xzOf "$tgz" "$ttf" >"$dst.full"
  echo "$ttf_sha  $dst.full" | sha256sum -c --quiet - || { rm -f "$dst.full"; die "$pkg font checksum mismatch"; }
  /usr/bin/python3 -m fontTools.subset "$dst.full" --unicodes="$unicodes" --output-file="$dst.tmp" \
    --no-hinting --desubroutinize --layout-features='' --name-IDs='*' --name-languages='*' >/dev/null 2>&1 ||
    { rm -f "$dst.full" "$dst.tmp"; die "subsetting $name failed"; }
  rm -f "$dst.full"
  mv "$dst.tmp" "$dst"
  echo "$stamp" >"$dst.stamp"
}
fallback_font NotoSans-Extra @expo-google-fonts/noto-sans 0.4.2 \
  98cf14a19b8e67a0e76bfd4d5df98937b9734e6dde570bd750f2259042042548 \
  fe8c022f48d8dd29f17b744d16f9346f4357e16f7d4f7be58b000ae7c291b614 \
  'U+00A0-036F,U+0370-03FF,U+0400-052F,U+1E00-1FFF,U+2C60-2C7F,U+A720-A7FF'
fallback_font NotoSansKR-Hangul @expo-google-fonts/noto-sans-kr 0.4.3 \
  7614af529705ea48e8b76cb3b056b92db66b7625ef3fc97ce76366063df94d3f \
  8cbc9b353bb9ce848fd69bb6a507319dfacc659cf5fd643db5d88f3c4970e1dd \
  'U+1100-11FF,U+3130-318F,U+A960-A97F,U+AC00-D7A3,U+D7B0-D7FF'
fallback_font NotoSansHebrew-Hebrew @expo-google-fonts/noto-sans-hebrew 0.4.1 \
  f82f8e852e3355521c511f2762a0130216d208d108bf4739aa977eb6a6d3012c \
  e0ee753f09733337b9236221018d4bf71fd6d06c87dd76bbc83120514bc55911 \
  'U+0590-05FF,U+FB1D-FB4F'
fallback_font NotoSansArabic-Arabic @expo-google-fonts/noto-sans-arabic 0.4.3 \
  29e966f9d48a4ce7dd3c2c4c016f29cd888089538217303fb2c87de9e7f048ed \
  252629ca0e87b6233851249b8cbf7b43445211a8caf199f1b306a19202251508 \
  'U+0600-06FF,U+0750-077F,U+08A0-08FF,U+FB50-FDFF,U+FE70-FEFF'
fallback_font NotoSansThai-Thai @expo-google-fonts/noto-sans-thai 0.4.2 \
  44282ae7c24587e7e50f083e5db3aafa8011ac2eac1159ef62be4fc516a66165 \
  9acb585d8662ca4ed1b1cf5889dfa1393f8555103b3986e1ea1e3af4faef70bd \
  'U+0E00-0E7F'
fallback_font NotoEmoji-Emoji @expo-google-fonts/noto-emoji 0.4.7 \
  6a25fd5a4da5bb34bbc2d300531bbf32de86afd866e119314d7e358f61a6104d \
  24aaa2a20c9c06ffe9bf04284bfd1f14376a329d10122f902abe2770817eb504 \
  'U+00A9,U+00AE,U+203C-3299,U+1F000-1FAFF'

# ---- browser driver for the web-page tests ------------------------------------
. "$root/tests/lib/playwright.sh"
if [ ! -f "$pw_dir/node_modules/playwright-core/package.json" ]; then
  say "installing playwright-core $pw_ver"
  install_playwright || die "npm install playwright-core@$pw_ver failed; install it by hand into $pw_dir"
fi

# Tell the build where raylib lives.
echo "$rl"
