// The frame's resource step: after input, before drawing, the platform's GPU
// resources are brought in line with the state (font atlas for the frame's
// glyphs, the preview's texture) and the work that needs the font's measure is
// done (wrapping a previewed text). Drawing then only reads.
#pragma once
#include "ui/drawlist.h"
#include "ui/imagedecode.h"

#include <optional>
#include <string_view>
#include <vector>

struct AppState;
struct FontState;

struct UploadedTexture {
    TextureId id = 0; // 0 when the upload failed
    int w = 0, h = 0;
};

// What the platform does with the GPU; raylib implements it, tests fake it.
struct GpuHost {
    virtual ~GpuHost() = default;
    // Text width with the font as loaded now.
    virtual TextMeasure& measure() = 0;
    virtual int max_texture_side() = 0;
    // Rasterises the atlas for `wanted` at pixel_size and records it in fs.
    virtual void load_font(FontState& fs, const std::vector<int>& wanted, int pixel_size) = 0;
    // The platform's own loaders for the kinds decode_image leaves to them
    // (`extension` is its DecodedImage::loader_ext, within the budget):
    // RGBA reduced to fit max_side, and the file's own size.
    virtual DecodedImage decode_other(std::string_view bytes, std::string_view extension, int max_side) = 0;
    virtual UploadedTexture upload(const RgbaImage& img) = 0;
    // Frees every texture it gave out except `in_use` (0: all of them).
    virtual void release_except(TextureId in_use) = 0;
};

void prepare_frame_resources(AppState& st, GpuHost& host);
// Every code point the list's texts draw, sorted and unique.
std::vector<char32_t> drawn_codepoints(const DrawList& list);
// Paints the frame into `list`. When it draws glyphs the atlas lacks, the
// atlas is extended with them and the frame painted again, so what is
// replayed was measured with the glyphs it shows.
void paint_with_glyphs(AppState& st, GpuHost& host, DrawList& list);
// The preview's image: read, decoded (decode_image, else the host's loaders), uploaded.
void load_preview_image(AppState& st, GpuHost& host);
