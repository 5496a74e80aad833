/*
 * Reads the header of a 7z archive far enough to tell which folder (a group of files compressed
 * together) holds each file, how large each folder unpacks, the largest dictionary needed and
 * whether there are symbolic links. read_layout finds the header through the fixed 32-byte start
 * and unpacks it while it is itself compressed, then parse_header walks its sections. The readers
 * share one Bytes cursor whose error flag stays set, so they can read on after a failure and leave
 * the check to their callers.
 */
#include "zip/sevenzip_layout.h"

#include <cstring>
#include <fcntl.h>
#if VEK_HAVE_LIBARCHIVE
#include <lzma.h>
#endif
#include <unistd.h>

namespace sevenzip {

namespace {

// Property ids of the header.
enum : std::uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kNumUnPackStream = 0x0D,
    kEmptyStream = 0x0E,
    kAttributes = 0x15,
    kEncodedHeader = 0x17,
};

// Bounds that no real archive reaches; past them the header is refused.
constexpr std::uint64_t kMaxItems = 100'000'000;
// Bounds the coders of one folder, and also its inputs and its outputs in total.
constexpr std::uint64_t kMaxCoderStreams = 64;
// 64 MiB, applied to the header as stored and unpacked, and to the dictionary needed to unpack it.
constexpr std::uint64_t kMaxHeader = 64u << 20;

// A header being read; any read past its end sets `bad` and yields zeros.
class Bytes {
  public:
    explicit Bytes(std::string_view s) : s_(s) {}
    bool bad = false;
    std::uint8_t byte() {
        if (pos_ >= s_.size()) return fail(), 0;
        // The cast keeps bytes of 0x80 and above from turning negative when widened.
        return static_cast<std::uint8_t>(s_[pos_++]);
    }
    // The header's variable-length number: leading 1 bits count the bytes that follow.
    std::uint64_t number() {
        // The following bytes are the low part, little-endian, and the spare bits of the first
        // byte go on top. For 0x81 0x02 one byte follows, giving 0x02, and the remaining bit adds
        // 1 << 8, so the result is 258. A first byte of 0xFF means eight full bytes.
        const std::uint8_t first = byte();
        std::uint64_t value = 0;
        std::uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (std::uint64_t(first & (mask - 1)) << (8 * i));
            value |= std::uint64_t(byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // For numbers that size a loop or a vector: over the limit, or after any earlier failure, it
    // gives 0, so callers do no work with a bad count.
    std::uint64_t count(std::uint64_t limit) {
        std::uint64_t n = number();
        if (n > limit) fail();
        return bad ? 0 : n;
    }
    std::string_view take(std::uint64_t n) {
        // Compared with what remains instead of adding to pos_, since a huge n could wrap the sum.
        // pos_ never passes the end, so the subtraction cannot wrap.
        if (n > s_.size() - pos_) return fail(), std::string_view{};
        std::string_view out = s_.substr(pos_, n);
        pos_ += n;
        return out;
    }
    // The highest bit comes first: 0xA0 with n of 3 gives true, false, true. The result has n
    // items even after a failure, so indexing by item stays valid.
    std::vector<bool> bits(std::uint64_t n) {
        std::vector<bool> out(n);
        std::uint8_t b = 0;
        for (std::uint64_t i = 0; i < n && !bad; ++i) {
            if (i % 8 == 0) b = byte();
            out[i] = (b & (0x80 >> (i % 8))) != 0;
        }
        return out;
    }
    // An "all defined" byte, else a bit per item.
    std::vector<bool> defined(std::uint64_t n) {
        if (byte() != 0) return std::vector<bool>(n, true);
        return bits(n);
    }
    // Steps over the checksums; only items marked as defined have four bytes stored.
    void digests(std::uint64_t n) {
        std::vector<bool> d = defined(n);
        for (bool one : d)
            if (one) take(4);
    }
    void fail() { bad = true; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

struct Coder {
    std::string id;
    std::string props;
};

// One chain of coders and what it unpacks to.
struct Folder {
    std::vector<Coder> coders;
    std::uint64_t size = 0; // its final output
    // Files packed in this folder. It stays 1 when the header gives no counts.
    std::uint64_t streams = 1;
    // Whether the folder has its own checksum, which decides what read_substreams must skip.
    bool crc = false;
};

struct Streams {
    // Counted from the end of the 32-byte start of the archive.
    std::uint64_t pack_pos = 0;
    std::vector<std::uint64_t> pack_sizes;
    std::vector<Folder> folders;
};

// Little-endian; the caller makes sure four bytes exist from at on.
std::uint32_t le32(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The window a coder decodes with (0 for the ones with small fixed needs).
std::uint64_t dictionary_of(const Coder& c) {
    if (c.id == std::string_view("\x21", 1) && c.props.size() == 1) {
        const unsigned p = static_cast<std::uint8_t>(c.props[0]);
        // The top setting means 4 GiB minus 1, which the formula below cannot express.
        if (p >= 40) return UINT32_MAX;
        // Sizes go in steps of 2 and 3 times a power of two: p of 24 gives 2 << 23, which is 16
        // MiB, and 25 gives 3 << 23, which is 24 MiB.
        return std::uint64_t(2 | (p & 1)) << (p / 2 + 11);
    }
    // LZMA and PPMd: the size follows a byte of other settings.
    if ((c.id == "\x03\x01\x01" || c.id == "\x03\x04\x01") && c.props.size() == 5) return le32(c.props, 1);
    return 0;
}

Folder read_folder(Bytes& b) {
    Folder f;
    const std::uint64_t n = b.count(kMaxCoderStreams);
    if (n == 0) b.fail();
    std::uint64_t ins = 0, outs = 0;
    for (std::uint64_t i = 0; i < n && !b.bad; ++i) {
        // The low four bits are the length of the id, 0x10 says that stream counts follow and 0x20
        // that properties follow. Without 0x10 the coder has one input and one output.
        const std::uint8_t flag = b.byte();
        if (flag & 0x80) b.fail(); // alternative methods: never written
        Coder c;
        c.id = b.take(flag & 0x0F);
        std::uint64_t in = 1, out = 1;
        if (flag & 0x10) {
            in = b.count(kMaxCoderStreams);
            out = b.count(kMaxCoderStreams);
        }
        if (flag & 0x20) c.props = b.take(b.number());
        ins += in;
        outs += out;
        f.coders.push_back(std::move(c));
    }
    // Each output but one feeds an input, so there must be at least outs - 1 inputs; this also
    // keeps the subtraction below from wrapping.
    if (outs == 0 || outs > kMaxCoderStreams || ins > kMaxCoderStreams || ins < outs - 1) {
        b.fail();
        return f;
    }
    // Each pair ties an input to an output. The values are not needed, but must be read to reach
    // what follows.
    for (std::uint64_t i = 0; i + 1 < outs; ++i) {
        b.number();
        b.number();
    }
    // Inputs not fed by another coder come from packed streams, and their indexes are stored only
    // when there are several. With 7 inputs and 4 outputs, 3 pairs are read and then 4 indexes.
    const std::uint64_t packed = ins - (outs - 1);
    if (packed > 1)
        for (std::uint64_t i = 0; i < packed; ++i)
            b.number();
    // The output sizes follow later; keep the count of outputs in `size` until then.
    f.size = outs;
    return f;
}

void read_pack_info(Bytes& b, Streams& s) {
    s.pack_pos = b.number();
    const std::uint64_t n = b.count(kMaxItems);
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad || id == kEnd) return;
        if (id == kSize) {
            // Stopping at the first bad read keeps a large count in a short header from growing
            // the vector to that count.
            for (std::uint64_t i = 0; i < n && !b.bad; ++i)
                s.pack_sizes.push_back(b.number());
        } else if (id == kCRC) {
            b.digests(n);
        } else {
            return b.fail();
        }
    }
}

void read_unpack_info(Bytes& b, Streams& s) {
    if (b.number() != kFolder) return b.fail();
    const std::uint64_t n = b.count(kMaxItems);
    if (b.byte() != 0) return b.fail(); // folders kept elsewhere: never written
    for (std::uint64_t i = 0; i < n && !b.bad; ++i)
        s.folders.push_back(read_folder(b));
    if (b.number() != kCodersUnPackSize) return b.fail();
    // The last output is the folder's own (the others feed its coders).
    for (Folder& f : s.folders) {
        // Copied first, because the loop overwrites f.size. With 2 outputs of sizes 500 and 800,
        // the folder ends up with 800.
        const std::uint64_t outs = f.size;
        for (std::uint64_t i = 0; i < outs; ++i)
            f.size = b.number();
    }
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad || id == kEnd) return;
        if (id != kCRC) return b.fail();
        std::vector<bool> d = b.defined(s.folders.size());
        for (std::size_t i = 0; i < d.size() && !b.bad; ++i)
            if (d[i]) {
                b.take(4);
                // Must be set before read_substreams runs, which counts the missing checksums from
                // it.
                s.folders[i].crc = true;
            }
    }
}

// Works on the folders already in s, so the unpack info has to come first. The stream counts
// likewise have to precede the sizes and checksums that depend on them.
void read_substreams(Bytes& b, Streams& s) {
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad || id == kEnd) return;
        if (id == kNumUnPackStream) {
            for (Folder& f : s.folders)
                f.streams = b.count(kMaxItems);
        } else if (id == kSize) {
            // The last size of a folder is left out, as it follows from the folder's total: 3
            // streams store 2 sizes, and 1 or 0 streams store none.
            for (const Folder& f : s.folders)
                for (std::uint64_t i = 1; i < f.streams && !b.bad; ++i)
                    b.number();
        } else if (id == kCRC) {
            // A folder with a single stream and its own checksum is not repeated here. One such
            // folder and another with 3 streams leave 3 checksums to skip.
            std::uint64_t unknown = 0;
            for (const Folder& f : s.folders)
                if (!(f.streams == 1 && f.crc)) unknown += f.streams;
            b.digests(unknown);
        } else {
            return b.fail();
        }
    }
}

// Returns what it has on failure, so the caller must look at b.bad before using it. An unknown id
// sets the flag, and the next round ends the loop.
Streams read_streams(Bytes& b) {
    Streams s;
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad || id == kEnd) return s;
        if (id == kPackInfo)
            read_pack_info(b, s);
        else if (id == kUnPackInfo)
            read_unpack_info(b, s);
        else if (id == kSubStreamsInfo)
            read_substreams(b, s);
        else
            b.fail();
    }
}

struct Files {
    std::uint64_t count = 0;
    std::vector<bool> empty_stream;
    bool has_links = false;
};

Files read_files(Bytes& b) {
    Files f;
    f.count = b.count(kMaxItems);
    // Without an empty-stream property every file has data.
    f.empty_stream.assign(f.count, false);
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad || id == kEnd) return f;
        // Each property carries its length and gets its own reader. Those not handled here are
        // stepped over whole, and a faulty one cannot read into the next.
        Bytes prop(b.take(b.number()));
        if (id == kEmptyStream) {
            f.empty_stream = prop.bits(f.count);
        } else if (id == kAttributes) {
            std::vector<bool> d = prop.defined(f.count);
            if (prop.byte() != 0) continue; // kept elsewhere: never written
            for (bool one : d) {
                if (!one) continue;
                // Four bytes, little-endian. For 0xA1FF8000 the bit 0x8000 is set and the high
                // half is 0120777 in octal, whose type bits 0120000 mark a symbolic link.
                std::uint32_t attr = 0;
                for (int i = 0; i < 4; ++i)
                    attr |= std::uint32_t(prop.byte()) << (8 * i);
                // Unix modes ride in the high half.
                if ((attr & 0x8000) && ((attr >> 16) & 0170000) == 0120000) f.has_links = true;
            }
        }
        // The inner reader has its own flag, so its failure is passed on by hand.
        if (prop.bad) b.fail();
    }
}

bool is_lzma(const Coder& c) {
    return c.id == std::string_view("\x21", 1) || c.id == "\x03\x01\x01";
}

// The packed header of a kEncodedHeader: one LZMA or LZMA2 coder over one stream.
std::optional<std::string> decode_header(int fd, const Streams& s) {
#if !VEK_HAVE_LIBARCHIVE
    (void)fd;
    (void)s;
    // Without liblzma only headers stored unpacked can be read.
    return std::nullopt;
#else
    if (s.folders.size() != 1 || s.pack_sizes.size() != 1) return std::nullopt;
    const Folder& f = s.folders[0];
    // Checked before anything is allocated, since these numbers come from the file. The limit on
    // pack_pos keeps 32 + pack_pos within a signed 64-bit offset.
    if (f.coders.size() != 1 || !is_lzma(f.coders[0]) || f.size > kMaxHeader ||
        s.pack_sizes[0] > kMaxHeader || dictionary_of(f.coders[0]) > kMaxHeader ||
        s.pack_pos > INT64_MAX - 64)
        return std::nullopt;
    std::string packed(s.pack_sizes[0], '\0');
    // A short read counts as failure, so a truncated archive ends here.
    if (::pread(fd, packed.data(), packed.size(), static_cast<off_t>(32 + s.pack_pos)) !=
        static_cast<ssize_t>(packed.size()))
        return std::nullopt;
    lzma_filter filters[2]{};
    filters[0].id = f.coders[0].id.size() == 1 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
    // Marks the end of the filter list, which liblzma requires.
    filters[1].id = LZMA_VLI_UNKNOWN;
    const std::string& props = f.coders[0].props;
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(props.data()),
                               props.size()) != LZMA_OK)
        return std::nullopt;
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret r = lzma_raw_decoder(&strm, filters);
    free(filters[0].options); // NOLINT(cppcoreguidelines-no-malloc): liblzma allocated it
    if (r != LZMA_OK) return std::nullopt;
    std::string out(f.size, '\0');
    strm.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
    strm.avail_in = packed.size();
    strm.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    strm.avail_out = out.size();
    // A raw LZMA stream may have no end mark: done when the output is full.
    while (strm.avail_out > 0 && r == LZMA_OK) {
        const std::size_t before = strm.avail_in + strm.avail_out;
        r = lzma_code(&strm, LZMA_FINISH);
        // Neither input used nor output made: another call would not help, so a truncated stream
        // cannot loop forever.
        if (strm.avail_in + strm.avail_out == before) break;
    }
    const bool full = strm.avail_out == 0;
    lzma_end(&strm);
    // Output shorter than the declared size is refused, so no zero-filled tail is ever parsed as
    // header.
    if (!full) return std::nullopt;
    return out;
#endif
}

} // namespace

std::optional<Layout> parse_header(std::string_view header) {
    Bytes b(header);
    if (b.number() != kHeader) return std::nullopt;
    Streams main;
    Files files;
    for (;;) {
        const std::uint64_t id = b.number();
        if (b.bad) return std::nullopt;
        if (id == kEnd) break;
        if (id == kArchiveProperties) {
            // Each property is a type, a length and that many bytes; none is used.
            for (std::uint64_t t = b.number(); t != kEnd && !b.bad; t = b.number())
                b.take(b.number());
        } else if (id == kAdditionalStreamsInfo) {
            // Parsed only to get past it; the result is dropped.
            read_streams(b);
        } else if (id == kMainStreamsInfo) {
            main = read_streams(b);
        } else if (id == kFilesInfo) {
            files = read_files(b);
        } else {
            return std::nullopt;
        }
    }
    if (b.bad) return std::nullopt;
    Layout out;
    out.has_links = files.has_links;
    out.folder_of.assign(files.count, kNoFolder);
    // Files with data take the streams of the folders in order. With folders of 2, 0 and 1 streams
    // and files A, B (empty), C and D, A and C go to folder 0, B keeps kNoFolder, and D passes the
    // empty folder and goes to folder 2.
    std::size_t folder = 0;
    std::uint64_t left = main.folders.empty() ? 0 : main.folders[0].streams;
    for (std::uint64_t i = 0; i < files.count; ++i) {
        if (files.empty_stream[i]) continue;
        while (left == 0 && folder + 1 < main.folders.size())
            left = main.folders[++folder].streams;
        // More files with data than streams: the header contradicts itself and is refused.
        if (left == 0) return std::nullopt;
        --left;
        out.folder_of[i] = static_cast<std::uint32_t>(folder);
    }
    for (const Folder& f : main.folders) {
        // Same order as main.folders, so the numbers in folder_of index it.
        out.folder_size.push_back(f.size);
        for (const Coder& c : f.coders)
            out.max_dictionary = std::max(out.max_dictionary, dictionary_of(c));
    }
    return out;
}

// Yields nothing on any failure, whether the file cannot be opened, is not a 7z archive or has a
// header that cannot be read.
std::optional<Layout> read_layout(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<Layout> out;
    char start[32];
    if (::pread(fd, start, sizeof start, 0) == 32 && std::memcmp(start, "7z\xBC\xAF\x27\x1C", 6) == 0) {
        std::uint64_t offset = 0, size = 0;
        // Both are 8-byte little-endian values, so the loop starts from the highest byte.
        for (int i = 7; i >= 0; --i) {
            offset = (offset << 8) | static_cast<std::uint8_t>(start[12 + i]);
            size = (size << 8) | static_cast<std::uint8_t>(start[20 + i]);
        }
        // An out-of-range size or offset leaves the string empty, which skips all the reading
        // below.
        std::string header(size <= kMaxHeader && offset <= INT64_MAX - 64 ? size : 0, '\0');
        if (!header.empty() && ::pread(fd, header.data(), header.size(), static_cast<off_t>(32 + offset)) ==
                                   static_cast<ssize_t>(header.size())) {
            // A packed header decodes to the header itself (or, rarely, to another packed one).
            for (int depth = 0; depth < 4 && !header.empty(); ++depth) {
                if (static_cast<std::uint8_t>(header[0]) != kEncodedHeader) {
                    out = parse_header(header);
                    break;
                }
                // Skips the id, which takes a single byte because its value is below 0x80.
                Bytes b(std::string_view(header).substr(1));
                Streams s = read_streams(b);
                auto plain = b.bad ? std::nullopt : decode_header(fd, s);
                if (!plain) break;
                // Goes round again with the unpacked header. The limit of four rounds ends a
                // header that keeps unpacking to another packed one, and no layout is returned
                // then.
                header = std::move(*plain);
            }
        }
    }
    ::close(fd);
    return out;
}

} // namespace sevenzip
