// Image decoding for the preview: JPEG (libjpeg), PNG (libpng) and WebP
// (libwebp) to RGBA pixels at a reduced size, the size caps that keep an
// untrusted file from taking the memory, and the row shrinker. Plain C++:
// no GPU, no window.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Target size when an image must be scaled down for the GPU (same size when it fits).
struct Size2 {
    int w, h;
};
Size2 fit_texture_size(int w, int h, int max_side);

// Shrinks an RGBA image that arrives one row at a time to out_w x out_h
// (each at most the source's), averaging the source pixels that fall into
// each output pixel, so a large image never has to be held whole.
class RowShrinker {
  public:
    RowShrinker(int src_w, int src_h, int out_w, int out_h, std::uint8_t* out);
    // The next source row, src_w RGBA pixels; rows past src_h are ignored.
    void add_row(const std::uint8_t* rgba);

  private:
    void flush();
    int sw_, sh_, ow_, oh_;
    std::uint8_t* out_;
    std::vector<int> col_;            // output column of each source column
    std::vector<std::uint32_t> span_; // source columns per output column
    std::vector<std::uint32_t> acc_;  // sums for the output row being built
    int y_ = 0, out_y_ = 0;
    std::uint32_t rows_ = 0;
};
// Largest JPEG decoding reduction (1, 2, 4 or 8) whose output still has at
// least `target` pixels on the long side (the decoder rounds sizes up).
unsigned jpeg_scale_denom(unsigned long_side, int target);

// Pixel size declared by an image file's header (PNG, JPEG, GIF, BMP, QOI, PSD,
// HDR, and TGA when the extension says so), read without decoding; nothing for
// other or unreadable headers.
std::optional<Size2> image_header_size(std::string_view bytes, std::string_view extension = {});
// Images that would be decoded to more pixels than this are refused (a loader
// allocates width x height x 4 bytes before it notices missing data).
constexpr std::uint64_t kMaxImagePixels = 120'000'000;

// Files larger than this are not read for a preview.
constexpr std::size_t kMaxImageFileBytes = 256u << 20;
// The GPU side's texture limit when it reports none (or a larger one).
constexpr int kMaxTextureSide = 4096;
// Working memory a JPEG decoder may take (progressive files keep every coefficient).
constexpr long kMaxJpegWorkBytes = 384L << 20;

// Whole file, or nothing when it is not a regular file, cannot be read or is larger than `cap`.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap);

struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// RGBA pixels, 4 bytes each, rows without padding.
struct RgbaImage {
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t[], FreeBytes> pixels;
};

enum class DecodeStatus : std::uint8_t {
    Decoded,     // `image` holds the pixels
    Failed,      // a kind this module reads, but the bytes are broken or too large
    Unsupported, // not a kind this module reads (or an interlaced PNG): a full loader may try
};

struct DecodedImage {
    DecodeStatus status = DecodeStatus::Failed;
    RgbaImage image;
    int file_w = 0, file_h = 0; // the file's own pixel size
};

// Decodes the bytes of an image file to at most `max_side` pixels on the long
// side (JPEG through the decoder's own power-of-two reduction, then the row
// shrinker). `extension` is the file's, lower case with its dot; files whose header
// declares more than kMaxImagePixels fail.
DecodedImage decode_image(std::string_view bytes, std::string_view extension, int max_side);
