#include "ui/imagedecode.h"
#include "base/text.h"

#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <new>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> read_capped(const std::string& path, std::size_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || static_cast<std::uint64_t>(sb.st_size) > cap) {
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

namespace {
// Output index of each source index, and the source indexes per output index.
void index_map(int src, int out, std::vector<int>& map, std::vector<std::uint32_t>& span) {
    map.resize(static_cast<std::size_t>(src));
    span.assign(static_cast<std::size_t>(out), 0);
    for (int i = 0; i < src; ++i) {
        map[static_cast<std::size_t>(i)] =
            static_cast<int>(static_cast<std::int64_t>(i) * out / std::max(src, 1));
        ++span[static_cast<std::size_t>(map[static_cast<std::size_t>(i)])];
    }
}

// Bytes of one sum: what 255 x the most source pixels of one output pixel needs.
unsigned sum_width(int src_w, int src_h, int out_w, int out_h) {
    auto most = [](std::int64_t src, std::int64_t out) {
        return (src + out - 1) / std::max<std::int64_t>(out, 1);
    };
    std::int64_t n = most(src_w, out_w) * most(src_h, out_h);
    return n <= 1 ? 1 : n <= 257 ? 2 : 4;
}

template <typename T>
void add_sums(void* sums, std::size_t base, const int* col, int x0, int step, int n, const std::uint8_t* px) {
    T* s = static_cast<T*>(sums);
    for (int i = 0; i < n; ++i, px += 4) {
        T* a = s + (base + static_cast<std::size_t>(col[x0 + i * step])) * 4;
        a[0] = static_cast<T>(a[0] + px[0]);
        a[1] = static_cast<T>(a[1] + px[1]);
        a[2] = static_cast<T>(a[2] + px[2]);
        a[3] = static_cast<T>(a[3] + px[3]);
    }
}

// Averages in place: byte i is written after sum i is read, and sum i starts at or after byte i.
template <typename T>
void average_in_place(void* sums, int ow, int oh, const std::vector<std::uint32_t>& sx,
                      const std::vector<std::uint32_t>& sy) {
    const T* s = static_cast<const T*>(sums);
    auto* out = static_cast<std::uint8_t*>(sums);
    std::size_t i = 0;
    for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
            std::uint32_t n = sx[static_cast<std::size_t>(x)] * sy[static_cast<std::size_t>(y)];
            for (int c = 0; c < 4; ++c, ++i) {
                std::uint32_t v = s[i];
                out[i] = static_cast<std::uint8_t>(n ? (v + n / 2) / n : 0);
            }
        }
    }
}
} // namespace

AreaShrinker::AreaShrinker(int src_w, int src_h, int out_w, int out_h)
    : sw_(src_w), sh_(src_h), ow_(out_w), oh_(out_h), width_(sum_width(src_w, src_h, out_w, out_h)) {
    index_map(sw_, ow_, col_, span_x_);
    index_map(sh_, oh_, row_, span_y_);
    sums_ = std::calloc(static_cast<std::size_t>(ow_) * static_cast<std::size_t>(oh_) * 4, width_);
    if (!sums_) throw std::bad_alloc();
}

AreaShrinker::~AreaShrinker() {
    std::free(sums_);
}

std::uint64_t AreaShrinker::bytes(int src_w, int src_h, int out_w, int out_h) {
    auto px = static_cast<std::uint64_t>(out_w) * static_cast<std::uint64_t>(out_h);
    return px * 4 * sum_width(src_w, src_h, out_w, out_h) + (static_cast<std::uint64_t>(src_w) + src_h) * 4 +
           (static_cast<std::uint64_t>(out_w) + out_h) * 4;
}

void AreaShrinker::add(int y, int x0, int step, int n, const std::uint8_t* rgba) {
    if (y < 0 || y >= sh_ || n <= 0 || x0 < 0 || step <= 0 ||
        x0 + static_cast<std::int64_t>(n - 1) * step >= sw_)
        return;
    std::size_t base =
        static_cast<std::size_t>(row_[static_cast<std::size_t>(y)]) * static_cast<std::size_t>(ow_);
    if (width_ == 1)
        add_sums<std::uint8_t>(sums_, base, col_.data(), x0, step, n, rgba);
    else if (width_ == 2)
        add_sums<std::uint16_t>(sums_, base, col_.data(), x0, step, n, rgba);
    else
        add_sums<std::uint32_t>(sums_, base, col_.data(), x0, step, n, rgba);
}

std::uint8_t* AreaShrinker::finish() {
    if (!sums_) return nullptr;
    if (width_ == 2)
        average_in_place<std::uint16_t>(sums_, ow_, oh_, span_x_, span_y_);
    else if (width_ == 4)
        average_in_place<std::uint32_t>(sums_, ow_, oh_, span_x_, span_y_);
    void* out = sums_;
    sums_ = nullptr;
    std::size_t size = static_cast<std::size_t>(ow_) * static_cast<std::size_t>(oh_) * 4;
    if (width_ > 1) {
        // Shrinking in place keeps the larger block while it is given back.
        void* smaller = std::realloc(out, size);
        if (smaller) out = smaller;
    }
    return static_cast<std::uint8_t*>(out);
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
        if (std::sscanf(line.c_str(), "%2s %lld %2s %lld", ya, &h, xa, &w) != 4) return std::nullopt;
        return sized(w, h);
    }
    if (b.size() >= 18 && to_lower_ascii(ext) == ".tga") return sized(le16(b, 12), le16(b, 14));
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
        return sized(be32(b, 16), be32(b, 20));
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return sized(le16(b, 6), le16(b, 8));
    if (b.size() >= 14 && b.substr(0, 4) == "qoif") return sized(be32(b, 4), be32(b, 8));
    if (b.size() >= 26 && b.substr(0, 4) == "8BPS") return sized(be32(b, 18), be32(b, 14));
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        // The oldest header (12 bytes) has 16-bit sizes.
        if (le32(b, 14) == 12) return sized(le16(b, 18), le16(b, 20));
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
            if (m == 0xFF) {
                ++i;
                continue;
            }
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                continue;
            }
            std::uint32_t len = be16(b, i + 2);
            bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (sof) {
                if (i + 9 > b.size()) return std::nullopt;
                return sized(be16(b, i + 7), be16(b, i + 5));
            }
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

std::uint64_t area(std::uint64_t w, std::uint64_t h) {
    return w * h;
}

// What streaming a w-wide source into `fit` holds: the output, two RGBA rows
// of the source and the row shrinker.
std::uint64_t stream_bytes(std::uint64_t w, Size2 fit) {
    return area(static_cast<std::uint64_t>(fit.w), static_cast<std::uint64_t>(fit.h)) * 4 + w * 12 +
           static_cast<std::uint64_t>(fit.w) * 20;
}
// Bytes per source column a decoding library keeps in its own rows and tables,
// and what it keeps whatever the size (inflate window, chunk buffers).
constexpr std::uint64_t kLibraryRowBytes = 64;
constexpr std::uint64_t kLibraryFixedBytes = 2u << 20;

DecodedImage refused(std::int64_t w, std::int64_t h) {
    DecodedImage d;
    d.status = DecodeStatus::TooLarge;
    d.file_w = static_cast<int>(std::clamp<std::int64_t>(w, 0, INT32_MAX));
    d.file_h = static_cast<int>(std::clamp<std::int64_t>(h, 0, INT32_MAX));
    return d;
}

DecodedImage result(RgbaImage img, int w, int h) {
    DecodedImage d;
    d.status = img.pixels && img.width > 0 && img.height > 0 ? DecodeStatus::Decoded : DecodeStatus::Failed;
    d.image = std::move(img);
    d.file_w = w;
    d.file_h = h;
    return d;
}

// Decoded RGBA rows go straight into the output, or through the shrinker
// when the image is larger than the side allows. Throws std::bad_alloc.
class RowTarget {
  public:
    RowTarget(int w, int h, int max_side) : w_(w), fit_(fit_texture_size(w, h, max_side)) {
        out_.reset(
            alloc_bytes(area(static_cast<std::uint64_t>(fit_.w), static_cast<std::uint64_t>(fit_.h)) * 4));
        if (!out_) throw std::bad_alloc();
        if (fit_.w != w || fit_.h != h) {
            line_.reset(alloc_bytes(static_cast<std::uint64_t>(w) * 4));
            if (!line_) throw std::bad_alloc();
            shrink_ = std::make_unique<RowShrinker>(w, h, fit_.w, fit_.h, out_.get());
        }
    }
    // Where the next row's w RGBA pixels go.
    std::uint8_t* row() {
        return shrink_ ? line_.get()
                       : out_.get() + static_cast<std::size_t>(y_) * static_cast<std::size_t>(w_) * 4;
    }
    void commit() {
        if (shrink_) shrink_->add_row(line_.get());
        ++y_;
    }
    RgbaImage take() { return rgba(out_.release(), fit_.w, fit_.h); }

  private:
    int w_, y_ = 0;
    Size2 fit_;
    std::unique_ptr<std::uint8_t[], FreeBytes> out_, line_;
    std::unique_ptr<RowShrinker> shrink_;
};

// Bytes 4 to 7 hold the RIFF size, which differs from file to file and is left out of the test.
bool is_webp(std::string_view b) {
    return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP";
}

// Decodes a WebP straight to the size that fits `max_side`, so a lossy photo
// never exists at full size in memory; the lossless decoder (and a lossy
// file's alpha) keeps the whole image, which the budget counts.
DecodedImage decode_webp(std::string_view data, int max_side, std::uint64_t budget) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return {};
    if (WebPGetFeatures(bytes, data.size(), &config.input) != VP8_STATUS_OK) return {};
    int w = config.input.width, h = config.input.height;
    if (w <= 0 || h <= 0) return {};
    Size2 fit = fit_texture_size(w, h, max_side);
    std::uint64_t whole = area(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
    std::uint64_t need = area(static_cast<std::uint64_t>(fit.w), static_cast<std::uint64_t>(fit.h)) * 4 +
                         static_cast<std::uint64_t>(w) * kLibraryRowBytes + kLibraryFixedBytes;
    bool lossy = config.input.format == 1, lossless = config.input.format == 2; // or mixed: both
    if (!lossy) need += whole * 4;                                              // the ARGB image
    if (!lossless && config.input.has_alpha)
        need += whole * 5; // a lossy file's alpha plane, and its decoding
    if (need > budget) return refused(w, h);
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
    return result(rgba(out, fit.w, fit.h), w, h);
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
// `target`; the file's own size goes to w, h. What the decoder keeps beyond
// the rows (every coefficient of a progressive file) may take what the
// output and the rows leave of the budget: past that it fails, and
// `too_large` tells why. Only plain data lives in this frame, so the error
// longjmp skips no destructors.
std::uint8_t* decode_jpeg_raw(const unsigned char* bytes, unsigned long size, int target,
                              std::uint64_t budget, int& w, int& h, bool& too_large, Size2& fit_out) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    std::uint8_t* volatile out = nullptr;
    std::uint8_t* volatile raw = nullptr;  // one decoded scanline, when it cannot go straight to `out`
    std::uint8_t* volatile line = nullptr; // that scanline as RGBA, when it is shrunk
    RowShrinker* volatile shrink = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    if (setjmp(err.jump)) {
        int code = err.mgr.msg_code;
        if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) too_large = true;
        jpeg_destroy_decompress(&cinfo);
        std::free(out);
        std::free(raw);
        std::free(line);
        delete shrink;
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(budget, LONG_MAX));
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
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_RGBA;
    // The caps hold for what is decoded: a huge photo shrinks by up to 8 on a side.
    jpeg_calc_output_dimensions(&cinfo);
    unsigned ow = cinfo.output_width, oh = cinfo.output_height;
    Size2 fit = fit_texture_size(static_cast<int>(ow), static_cast<int>(oh), target);
    std::uint64_t need = stream_bytes(ow, fit) + static_cast<std::uint64_t>(w) * kLibraryRowBytes;
    if (area(ow, oh) > kMaxImagePixels || need >= budget) {
        too_large = true;
        jpeg_destroy_decompress(&cinfo);
        return nullptr;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(budget - need, LONG_MAX));
    jpeg_start_decompress(&cinfo);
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
    bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < oh) {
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

DecodedImage decode_jpeg(std::string_view data, int target, std::uint64_t budget) {
    Size2 fit{0, 0};
    int w = 0, h = 0;
    bool too_large = false;
    std::uint8_t* px = decode_jpeg_raw(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                       target, budget, w, h, too_large, fit);
    if (too_large) return refused(w, h);
    if (!px) return {};
    return result(rgba(px, fit.w, fit.h), w, h);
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

// What decoding a PNG takes: libpng keeps two rows of the file's widest
// pixels (8 bytes); an interlaced file needs the area shrinker, a plain one
// is streamed.
std::uint64_t png_need(int w, int h, bool interlaced, Size2 fit) {
    auto width = static_cast<std::uint64_t>(w);
    std::uint64_t library = width * 18 + kLibraryFixedBytes;
    return interlaced ? AreaShrinker::bytes(w, h, fit.w, fit.h) + width * 4 + library
                      : stream_bytes(width, fit) + library;
}

// Decodes a PNG one row at a time, shrinking on the way to the size that fits
// `max_side`, so only a few rows exist at full width. An interlaced file
// arrives as its seven passes, each a smaller image of every 8th, 4th or 2nd
// pixel: their pixels go to the area shrinker, which holds sums for the
// output only. A file that would take more than `budget` sets `too_large`.
// As with JPEG, only plain data lives in this frame across the longjmp.
std::uint8_t* decode_png_raw(const unsigned char* bytes, std::size_t size, int max_side, std::uint64_t budget,
                             int& w, int& h, bool& too_large, Size2& fit_out) {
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
    AreaShrinker* volatile sums = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(out);
        std::free(row);
        delete shrink;
        delete sums;
        return nullptr;
    }
    png_set_read_fn(png, &src, png_read_memory);
    png_read_info(png, info);
    png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    std::size_t stride = static_cast<std::size_t>(pw) * 4;
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row layout");
    Size2 fit = fit_texture_size(w, h, max_side);
    if (area(pw, ph) > kMaxImagePixels || png_need(w, h, interlaced, fit) > budget) {
        too_large = true;
        png_error(png, "too large");
    }
    row = alloc_bytes(stride);
    if (!row) png_error(png, "out of memory");
    if (interlaced) {
        bool no_memory = false;
        try {
            sums = new AreaShrinker(w, h, fit.w, fit.h);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
        if (no_memory) png_error(png, "out of memory");
        for (int pass = 0; pass < 7; ++pass) {
            png_uint_32 cols = PNG_PASS_COLS(pw, pass), rows = PNG_PASS_ROWS(ph, pass);
            if (cols == 0 || rows == 0) continue; // libpng skips empty passes too
            for (png_uint_32 r = 0; r < rows; ++r) {
                png_read_row(png, row, nullptr);
                sums->add(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)), PNG_PASS_START_COL(pass),
                          PNG_PASS_COL_OFFSET(pass), static_cast<int>(cols), row);
            }
        }
        png_destroy_read_struct(&png, &info, nullptr);
        std::free(row);
        std::uint8_t* px = sums->finish();
        delete sums;
        fit_out = fit;
        return px;
    }
    out = alloc_bytes(static_cast<std::uint64_t>(fit.w) * static_cast<std::uint64_t>(fit.h) * 4);
    if (!out) png_error(png, "out of memory");
    if (fit.w != w || fit.h != h) {
        bool no_memory = false;
        try {
            shrink = new RowShrinker(w, h, fit.w, fit.h, out);
        } catch (const std::bad_alloc&) {
            no_memory = true;
        }
        if (no_memory) png_error(png, "out of memory");
    }
    for (png_uint_32 y = 0; y < ph; ++y) {
        if (!shrink) {
            png_read_row(png, out + static_cast<std::size_t>(y) * stride, nullptr);
            continue;
        }
        png_read_row(png, row, nullptr);
        shrink->add_row(row);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    delete shrink;
    std::free(row);
    fit_out = fit;
    return out;
}

DecodedImage decode_png(std::string_view data, int max_side, std::uint64_t budget) {
    // Checked from the header first: libpng reads every chunk up to the pixels before it tells the size.
    if (auto hs = image_header_size(data); hs && data.size() > 28) {
        bool interlaced = data[28] != 0;
        if (png_need(hs->w, hs->h, interlaced, fit_texture_size(hs->w, hs->h, max_side)) > budget)
            return refused(hs->w, hs->h);
    }
    Size2 fit{0, 0};
    int w = 0, h = 0;
    bool too_large = false;
    std::uint8_t* px = decode_png_raw(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                      max_side, budget, w, h, too_large, fit);
    if (too_large) return refused(w, h);
    if (!px) return {};
    return result(rgba(px, fit.w, fit.h), w, h);
}

bool is_qoi(std::string_view b) {
    return b.size() >= 4 && b.substr(0, 4) == "qoif";
}

// QOI, one row at a time: the header, then ops over the running pixel and a
// 64-entry table of recent ones. As in the format's reference decoder, pixels
// past the end of the ops repeat the last one.
DecodedImage decode_qoi(std::string_view b, int max_side, std::uint64_t budget) {
    constexpr std::size_t kHeader = 14, kPadding = 8;
    if (b.size() < kHeader + kPadding) return {};
    std::uint32_t w = be32(b, 4), h = be32(b, 8);
    unsigned channels = static_cast<std::uint8_t>(b[12]), colorspace = static_cast<std::uint8_t>(b[13]);
    if (w == 0 || h == 0 || channels < 3 || channels > 4 || colorspace > 1) return {};
    if (area(w, h) > kMaxImagePixels) return refused(w, h);
    Size2 fit = fit_texture_size(static_cast<int>(w), static_cast<int>(h), max_side);
    if (stream_bytes(w, fit) > budget) return refused(w, h);
    RowTarget target(static_cast<int>(w), static_cast<int>(h), max_side);
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    std::size_t pos = kHeader, end = b.size() - kPadding; // an op reads at most 5 bytes from before `end`
    std::uint8_t px[4] = {0, 0, 0, 255};
    std::uint8_t seen[64][4] = {};
    unsigned run = 0;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = target.row();
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
            if (run > 0) {
                --run;
            } else if (pos < end) {
                unsigned op = p[pos++];
                if (op == 0xFE) {
                    std::memcpy(px, p + pos, 3);
                    pos += 3;
                } else if (op == 0xFF) {
                    std::memcpy(px, p + pos, 4);
                    pos += 4;
                } else if (op >> 6 == 0) {
                    std::memcpy(px, seen[op], 4);
                } else if (op >> 6 == 1) {
                    px[0] = static_cast<std::uint8_t>(px[0] + ((op >> 4) & 3) - 2);
                    px[1] = static_cast<std::uint8_t>(px[1] + ((op >> 2) & 3) - 2);
                    px[2] = static_cast<std::uint8_t>(px[2] + (op & 3) - 2);
                } else if (op >> 6 == 2) {
                    unsigned next = p[pos++];
                    int dg = static_cast<int>(op & 0x3F) - 32;
                    px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + static_cast<int>(next >> 4));
                    px[1] = static_cast<std::uint8_t>(px[1] + dg);
                    px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + static_cast<int>(next & 0xF));
                } else {
                    run = op & 0x3F;
                }
                std::memcpy(seen[(px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64], px, 4);
            }
            std::memcpy(dst, px, 4);
            if (channels == 3) dst[3] = 255;
        }
        target.commit();
    }
    return result(target.take(), static_cast<int>(w), static_cast<int>(h));
}

bool is_hdr(std::string_view b) {
    return b.starts_with("#?RADIANCE\n") || b.starts_with("#?RGBE\n");
}

// 8-bit value of an RGBE mantissa m under exponent e: the linear value
// m x 2^(e - 136), gamma 1/2.2, clamped (what an 8-bit load of HDR gives).
std::uint8_t hdr_level(unsigned m, unsigned e) {
    static const auto table = [] {
        std::array<std::uint8_t, 256 * 256> t{};
        for (int ex = 1; ex < 256; ++ex) {
            for (int mv = 0; mv < 256; ++mv) {
                double v = std::ldexp(static_cast<double>(mv), ex - 136);
                double z = std::pow(v, 1 / 2.2) * 255 + 0.5;
                t[static_cast<std::size_t>(ex) * 256 + static_cast<std::size_t>(mv)] =
                    static_cast<std::uint8_t>(std::clamp(z, 0.0, 255.0));
            }
        }
        return t;
    }();
    return table[e * 256 + m];
}

// Radiance HDR, one scanline at a time: text lines up to an empty one
// (FORMAT=32-bit_rle_rgbe among them), "-Y height +X width", then RGBE
// scanlines, each flat or run-length coded per channel.
DecodedImage decode_hdr(std::string_view b, int max_side, std::uint64_t budget) {
    std::size_t pos = b.find('\n') + 1;
    bool rgbe = false;
    for (;;) {
        std::size_t nl = b.find('\n', pos);
        if (nl == std::string_view::npos) return {};
        std::string_view line = b.substr(pos, nl - pos);
        pos = nl + 1;
        if (line.empty()) break;
        if (line == "FORMAT=32-bit_rle_rgbe") rgbe = true;
    }
    std::size_t nl = b.find('\n', pos);
    if (!rgbe || nl == std::string_view::npos) return {};
    std::string res(b.substr(pos, nl - pos));
    pos = nl + 1;
    long long h = 0, w = 0;
    if (std::sscanf(res.c_str(), "-Y %lld +X %lld", &h, &w) != 2 || w <= 0 || h <= 0) return {};
    if (w > (1 << 24) || h > (1 << 24)) return refused(w, h);
    if (area(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)) > kMaxImagePixels)
        return refused(w, h);
    Size2 fit = fit_texture_size(static_cast<int>(w), static_cast<int>(h), max_side);
    if (stream_bytes(static_cast<std::uint64_t>(w), fit) + static_cast<std::uint64_t>(w) * 4 > budget)
        return refused(w, h);
    RowTarget target(static_cast<int>(w), static_cast<int>(h), max_side);
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    auto width = static_cast<std::size_t>(w);
    std::vector<std::uint8_t> scan(width * 4);
    bool flat = w < 8 || w >= 32768;
    for (long long y = 0; y < h; ++y) {
        // A coded scanline starts 2, 2, then its width (whose high bit a flat pixel would have set).
        if (!flat && (b.size() - pos < 4 || p[pos] != 2 || p[pos + 1] != 2 || (p[pos + 2] & 0x80)))
            flat = true;
        if (flat) {
            if (b.size() - pos < width * 4) return {};
            std::memcpy(scan.data(), p + pos, width * 4);
            pos += width * 4;
        } else {
            if ((static_cast<std::size_t>(p[pos + 2]) << 8 | p[pos + 3]) != width) return {};
            pos += 4;
            for (std::size_t c = 0; c < 4; ++c) {
                for (std::size_t x = 0; x < width;) {
                    if (pos >= b.size()) return {};
                    std::size_t count = p[pos++];
                    bool repeat = count > 128;
                    if (repeat) count -= 128;
                    if (count == 0 || count > width - x || b.size() - pos < (repeat ? 1 : count)) return {};
                    for (std::size_t i = 0; i < count; ++i, ++x)
                        scan[x * 4 + c] = repeat ? p[pos] : p[pos + i];
                    pos += repeat ? 1 : count;
                }
            }
        }
        std::uint8_t* dst = target.row();
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* e = &scan[x * 4];
            for (int c = 0; c < 3; ++c)
                dst[x * 4 + c] = e[3] ? hdr_level(e[c], e[3]) : 0;
            dst[x * 4 + 3] = 255;
        }
        target.commit();
    }
    return result(target.take(), static_cast<int>(w), static_cast<int>(h));
}

// The kinds left to the platform's loader (stb_image, which tells them apart
// by their first bytes: PNG, BMP, GIF, PSD, then JPEG and HDR, then TGA as a
// last guess), recognised the same way so that the size read here is the one
// it decodes, with the bytes a pixel takes while it does (its output, and a
// GIF's background and history beside it).
struct LoaderKind {
    std::string_view ext;
    std::uint64_t pixel_bytes;
    std::optional<Size2> size;
};
std::optional<LoaderKind> loader_kind(std::string_view b, std::string_view ext) {
    if (b.size() >= 18 && b.substr(0, 2) == "BM") {
        std::uint32_t header = le32(b, 14);
        if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124)
            return std::nullopt;
        return LoaderKind{".bmp", 4, image_header_size(b)};
    }
    if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")
        return LoaderKind{".gif", 9, image_header_size(b)};
    if (b.substr(0, 4) == "8BPS") return LoaderKind{".psd", 4, image_header_size(b)};
    if (to_lower_ascii(ext) != ".tga" || b.size() < 18) return std::nullopt;
    // Bytes an earlier guess of the loader would take (a JPEG's marker may
    // follow fill bytes) are not a TGA.
    if (static_cast<std::uint8_t>(b[0]) == 0xFF || b.substr(0, 4) == "GIF8" || b.substr(0, 2) == "BM" ||
        b.substr(0, 2) == "#?" || is_png(b))
        return std::nullopt;
    return LoaderKind{".tga", 4, image_header_size(b, ".tga")};
}
} // namespace

DecodedImage decode_image(std::string_view data, std::string_view ext, int max_side, std::uint64_t budget) {
    if (data.empty() || max_side <= 0) return {};
    try {
        // These two decode at a reduced scale: the pixel cap holds for what they decode.
        if (is_jpeg(data)) return decode_jpeg(data, max_side, budget);
        if (is_webp(data)) return decode_webp(data, max_side, budget);
        // The pixel cap from the header alone, before any library reads it.
        if (auto hs = image_header_size(data, ext);
            hs &&
            area(static_cast<std::uint64_t>(hs->w), static_cast<std::uint64_t>(hs->h)) > kMaxImagePixels)
            return refused(hs->w, hs->h);
        if (is_png(data)) return decode_png(data, max_side, budget);
        if (is_qoi(data)) return decode_qoi(data, max_side, budget);
        if (is_hdr(data)) return decode_hdr(data, max_side, budget);
    } catch (const std::bad_alloc&) {
        return {};
    }
    auto kind = loader_kind(data, ext);
    if (!kind || !kind->size) return {};
    Size2 s = *kind->size;
    Size2 fit = fit_texture_size(s.w, s.h, max_side);
    std::uint64_t pixels = area(static_cast<std::uint64_t>(s.w), static_cast<std::uint64_t>(s.h));
    std::uint64_t need =
        pixels * kind->pixel_bytes + stream_bytes(static_cast<std::uint64_t>(s.w), fit) + kLibraryFixedBytes;
    if (pixels > kMaxImagePixels || need > budget) return refused(s.w, s.h);
    DecodedImage d;
    d.status = DecodeStatus::Unsupported;
    d.file_w = s.w;
    d.file_h = s.h;
    d.loader_ext = kind->ext;
    return d;
}

DecodedImage adopt_loaded(std::uint8_t* pixels, int w, int h, int channels, int max_side) {
    std::unique_ptr<std::uint8_t[], FreeBytes> src(pixels);
    if (!src || w <= 0 || h <= 0 || channels < 1 || channels > 4 || max_side <= 0) return {};
    Size2 fit = fit_texture_size(w, h, max_side);
    if (channels == 4 && fit.w == w && fit.h == h) return result(rgba(src.release(), w, h), w, h);
    try {
        RowTarget target(w, h, max_side);
        auto stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels);
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* s = src.get() + static_cast<std::size_t>(y) * stride;
            std::uint8_t* d = target.row();
            for (int x = 0; x < w; ++x, s += channels, d += 4) {
                bool grey = channels < 3;
                d[0] = s[0];
                d[1] = grey ? s[0] : s[1];
                d[2] = grey ? s[0] : s[2];
                d[3] = channels == 2 ? s[1] : channels == 4 ? s[3] : 255;
            }
            target.commit();
        }
        src.reset();
        return result(target.take(), w, h);
    } catch (const std::bad_alloc&) {
        return {};
    }
}
