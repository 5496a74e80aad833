// Preview decoding (raylib loaders; JPEG through libjpeg, WebP through libwebp
// and PNG through libpng, all at a reduced size), texture upload and the
// drawing of the preview page.
#include "ui/draw.h"
#include "base/text.h"
#include "base/paths.h"
#include "ui/preview.h"

#include <raylib.h>
#include <rlgl.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <jpeglib.h>
#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(VEK_PLATFORM_DRM)
#include <GLES2/gl2.h>
#else
#include <GL/gl.h>
#endif

namespace {
constexpr std::size_t kMaxImageFileBytes = 256u << 20;
constexpr int kMaxTextureSide = 4096;
constexpr long kMaxJpegWorkBytes = 384L << 20;

// Whole file, or nothing when it cannot be read or is larger than the cap.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap) {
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
        if (data.size() > cap) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

bool is_webp(std::string_view b) { return b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP"; }

// Decodes a WebP straight to the size that fits `max_side`, so a large photo
// never exists at full size in memory; the file's own size goes to w, h.
Image decode_webp(const std::string& data, int max_side, int& w, int& h) {
    Image img{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    if (!WebPGetInfo(bytes, data.size(), &w, &h) || w <= 0 || h <= 0) return img;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return img;
    Size2 fit = fit_texture_size(w, h, max_side);
    if (fit.w != w || fit.h != h) {
        config.options.use_scaling = 1;
        config.options.scaled_width = fit.w;
        config.options.scaled_height = fit.h;
    }
    std::size_t stride = static_cast<std::size_t>(fit.w) * 4;
    std::size_t size = stride * static_cast<std::size_t>(fit.h);
    auto* out = static_cast<std::uint8_t*>(MemAlloc(static_cast<unsigned>(size)));
    if (!out) return img;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = size;
    if (WebPDecode(bytes, data.size(), &config) != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        MemFree(out);
        return img;
    }
    WebPFreeDecBuffer(&config.output);
    img.data = out;
    img.width = fit.w;
    img.height = fit.h;
    img.mipmaps = 1;
    img.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return img;
}

bool is_jpeg(std::string_view b) {
    return b.size() >= 3 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8 &&
           static_cast<std::uint8_t>(b[2]) == 0xFF;
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
void jpeg_quiet(j_common_ptr) {}

// Decodes a JPEG at the reduced scale that still covers `target` pixels on its
// long side; the file's own size goes to w, h. Only plain data lives in this
// frame, so the error longjmp skips no destructors.
Image decode_jpeg(const unsigned char* bytes, unsigned long size, int target, int& w, int& h) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    unsigned char* volatile out = nullptr;
    unsigned char* volatile row = nullptr;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpeg_fail;
    err.mgr.output_message = jpeg_quiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        MemFree(out);
        MemFree(row);
        return Image{};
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
        return Image{};
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = jpeg_scale_denom(std::max(cinfo.image_width, cinfo.image_height), target);
    bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_EXT_RGB;
    // The cap holds for what is decoded: a huge photo shrinks by up to 8 on a side.
    jpeg_calc_output_dimensions(&cinfo);
    if (static_cast<std::uint64_t>(cinfo.output_width) * cinfo.output_height > kMaxImagePixels) {
        jpeg_destroy_decompress(&cinfo);
        return Image{};
    }
    jpeg_start_decompress(&cinfo);
    unsigned ow = cinfo.output_width, oh = cinfo.output_height;
    unsigned px = gray ? 1 : 3;
    out = static_cast<unsigned char*>(MemAlloc(ow * oh * px));
    if (cmyk) row = static_cast<unsigned char*>(MemAlloc(ow * 4));
    if (!out || (cmyk && !row)) {
        jpeg_destroy_decompress(&cinfo);
        MemFree(out);
        MemFree(row);
        return Image{};
    }
    bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < oh) {
        unsigned char* dst = out + static_cast<std::size_t>(cinfo.output_scanline) * ow * px;
        if (!cmyk) {
            JSAMPROW r = dst;
            jpeg_read_scanlines(&cinfo, &r, 1);
            continue;
        }
        JSAMPROW r = row;
        jpeg_read_scanlines(&cinfo, &r, 1);
        for (unsigned x = 0; x < ow; ++x) {
            unsigned k = row[4 * x + 3];
            for (unsigned c = 0; c < 3; ++c) {
                unsigned v = row[4 * x + c];
                dst[3 * x + c] = static_cast<unsigned char>(inverted ? v * k / 255 : (255 - v) * (255 - k) / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    MemFree(row);
    Image img{};
    img.data = out;
    img.width = static_cast<int>(ow);
    img.height = static_cast<int>(oh);
    img.mipmaps = 1;
    img.format = gray ? PIXELFORMAT_UNCOMPRESSED_GRAYSCALE : PIXELFORMAT_UNCOMPRESSED_R8G8B8;
    return img;
}

bool is_png(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n"; }

struct PngSource {
    const unsigned char* bytes;
    std::size_t size, offset;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet(png_structp, png_const_charp) {}
void png_read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > src->size - src->offset) png_error(png, "cut short");
    std::memcpy(out, src->bytes + src->offset, n);
    src->offset += n;
}

// Decodes a PNG one row at a time, shrinking on the way to the size that fits
// `max_side`, so only a few rows exist at full width. Interlaced files need
// the whole image: `streamed` is false and the caller uses the full loader.
// As with JPEG, only plain data lives in this frame across the longjmp.
Image decode_png(const unsigned char* bytes, std::size_t size, int max_side, int& w, int& h, bool& streamed) {
    streamed = true;
    PngSource src{bytes, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!png) return Image{};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Image{};
    }
    unsigned char* volatile out = nullptr;
    unsigned char* volatile row = nullptr;
    RowShrinker* volatile shrink = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        MemFree(out);
        MemFree(row);
        delete shrink;
        return Image{};
    }
    png_set_read_fn(png, &src, png_read_memory);
    png_read_info(png, info);
    png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        streamed = false;
        png_destroy_read_struct(&png, &info, nullptr);
        return Image{};
    }
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    std::size_t stride = static_cast<std::size_t>(pw) * 4;
    if (png_get_rowbytes(png, info) != stride) png_error(png, "unexpected row layout");
    Size2 fit = fit_texture_size(w, h, max_side);
    out = static_cast<unsigned char*>(MemAlloc(static_cast<unsigned>(static_cast<std::size_t>(fit.w) * fit.h * 4)));
    row = static_cast<unsigned char*>(MemAlloc(static_cast<unsigned>(stride)));
    if (!out || !row) png_error(png, "out of memory");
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
    MemFree(row);
    Image img{};
    img.data = out;
    img.width = fit.w;
    img.height = fit.h;
    img.mipmaps = 1;
    img.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    return img;
}

struct Decoded {
    Image img{};
    int w = 0, h = 0; // the file's own pixel size
};

Decoded decode_image(const std::string& path, int max_side) {
    Decoded d;
    auto data = read_capped(path, kMaxImageFileBytes);
    if (!data || data->empty()) return d;
    std::string name = last_component(path);
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : to_lower_ascii(name.substr(dot));
    // JPEG, WebP and PNG are decoded at a reduced size; the other loaders decode in full.
    if (is_jpeg(*data)) {
        d.img = decode_jpeg(reinterpret_cast<const unsigned char*>(data->data()), data->size(), max_side, d.w, d.h);
        return d;
    }
    if (is_webp(*data)) {
        d.img = decode_webp(*data, max_side, d.w, d.h);
        return d;
    }
    // The cap also bounds the time a PNG takes, decoded within one frame.
    if (auto hs = image_header_size(*data, ext)) {
        if (static_cast<std::uint64_t>(hs->w) * static_cast<std::uint64_t>(hs->h) > kMaxImagePixels) return d;
    }
    if (is_png(*data)) {
        bool streamed = true;
        d.img = decode_png(reinterpret_cast<const unsigned char*>(data->data()), data->size(), max_side, d.w, d.h,
                           streamed);
        if (streamed) return d;
    }
    if (ext != ".webp")
        d.img = LoadImageFromMemory(ext.c_str(), reinterpret_cast<const unsigned char*>(data->data()),
                                    static_cast<int>(data->size()));
    d.w = d.img.width;
    d.h = d.img.height;
    return d;
}

int max_texture_side() {
    GLint v = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
    return v > 0 ? std::min(v, kMaxTextureSide) : kMaxTextureSide;
}

void load_preview_image(AppState& st, Preview& p) {
    p.needs_image = false;
    int max_side = max_texture_side();
    Decoded d = decode_image(p.path, max_side);
    Image& img = d.img;
    if (!img.data || img.width <= 0 || img.height <= 0) {
        if (img.data) UnloadImage(img);
        p.mode = PreviewMode::Message;
        p.message = st.t(tr::cannot_read_image);
        return;
    }
    p.image_w = d.w;
    p.image_h = d.h;
    // Float (HDR) and other unusual layouts become plain RGBA, which every GPU takes.
    if (img.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 && img.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8 &&
        img.format != PIXELFORMAT_UNCOMPRESSED_GRAYSCALE && img.format != PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA)
        ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    Size2 fit = fit_texture_size(img.width, img.height, max_side);
    if (fit.w != img.width || fit.h != img.height) ImageResize(&img, fit.w, fit.h);
    Texture2D tex = LoadTextureFromImage(img);
    UnloadImage(img);
    if (tex.id == 0) {
        p.mode = PreviewMode::Message;
        p.message = st.t(tr::cannot_read_image);
        return;
    }
    SetTextureFilter(tex, TEXTURE_FILTER_BILINEAR);
    p.texture = std::shared_ptr<void>(new Texture2D(tex), [](void* q) {
        auto* t = static_cast<Texture2D*>(q);
        if (IsWindowReady()) UnloadTexture(*t);
        delete t;
    });
}

void wrap_preview_text(AppState& st, Preview& p) {
    UiMeasure m(st);
    wrap_preview(p, m, st.screen_w, st.ui_scale, st.t(tr::empty_file));
}
} // namespace

void draw_preview_page(AppState& st) {
    if (!st.preview) return;
    Preview& p = *st.preview;
    if (p.needs_image) load_preview_image(st, p);
    if (p.needs_wrap) wrap_preview_text(st, p);

    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    std::string info;
    if (p.mode == PreviewMode::Image) info = std::to_string(p.image_w) + " × " + std::to_string(p.image_h);
    else if (p.mode == PreviewMode::Text) info = std::to_string(p.lines.size()) + " " + std::string(st.t(tr::lines_unit));
    float iw = info.empty() ? 0 : measure_text(st, info, 13 * s, 0.3f * s).x;
    UiMeasure m(st);
    draw_text(st, preview_title(m, p.name, iw, w, s), to_color(pal.text), 16 * s, 12 * s, 18 * s, 0.4f * s);
    if (!info.empty()) draw_text(st, info, to_color(pal.text_dim), w - 16 * s - iw, 16 * s, 13 * s, 0.3f * s);
    int sep = static_cast<int>(44 * s);
    DrawLine(0, sep, static_cast<int>(w), sep, to_color(pal.border));

    PreviewRect panel = preview_panel(w, h, s);
    Rectangle pr{panel.x, panel.y, panel.w, panel.h};
    DrawRectangleRounded(pr, 0.02f, 8, to_color(pal.panel));
    DrawRectangleRoundedLines(pr, 0.02f, 8, to_color(pal.border));

    switch (p.mode) {
    case PreviewMode::Message: {
        float mw = measure_text(st, p.message, 17 * s, 0.4f * s).x;
        draw_text(st, p.message, to_color(pal.text_dim), panel.x + (panel.w - mw) / 2, panel.y + 0.45f * panel.h,
                  17 * s, 0.4f * s);
        break;
    }
    case PreviewMode::Text: {
        std::size_t rows = preview_text_rows(panel, s);
        BeginScissorMode(static_cast<int>(16 * s), static_cast<int>(56 * s),
                         static_cast<int>(std::max(panel.w - 12 * s, 0.0f)),
                         static_cast<int>(std::max(panel.h - 8 * s, 0.0f)));
        for (std::size_t i = 0; i < rows && p.top + i < p.lines.size(); ++i)
            draw_text(st, p.lines[p.top + i], to_color(pal.text), 20 * s, 58 * s + 20 * s * static_cast<float>(i),
                      18 * s, 0.2f * s);
        EndScissorMode();
        ScrollThumb t = preview_thumb(panel, s, p.lines.size(), p.top);
        if (t.shown)
            DrawRectangleRounded({w - 16 * s, t.y, 3 * s, t.h}, 1.0f, 8, to_color(faded(pal.accent, 0.6f)));
        break;
    }
    case PreviewMode::Image: {
        auto* tex = static_cast<Texture2D*>(p.texture.get());
        if (!tex) break;
        ImagePlacement pl = place_image(panel, tex->width, tex->height, p.zoom, p.rotation);
        PreviewRect clip = preview_image_clip(panel);
        BeginScissorMode(static_cast<int>(clip.x), static_cast<int>(clip.y), static_cast<int>(clip.w),
                         static_cast<int>(clip.h));
        rlPushMatrix();
        rlTranslatef(pl.cx, pl.cy, 0);
        rlRotatef(pl.degrees, 0, 0, 1);
        DrawTexturePro(*tex, {0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)},
                       {-pl.draw_w / 2, -pl.draw_h / 2, pl.draw_w, pl.draw_h}, {0, 0}, 0, WHITE);
        rlPopMatrix();
        EndScissorMode();
        break;
    }
    }
    const Tr& footer = p.mode == PreviewMode::Image ? tr::preview_footer_image : tr::preview_footer_text;
    draw_text(st, st.t(footer), to_color(pal.text_dim), 16 * s, h - 28 * s, 14 * s, 0.3f * s);
}
