// The raylib side of drawing: the UI font atlas, the text helpers and the
// replay of the draw list (include only from *_gfx.cpp).
#pragma once
#include "ui/drawlist.h"
#include "ui/theme.h"

#include <raylib.h>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct FontState;

inline Color to_color(Rgba c) {
    return Color{c.r, c.g, c.b, c.a};
}

// The UI font as the platform loaded it; raylib's default font while none is.
struct FontAtlas {
    Font font{};
    bool loaded = false;
    // What the loaded font's file maps; a character outside it is drawn as a
    // box with its code (empty: every character goes to the font).
    std::vector<std::pair<char32_t, char32_t>> coverage;
    Font current() const { return loaded ? font : GetFontDefault(); }
};

// Text through the UI font (text scale T applied to size).
void draw_text(const FontAtlas& atlas, float text_scale, std::string_view text, Color c, float x, float y,
               float size, float spacing);
Vector2 measure_text(const FontAtlas& atlas, float text_scale, std::string_view text, float size,
                     float spacing);

struct RaylibMeasure : TextMeasure {
    const FontAtlas& atlas;
    float text_scale = 1.0f;
    explicit RaylibMeasure(const FontAtlas& a) : atlas(a) {}
    float width(std::string_view text, float size, float spacing) override {
        return measure_text(atlas, text_scale, text, size, spacing).x;
    }
};

// Rasterises the atlas for `wanted` at pixel_size; fs records what is loaded.
void ensure_font(FontAtlas& atlas, FontState& fs, const std::vector<int>& wanted, int pixel_size);
void unload_font(FontAtlas& atlas);

using TextureTable = std::unordered_map<TextureId, Texture2D>;
// Draws laid-out commands.
void replay(const DrawList& list, const FontAtlas& atlas, float text_scale, const TextureTable& textures);
