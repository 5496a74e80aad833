// Local file operations: names, create, rename, batch rename, properties.
#pragma once
#include "fsentry/fsentry.h"
#include "texts/tr.h"

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

// What the properties panel shows: the entry's name and seven rows (label,
// value) in the panel's order: name, path, size, contains, type, modified,
// permissions; labels in the language the record was built in.
struct Properties {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows;
};

// Name rules: trimmed name, or "empty name" / "invalid name"; `dots_invalid`
// also refuses "." and "..".
// The folder holding `path` ("/" for a top-level name).
std::string folder_of(const std::string& path);

std::expected<std::string, std::string> check_name(std::string_view typed, bool dots_invalid);

std::expected<std::string, std::string> create_folder(const std::string& folder, std::string_view typed);
std::expected<std::string, std::string> create_file(const std::string& folder, std::string_view typed);
std::expected<std::string, std::string> rename_entry(const std::string& path, std::string_view typed);
// Numbers the group "prefix 01.ext", ...; refuses with "exists" before renaming
// anything when a final name is held by an entry outside the group.
std::expected<std::size_t, std::string> batch_rename(const std::vector<std::string>& paths,
                                                     std::string_view prefix);

struct FolderSize {
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
};
FolderSize folder_size(const std::string& path, std::uint64_t limit);
// "rwxr-xr-x" style text, "-" when the status cannot be read.
std::string permissions_text(const std::string& path);
Properties build_properties(const FsEntry& e, bool lang_zh);

// "'a:b': this name is not allowed on this card".
std::string name_refused_text(std::string_view name, bool lang_zh);
// "'big.iso': files of 4 GiB or more do not fit on a FAT32 card".
std::string too_large_text(std::string_view name, bool lang_zh);
// "Copied 41 items · 2 skipped: 'a:b' …" (the ellipsis when more than one
// was skipped); with nothing skipped, label + " " + done + " " + unit.
std::string skip_summary(const Tr& label, std::uint64_t done, const Tr& unit, std::uint64_t skipped,
                         std::string_view first_skipped, bool lang_zh);
