// Extracting 7z and tar archives (plain or compressed with gzip, bzip2, xz or
// zstd) through libarchive, by the rules of the zip extraction.
#pragma once
#include "base/files.h"
#include "zip/extract.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ".7z", ".tar", ".tar.gz", ".tgz", ".tar.xz", ".tar.zst", ".tar.bz2" in any
// case; the length of that ending, or 0 for other names.
std::size_t libarchive_suffix(std::string_view name);
// Whether the name is one extract_archive takes.
bool is_libarchive_name(std::string_view name);
// Whether this build has libarchive (else extract_archive says so).
bool libarchive_available();

// What the coordinator shows before the extraction: files and bytes, known
// (sized) for 7z and plain tar, whose headers are read without the data.
struct ArchiveTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool sized = false;
};
std::expected<ArchiveTotals, std::string> archive_totals(const std::string& archive);

// Writes every entry under dest as extract_zip_each does: names cleaned by
// safe_relative_path ("..", absolute names and NULs left out), names the
// destination's file system refuses skipped and counted, each file written
// beside its target and renamed once complete, modes 0755 or 0644, symbolic
// links made at the end only when they stay inside dest, hard links only to
// files written by this extraction (else counted in links_skipped), other
// kinds of entries (devices, fifos) left out. An entry that fails is counted
// in the report and the rest go on; a stop is kCancelled. Where the sizes
// are known up front (7z, plain tar) they are checked against the free space
// and the FAT32 limit before anything is written; in a compressed tar an
// entry too large for the card fails on its own.
// `kind` stands for the destination's file system when given.
// A 7z of several blocks is decoded on up to `max_threads` threads (one
// reader each, bounded by the machine and the decoders' memory), a block
// at a time per thread; should_stop is then called from all of them, and
// the counters of extras grow from all of them. Tar is one stream.
inline constexpr unsigned kArchiveThreads = 16; // a cap: the machine and the memory decide first
std::expected<ExtractReport, std::string>
extract_archive(const std::string& archive, const std::string& dest, const std::function<bool()>& should_stop,
                ExtractReport* out = nullptr, ExtractExtras* extras = nullptr,
                std::optional<FsKind> kind = std::nullopt, unsigned max_threads = kArchiveThreads);
