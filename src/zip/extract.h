// Extracting zip archives: target names and writing entries under a folder.
#pragma once
#include "zip/zip.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

// 'Game.ZIP' -> 'Game', 'Roms.tar.gz' -> 'Roms' (the endings of
// libarchive_suffix); ".zip", ".7z" or "" -> "extracted"; anything else unchanged.
std::string extraction_folder_name(const std::string& name);
// Entry name cleaned to a relative path; nothing when the entry must be skipped.
std::optional<std::string> safe_relative_path(const std::string& name);
// Writes every entry under dest; each file goes to a temporary file beside its
// target and is renamed into place once its CRC-32 matched. Refused before
// anything is written: entries that overlap in the archive, and declared
// sizes that do not fit the free space. Returns the number of files written.
// The archive may be one of open_zip_streamed: its entries are then walked
// from the directory (once for the checks, once to write), in memory that
// does not grow with their count.
std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop);
// What an extraction did: files written, entries that failed and the first
// failure (the entry's name and the error); entries whose names the
// destination's file system refuses (FAT, exFAT) are skipped and the rest
// written; a file entry too large for it refuses the extraction before
// anything is written.
struct ExtractReport {
    std::uint64_t written = 0;
    std::uint64_t failed = 0;
    std::string first_name;
    std::string first_error;
    std::uint64_t skipped = 0;
    std::string first_skipped; // path of the first entry skipped
    std::string too_large;     // the entry that refused the extraction
};
std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractReport* report);
// As extract_zip, but an entry that fails is left out (nothing under its
// name) and the others are still written. Archive-wide refusals, a stop and
// a wrong entry count are errors as there. Encrypted entries (ZipCrypto,
// and AES where the build has it) are opened with the password; one that
// does not fit an entry is "wrong password" before anything is written.
std::expected<ExtractReport, std::string> extract_zip_each(const ZipArchive& zip, const std::string& dest,
                                                           const std::function<bool()>& should_stop,
                                                           std::string_view password = {},
                                                           ExtractReport* out = nullptr);
// Whether extraction needs a password.
bool has_encrypted_entries(const ZipArchive& zip);
// What else an extraction reports and is given.
struct ExtractExtras {
    std::atomic<std::uint64_t>* bytes_done = nullptr; // grows by the bytes written
    std::atomic<std::uint64_t>* files_done = nullptr; // grows by the files written
    std::uint64_t links_skipped = 0;                  // link entries left out: pointing outside, or not made
};
// Files are written 0755 when a Unix-made entry has any x bit, else 0644
// (before the umask); setuid, setgid and sticky are never applied. Link
// entries become symbolic links after every file is written, only when the
// target, resolved from the link's own folder, stays inside dest; where the
// file system has no links, a link to a file of the archive is written as a
// copy of it.
std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractExtras* extras);
// extract_zip_each with the counters and the link rules of ExtractExtras.
std::expected<ExtractReport, std::string> extract_zip_each(const ZipArchive& zip, const std::string& dest,
                                                           const std::function<bool()>& should_stop,
                                                           std::string_view password, ExtractReport* out,
                                                           ExtractExtras* extras);
// The mode a file entry is written with, before the umask.
unsigned zip_entry_mode(const ZipEntry& e);
// A Unix-made entry whose mode says symbolic link.
bool zip_entry_is_link(const ZipEntry& e);
