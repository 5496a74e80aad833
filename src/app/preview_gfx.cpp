// The preview's GPU side: raylib's own loaders for the image kinds the
// decoder module leaves to them (its stb_image output, reduced by the
// decoder module without a float copy), and the texture upload.
#include "app/platform_gfx.h"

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
    Image img = LoadImageFromMemory(ext.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
    int channels = 0;
    switch (img.format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE:
        channels = 1;
        break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA:
        channels = 2;
        break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8:
        channels = 3;
        break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8:
        channels = 4;
        break;
    default:
        break;
    }
    if (channels == 0 || img.mipmaps != 1) {
        if (img.data) UnloadImage(img);
        return {};
    }
    // raylib allocates with the C allocator: the pixels change hands as they are.
    return adopt_loaded(static_cast<std::uint8_t*>(img.data), img.width, img.height, channels, max_side);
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
