// The preview's GPU side: raylib's own loaders for the image kinds the
// decoder module leaves to them, and the texture upload.
#include "ui/platform_gfx.h"

#include <cstring>
#include <raylib.h>

#if defined(VEK_PLATFORM_DRM)
#include <GLES2/gl2.h>
#else
// Through SDL, as raylib loads its GL functions: the build then needs no GL
// library of its own (desktop GL or GLES2 alike).
#include <SDL.h>
#include <SDL_opengles2.h>
#endif

int RaylibPlatform::max_texture_side() {
    GLint v = 0;
#if defined(VEK_PLATFORM_DRM)
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
#else
    using GetIntegerv = void (*)(GLenum, GLint*);
    if (auto get = reinterpret_cast<GetIntegerv>(SDL_GL_GetProcAddress("glGetIntegerv")))
        get(GL_MAX_TEXTURE_SIZE, &v);
#endif
    return v > 0 ? std::min(v, kMaxTextureSide) : kMaxTextureSide;
}

DecodedImage RaylibPlatform::decode_other(std::string_view bytes, std::string_view extension, int max_side) {
    std::string ext(extension);
    DecodedImage d;
    Image img = LoadImageFromMemory(ext.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
    if (!img.data || img.width <= 0 || img.height <= 0) {
        if (img.data) UnloadImage(img);
        return d;
    }
    d.file_w = img.width;
    d.file_h = img.height;
    // Float (HDR) and every other layout become plain RGBA.
    if (img.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8) ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    Size2 fit = fit_texture_size(img.width, img.height, max_side);
    if (img.format == PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 && (fit.w != img.width || fit.h != img.height))
        ImageResize(&img, fit.w, fit.h);
    if (img.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 || !img.data) {
        UnloadImage(img);
        return d;
    }
    // raylib allocates with the C allocator: the pixels change hands as they are.
    d.image.pixels.reset(static_cast<std::uint8_t*>(img.data));
    d.image.width = img.width;
    d.image.height = img.height;
    d.status = DecodeStatus::Decoded;
    return d;
}

UploadedTexture RaylibPlatform::upload(const RgbaImage& img) {
    Image view{img.pixels.get(), img.width, img.height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    Texture2D tex = LoadTextureFromImage(view);
    if (tex.id == 0) return {};
    SetTextureFilter(tex, TEXTURE_FILTER_BILINEAR);
    // Ids wrap; one still held is never given out again.
    while (next_texture_ == 0 || textures_.contains(next_texture_))
        ++next_texture_;
    TextureId id = next_texture_++;
    textures_[id] = tex;
    return {id, tex.width, tex.height};
}
