// Extracting zip archives: target names, writing entries under a folder, and
// "Extract here" on a worker thread.
#pragma once
#include "zip/zip.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

struct AppState;
struct ConfirmRequest;

// 'Game.ZIP' -> 'Game'; ".zip" or "" -> "extracted"; anything else unchanged.
std::string extraction_folder_name(const std::string& name);
// Entry name cleaned to a relative path; nothing when the entry must be skipped.
std::optional<std::string> safe_relative_path(const std::string& name);
// Writes every entry under dest; each file goes to a temporary file beside its
// target and is renamed into place once its CRC-32 matched. Refused before
// anything is written: entries that overlap in the archive, and declared
// sizes that do not fit the free space. Returns the number of files written.
std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop);
// Entries whose names the destination's file system refuses (FAT, exFAT)
// are skipped and the rest written; a file entry too large for it refuses
// the extraction before anything is written.
struct ExtractReport {
    std::uint64_t skipped = 0;
    std::string first_skipped; // path of the first entry skipped
    std::string too_large;     // the entry that refused the extraction
};
std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractReport* report);

// "Extract here": asks first, naming the archive and the new folder.
void open_extract_confirm(AppState& st);
void carry_out_extract(AppState& st, const ConfirmRequest& req);
