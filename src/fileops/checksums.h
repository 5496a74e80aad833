// CRC-32, MD5 and SHA-1 of files from one read of each, and the .sfv text
// that lists them.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Whether this build computes MD5 and SHA-1 (with nettle); CRC-32 always.
bool checksums_have_digests();

struct FileSums {
    std::string path = {};
    std::uint64_t size = 0; // bytes read
    std::uint32_t crc32 = 0;
    std::optional<std::array<std::uint8_t, 16>> md5 = {};  // none: this build has no MD5
    std::optional<std::array<std::uint8_t, 20>> sha1 = {}; // none: this build has no SHA-1
    std::string error = {}; // why the file could not be read (OS text); the sums then mean nothing
};

// How a checksum job reports and stops.
struct ChecksumOptions {
    std::function<bool()> cancel = {};                 // empty: never; read before each block
    std::atomic<std::uint64_t>* bytes_done = nullptr;  // grows by the bytes summed
    std::atomic<std::uint64_t>* bytes_total = nullptr; // set from the sizes before the first read
    std::atomic<std::uint64_t>* files_done = nullptr;  // grows by one per file finished or failed
    // Hash MD5 and SHA-1 on their own threads while the next block is read
    // (falls back to one thread when none can be started).
    bool parallel = true;
};

// Sums each path (links followed) in the order given, one result per path;
// a path that is not a readable regular file gets its error and the job goes
// on. The only error of the whole job is kCancelled.
std::expected<std::vector<FileSums>, std::string> checksum_files(const std::vector<std::string>& paths,
                                                                 const ChecksumOptions& options);

// Lower-case hexadecimal of bytes; CRC-32 as 8 upper-case digits.
std::string hex_lower(const std::uint8_t* data, std::size_t n);
std::string crc32_hex(std::uint32_t crc);

// The .sfv text: a comment header, "; MD5 <hex> <name>" and
// "; SHA1 <hex> <name>" comment lines where the build has them, then one
// "<name> <CRC32>" line per file, LF line ends. Names are the paths relative
// to `folder` (the file name alone for a path outside it). Files that failed,
// and names holding a line break, are left out.
std::string sums_text(const std::string& folder, const std::vector<FileSums>& sums);
// File name for the list: "<file name>.sfv" for one file, else
// "<folder name>.sfv", "checksums.sfv" when the folder has no name.
std::string sfv_name(const std::string& folder, const std::vector<FileSums>& sums);
// Writes `text` into `folder` under `name`, or the first free name beside it
// (never replacing an entry): a temporary file, flushed, then renamed into
// place. Returns the path written.
std::expected<std::string, std::string> write_sums_file(const std::string& folder, const std::string& name,
                                                        const std::string& text);
