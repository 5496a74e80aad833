// Compressing files and folders into a new zip archive.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

struct CompressOptions {
    std::function<bool()> cancel = {};                // empty: never
    std::atomic<std::uint64_t>* bytes_done = nullptr; // grows by the file bytes read
    std::atomic<std::uint64_t>* files_done = nullptr; // grows by one per entry written
    int level = 6;                                    // zlib level, 1-9
    // Called once the entries are listed, with their count and file bytes.
    std::function<void(std::uint64_t entries, std::uint64_t bytes)> listed = {};
};

struct CompressResult {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t links = 0;   // symbolic links, stored as link entries
    std::uint64_t skipped = 0; // devices, pipes and sockets, left out
    std::string first_skipped; // the name in the archive of the first one left out
    std::uint64_t bytes_in = 0;
    std::uint64_t bytes_out = 0; // size of the archive
};

// Writes the entries at `paths` (files, folders with all below them,
// symbolic links as links, never followed) into a new archive at
// `zip_path`. Names are relative to the entries' common parent folder
// ("/x/Saves" gives "Saves/", "Saves/a.srm"), in UTF-8 with flag bit 11
// (a name that is not UTF-8 keeps its bytes, without the flag); folders end
// in "/". Entries keep their Unix mode and modification time. Files are
// deflated, or stored when they do not shrink (for a file larger than 1 MiB
// that is judged on its first MiB); Zip64 records only where a size, an
// offset or the count needs them. The archive is written under a temporary
// name in its folder and renamed into place when complete; an existing
// entry at `zip_path` is never replaced (EEXIST). On a stop (kCancelled) or
// an error nothing is left. Errors name the entry: "'Saves/a.srm': ...".
std::expected<CompressResult, std::string> compress_to_zip(const std::vector<std::string>& paths,
                                                           const std::string& zip_path,
                                                           const CompressOptions& options);

// The archive's name: one entry "Saves" -> "Saves.zip" (a file "notes.txt"
// -> "notes.txt.zip"); several -> their folder's name + ".zip"; "archive.zip"
// when there is no such name.
std::string zip_name_for(const std::vector<std::string>& paths);
