#include "zip/zip.h"
#include "base/error.h"
#include "base/text.h"
#include "zip/codepage.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kMaxComment = 0xFFFF;
// Bytes after the end record's comment that are still searched: padding of
// an archive cut from a disk image.
constexpr std::size_t kPaddingWindow = 64 * 1024;
constexpr std::size_t kCentralSize = 46;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
// Deflate makes at most 258 bytes of 2 bits: about 1032 bytes per byte.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t u64(const std::uint8_t* p) {
    return u32(p) | static_cast<std::uint64_t>(u32(p + 4)) << 32;
}

// Sequential reader over a file region with a bounded buffer.
class ChunkReader {
  public:
    explicit ChunkReader(const ZipFile& f, std::size_t chunk = 256 * 1024) : f_(f), chunk_(chunk) {}
    // Makes [pos, pos + n) available (n <= kChunk) or as much of it as the file has.
    std::expected<std::span<const std::uint8_t>, std::string> peek(std::uint64_t pos, std::size_t n) {
        if (pos < start_ || pos + n > start_ + buf_.size()) {
            buf_.resize(std::max<std::size_t>(n, chunk_));
            auto got = f_.read_at(pos, buf_.data(), buf_.size());
            if (!got) return std::unexpected(got.error());
            buf_.resize(*got);
            start_ = pos;
        }
        std::size_t off = pos - start_;
        return std::span<const std::uint8_t>(buf_.data() + off, std::min(n, buf_.size() - off));
    }

  private:
    const ZipFile& f_;
    std::size_t chunk_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t start_ = 0;
};

// What the end record (and its Zip64 form) says about the directory.
struct EndInfo {
    std::uint64_t count = 0, cd_size = 0, q = 0;
    std::uint64_t dir_end = 0; // the directory cannot run past this
    bool full_count = false;   // count not stored modulo 65536
};

std::expected<EndInfo, std::string> read_end(const ZipFile& file, const std::uint8_t* end,
                                             std::uint64_t end_pos) {
    const std::uint64_t len = file.size();
    EndInfo info;
    info.count = u16(end + 10);
    info.cd_size = u32(end + 12);
    info.q = u32(end + 16);
    info.dir_end = end_pos;
    // Zip64: the locator sits right before the end record and points to the
    // Zip64 end record, whose fields replace the saturated ones. In front of
    // a self-extractor's stub the pointer is off; the record is then looked
    // for right before the locator.
    if ((info.count == 0xFFFF || info.cd_size == 0xFFFFFFFF || info.q == 0xFFFFFFFF) && end_pos >= 20) {
        std::uint8_t loc[20];
        auto r = file.read_at(end_pos - 20, loc, sizeof loc);
        if (!r) return std::unexpected(r.error());
        if (*r == sizeof loc && u32(loc) == kZip64LocatorSig) {
            std::uint8_t rec[kZip64EndSize];
            for (std::uint64_t rec_pos :
                 {u64(loc + 8), end_pos - 20 - std::min<std::uint64_t>(end_pos - 20, kZip64EndSize)}) {
                if (len < sizeof rec || rec_pos > len - sizeof rec || rec_pos >= end_pos) continue;
                auto r2 = file.read_at(rec_pos, rec, sizeof rec);
                if (!r2) return std::unexpected(r2.error());
                if (*r2 != sizeof rec || u32(rec) != kZip64EndSig) continue;
                if (info.count == 0xFFFF) {
                    info.count = u64(rec + 32);
                    info.full_count = true;
                }
                if (info.cd_size == 0xFFFFFFFF) info.cd_size = u64(rec + 40);
                if (info.q == 0xFFFFFFFF) info.q = u64(rec + 48);
                info.dir_end = rec_pos;
                break;
            }
        }
    }
    return info;
}

std::expected<bool, std::string> signature_at(const ZipFile& file, std::uint64_t pos, std::uint32_t sig) {
    std::uint8_t b[4];
    if (pos > file.size() || file.size() - pos < 4) return false;
    auto r = file.read_at(pos, b, sizeof b);
    if (!r) return std::unexpected(r.error());
    return *r == 4 && u32(b) == sig;
}

// Where the directory really starts, as a shift of every offset the archive
// states: 0 when it is where the end record says, else the distance to where
// it ends at the end record (a self-extractor's stub in front of the zip).
// Nothing when no directory is found either way.
std::expected<std::optional<std::int64_t>, std::string> directory_shift(const ZipFile& file,
                                                                        const EndInfo& info) {
    auto at = signature_at(file, info.q, kCentralSig);
    if (!at) return std::unexpected(at.error());
    if (*at) return std::optional<std::int64_t>(0);
    if (info.cd_size == 0 || info.cd_size > info.dir_end) return std::optional<std::int64_t>();
    const std::uint64_t real = info.dir_end - info.cd_size;
    auto there = signature_at(file, real, kCentralSig);
    if (!there) return std::unexpected(there.error());
    if (!*there) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(static_cast<std::int64_t>(real - info.q));
}

// The real length of a classic entry's data when its declared compressed
// size is short by multiples of 2^32 and the next local header (or the
// directory) is where the real length ends; nothing when it is not.
std::expected<std::optional<std::uint64_t>, std::string>
wrapped_data_length(const ZipFile& file, const ZipEntry& e, std::optional<std::uint64_t> next,
                    std::uint64_t cd_start);

// A directory record as read, before the archive-wide decisions.
struct Record {
    ZipEntry e;
    std::string raw;
    bool legacy = false;        // name still to decode by the archive's code page
    bool classic_sizes = true;  // no Zip64 size field
    std::uint8_t host = 0;      // made-by host system
    std::uint32_t external = 0; // external attributes
};

// Reads the directory's records one by one; records without any name are
// passed over.
class RecordReader {
  public:
    RecordReader(const ZipFile& file, const ZipDirectory& dir)
        : file_(file), dir_(dir), cd_(file), locals_(file, 8 * 1024), q_(dir.start) {}
    std::uint64_t read() const { return read_; } // records read, with those passed over
    // False at the end of the directory.
    std::expected<bool, std::string> next(Record& r);

  private:
    const ZipFile& file_;
    const ZipDirectory& dir_;
    ChunkReader cd_, locals_;
    std::uint64_t q_;
    std::uint64_t wrap_k_ = 0;
    std::uint64_t read_ = 0;
};

} // namespace

ZipFile::~ZipFile() {
    ::close(fd_);
}

std::expected<std::size_t, std::string> ZipFile::read_at(std::uint64_t offset, void* buf,
                                                         std::size_t n) const {
    // pread may deliver less than asked for, so the loop runs until n is reached or the file ends.
    // It leaves the descriptor's position alone, so users of a shared file do not disturb each
    // other.
    std::size_t done = 0;
    auto* p = static_cast<std::uint8_t*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

std::string cp437_to_utf8(std::string_view bytes) {
    return *decode_codepage(bytes, Codepage::Cp437);
}

// Start with 0 and pass the previous result back in for more data. The inversions on entry and
// exit cancel between calls, so split input gives the same value as one pass.
std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is the remainder of byte i followed by k zero bytes. Each step looks up t[0] at
        // an arbitrary index, so table 0 has to be complete first.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
        return t;
    }();
    crc = ~crc;
    while (n >= 8) {
        // The running CRC is folded into the first four of eight bytes. Each byte then uses the
        // table for the number of bytes behind it in the block: 7 for the first, 0 for the last.
        std::uint32_t a = crc ^ u32(data);
        std::uint32_t b = u32(data + 4);
        crc = tables[7][a & 0xFF] ^ tables[6][a >> 8 & 0xFF] ^ tables[5][a >> 16 & 0xFF] ^
              tables[4][a >> 24] ^ tables[3][b & 0xFF] ^ tables[2][b >> 8 & 0xFF] ^
              tables[1][b >> 16 & 0xFF] ^ tables[0][b >> 24];
        data += 8;
        n -= 8;
    }
    while (n--)
        crc = tables[0][(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::optional<std::uint64_t> wrapped_length(std::uint64_t start, std::uint64_t next, std::uint32_t declared,
                                            bool descriptor) {
    static constexpr std::uint64_t kNone[] = {0};
    static constexpr std::uint64_t kDescriptors[] = {12, 16, 20, 24};
    std::span<const std::uint64_t> tails =
        descriptor ? std::span<const std::uint64_t>(kDescriptors) : std::span<const std::uint64_t>(kNone);
    if (next < start) return std::nullopt;
    for (std::uint64_t tail : tails) {
        const std::uint64_t gap = next - start;
        if (gap < tail) continue;
        const std::uint64_t real = gap - tail;
        if (real > declared && (real - declared) % kWrap == 0) return real;
    }
    return std::nullopt;
}

std::expected<ZipArchive, std::string> open_zip_streamed(const std::string& path, Codepage legacy) {
    // Non-blocking so that a FIFO without a writer cannot hold the worker
    // forever; regular files are not affected.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_os_error());
    struct stat sb{};
    if (::fstat(fd, &sb) != 0) {
        std::string e = last_os_error();
        ::close(fd);
        return std::unexpected(e);
    }
    if (S_ISDIR(sb.st_mode)) {
        ::close(fd);
        return std::unexpected(os_error(EISDIR));
    }
    auto file = std::make_shared<const ZipFile>(fd, static_cast<std::uint64_t>(sb.st_size));
    const std::uint64_t len = file->size();
    if (len < kEndSize) return std::unexpected("not a zip archive");

    // End record: searched backwards through a comment of the largest size
    // the format allows and padding after it. A candidate is taken when the
    // directory it names is found; failing that, the last record whose
    // comment may reach the end of the file, as it stands.
    const std::uint64_t window = kEndSize + kMaxComment + kPaddingWindow;
    const std::uint64_t tail_start = len > window ? len - window : 0;
    std::vector<std::uint8_t> tail(len - tail_start);
    auto got = file->read_at(tail_start, tail.data(), tail.size());
    if (!got) return std::unexpected(got.error());
    if (*got != tail.size()) return std::unexpected("not a zip archive"); // file shrank under us
    std::optional<std::uint64_t> end_pos;
    std::optional<std::uint64_t> fallback;
    EndInfo info;
    std::int64_t shift = 0;
    for (std::size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
        if (u32(&tail[p]) != kEndSig) continue;
        const std::uint64_t pos = tail_start + p;
        const std::uint64_t comment_end = pos + kEndSize + u16(&tail[p + 20]);
        if (!fallback && len - pos <= kEndSize + kMaxComment) fallback = pos;
        if (comment_end > len) continue;
        auto i = read_end(*file, &tail[p], pos);
        if (!i) return std::unexpected(i.error());
        // An empty archive's record is one only where nothing follows it.
        if (i->count == 0 && i->cd_size == 0) {
            if (comment_end != len) continue;
            end_pos = pos;
            info = *i;
            break;
        }
        auto s = directory_shift(*file, *i);
        if (!s) return std::unexpected(s.error());
        if (*s) {
            end_pos = pos;
            info = *i;
            shift = **s;
            break;
        }
    }
    if (!end_pos && fallback) {
        auto i = read_end(*file, &tail[*fallback - tail_start], *fallback);
        if (!i) return std::unexpected(i.error());
        end_pos = fallback;
        info = *i;
    }
    if (!end_pos) return std::unexpected("not a zip archive");
    if (info.count == 0 && info.cd_size == 0) return std::unexpected("no entries");
    auto shifted = [&](std::uint64_t offset) { return offset + static_cast<std::uint64_t>(shift); };
    std::uint64_t q = shifted(info.q);
    // A shift of whole multiples of 2^32 is no stub: offsets written modulo
    // 2^32 by a writer without Zip64. Each header is then the first of
    // offset + k * 2^32 that holds one, k never below the previous entry's.
    const bool wrapped_offsets = shift > 0 && static_cast<std::uint64_t>(shift) % kWrap == 0;
    // The directory is read to its declared end, or to the end record when
    // the declared size does not fit; the count only checks the result.
    std::uint64_t dir_end = info.dir_end;
    if (q <= dir_end && info.cd_size <= dir_end - q) dir_end = q + info.cd_size;

    auto dir = std::make_shared<ZipDirectory>();
    dir->start = q;
    dir->end = dir_end;
    dir->shift = shift;
    dir->wrapped_offsets = wrapped_offsets;

    // A first walk: the code page of the legacy names, the entry count, and
    // whether the local headers follow each other in directory order (each
    // past the previous one's header), so that an entry's data ends at most
    // where the next entry begins.
    CodepageVote vote;
    bool ordered = true;
    std::uint64_t read = 0;
    {
        RecordReader records(*file, *dir);
        Record r;
        std::optional<std::uint64_t> last_local, last_data;
        for (;;) {
            auto more = records.next(r);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            if (r.legacy) vote.add(r.raw);
            const std::uint64_t local = r.e.local_offset;
            if (last_local && (local <= *last_local || (*last_data != 0 && local <= *last_data)))
                ordered = false;
            last_local = local;
            last_data = r.e.data_offset;
        }
        read = records.read();
    }
    if (!vote.empty()) dir->page = vote.result(legacy);
    if (!ordered) {
        RecordReader records(*file, *dir);
        Record r;
        for (;;) {
            auto more = records.next(r);
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            dir->starts.push_back(r.e.local_offset);
        }
        dir->starts.push_back(dir->start);
        std::sort(dir->starts.begin(), dir->starts.end());
    }

    ZipArchive zip;
    zip.file = file;
    zip.directory = dir;
    zip.count_mismatch = info.full_count ? read != info.count : (read & 0xFFFF) != info.count;
    {
        ZipCursor first(zip);
        auto e = first.next();
        if (!e) return std::unexpected(e.error());
        if (!*e) return std::unexpected("no entries");
    }
    return zip;
}

std::expected<ZipArchive, std::string> open_zip(const std::string& path, Codepage legacy) {
    auto zip = open_zip_streamed(path, legacy);
    if (!zip) return zip;
    std::vector<ZipEntry> entries;
    {
        ZipCursor cursor(*zip);
        for (;;) {
            auto e = cursor.next();
            if (!e) return std::unexpected(e.error());
            if (!*e) break;
            entries.push_back(**e);
        }
    }
    zip->entries = std::move(entries);
    zip->directory.reset();
    return zip;
}

namespace {

std::expected<bool, std::string> RecordReader::next(Record& r) {
    const std::uint64_t len = file_.size();
    for (; q_ < dir_.end && dir_.end - q_ >= kCentralSize; ++read_) {
        auto fixed = cd_.peek(q_, kCentralSize);
        if (!fixed) return std::unexpected(fixed.error());
        if (fixed->size() < kCentralSize) break;
        const std::uint8_t* h = fixed->data();
        if (u32(h) != kCentralSig) break;
        ZipEntry& e = r.e;
        e.name.clear();
        e.aes_version = 0;
        e.aes_strength = 0;
        e.aes_method = 0;
        e.size_modulo = false;
        e.data_offset = 0;
        r.raw.clear();
        r.legacy = false;
        r.classic_sizes = true;
        r.host = h[5];
        e.made_by = u16(h + 4);
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc32 = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.size = u32(h + 24);
        const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        r.external = u32(h + 38);
        e.external_attr = u32(h + 38);
        std::uint64_t local = u32(h + 42);
        bool local_zip64 = false;
        const std::uint64_t at = q_;
        q_ += kCentralSize + name_len + extra_len + comment_len;

        // Name and extra field, cut at the end of the file.
        auto var = cd_.peek(at + kCentralSize, name_len + extra_len);
        if (!var) return std::unexpected(var.error());
        std::string_view raw(reinterpret_cast<const char*>(var->data()), std::min(name_len, var->size()));
        // Valid UTF-8 without the flag is taken as such (Linux writers store
        // it unflagged); anything else waits for the archive's code page.
        if (e.flags & 0x0800)
            e.name = lossy_utf8(raw);
        else if (valid_utf8(raw))
            e.name.assign(raw);
        else
            r.legacy = true;
        if (var->size() > name_len) {
            const std::uint8_t* x = var->data() + name_len;
            std::size_t xn = var->size() - name_len;
            for (std::size_t i = 0; i + 4 <= xn;) {
                std::uint16_t id = u16(x + i), n = u16(x + i + 2);
                std::size_t body = i + 4;
                if (body + n > xn) break;
                if (id == 0x0001) {
                    // Zip64: the 64-bit values of the saturated fields, in order.
                    std::size_t k = body, stop = body + n;
                    auto take = [&](std::uint64_t& field) {
                        if (k + 8 > stop) return;
                        field = u64(x + k);
                        k += 8;
                        r.classic_sizes = false;
                    };
                    if (e.size == 0xFFFFFFFF) take(e.size);
                    if (e.compressed_size == 0xFFFFFFFF) take(e.compressed_size);
                    if (local == 0xFFFFFFFF && k + 8 <= stop) {
                        local = u64(x + k);
                        local_zip64 = true;
                    }
                } else if (id == 0x9901 && n >= 7 && x[body + 2] == 'A' && x[body + 3] == 'E') {
                    e.aes_version = u16(x + body);
                    e.aes_strength = x[body + 4];
                    e.aes_method = u16(x + body + 5);
                } else if (id == 0x7075 && n >= 5 && x[body] == 1 &&
                           u32(x + body + 1) ==
                               crc32_update(0, reinterpret_cast<const std::uint8_t*>(raw.data()),
                                            raw.size())) {
                    // Unicode Path: a UTF-8 name for the raw name it was made from.
                    e.name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(x + body + 5), n - 5));
                    r.legacy = false;
                }
                i = body + n;
            }
        }

        // Data offset from the local header's own name and extra lengths.
        if (dir_.wrapped_offsets && !local_zip64) {
            for (std::uint64_t k = wrap_k_; local + k * kWrap < dir_.start; ++k) {
                auto sig = signature_at(file_, local + k * kWrap, kLocalSig);
                if (!sig) return std::unexpected(sig.error());
                if (*sig) {
                    wrap_k_ = k;
                    break;
                }
            }
            local += wrap_k_ * kWrap;
        } else {
            local += static_cast<std::uint64_t>(dir_.shift);
        }
        e.local_offset = local;
        if (local <= len && len - local >= 30) {
            std::uint64_t a = local + 30;
            auto lens = locals_.peek(a - 4, 4);
            if (!lens) return std::unexpected(lens.error());
            if (lens->size() == 4) e.data_offset = a + u16(lens->data()) + u16(lens->data() + 2);
        }
        if (raw.empty() && e.name.empty()) continue;
        if (r.legacy) r.raw.assign(raw);
        ++read_;
        return true;
    }
    return false;
}

} // namespace

struct ZipCursor::Reader {
    Reader(const ZipFile& file, const ZipDirectory& dir) : file(file), dir(dir), records(file, dir) {}
    const ZipFile& file;
    const ZipDirectory& dir;
    RecordReader records;
    Record cur, ahead;
    bool have_ahead = false, done = false;
};

ZipCursor::ZipCursor(const ZipArchive& zip) : zip_(zip) {
    if (zip.directory && zip.file) reader_ = std::make_unique<Reader>(*zip.file, *zip.directory);
}

ZipCursor::~ZipCursor() = default;

std::expected<const ZipEntry*, std::string> ZipCursor::next() {
    if (!reader_) return index_ < zip_.entries.size() ? &zip_.entries[index_++] : nullptr;
    Reader& rd = *reader_;
    const ZipDirectory& dir = rd.dir;
    for (;;) {
        if (rd.done) return nullptr;
        if (rd.have_ahead) {
            std::swap(rd.cur, rd.ahead);
        } else {
            auto more = rd.records.next(rd.cur);
            if (!more) return std::unexpected(more.error());
            if (!*more) {
                rd.done = true;
                return nullptr;
            }
        }
        // The next local header, for where this entry's data may end.
        auto more = rd.records.next(rd.ahead);
        if (!more) return std::unexpected(more.error());
        rd.have_ahead = *more;
        Record& r = rd.cur;
        ZipEntry& e = r.e;
        if (r.legacy) e.name = decode_codepage(r.raw, dir.page).value_or(cp437_to_utf8(r.raw));
        // MS-DOS, OS/2, NTFS and VFAT hosts mark a folder by its attribute alone.
        if ((r.host == 0 || r.host == 6 || r.host == 11 || r.host == 14) && (r.external & 0x10) &&
            !e.name.ends_with('/'))
            e.name += '/';
        if (r.classic_sizes && e.data_offset != 0 && (e.method == 0 || e.method == 8)) {
            // Sizes written modulo 2^32 by writers without Zip64: the real
            // length of a classic entry's data is where the next local header
            // or the directory begins, when that is a whole number of 2^32
            // past the declared end.
            std::optional<std::uint64_t> next;
            if (!dir.starts.empty()) {
                auto it = std::upper_bound(dir.starts.begin(), dir.starts.end(), e.data_offset);
                if (it != dir.starts.end()) next = *it;
            } else {
                if (rd.have_ahead) next = rd.ahead.e.local_offset;
                if (dir.start > e.data_offset && (!next || dir.start < *next)) next = dir.start;
            }
            auto real = wrapped_data_length(rd.file, e, next, dir.start);
            if (!real) return std::unexpected(real.error());
            if (*real) {
                e.compressed_size = **real;
                if (e.method == 0) e.size = **real;
            }
            if (e.method == 8 &&
                e.compressed_size >= (e.size + kWrap + kDeflateMaxRatio - 1) / kDeflateMaxRatio) {
                // A deflate stream long enough to make 2^32 bytes more than
                // declared: its size may be the real one modulo 2^32.
                e.size_modulo = true;
            }
        }
        if (!rd.have_ahead) rd.done = true;
        if (!e.name.empty()) return &e;
    }
}

namespace {
std::expected<std::optional<std::uint64_t>, std::string>
wrapped_data_length(const ZipFile& file, const ZipEntry& e, std::optional<std::uint64_t> next,
                    std::uint64_t cd_start) {
    if (!next) return std::nullopt;
    auto real =
        wrapped_length(e.data_offset, *next, static_cast<std::uint32_t>(e.compressed_size), e.flags & 0x0008);
    if (!real) return std::nullopt;
    auto sig = signature_at(file, *next, *next == cd_start ? kCentralSig : kLocalSig);
    if (!sig) return std::unexpected(sig.error());
    if (!*sig) return std::nullopt;
    return real;
}
} // namespace
