#!/bin/sh
# Starts VEK Files PRO from the folder this launcher lies in, whatever the
# current folder, with the environment and arguments it was given.
here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd) || exit 1
# Unpacked as shipped, the program folder lies beside the launcher; installed
# by a Ports manager, it lies inside the game folder of the same name.
for dir in "$here/VEKFiles" "$here/VEKFiles/VEKFiles"; do
    bin=$dir/vek-files
    [ -f "$bin" ] || continue
    # Unpackers that drop the archive's permission bits leave it not executable.
    [ -x "$bin" ] || chmod +x "$bin" 2>/dev/null
    exec "$bin" "$@"
done
echo "VEKFiles.sh: the program was not found in $here/VEKFiles" >&2
exit 1
