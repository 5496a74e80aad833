/*
 * Turns the bytes of an image file into RGBA pixels that fit a given side length, and reads
 * picture sizes from file headers. decode_image tells JPEG, WebP and PNG apart by content and
 * shrinks each while decoding, so a large photo need not exist in memory at full size. WebP uses
 * the library's scaler, JPEG combines the library's reduced scales with RowShrinker, and PNG feeds
 * RowShrinker row by row. libjpeg and libpng report errors through longjmp, so their decoders work
 * on raw buffers and free them by hand, and a wrapper hands the finished pixels to an RgbaImage.
 */
#include "ui/imagedecode.h"
#include "base/text.h"

#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
#include <new>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

// Returns nothing if the file cannot be opened or read, is not a regular file or holds more than
// cap bytes. Exactly cap bytes are accepted, and an empty file gives an empty string.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap) {
    // O_NONBLOCK keeps open from waiting for a writer on a named pipe, which the fstat test then
    // turns away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string data;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // Checked against the bytes actually read, so a file that grows meanwhile is still caught,
        // at most one 64 KiB chunk past the cap.
        if (data.size() > cap) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

// Keeps the aspect ratio and never enlarges: 4000 x 3000 with a limit of 2048 becomes 2048 x 1536.
Size2 fit_texture_size(int w, int h, int max_side) {
    if (w <= max_side && h <= max_side) return {w, h};
    double scale = static_cast<double>(max_side) / std::max(w, h);
    // The lower bound matters for extreme shapes: a 10000 x 2 image limited to 1000 would
    // otherwise round to a height of 0.
    int nw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, max_side);
    int nh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, max_side);
    return {nw, nh};
}

// Averages boxes of source pixels. col_ maps each source column to its output column and span_
// counts how many fall into each: 5 columns onto 2 map as 0 0 0 1 1, giving spans of 3 and 2. The
// out buffer must hold out_w * out_h * 4 bytes and outlive the shrinker; the decoders below keep
// ownership of it.
RowShrinker::RowShrinker(int src_w, int src_h, int out_w, int out_h, std::uint8_t* out)
    : sw_(src_w), sh_(src_h), ow_(out_w), oh_(out_h), out_(out), col_(static_cast<std::size_t>(src_w)),
      span_(static_cast<std::size_t>(out_w)), acc_(static_cast<std::size_t>(out_w) * 4) {
    for (int x = 0; x < sw_; ++x) {
        col_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * ow_ / std::max(sw_, 1));
        ++span_[static_cast<std::size_t>(col_[static_cast<std::size_t>(x)])];
    }
}

// Expects rows from top to bottom, each sw_ RGBA pixels wide; rows beyond the source height are
// ignored. Rows map to output rows as columns do, and moving on to a new output row first writes
// out the finished one.
void RowShrinker::add_row(const std::uint8_t* rgba) {
    if (y_ >= sh_) return;
    int oy = static_cast<int>(static_cast<std::int64_t>(y_) * oh_ / sh_);
    if (oy != out_y_) flush();
    out_y_ = oy;
    for (int x = 0; x < sw_; ++x) {
        std::uint32_t* a = &acc_[static_cast<std::size_t>(col_[static_cast<std::size_t>(x)]) * 4];
        const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
        a[0] += p[0], a[1] += p[1], a[2] += p[2], a[3] += p[3];
    }
    ++rows_;
    // No later row would trigger the flush of the last output row, so the final source row does
    // it.
    if (++y_ == sh_) flush();
}

// Writes the average of the gathered box and clears the sums for the next one. With no rows
// gathered it does nothing, which makes the call before the very first row harmless.
void RowShrinker::flush() {
    if (rows_ == 0) return;
    std::uint8_t* dst = out_ + static_cast<std::size_t>(out_y_) * static_cast<std::size_t>(ow_) * 4;
    for (std::size_t i = 0; i < acc_.size(); ++i) {
        // acc_ holds four channels per output column, hence i / 4. Adding n / 2 rounds to nearest:
        // 2 rows of span 3 with a sum of 1000 give 1003 / 6 = 167.
        std::uint32_t n = rows_ * span_[i / 4];
        dst[i] = static_cast<std::uint8_t>(n ? (acc_[i] + n / 2) / n : 0);
        acc_[i] = 0;
    }
    rows_ = 0;
}

// Picks the largest reduction out of 1, 2, 4 and 8 that still leaves the long side at or above the
// target, so the rest is shrinking and not enlarging. For 8000 pixels and a target of 2048,
// halving leaves 4000 and is taken; a quarter would leave 2000, so the result is 2.
unsigned jpeg_scale_denom(unsigned long_side, int target) {
    auto t = static_cast<unsigned long long>(std::max(target, 1));
    unsigned denom = 1;
    while (denom < 8 && (long_side + denom * 2ull - 1) / (denom * 2ull) >= t)
        denom *= 2;
    return denom;
}

namespace {
// None of these four readers checks bounds; the caller must have tested the length. The casts to
// unsigned bytes stop values of 0x80 and above from being sign-extended.
std::uint32_t be16(std::string_view b, std::size_t i) {
    return (static_cast<std::uint8_t>(b[i]) << 8) | static_cast<std::uint8_t>(b[i + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t i) {
    return (be16(b, i) << 16) | be16(b, i + 2);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t i) {
    return le16(b, i) | (le16(b, i + 2) << 16);
}

// Takes 64-bit values so that a 32-bit size from a file above INT32_MAX is refused here instead of
// turning negative in an int.
std::optional<Size2> sized(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return Size2{static_cast<int>(w), static_cast<int>(h)};
}
} // namespace

// Reads only the header and returns nothing for an unknown format, a header that is cut short or a
// size of zero. Each length test covers the highest offset read after it.
std::optional<Size2> image_header_size(std::string_view b, std::string_view ext) {
    if (b.substr(0, 10) == "#?RADIANCE" || b.substr(0, 6) == "#?RGBE") {
        // Text lines up to an empty one, then "-Y height +X width" (the pixel
        // count is what matters, so other axis orders read the same way).
        std::size_t end = b.find("\n\n");
        if (end == std::string_view::npos || end > 4096) return std::nullopt;
        std::string_view rest = b.substr(end + 2, 64);
        rest = rest.substr(0, rest.find('\n'));
        char ya[3] = {}, xa[3] = {};
        long long h = 0, w = 0;
        std::string line(rest);
        // The first number is the height: "-Y 480 +X 640" gives 640 x 480. The %2s width limits
        // match the three-byte buffers.
        if (std::sscanf(line.c_str(), "%2s %lld %2s %lld", ya, &h, xa, &w) != 4) return std::nullopt;
        return sized(w, h);
    }
    // TGA has no signature at the start of the file, so the extension decides, and 18 bytes is the
    // length of its header.
    if (b.size() >= 18 && to_lower_ascii(ext) == ".tga") return sized(le16(b, 12), le16(b, 14));
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
        return sized(be32(b, 16), be32(b, 20));
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return sized(le16(b, 6), le16(b, 8));
    if (b.size() >= 14 && b.substr(0, 4) == "qoif") return sized(be32(b, 4), be32(b, 8));
    // Here the height is stored before the width, hence the swapped offsets.
    if (b.size() >= 26 && b.substr(0, 4) == "8BPS") return sized(be32(b, 18), be32(b, 14));
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        // A negative height marks a BMP stored from the top row down. Widening to 64 bits first
        // lets the absolute value of INT32_MIN be formed; sized then refuses it.
        std::int64_t w = static_cast<std::int32_t>(le32(b, 18));
        std::int64_t h = static_cast<std::int32_t>(le32(b, 22));
        return sized(std::llabs(w), std::llabs(h));
    }
    if (b.size() >= 4 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8) {
        // Walk the markers up to the first start-of-frame.
        std::size_t i = 2;
        while (i + 4 <= b.size()) {
            if (static_cast<std::uint8_t>(b[i]) != 0xFF) return std::nullopt;
            std::uint8_t m = static_cast<std::uint8_t>(b[i + 1]);
            // A marker may be preceded by extra FF bytes, so the walk moves on by one and looks
            // again.
            if (m == 0xFF) {
                ++i;
                continue;
            }
            // These markers stand alone with no length field; reading one would take picture or
            // marker bytes for a length.
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                continue;
            }
            std::uint32_t len = be16(b, i + 2);
            // C4, C8 and CC lie in the same range but are not frame headers: they are Huffman
            // tables, a reserved code and arithmetic coding conditions.
            bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (sof) {
                if (i + 9 > b.size()) return std::nullopt;
                // After the marker come two length bytes and one precision byte, then the height
                // and the width.
                return sized(be16(b, i + 7), be16(b, i + 5));
            }
            // The length includes its own two bytes, so less than 2 is malformed. A segment of
            // length 16 at offset 2 moves the walk on to 20.
            if (len < 2) return std::nullopt;
            i += 2 + len;
        }
    }
    return std::nullopt;
}

namespace {
// Zeroed buffer of n bytes, or null (also when n does not fit).
std::uint8_t* alloc_bytes(std::uint64_t n) {
    // The buffer comes from calloc, so each early exit has to release it with std::free and not
    // with delete.
    if (n == 0 || n > SIZE_MAX) return nullptr;
    return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(n), 1));
}

// Hands the buffer over to the image; the caller must not free it afterwards.
RgbaImage rgba(std::uint8_t* pixels, int w, int h) {
    RgbaImage img;
    img.pixels.reset(pixels);
    img.width = w;
    img.height = h;
    return img;
}

// Bytes 4 to 7 hold the RIFF size, which differs from file to file and is left out of the test.
bool is_webp(std::string_view b) {
    return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// Decodes a WebP straight to the size that fits `max_side`, so a large photo
// never exists at full size in memory; the file's own size goes to w, h.
RgbaImage decode_webp(std::string_view data, int max_side, int& w, int& h) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (!WebPGetInfo(bytes, data.size(), &w, &h) || w <= 0 || h <= 0) return {};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return {};
    Size2 fit = fit_texture_size(w, h, max_side);
    if (fit.w != w || fit.h != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = fit.w;
        config.options.scaled_height = fit.h;
    }
    std::size_t stride = static_cast<std::size_t>(fit.w) * 4;
    std::size_t size = stride * static_cast<std::size_t>(fit.h);
    std::uint8_t* out = alloc_bytes(size);
    if (!out) return {};
    config.output.colorspace = MODE_RGBA;
    // The library writes into our buffer and does not own it, so WebPFreeDecBuffer leaves it alone
    // and the failure path has to free it separately.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = size;
    if (WebPDecode(bytes, data.size(), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        std::free(out);
        return {};
    }
    WebPFreeDecBuffer(&config.output);
    return rgba(out, fit.w, fit.h);
}

bool is_jpeg(std::string_view b) {
    return b.size() >= 3 && static_cast<std::uint8_t>(b[0]) == 0xFF &&
           static_cast<std::uint8_t>(b[1]) == 0xD8 && static_cast<std::uint8_t>(b[2]) == 0xFF;
}

// mgr must stay the first member: libjpeg only knows a pointer to it, and jpeg_fail casts that
// pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The library's default handler ends the process. This one jumps back to the setjmp in
// decode_jpeg_raw, which cleans up.
[[noreturn]] void jpeg_fail(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
// Replaces the default handler, which prints messages to stderr.
void jpeg_quiet(j_common_ptr) {}

// Decodes a JPEG at the reduced scale that still covers `target` pixels on its
// long side, shrinking rows on the way when that is still larger than
// `target`; the file's own size goes to w, h. Only plain data lives in this
// frame, so the error longjmp skips no destructors.
std::uint8_t* decode_jpeg_raw(const unsigned char* bytes, unsigned long size, int target, int& w, int& h,
                              Size2& fit_out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    // These pointers change after setjmp, and without volatile their values would be indeterminate
    // after the longjmp, so the cleanup could free the wrong thing.
    std::uint8_t* volatile out = nullptr;
    std::uint8_t* volatile raw = nullptr;  // one decoded scanline, when it cannot go straight to `out`
    std::uint8_t* volatile line = nullptr; // that scanline as RGBA, when it is shrunk
    RowShrinker* volatile shrink = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    // An error at any later stage arrives here. Pointers not yet set are still null, and freeing
    // or deleting null does nothing, so one cleanup serves all stages.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out);
        std::free(raw);
        std::free(line);
        delete shrink;
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    // Progressive files keep every coefficient of the full-size image whatever
    // the output scale; past this the decoder fails instead of allocating.
    cinfo.mem->max_memory_to_use = kMaxJpegWorkBytes;
    jpeg_mem_src(&cinfo, bytes, size);
    jpeg_read_header(&cinfo, TRUE);
    w = static_cast<int>(cinfo.image_width);
    h = static_cast<int>(cinfo.image_height);
    if (w <= 0 || h <= 0) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = jpeg_scale_denom(std::max(cinfo.image_width, cinfo.image_height), target);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    // libjpeg does not convert CMYK to RGBA, so CMYK and YCCK come out as CMYK and the scanline
    // loop converts them. Gray is widened there too; other files arrive as RGBA directly.
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_RGBA;
    // The cap holds for what is decoded: a huge photo shrinks by up to 8 on a side.
    jpeg_calc_output_dimensions(&cinfo);
    if (static_cast<std::uint64_t>(cinfo.output_width) * cinfo.output_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&cinfo);
    unsigned ow = cinfo.output_width, oh = cinfo.output_height;
    // The reduced scales seldom hit the target exactly: a long side of 8000 is decoded at 4000 and
    // RowShrinker brings it to 2048.
    Size2 fit = fit_texture_size(static_cast<int>(ow), static_cast<int>(oh), target);
    bool shrinking = fit.w != static_cast<int>(ow) || fit.h != static_cast<int>(oh);
    bool convert = cmyk || gray;
    out = alloc_bytes(static_cast<std::uint64_t>(fit.w) * static_cast<std::uint64_t>(fit.h) * 4);
    if (convert) raw = alloc_bytes(static_cast<std::uint64_t>(ow) * 4);
    if (shrinking) line = alloc_bytes(static_cast<std::uint64_t>(ow) * 4);
    if (!out || (convert && !raw) || (shrinking && !line)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(out);
        std::free(raw);
        std::free(line);
        return nullptr;
    }
    if (shrinking) {
        bool no_memory = false;
        // The exception is caught here because letting it leave the function would leak the raw
        // buffers and the decoder state.
        try {
            shrink = new RowShrinker(static_cast<int>(ow), static_cast<int>(oh), fit.w, fit.h, out);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
        if (no_memory) {
            jpeg_destroy_decompress(&cinfo);
            std::free(out);
            std::free(raw);
            std::free(line);
            return nullptr;
        }
    }
    // Files with an Adobe marker store CMYK inverted, so 255 stands for no ink.
    bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < oh) {
        // Worked out before the read, because jpeg_read_scanlines advances output_scanline.
        // Without shrinking, the row goes straight to its final place.
        std::uint8_t* dst = shrinking ? line : out + static_cast<std::size_t>(cinfo.output_scanline) * ow * 4;
        JSAMPROW r = convert ? raw : dst;
        jpeg_read_scanlines(&cinfo, &r, 1);
        if (convert) {
            for (unsigned x = 0; x < ow; ++x) {
                if (gray) {
                    dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = raw[x];
                } else {
                    unsigned k = raw[4 * x + 3];
                    for (unsigned c = 0; c < 3; ++c) {
                        unsigned v = raw[4 * x + c];
                        // Both forms scale the remaining light by black. Inverted, 200 with a
                        // black of 128 gives 200 * 128 / 255 = 100; the same ink stored directly
                        // is 55 and 127 and gives 100 as well.
                        dst[4 * x + c] =
                            static_cast<std::uint8_t>(inverted ? v * k / 255 : (255 - v) * (255 - k) / 255);
                    }
                }
                dst[4 * x + 3] = 255;
            }
        }
        if (shrinking) shrink->add_row(line);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(raw);
    std::free(line);
    delete shrink;
    fit_out = fit;
    return out;
}

// w and h carry the file's own size once the header has been read, even if decoding fails
// afterwards.
RgbaImage decode_jpeg(std::string_view data, int target, int& w, int& h) {
    Size2 fit{0, 0};
    std::uint8_t* px =
        decode_jpeg_raw(reinterpret_cast<const unsigned char*>(data.data()), data.size(), target, w, h, fit);
    if (!px) return {};
    return rgba(px, fit.w, fit.h);
}

bool is_png(std::string_view b) {
    return b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n";
}

// offset never exceeds size, so the subtraction in png_read_memory cannot wrap.
struct PngSource {
    const unsigned char* bytes;
    std::size_t size, offset;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}
// libpng expects exactly n bytes or an error. png_error does not return: it goes through png_fail
// to the setjmp in decode_png_raw, so the copy cannot read past the data.
void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->offset) png_error(png, "cut short");
    std::memcpy(out, src->bytes + src->offset, n);
    src->offset += n;
}

// Decodes a PNG one row at a time, shrinking on the way to the size that fits
// `max_side`, so only a few rows exist at full width. Interlaced files need
// the whole image: `streamed` is false and the caller uses a full loader.
// As with JPEG, only plain data lives in this frame across the longjmp.
std::uint8_t* decode_png_raw(const unsigned char* bytes, std::size_t size, int max_side, int& w, int& h,
                             bool& streamed, Size2& fit_out) {
    // Starts as true so that a damaged file counts as failed; only an interlaced one sets it to
    // false and is left to another loader.
    streamed = true;
    PngSource src{bytes, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    std::uint8_t* volatile out = nullptr;
    std::uint8_t* volatile row = nullptr;
    RowShrinker* volatile shrink = nullptr;
    // Must be set before the first call that can fail with png_error; the volatile pointers above
    // serve the same purpose as in the JPEG decoder.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(out);
        std::free(row);
        delete shrink;
        return nullptr;
    }
    png_set_read_fn(png, &src, png_read_memory);
    png_read_info(png, info);
    png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        streamed = false;
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    // These four steps bring each colour type to 8-bit RGBA: palettes, low bit depths and
    // transparency chunks are expanded, 16-bit samples cut to 8, gray widened to RGB, and opaque
    // alpha added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    std::size_t stride = static_cast<std::size_t>(pw) * 4;
    // The row buffers are sized for four bytes per pixel, so any other layout would write past
    // them. The transformations count here only because png_read_update_info has been called.
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row layout");
    Size2 fit = fit_texture_size(w, h, max_side);
    out = alloc_bytes(static_cast<std::uint64_t>(fit.w) * static_cast<std::uint64_t>(fit.h) * 4);
    row = alloc_bytes(stride);
    if (!out || !row) png_error(png, "out of memory");
    if (fit.w != w || fit.h != h) {
        bool no_memory = false;
        try {
            shrink = new RowShrinker(w, h, fit.w, fit.h, out);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
        // Raised outside the catch block so that the longjmp does not leave a handler with its
        // exception still active.
        if (no_memory) png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < ph; ++y) {
        if (!shrink) {
            // At full size the rows are decoded directly into the output and the row buffer stays
            // unused.
            png_read_row(png, out + static_cast<std::size_t>(y) * stride, nullptr);
            continue;
        }
        png_read_row(png, row, nullptr);
        shrink->add_row(row);
    }
    // Decoding stops after the last row without reading the closing chunks, so damage behind the
    // picture data does not cost the picture.
    png_destroy_read_struct(&png, &info, nullptr);
    delete shrink;
    std::free(row);
    fit_out = fit;
    return out;
}

RgbaImage decode_png(std::string_view data, int max_side, int& w, int& h, bool& streamed) {
    Size2 fit{0, 0};
    std::uint8_t* px = decode_png_raw(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                      max_side, w, h, streamed, fit);
    if (!px) return {};
    return rgba(px, fit.w, fit.h);
}

// Missing pixels become Failed, while file_w and file_h keep what the decoder had learned, or 0 if
// it never reached the size.
DecodedImage result(RgbaImage img, int w, int h) {
    DecodedImage d;
    d.status = img.pixels && img.width > 0 && img.height > 0 ? DecodeStatus::Decoded : DecodeStatus::Failed;
    d.image = std::move(img);
    d.file_w = w;
    d.file_h = h;
    return d;
}
} // namespace

// JPEG and WebP come before the pixel cap because they decode at reduced size, and the JPEG path
// tests its own output against the cap. For the other formats, a size in the header above the cap
// ends the attempt. What is left without a decoder here, interlaced PNG included, is reported as
// Unsupported.
DecodedImage decode_image(std::string_view data, std::string_view ext, int max_side) {
    if (data.empty()) return {};
    int w = 0, h = 0;
    if (is_jpeg(data)) {
        RgbaImage img = decode_jpeg(data, max_side, w, h);
        return result(std::move(img), w, h);
    }
    if (is_webp(data)) {
        RgbaImage img = decode_webp(data, max_side, w, h);
        return result(std::move(img), w, h);
    }
    // The cap also bounds the time a PNG takes, decoded within one frame.
    if (auto hs = image_header_size(data, ext)) {
        if (static_cast<std::uint64_t>(hs->w) * static_cast<std::uint64_t>(hs->h) > kMaxImagePixels)
            return {};
    }
    if (is_png(data)) {
        bool streamed = true;
        RgbaImage img = decode_png(data, max_side, w, h, streamed);
        if (streamed) return result(std::move(img), w, h);
    }
    // Data that carries the .webp extension but not the signature gets the default result, as
    // empty data does, and not Unsupported.
    if (ext == ".webp") return {};
    DecodedImage d;
    d.status = DecodeStatus::Unsupported;
    return d;
}
