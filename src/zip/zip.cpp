#include "zip/zip.h"
#include "base/error.h"
#include "base/text.h"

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
constexpr std::size_t kCommentWindow = 65000;
constexpr std::size_t kCentralSize = 46;

constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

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

void put_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Sequential reader over a file region with a bounded buffer.
class ChunkReader {
  public:
    explicit ChunkReader(const ZipFile& f) : f_(f) {}
    // Makes [pos, pos + n) available (n <= kChunk) or as much of it as the file has.
    std::expected<std::span<const std::uint8_t>, std::string> peek(std::uint64_t pos, std::size_t n) {
        if (pos < start_ || pos + n > start_ + buf_.size()) {
            buf_.resize(std::max<std::size_t>(n, kChunk));
            auto got = f_.read_at(pos, buf_.data(), buf_.size());
            if (!got) return std::unexpected(got.error());
            buf_.resize(*got);
            start_ = pos;
        }
        std::size_t off = pos - start_;
        return std::span<const std::uint8_t>(buf_.data() + off, std::min(n, buf_.size() - off));
    }

  private:
    static constexpr std::size_t kChunk = 256 * 1024;
    const ZipFile& f_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t start_ = 0;
};

// Names without the UTF-8 flag: valid UTF-8 is taken as such (Linux
// writers store it unflagged), anything else as CP437.
std::string decode_name(std::string_view raw, std::uint16_t flags) {
    if (flags & 0x0800) return lossy_utf8(raw);
    if (valid_utf8(raw)) return std::string(raw);
    return cp437_to_utf8(raw);
}

} // namespace

ZipFile::~ZipFile() {
    ::close(fd_);
}

std::expected<std::size_t, std::string> ZipFile::read_at(std::uint64_t offset, void* buf,
                                                         std::size_t n) const {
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
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else
            put_utf8(out, kCp437High[b - 0x80]);
    }
    return out;
}

std::uint32_t crc32_update(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int k = 1; k < 8; ++k)
                t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
        return t;
    }();
    crc = ~crc;
    while (n >= 8) {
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

std::expected<ZipArchive, std::string> open_zip(const std::string& path) {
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

    // End record: searched backwards through a trailing comment of up to 65000 bytes.
    const std::uint64_t tail_start = len - kEndSize > kCommentWindow ? len - kEndSize - kCommentWindow : 0;
    std::vector<std::uint8_t> tail(len - tail_start);
    auto got = file->read_at(tail_start, tail.data(), tail.size());
    if (!got) return std::unexpected(got.error());
    if (*got != tail.size()) return std::unexpected("not a zip archive"); // file shrank under us
    std::optional<std::size_t> end_at;
    for (std::size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
        if (u32(&tail[p]) == kEndSig) {
            end_at = p;
            break;
        }
    }
    if (!end_at) return std::unexpected("not a zip archive");
    const std::uint8_t* end = &tail[*end_at];
    std::uint64_t count = u16(end + 10);
    std::uint64_t cd_size = u32(end + 12);
    std::uint64_t q = u32(end + 16);
    if (count == 0 && cd_size == 0) return std::unexpected("no entries");

    // Zip64: the locator sits right before the end record and points to the
    // Zip64 end record, whose fields replace the saturated ones.
    const std::uint64_t end_pos = tail_start + *end_at;
    std::uint64_t dir_end = end_pos; // the directory cannot run past its end record
    bool full_count = false;         // count not stored modulo 65536
    if ((count == 0xFFFF || cd_size == 0xFFFFFFFF || q == 0xFFFFFFFF) && end_pos >= 20) {
        std::uint8_t loc[20];
        auto r = file->read_at(end_pos - 20, loc, sizeof loc);
        if (!r) return std::unexpected(r.error());
        if (*r == sizeof loc && u32(loc) == kZip64LocatorSig) {
            std::uint64_t rec_pos = u64(loc + 8);
            std::uint8_t rec[56];
            if (len >= sizeof rec && rec_pos <= len - sizeof rec && rec_pos < end_pos) {
                auto r2 = file->read_at(rec_pos, rec, sizeof rec);
                if (!r2) return std::unexpected(r2.error());
                if (*r2 == sizeof rec && u32(rec) == kZip64EndSig) {
                    if (count == 0xFFFF) {
                        count = u64(rec + 32);
                        full_count = true;
                    }
                    if (cd_size == 0xFFFFFFFF) cd_size = u64(rec + 40);
                    if (q == 0xFFFFFFFF) q = u64(rec + 48);
                    dir_end = rec_pos;
                }
            }
        }
    }
    // The directory is read to its declared end, or to the end record when
    // the declared size does not fit; the count only checks the result.
    if (q <= dir_end && cd_size <= dir_end - q) dir_end = q + cd_size;

    ZipArchive zip;
    zip.file = file;
    ChunkReader cd(*file);
    std::uint64_t read = 0;
    for (; q < dir_end && dir_end - q >= kCentralSize; ++read) {
        auto fixed = cd.peek(q, kCentralSize);
        if (!fixed) return std::unexpected(fixed.error());
        if (fixed->size() < kCentralSize) break;
        const std::uint8_t* h = fixed->data();
        if (u32(h) != kCentralSig) break;
        ZipEntry e;
        e.made_by = u16(h + 4);
        e.flags = u16(h + 8);
        e.method = u16(h + 10);
        e.crc32 = u32(h + 16);
        e.compressed_size = u32(h + 20);
        e.size = u32(h + 24);
        const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        e.external_attr = u32(h + 38);
        std::uint64_t local = u32(h + 42);

        // Name and extra field, cut at the end of the file.
        auto var = cd.peek(q + kCentralSize, name_len + extra_len);
        if (!var) return std::unexpected(var.error());
        std::string_view raw(reinterpret_cast<const char*>(var->data()), std::min(name_len, var->size()));
        e.name = decode_name(raw, e.flags);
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
                    };
                    if (e.size == 0xFFFFFFFF) take(e.size);
                    if (e.compressed_size == 0xFFFFFFFF) take(e.compressed_size);
                    if (local == 0xFFFFFFFF) take(local);
                } else if (id == 0x7075 && n >= 5 && x[body] == 1 &&
                           u32(x + body + 1) ==
                               crc32_update(0, reinterpret_cast<const std::uint8_t*>(raw.data()),
                                            raw.size())) {
                    // Unicode Path: a UTF-8 name for the raw name it was made from.
                    e.name = lossy_utf8(std::string_view(reinterpret_cast<const char*>(x + body + 5), n - 5));
                }
                i = body + n;
            }
        }

        // Data offset from the local header's own name and extra lengths.
        e.local_offset = local;
        if (local <= len && len - local >= 30) {
            std::uint64_t a = local + 30;
            std::uint8_t lens[4];
            auto r = file->read_at(a - 4, lens, sizeof lens);
            if (!r) return std::unexpected(r.error());
            e.data_offset = a + u16(lens) + u16(lens + 2);
        }
        if (!e.name.empty()) zip.entries.push_back(std::move(e));
        q += kCentralSize + name_len + extra_len + comment_len;
    }
    zip.count_mismatch = full_count ? read != count : (read & 0xFFFF) != count;
    if (zip.entries.empty()) return std::unexpected("no entries");
    return zip;
}
