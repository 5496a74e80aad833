// The UI font on the raylib side: loading the atlas for the wanted glyphs and
// the text helpers the replay draws with.
#include "app/keepawake.h"
#include "ui/draw.h"
#include "ui/font.h"

#include <string>

namespace {
// Zero-terminated copy with zero bytes as spaces.
std::string c_text(std::string_view text) {
    std::string s(text);
    for (char& ch : s)
        if (ch == '\0') ch = ' ';
    return s;
}

void release_custom(FontAtlas& atlas, FontState& fs) {
    if (fs.custom_loaded && atlas.loaded) UnloadFont(atlas.font);
    atlas.loaded = false;
    fs.custom_loaded = false;
}
} // namespace

void ensure_font(FontAtlas& atlas, FontState& fs, const std::vector<int>& wanted, int pixel_size) {
    if (!font_needs_load(fs, wanted, pixel_size)) return;
    if (fs.path && !font_file_usable(fs)) {
        font_load_log(0, 0, 0, wanted.size());
    } else if (fs.path) {
        Font f = LoadFontEx(fs.path->c_str(), pixel_size, const_cast<int*>(wanted.data()),
                            static_cast<int>(wanted.size()));
        // raylib hands back its own default font when it cannot use the file;
        // that one is not ours to keep or unload.
        if (f.texture.id == GetFontDefault().texture.id) f = Font{};
        font_load_log(f.texture.id, f.glyphCount, f.baseSize, wanted.size());
        if (f.texture.id != 0) {
            SetTextureFilter(f.texture, TEXTURE_FILTER_BILINEAR);
            release_custom(atlas, fs);
            atlas.font = f;
            atlas.loaded = true;
            fs.custom_loaded = true;
            fs.codepoints = wanted;
            fs.pixel_size = pixel_size;
            return;
        }
        if (f.glyphs || f.recs) UnloadFont(f);
    }
    release_custom(atlas, fs);
    fs.codepoints = wanted;
    fs.pixel_size = pixel_size;
}

void unload_font(FontAtlas& atlas) {
    if (atlas.loaded) UnloadFont(atlas.font);
    atlas.loaded = false;
}

void draw_text(const FontAtlas& atlas, float text_scale, std::string_view text, Color c, float x, float y,
               float size, float spacing) {
    if (text.empty()) return;
    std::string s = c_text(text);
    DrawTextEx(atlas.current(), s.c_str(), {x, y}, size * text_scale, spacing, c);
}

Vector2 measure_text(const FontAtlas& atlas, float text_scale, std::string_view text, float size,
                     float spacing) {
    float px = size * text_scale;
    if (text.empty()) return {0, px};
    std::string s = c_text(text);
    return MeasureTextEx(atlas.current(), s.c_str(), px, spacing);
}
