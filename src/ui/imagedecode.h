// Image decoding for the preview: JPEG (libjpeg), PNG (libpng, interlaced
// too), WebP (libwebp), QOI and Radiance HDR to RGBA pixels at a reduced
// size, the memory budget that keeps an untrusted file from taking the
// memory, and the shrinkers. Plain C++: no GPU, no window.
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
// Shrinks an RGBA image whose pixels arrive in any order (the passes of an
// interlaced PNG) to out_w x out_h with the same averages as RowShrinker,
// keeping sums for the whole output: 4, 8 or 16 bytes an output pixel, by
// how many source pixels fall into one.
class AreaShrinker {
  public:
    AreaShrinker(int src_w, int src_h, int out_w, int out_h); // throws std::bad_alloc
    ~AreaShrinker();
    AreaShrinker(const AreaShrinker&) = delete;
    AreaShrinker& operator=(const AreaShrinker&) = delete;
    // Memory the shrinker takes for these sizes.
    static std::uint64_t bytes(int src_w, int src_h, int out_w, int out_h);
    // Adds n RGBA pixels of source row y, at columns x0, x0 + step, ...
    void add(int y, int x0, int step, int n, const std::uint8_t* rgba);
    // The out_w x out_h RGBA result (malloc'd, the caller frees it), made in
    // place of the sums; null on a second call.
    std::uint8_t* finish();

  private:
    int sw_, sh_, ow_, oh_;
    unsigned width_; // bytes of one sum
    std::vector<int> col_, row_;
    std::vector<std::uint32_t> span_x_, span_y_;
    void* sums_ = nullptr;
};

// Largest JPEG decoding reduction (1, 2, 4 or 8) whose output still has at
// least `target` pixels on the long side (the decoder rounds sizes up).
unsigned jpeg_scale_denom(unsigned long_side, int target);

// Pixel size declared by an image file's header (PNG, JPEG, GIF, BMP, QOI, PSD,
// HDR, and TGA when the extension says so), read without decoding; nothing for
// other or unreadable headers.
std::optional<Size2> image_header_size(std::string_view bytes, std::string_view extension = {});
// Images with more pixels than this are refused: it bounds the time one
// frame spends decoding.
constexpr std::uint64_t kMaxImagePixels = 120'000'000;

// Memory a preview may take for the file's bytes and their decoding together,
// whatever the format: every decoder works out its peak from the header
// (pixels, rows, the library's own tables) and refuses a file that would need
// more, before decoding it.
constexpr std::uint64_t kImageMemoryBudget = 192ull << 20;
// Files larger than this are not read for a preview.
constexpr std::size_t kMaxImageFileBytes = kImageMemoryBudget;
// The GPU side's texture limit when it reports none (or a larger one).
constexpr int kMaxTextureSide = 4096;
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
    Failed,      // broken bytes, or not an image any decoder reads
    TooLarge,    // decoding would take more than the budget (or kMaxImagePixels)
    Unsupported, // BMP, GIF, PSD or TGA within the budget: the platform's loader decodes it
};

struct DecodedImage {
    DecodeStatus status = DecodeStatus::Failed;
    RgbaImage image;
    int file_w = 0, file_h = 0; // the file's own pixel size
    // Unsupported: the extension naming the kind the bytes were recognised as,
    // for the platform's loader (which goes by extension).
    std::string_view loader_ext;
};

// Decodes the bytes of an image file to at most `max_side` pixels on the long
// side (JPEG through the decoder's own power-of-two reduction, WebP through
// its scaled output, the rest through the shrinkers). `extension` is the
// file's, lower case with its dot (it only tells TGA apart). A file whose
// decoding would take more than `budget` bytes at its peak is refused from
// its header as TooLarge, as is one with more than kMaxImagePixels.
DecodedImage decode_image(std::string_view bytes, std::string_view extension, int max_side,
                          std::uint64_t budget = kImageMemoryBudget);

// The platform loader's result (malloc'd, `channels` bytes a pixel: grey,
// grey + alpha, RGB or RGBA) reduced to fit `max_side` as RGBA; takes the
// pixels over (they are freed or become the image).
DecodedImage adopt_loaded(std::uint8_t* pixels, int w, int h, int channels, int max_side);
