#!/usr/bin/env bash
# Builds the archive fuzz targets with libFuzzer and ASan+UBSan and runs each
# for VEK_FUZZ_SECONDS (default 10) on a seed corpus made here by zip and
# python3's zlib and zipfile, hostile shapes included.
set -euo pipefail
src=${VEK_SOURCE_DIR:?}
secs=${VEK_FUZZ_SECONDS:-10}
cxx=$(command -v clang++-19 || command -v clang++)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

flags=(-std=c++23 -O1 -g -Wno-deprecated-declarations -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src/src" -I"$src/tests" -DVEK_HAVE_LIBARCHIVE=0 -DVEK_HAVE_NETTLE=0)
lib=("$src/src/zip/inflate.cpp" "$src/src/zip/zip.cpp" "$src/src/zip/codepage.cpp" "$src/src/zip/crc32_fast.cpp" "$src/src/base/text.cpp" "$src/src/base/error.cpp")
extract=("$src/src/zip/extract.cpp" "$src/src/zip/extract_parts.cpp" "$src/src/zip/archive.cpp" "$src/src/zip/methods.cpp" "$src/src/zip/crypt.cpp" "$src/src/fileops/fsops.cpp" "$src/src/fsentry/fsentry.cpp" "$src/src/fsentry/lowercase.cpp" "$src/src/base/files.cpp" "$src/src/base/paths.cpp")
"$cxx" "${flags[@]}" "$src/tests/zip/fuzz/inflate_fuzz.cpp" "${lib[@]}" -o "$work/inflate_fuzz" &
p1=$!
"$cxx" "${flags[@]}" "$src/tests/zip/fuzz/zip_fuzz.cpp" "${lib[@]}" "${extract[@]}" -o "$work/zip_fuzz" &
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
printf 'hi' >"$work/tree/中文 游戏.txt"
(cd "$work/tree" && zip -q -r -0 "$work/seed-zip/stored.zip" . && zip -q -r -6 "$work/seed-zip/deflated.zip" . &&
  zip -q -P pw "$work/seed-zip/zipcrypto.zip" a.txt) </dev/null
# Hostile shapes: NUL in names, entries sharing data, a stream longer than
# declared, a wrong entry count, an unflagged UTF-8 name, a Unicode Path
# field, method 99, a declared size of 4 GiB.
python3 - "$work/seed-zip" <<'PY'
import sys, os, io, zipfile, struct, zlib
d = sys.argv[1]
def make(entries, method=zipfile.ZIP_STORED):
    f = io.BytesIO()
    with zipfile.ZipFile(f, 'w', method) as z:
        for n, data in entries:
            z.writestr(n, data)
    return bytearray(f.getvalue())
def central(b):
    end = b.rfind(b'PK\x05\x06')
    q, out = struct.unpack_from('<I', b, end + 16)[0], []
    while b[q:q + 4] == b'PK\x01\x02':
        out.append(q)
        q += 46 + sum(struct.unpack_from('<HHH', b, q + 28))
    return out, end
def save(name, b):
    open(os.path.join(d, name), 'wb').write(bytes(b))
save('nul-dir.zip', make([('dirQ/b.txt', b'bee')]).replace(b'dirQ/', b'dir\0/'))
save('nul-file.zip', make([('ok.txt', b'ok'), ('AQ.txt', b'aaa')]).replace(b'AQ.txt', b'A\0.txt'))
b = make([('z0000', bytes(1 << 20))], zipfile.ZIP_DEFLATED)
(q,), end = central(b)
cd = b''.join(bytes(b[q:end]).replace(b'z0000', b'z%04d' % i) for i in range(20))
save('bomb.zip', b[:q] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 20, 20, len(cd), q, 0))
b = make([('a.txt', b'a' * 100), ('b.txt', b'bee')])
struct.pack_into('<I', b, central(b)[0][0] + 24, 200)
save('header-in-data.zip', b)
b = make([('ok.txt', b'ok'), ('grow.txt', b'x' * 100000)], zipfile.ZIP_DEFLATED)
struct.pack_into('<I', b, central(b)[0][1] + 24, 1000)
save('grow.zip', b)
b = make([('a', b'1'), ('b', b'2'), ('c', b'3')])
end = central(b)[1]
struct.pack_into('<HH', b, end + 8, 9, 9)
save('count.zip', b)
b = make([('中文/游戏.txt', b'game')])
for at in (0, central(b)[0][0] + 2):
    struct.pack_into('<H', b, at + 6, struct.unpack_from('<H', b, at + 6)[0] & ~0x800)
save('unflagged.zip', b)
raw = b'\x81ber.txt'
z = zipfile.ZipInfo(raw.decode('cp437'))
z.extra = struct.pack('<HHBI', 0x7075, 5 + len('新.txt'.encode()), 1, zlib.crc32(raw)) + '新.txt'.encode()
f = io.BytesIO()
with zipfile.ZipFile(f, 'w') as zf:
    zf.writestr(z, b'u')
save('unicode-path.zip', f.getvalue())
b = make([('ok.txt', b'ok'), ('aes.bin', b'not aes')])
for at in (central(b)[0][1] + 10, b.find(b'PK\x03\x04', 1) + 8):
    struct.pack_into('<H', b, at, 99)
save('method99.zip', b)
b = make([('huge.bin', b'small')], zipfile.ZIP_DEFLATED)
struct.pack_into('<I', b, central(b)[0][0] + 24, 0xFFFFFFFF)
save('huge-size.zip', b)
PY

cd "$work"
for t in inflate zip; do
  ASAN_OPTIONS=detect_leaks=1 ./"${t}_fuzz" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=1024 \
    -print_final_stats=0 "seed-$t" >"$t.log" 2>&1 || { tail -60 "$t.log"; echo "fuzz target $t failed"; exit 1; }
  grep -E '^#[0-9]+.*DONE' "$t.log" || tail -2 "$t.log"
done
