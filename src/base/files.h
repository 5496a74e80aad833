// Whole-file reads, the atomic file writer, mkdir -p, and the rules of the
// file system a path is on.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// Writes a temporary file beside `path`, flushes it to disk and renames it
// over `path`, so a crash never leaves a truncated file. When `path` is a
// symbolic link the write goes to the link's target (the temporary file
// beside the target), and the link stays.
std::expected<void, std::string> write_file_atomic(const std::string& path, const std::string& content);
std::optional<std::string> read_file(const std::string& path);
// The same, with the system's error text on failure.
std::expected<std::string, std::string> read_file_or_error(const std::string& path);
// mkdir -p with mode 0777 before the umask.
std::expected<void, std::string> make_dirs(const std::string& path);

// File systems whose rules on names and sizes the program checks before it writes.
enum class FsKind : unsigned char { Other = 0, Fat = 1, Exfat = 2 };
// The kind of file system holding `path`, or its nearest existing ancestor
// when it does not exist yet: the statfs magic of the kernel's drivers, and
// for FUSE mounts the type in /proc/self/mountinfo ("fuse.fusefat",
// "fuse.exfat") or, for "fuseblk", the signature in the device's boot sector.
FsKind dest_fs_kind(const std::string& path);
// The kind a mountinfo type and source name (for "fuseblk", the device's
// first 512 bytes are read from `source`).
FsKind fs_kind_of_mount(std::string_view type, const std::string& source);
// False for a name FAT and exFAT refuse or change: one holding " * / : < > ?
// \ | or a control character, or ending in a dot or a space.
bool name_allowed_on(FsKind kind, std::string_view name);
// Every "/"-separated piece of a relative path allowed; the first that is not.
std::optional<std::string> first_refused_piece(FsKind kind, std::string_view relative);
// Largest file the kind can hold (FAT: 4 GiB - 1), else UINT64_MAX.
std::uint64_t max_file_size(FsKind kind);
// Letter case is kept but not told apart.
inline bool case_insensitive(FsKind kind) {
    return kind != FsKind::Other;
}
