#!/usr/bin/env bash
# Builds the image decoder fuzz target with libFuzzer and ASan+UBSan and runs
# it for VEK_FUZZ_SECONDS (default 10) on a seed corpus made here by
# ImageMagick: PNG (plain, interlaced, grey, 16-bit, palette), JPEG (colour,
# grey, CMYK, progressive), WebP and HDR, and a QOI written here.
set -euo pipefail
src=${VEK_SOURCE_DIR:?}
secs=${VEK_FUZZ_SECONDS:-10}
cxx=$(command -v clang++-19 || command -v clang++)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-std=c++23 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src/src")
"$cxx" "${flags[@]}" "$src/tests/preview/fuzz/image_fuzz.cpp" "$src/src/ui/imagedecode.cpp" \
    "$src/src/base/text.cpp" "$src/src/base/error.cpp" $(pkg-config --cflags --libs libjpeg libpng libwebp) -o "$work/image_fuzz" ||
    { echo "building image_fuzz failed"; exit 1; }

seed=$work/seed
mkdir -p "$seed"
convert -size 40x30 gradient:red-blue "$seed/plain.png"
convert -size 40x30 gradient:red-blue -interlace PNG "$seed/interlaced.png"
convert -size 33x17 gradient: -colorspace Gray "$seed/grey.png"
convert -size 20x20 gradient:red-blue -depth 16 "$seed/deep.png"
convert -size 20x20 gradient:red-blue -colors 8 PNG8:"$seed/palette.png"
convert -size 48x32 gradient:green-yellow -quality 70 "$seed/colour.jpg"
convert -size 48x32 gradient: -colorspace Gray "$seed/grey.jpg"
convert -size 24x24 gradient:red-blue -colorspace CMYK "$seed/cmyk.jpg"
convert -size 64x64 gradient:red-blue -interlace JPEG "$seed/progressive.jpg"
convert -size 32x32 gradient:red-blue "$seed/small.webp" 2>/dev/null || true
convert -size 5x10 gradient:red-blue "$seed/flat.hdr"
convert -size 40x6 gradient:red-blue "$seed/coded.hdr"
# QOI has no writer here: a 5 x 3 image through every op.
printf 'qoif\0\0\0\5\0\0\0\3\4\0\377\12\24\36\50\166\245\246\14\376\310\144\62\302\0\0\0\0\0\0\0\1' >"$seed/ops.qoi"

cd "$work"
ASAN_OPTIONS=detect_leaks=1 ./image_fuzz -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=0 "$seed" >image.log 2>&1 || { tail -60 image.log; echo "fuzz target image failed"; exit 1; }
grep -E '^#[0-9]+.*DONE' image.log || tail -2 image.log
