// Whole-file reads, the atomic file writer, and mkdir -p.
#pragma once
#include <expected>
#include <optional>
#include <string>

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
