// "Compress to zip": the marked entries (or the one under the cursor) into a
// new archive in the current folder, as a job with the progress overlay.
#pragma once
#include "base/files.h"

#include <string>
#include <string_view>

struct AppState;

// Starts the job; the archive takes a free name from the entries' names
// ("Saves.zip", "Saves (2).zip"). Once done the listing has the cursor on
// the archive; a cancel or an error leaves nothing behind.
void start_compression(AppState& st);

// "Compression failed: " + the error; a file too large for a FAT32 card
// (EFBIG there) gets the card's 4 GiB text, naming the archive.
std::string compression_failure_text(const std::string& error, FsKind dest, std::string_view zip_name,
                                     bool lang_zh);
