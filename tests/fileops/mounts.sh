#!/bin/bash
# File operations on real file systems: tmpfs and bind mounts made as root in
# a private mount namespace. Exits 77 (skipped) where no namespace can be made.
set -u
BIN="$VEK_BINARY_DIR/test_fileops"
[ "$(id -u)" = 0 ] || { echo "needs root"; exit 77; }
unshare -m --propagation private true 2>/dev/null || { echo "no mount namespace"; exit 77; }

VEK_REQUIRE_MOUNTS=1 "$BIN" --gtest_filter='OnRealFileSystems.*:RealFileSystems.*' || exit 1

# Syscall order of a move across file systems: the destination's file system
# is flushed before anything of the source is removed.
command -v strace >/dev/null || { echo "strace is missing"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unshare -m --propagation private bash -c '
  set -e
  mkdir -p "$1/a" "$1/b"
  mount -t tmpfs -o size=8m vek-a "$1/a"
  mount -t tmpfs -o size=8m vek-b "$1/b"
  mkdir "$1/a/game"
  head -c 300000 /dev/zero > "$1/a/game/rom.bin"
  echo s > "$1/a/game/save"
  VEK_MOVE_FROM="$1/a/game" VEK_MOVE_TO="$1/b/game" strace -f -qq -y -o "$1/trace" \
    -e trace=syncfs,fsync,unlink,unlinkat,rmdir,rename,renameat,renameat2 "$2" --gtest_filter="StraceDriver.*"
  test -f "$1/b/game/rom.bin" && test ! -e "$1/a/game"
' _ "$tmp" "$BIN" || { echo "move under strace failed"; exit 1; }

trace="$tmp/trace"
sync_line=$(grep -n 'syncfs(' "$trace" | head -1 | cut -d: -f1)
first_removal=$(grep -nE "(unlink|unlinkat|rmdir)\(.*$tmp/a/" "$trace" | head -1 | cut -d: -f1)
aside=$(grep -nE "rename.*\"$tmp/a/game\", AT_FDCWD[^,]*, \"$tmp/a/" "$trace" | head -1 | cut -d: -f1)
grep -E 'syncfs|unlink|rmdir|rename' "$trace" | sed "s|$tmp|T|g"
if [ -z "$sync_line" ] || [ -z "$first_removal" ] || [ -z "$aside" ]; then
    echo "expected a syncfs, the source renamed aside and removed"
    exit 1
fi
if [ "$sync_line" -ge "$aside" ] || [ "$sync_line" -ge "$first_removal" ]; then
    echo "the source was touched before the destination was flushed"
    exit 1
fi
echo "syncfs at line $sync_line, source renamed aside at $aside, first removal at $first_removal"
