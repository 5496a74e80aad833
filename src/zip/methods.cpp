/*
 * Decodes zip entries in the less common methods by handing libarchive a small zip stream made up
 * for the single entry: a freshly built local header followed by the entry's bytes from the
 * archive. Source holds the read position and buffer, and read_source feeds them to the library.
 * Zstd data skips the header and goes straight to the zstd library, using the same Source. Either
 * way the output goes to the caller's write function in chunks, and without libarchive each method
 * is refused.
 */
#include "zip/methods.h"

#if VEK_HAVE_LIBARCHIVE
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <memory>
#include <vector>
#include <zstd.h>
#endif

namespace {

constexpr std::uint16_t kOtherMethods[] = {12, 14, 93, 95, 98};

#if VEK_HAVE_LIBARCHIVE
// Little-endian, as zip fields are; bits above the low 16 are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

// A one-entry zip stream: a local header with the central directory's
// sizes, then the entry's data as it lies in the archive.
struct Source {
    // Borrowed, so it must outlive the decoding.
    const ZipFile* file = nullptr;
    std::vector<std::uint8_t> header;
    bool header_sent = false;
    // Offsets in the archive file: the next byte to read and the end of the entry's data.
    std::uint64_t pos = 0, end = 0;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(256 * 1024);
    // Keeps the text of a failed read, so the caller gets it instead of libarchive's own message.
    std::string error;
};

// libarchive's read callback: returns the number of bytes placed behind out, 0 at the end, or -1
// on error. The bytes stay in Source, since the library uses them after this function has
// returned.
la_ssize_t read_source(struct archive* a, void* p, const void** out) {
    auto* s = static_cast<Source*>(p);
    if (!s->header_sent) {
        s->header_sent = true;
        *out = s->header.data();
        return static_cast<la_ssize_t>(s->header.size());
    }
    if (s->pos >= s->end) return 0;
    // Limited to what is left of the entry, so bytes of the next entry never reach the decoder.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s->buf.size(), s->end - s->pos));
    auto got = s->file->read_at(s->pos, s->buf.data(), want);
    if (!got) {
        s->error = got.error();
        archive_set_error(a, EIO, "%s", s->error.c_str());
        return -1;
    }
    s->pos += *got;
    *out = s->buf.data();
    return static_cast<la_ssize_t>(*got);
}

std::vector<std::uint8_t> local_header(const ZipEntry& e) {
    // The all-ones value itself marks a size kept elsewhere, so a size equal to it needs the long
    // form too.
    const bool big = e.size >= 0xFFFFFFFF || e.compressed_size >= 0xFFFFFFFF;
    std::vector<std::uint8_t> h;
    put32(h, 0x04034b50);
    put16(h, 63);
    // Flag 0x0008 would announce sizes stored after the data, and none are sent here.
    put16(h, e.flags & ~0x0008 & ~0x0800); // sizes are known here
    put16(h, e.method);
    put32(h, 0);
    put32(h, e.crc32);
    put32(h, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.compressed_size));
    put32(h, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.size));
    // The name is the single letter x; the real one plays no part in decoding.
    put16(h, 1);
    // The zip64 field takes 20 bytes: two for its id, two for its length and eight for each size.
    // Both sizes move there even when only one is large, with the uncompressed size first.
    put16(h, big ? 20 : 0);
    h.push_back('x');
    if (big) {
        put16(h, 0x0001);
        put16(h, 16);
        put64(h, e.size);
        put64(h, e.compressed_size);
    }
    return h;
}

// zstd directly: libarchive reads it in zips only from 3.6 on, older
// system copies (the console's) do not.
std::expected<std::uint64_t, std::string> decode_zstd(Source& src, const InflateWrite& write) {
    std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> z(ZSTD_createDStream(), ZSTD_freeDStream);
    if (!z) return std::unexpected("out of memory");
    ZSTD_initDStream(z.get());
    std::vector<std::uint8_t> out(256 * 1024);
    std::uint64_t total = 0;
    std::size_t last = 1; // 0 once the frame is complete and flushed
    // Decodes one output buffer's worth and writes it at once. It moves in.pos forward, so the
    // caller repeats it until the input is used up.
    auto step = [&](ZSTD_inBuffer& in, std::size_t& made) -> std::expected<void, std::string> {
        ZSTD_outBuffer o{out.data(), out.size(), 0};
        last = ZSTD_decompressStream(z.get(), &o, &in);
        if (ZSTD_isError(last)) return std::unexpected(std::string("bad entry: ") + ZSTD_getErrorName(last));
        made = o.pos;
        if (o.pos == 0) return {};
        total += o.pos;
        return write(out.data(), o.pos);
    };
    std::size_t made = 0;
    // Starts with last at 1, so an entry without data falls through to the truncation error
    // instead of passing as empty.
    while (last != 0 && src.pos < src.end) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(src.buf.size(), src.end - src.pos));
        auto got = src.file->read_at(src.pos, src.buf.data(), want);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        src.pos += *got;
        ZSTD_inBuffer in{src.buf.data(), *got, 0};
        while (last != 0 && in.pos < in.size)
            if (auto r = step(in, made); !r) return std::unexpected(r.error());
    }
    // What the decoder still holds once the input is used up.
    while (last != 0) {
        ZSTD_inBuffer in{nullptr, 0, 0};
        if (auto r = step(in, made); !r) return std::unexpected(r.error());
        // A buffer that was not filled means the decoder has nothing more to give; a full one may
        // hide further output, so the loop goes on.
        if (made < out.size()) break;
    }
    if (last != 0) return std::unexpected("bad entry: truncated zstd data");
    return total;
}
#endif

} // namespace

bool other_method_supported([[maybe_unused]] std::uint16_t method) {
#if VEK_HAVE_LIBARCHIVE
    return std::find(std::begin(kOtherMethods), std::end(kOtherMethods), method) != std::end(kOtherMethods);
#else
    (void)kOtherMethods;
    return false;
#endif
}

std::expected<std::uint64_t, std::string> decode_other_method([[maybe_unused]] const ZipFile& file,
                                                              const ZipEntry& e,
                                                              [[maybe_unused]] const InflateWrite& write) {
#if VEK_HAVE_LIBARCHIVE
    if (!other_method_supported(e.method))
        return std::unexpected("unsupported method " + std::to_string(e.method));
    Source src;
    src.file = &file;
    src.header = local_header(e);
    src.pos = e.data_offset;
    // Cuts the range at the end of the file without letting the subtraction wrap. With a file of
    // 1000 bytes, data at 900 and a compressed size of 200, 100 bytes are left and end is 1000.
    // With data at 1200 nothing is left and end equals pos.
    src.end = e.data_offset + std::min(e.compressed_size, file.size() - std::min(file.size(), e.data_offset));
    if (e.method == 93) return decode_zstd(src, write);
    std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_read_new(), archive_read_free);
    if (!a) return std::unexpected("out of memory");
    // The streamable reader goes by local headers in order; the source has no seek callback and no
    // central directory.
    archive_read_support_format_zip_streamable(a.get());
    // A read error recorded in src wins over the library's message, which may be null.
    auto fail = [&](const char* fallback) -> std::unexpected<std::string> {
        if (!src.error.empty()) return std::unexpected(src.error);
        const char* msg = archive_error_string(a.get());
        return std::unexpected(std::string(msg ? msg : fallback));
    };
    if (archive_read_open(a.get(), &src, nullptr, read_source, nullptr) != ARCHIVE_OK)
        return fail("bad entry");
    struct archive_entry* entry = nullptr;
    // Consumes the made-up header; only after this can the entry's data be read.
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) return fail("bad entry");
    std::vector<std::uint8_t> out(256 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        // Zero is the end of the entry, and negative values are libarchive's error codes.
        la_ssize_t n = archive_read_data(a.get(), out.data(), out.size());
        if (n < 0) return fail("bad entry");
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (auto w = write(out.data(), static_cast<std::size_t>(n)); !w) return std::unexpected(w.error());
    }
    return total;
#else
    return std::unexpected("unsupported method " + std::to_string(e.method));
#endif
}
