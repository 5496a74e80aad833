# Sourced by shell tests of the console build.
# with_aarch64 CMD...: runs CMD in a private user and mount namespace whose own
# binfmt_misc hands aarch64 programs to qemu-user, so that a launcher can exec
# the console binary as the device would. Returns 77 where no such namespace
# can be made (older kernels, no user namespaces).
with_aarch64() {
    local qemu=${VEK_QEMU:-$(command -v qemu-aarch64-static || true)}
    [ -n "$qemu" ] || return 77
    unshare --user --map-root-user --mount true 2>/dev/null || return 77
    unshare --user --map-root-user --mount bash -c '
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || exit 77
        printf "%s" ":aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$0:F" \
            >/proc/sys/fs/binfmt_misc/register 2>/dev/null || exit 77
        exec "$@"' "$qemu" "$@"
}
