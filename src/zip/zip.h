// Zip archive reader: finds the end record (and its Zip64 form), lists the
// central directory and keeps the archive file open for reading entry data.
// Only the tail and the central directory are read; entry data is read on
// demand with read_at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/codepage.h"

struct ZipEntry {
    std::string name;       // as UTF-8: flag bit 11, Unicode Path field, valid UTF-8, else a legacy page
    std::uint64_t size = 0; // uncompressed size
    std::uint64_t compressed_size = 0; // as declared; the decoder does not rely on it
    std::uint64_t local_offset = 0;    // where the local header starts
    std::uint64_t data_offset = 0;     // 0 when the local header lies beyond the end of the file
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0; // 0 stored, 8 deflate
    std::uint16_t flags = 0;  // bit 0 encrypted, bit 3 data descriptor, bit 11 UTF-8 name
    // The declared size may be the real one modulo 2^32 (a deflate entry
    // without Zip64 sizes, whose stream ends itself).
    bool size_modulo = false;
    // WinZip AES (method 99): its extra field's version (AE-1, AE-2),
    // strength (1-3: AES-128/192/256) and the method of the data.
    std::uint16_t aes_version = 0;
    std::uint8_t aes_strength = 0;
    std::uint16_t aes_method = 0;
    std::uint16_t made_by = 0;       // version made by: the high byte names the host (3 Unix)
    std::uint32_t external_attr = 0; // on Unix hosts the high 16 bits are the st_mode
};

// An open archive file, shared by the copies of a ZipArchive.
class ZipFile {
  public:
    ZipFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    std::uint64_t size() const { return size_; }
    // Reads up to n bytes at offset; fewer only at the end of the file.
    std::expected<std::size_t, std::string> read_at(std::uint64_t offset, void* buf, std::size_t n) const;

  private:
    int fd_;
    std::uint64_t size_;
};

// Where the central directory lies and how its records are read, for an
// archive whose entries are read from the file as they are walked.
struct ZipDirectory {
    std::uint64_t start = 0, end = 0; // the records' span
    std::int64_t shift = 0;           // added to every stated offset
    bool wrapped_offsets = false;     // offsets stated modulo 2^32
    Codepage page = Codepage::Cp437;  // of the names in a legacy code page
    // Every local header's offset and the directory's start, sorted, when
    // the local headers do not follow each other in directory order.
    std::vector<std::uint64_t> starts;
};

struct ZipArchive {
    std::vector<ZipEntry> entries; // central-directory order; empty when `directory` is set
    std::shared_ptr<const ZipFile> file;
    std::shared_ptr<const ZipDirectory> directory; // entries read on demand by ZipCursor
    // The end record's entry count disagrees with the directory read to its
    // declared end (beyond the 16-bit wrap of the count).
    bool count_mismatch = false;
    std::uint64_t size() const { return file ? file->size() : 0; }
};

// Names without the UTF-8 flag that are not UTF-8 are read in the legacy
// code page that fits the archive's names best; `legacy` is the UI
// language's own, preferred in close calls.
std::expected<ZipArchive, std::string> open_zip(const std::string& path, Codepage legacy = Codepage::Gbk);
// As open_zip, but the entries are not kept: ZipCursor reads them from the
// directory each time it walks it, in bounded memory.
std::expected<ZipArchive, std::string> open_zip_streamed(const std::string& path,
                                                         Codepage legacy = Codepage::Gbk);

// Walks an archive's entries in directory order, from `entries` or from
// the directory; each entry read is valid until the next call.
class ZipCursor {
  public:
    explicit ZipCursor(const ZipArchive& zip);
    ~ZipCursor();
    ZipCursor(const ZipCursor&) = delete;
    ZipCursor& operator=(const ZipCursor&) = delete;
    // The next entry; null at the end.
    std::expected<const ZipEntry*, std::string> next();

  private:
    struct Reader;
    const ZipArchive& zip_;
    std::size_t index_ = 0;
    std::unique_ptr<Reader> reader_;
};

// The real length of a classic entry's data that starts at `start` and is
// followed by the next record at `next`, when the declared 32-bit length is
// short of it by whole multiples of 2^32 (with room for a data descriptor);
// nothing otherwise.
std::optional<std::uint64_t> wrapped_length(std::uint64_t start, std::uint64_t next, std::uint32_t declared,
                                            bool descriptor);

// CP437 byte string to UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

// CRC-32 (the zip/PNG polynomial), continued from crc.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n);
