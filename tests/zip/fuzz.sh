#!/usr/bin/env bash
# Builds the archive fuzz targets with libFuzzer and ASan+UBSan and runs each
# for VEK_FUZZ_SECONDS (default 10) on a seed corpus made here by zip and
# python3's zlib.
set -euo pipefail
src=${VEK_SOURCE_DIR:?}
secs=${VEK_FUZZ_SECONDS:-10}
cxx=$(command -v clang++-19 || command -v clang++)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-std=c++23 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src/src" -I"$src/tests")
lib=("$src/src/zip/inflate.cpp" "$src/src/zip/zip.cpp" "$src/src/base/text.cpp" "$src/src/base/error.cpp")
"$cxx" "${flags[@]}" "$src/tests/zip/fuzz/inflate_fuzz.cpp" "${lib[@]}" -o "$work/inflate_fuzz" &
p1=$!
"$cxx" "${flags[@]}" "$src/tests/zip/fuzz/zip_fuzz.cpp" "${lib[@]}" -o "$work/zip_fuzz" &
p2=$!
wait "$p1" || { echo "building inflate_fuzz failed"; exit 1; }
wait "$p2" || { echo "building zip_fuzz failed"; exit 1; }

mkdir -p "$work/seed-inflate" "$work/seed-zip" "$work/tree/d"
python3 - "$work/seed-inflate" <<'PY'
import sys, zlib, os, random
r = random.Random(1)
data = b''.join(r.choice([b'rom ', b'save ', b'state\n', bytes([r.getrandbits(8)])]) for _ in range(600))
for i, (level, s) in enumerate([(0, 0), (1, 0), (6, 0), (9, 1), (6, 2), (6, 3), (6, 4)]):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, s)
    open(os.path.join(sys.argv[1], 's%d' % i), 'wb').write(c.compress(data) + c.flush())
PY
printf 'hello hello hello\n' >"$work/tree/a.txt"
head -c 3000 /dev/urandom >"$work/tree/d/r.bin"
: >"$work/tree/empty"
(cd "$work/tree" && zip -q -r -0 "$work/seed-zip/stored.zip" . && zip -q -r -6 "$work/seed-zip/deflated.zip" . </dev/null)

cd "$work"
for t in inflate zip; do
  ASAN_OPTIONS=detect_leaks=1 ./"${t}_fuzz" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=1024 \
    -print_final_stats=0 "seed-$t" >"$t.log" 2>&1 || { tail -60 "$t.log"; echo "fuzz target $t failed"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "$t.log" || tail -2 "$t.log"
done
