#!/usr/bin/env bash
# The package's papers: the licence texts of everything it carries, the
# ports managers' port.json (version 4; architecture and the glibc the
# binaries really need) and the front-ends' gameinfo.xml.
#   tests/package/metadata.sh ZIP
set -euo pipefail
zip=$(realpath "${1:?zip}")
fail() { echo "FAIL: $*" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && unzip -q "$zip")
p=$tmp/VEKFiles

# Each licence text names its work and its terms.
while IFS='|' read -r file phrase; do
    [ -s "$p/licenses/$file" ] || fail "no licence text licenses/$file"
    grep -qiF "$phrase" "$p/licenses/$file" || fail "licenses/$file does not say '$phrase'"
done <<'EOF2'
NotoSansSC-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoSans-Extra-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoSansKR-Hangul-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoSansHebrew-Hebrew-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoSansArabic-Arabic-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoSansThai-Thai-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
NotoEmoji-Emoji-OFL.txt|SIL OPEN FONT LICENSE Version 1.1
raylib.txt|Ramon Santamaria
libwebp.txt|Google
libjpeg-turbo.txt|libjpeg-turbo
libpng.txt|PNG Reference Library
zlib.txt|Jean-loup Gailly
libarchive.txt|Tim Kientzle
nettle.txt|Niels Möller
xz-lzma.txt|Lasse Collin
zstd.txt|facebook/zstd
bzip2.txt|Julian R Seward
nlohmann-json.txt|Niels Lohmann
gcc-runtime.txt|GCC RUNTIME LIBRARY EXCEPTION
EOF2
highest=$(objdump -T "$p/vek-files" "$p/vek-files-sdl" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n1)
top=$(unzip -Z1 "$zip" | sed 's|/.*||' | sort -u | tr '\n' ' ')
python3 - "$p/port.json" "$highest" "$top" <<'PY' || fail "port.json"
import json, sys
path, highest, top = sys.argv[1:]
with open(path, encoding="utf-8") as f:
    port = json.load(f)
def check(ok, what):
    if not ok:
        sys.exit(f"port.json: {what}: {json.dumps(port)[:400]}")
check(port.get("version") == 4, "version is not 4")
check(port.get("name") == "VEKFiles.zip", "name")
check(sorted(port.get("items", [])) == top.split(), f"items are not the top-level entries {top.split()}")
a = port.get("attr", {})
check(a.get("title") == "VEK Files PRO", "title")
check(isinstance(a.get("desc"), str) and len(a["desc"]) > 20, "desc")
check(isinstance(a.get("porter"), list) and a["porter"] and all(isinstance(x, str) and x for x in a["porter"]), "porter")
check(a.get("arch") == ["aarch64"], "arch")
check(a.get("rtr") is True, "rtr")
check(a.get("min_glibc") == highest, f"min_glibc is not the binaries' GLIBC_{highest}")
check(tuple(map(int, highest.split("."))) <= (2, 30), f"the binaries need GLIBC_{highest}")
PY

python3 - "$p/gameinfo.xml" "$tmp" <<'PY' || fail "gameinfo.xml"
import os, sys
import xml.etree.ElementTree as ET
path, unpacked = sys.argv[1:]
root = ET.parse(path).getroot()
games = root.findall("game")
if root.tag != "gameList" or len(games) != 1:
    sys.exit("gameinfo.xml: not one <game> in a <gameList>")
g = games[0]
if g.findtext("path") != "./VEKFiles.sh" or g.findtext("name") != "VEK Files PRO":
    sys.exit(f"gameinfo.xml: path {g.findtext('path')!r}, name {g.findtext('name')!r}")
for tag in ("path", "image"):
    if not os.path.isfile(os.path.join(unpacked, g.findtext(tag))):
        sys.exit(f"gameinfo.xml: {tag} {g.findtext(tag)} is not in the package")
PY
echo "package metadata: ok (glibc $highest, $(ls "$p/licenses" | wc -l) licence texts)"
