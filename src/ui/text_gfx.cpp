// The UI font on the raylib side: loading the atlas for the wanted glyphs and
// the text helpers the replay draws with.
#include "base/text.h"
#include "ui/draw_gfx.h"
#include "ui/font.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {
// Zero-terminated copy with zero bytes as spaces.
std::string c_text(std::string_view text) {
    std::string s(text);
    // raylib takes C strings, so a zero byte inside the text would cut off everything after it.
    for (char& ch : s)
        if (ch == '\0') ch = ' ';
    return s;
}

// Unloads the font only while both flags say it is held, then clears them, so repeating the call
// is harmless. The emptied coverage also stops needs_boxes from asking for boxes.
void release_custom(FontAtlas& atlas, FontState& fs) {
    if (fs.custom_loaded && atlas.loaded) UnloadFont(atlas.font);
    atlas.loaded = false;
    atlas.coverage.clear();
    fs.custom_loaded = false;
}

// A text split into runs the font draws and characters it has no glyph for.
struct Piece {
    std::string run; // empty for a missing character
    char32_t missing = 0;
};

// Decides between one plain draw call and the split into pieces. Bytes from 0x80 up occur only in
// non-ASCII UTF-8, so ASCII text skips the decoding.
bool needs_boxes(const FontAtlas& atlas, std::string_view text) {
    if (!atlas.loaded || atlas.coverage.empty()) return false;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) return true;
    return false;
}

std::vector<Piece> pieces_of(const FontAtlas& atlas, std::string_view text) {
    std::vector<char32_t> cps;
    append_codepoints(text, cps);
    // Reordering comes before the split, since the pieces are then drawn strictly from left to
    // right.
    visual_order(cps);
    std::vector<Piece> out;
    for (char32_t c : cps) {
        // ASCII goes to the font even when coverage lacks it, so a box can only stand for a code
        // point from 0x80 up.
        if (c >= 0x80 && !covers(atlas.coverage, c)) {
            out.push_back({{}, c});
            continue;
        }
        // A missing character leaves a piece with an empty run, so the next drawable one must open
        // a new piece.
        if (out.empty() || out.back().run.empty()) out.push_back({});
        append_utf8(out.back().run, c == 0 ? U' ' : c);
    }
    return out;
}

float label_size(float px) {
    return px * 0.5f;
}
// Both draw_text and measure_text take the width from here, which keeps measured and drawn text
// equal. At px = 18 the label is 9 high and 5.4 is added to its width.
float box_width(const FontAtlas& atlas, char32_t c, float px) {
    std::string label = codepoint_label(c);
    return MeasureTextEx(atlas.current(), label.c_str(), label_size(px), 0).x + px * 0.3f;
}
} // namespace

namespace {
// One atlas from several files: each code point is rasterised from the first
// font that maps it (font_for); one no font has is left out (drawn as a box).
Font load_combined(const FontState& fs, const std::vector<int>& wanted, int pixel_size) {
    // Slot 0 is the main font and slot i is fallbacks[i - 1], matching the index font_for returns.
    std::vector<std::vector<int>> per_font(fs.fallbacks.size() + 1);
    for (int c : wanted) {
        int f = font_for(fs.coverage, fs.fallbacks, static_cast<char32_t>(c));
        if (f >= 0) per_font[static_cast<std::size_t>(f)].push_back(c);
    }
    std::vector<GlyphInfo> glyphs;
    for (std::size_t i = 0; i < per_font.size(); ++i) {
        if (per_font[i].empty()) continue;
        const std::string& path = i == 0 ? *fs.path : fs.fallbacks[i - 1].path;
        FallbackScale scale = i == 0 ? FallbackScale{pixel_size, 0}
                                     : fallback_scale(fs.metrics, fs.fallbacks[i - 1].metrics, pixel_size);
        int size = 0;
        unsigned char* data = LoadFileData(path.c_str(), &size);
        // A font file that cannot be read loses only its own glyphs; the other fonts still go into
        // the atlas.
        if (!data) continue;
        int count = 0;
        GlyphInfo* g = LoadFontData(data, size, scale.pixel_size, per_font[i].data(),
                                    static_cast<int>(per_font[i].size()), FONT_DEFAULT, &count);
        UnloadFileData(data);
        if (!g) continue;
        for (int k = 0; k < count; ++k)
            g[k].offsetY += scale.shift_y;
        glyphs.insert(glyphs.end(), g, g + count);
        MemFree(g); // the glyph images now belong to `glyphs`
    }
    Font f{};
    if (glyphs.empty()) return f;
    f.baseSize = pixel_size;
    f.glyphCount = static_cast<int>(glyphs.size());
    f.glyphPadding = 4; // as raylib pads the glyphs of a loaded font
    // UnloadFont later frees this array with raylib's allocator, so it has to come from MemAlloc.
    // The copy is shallow: the glyph images pass to the font, and the vector frees only its own
    // storage.
    f.glyphs = static_cast<GlyphInfo*>(MemAlloc(static_cast<unsigned>(glyphs.size() * sizeof(GlyphInfo))));
    std::copy(glyphs.begin(), glyphs.end(), f.glyphs);
    Image atlas = GenImageFontAtlas(f.glyphs, &f.recs, f.glyphCount, pixel_size, f.glyphPadding, 0);
    f.texture = LoadTextureFromImage(atlas);
    UnloadImage(atlas);
    // When the upload fails, the glyph images and rectangles are still held in memory and must be
    // released. The empty font returned has texture id 0, which ensure_font treats as a failure.
    if (f.texture.id == 0) {
        UnloadFont(f);
        return Font{};
    }
    return f;
}

bool needs_fallback(const FontState& fs, const std::vector<int>& wanted) {
    if (fs.fallbacks.empty()) return false;
    // Any result but 0 counts, including the negative one for a character no font has, so such a
    // text also goes through load_combined.
    for (int c : wanted)
        if (font_for(fs.coverage, fs.fallbacks, static_cast<char32_t>(c)) != 0) return true;
    return false;
}
} // namespace

// Replaces the atlas when the wanted glyphs or size call for it. The new font is loaded completely
// before the old one is released; if loading fails, the old one is released as well and the atlas
// is left marked as not loaded.
void ensure_font(FontAtlas& atlas, FontState& fs, const std::vector<int>& wanted, int pixel_size) {
    if (!font_needs_load(fs, wanted, pixel_size)) return;
    if (fs.path && !font_file_usable(fs)) {
        font_load_log(0, 0, 0, wanted.size());
    } else if (fs.path) {
        Font f = needs_fallback(fs, wanted)
                     ? load_combined(fs, wanted, pixel_size)
                     : LoadFontEx(fs.path->c_str(), pixel_size, const_cast<int*>(wanted.data()),
                                  static_cast<int>(wanted.size()));
        // raylib hands back its own default font when it cannot use the file;
        // that one is not ours to keep or unload.
        if (f.texture.id == GetFontDefault().texture.id) f = Font{};
        font_load_log(f.texture.id, f.glyphCount, f.baseSize, wanted.size());
        if (f.texture.id != 0) {
            SetTextureFilter(f.texture, TEXTURE_FILTER_BILINEAR);
            // This has to come before the assignments below: it unloads whatever atlas.font holds
            // and resets the flags and coverage they set.
            release_custom(atlas, fs);
            atlas.font = f;
            atlas.loaded = true;
            atlas.coverage = combined_coverage(fs.coverage, fs.fallbacks);
            fs.custom_loaded = true;
            fs.codepoints = wanted;
            fs.pixel_size = pixel_size;
            return;
        }
        // A font without a texture can still own glyph data, while a zeroed Font has nothing to
        // free.
        if (f.glyphs || f.recs) UnloadFont(f);
    }
    release_custom(atlas, fs);
    // The request is recorded after a failure too, so fs describes the last attempt and not just
    // the last success.
    fs.codepoints = wanted;
    fs.pixel_size = pixel_size;
}

void unload_font(FontAtlas& atlas) {
    if (atlas.loaded) UnloadFont(atlas.font);
    // With the flag cleared, neither a second call nor release_custom unloads the same font again.
    atlas.loaded = false;
}

void draw_text(const FontAtlas& atlas, float text_scale, std::string_view text, Color c, float x, float y,
               float size, float spacing) {
    if (text.empty()) return;
    // Only the glyph size takes text_scale; spacing is used as given, here and in measure_text.
    float px = size * text_scale;
    if (!needs_boxes(atlas, text)) {
        std::string s = c_text(text);
        DrawTextEx(atlas.current(), s.c_str(), {x, y}, px, spacing, c);
        return;
    }
    // A character no font has: one outlined box with its code, so that
    // different names stay different.
    for (const Piece& piece : pieces_of(atlas, text)) {
        if (!piece.run.empty()) {
            DrawTextEx(atlas.current(), piece.run.c_str(), {x, y}, px, spacing, c);
            // MeasureTextEx counts spacing between glyphs but not after the last one, so the gap
            // before the next piece is added here.
            x += MeasureTextEx(atlas.current(), piece.run.c_str(), px, spacing).x + spacing;
            continue;
        }
        float w = box_width(atlas, piece.missing, px);
        float line = std::max(1.0f, px / 18);
        DrawRectangleLinesEx({x + line, y + px * 0.1f, w - 2 * line, px * 0.82f}, line, c);
        std::string label = codepoint_label(piece.missing);
        // The box is 0.3 px wider than its label, so centring leaves 0.15 px on each side. At px =
        // 18 that is 2.7, with 2.88 above and below the label.
        float lw = MeasureTextEx(atlas.current(), label.c_str(), label_size(px), 0).x;
        DrawTextEx(atlas.current(), label.c_str(),
                   {x + (w - lw) / 2, y + px * 0.1f + (px * 0.82f - label_size(px)) / 2}, label_size(px), 0,
                   c);
        x += w + spacing;
    }
}

Vector2 measure_text(const FontAtlas& atlas, float text_scale, std::string_view text, float size,
                     float spacing) {
    float px = size * text_scale;
    // Empty text has no width but keeps the line height.
    if (text.empty()) return {0, px};
    if (!needs_boxes(atlas, text)) {
        std::string s = c_text(text);
        return MeasureTextEx(atlas.current(), s.c_str(), px, spacing);
    }
    float w = 0;
    bool first = true;
    for (const Piece& piece : pieces_of(atlas, text)) {
        // Spacing goes between pieces only, so the total is where draw_text's x ends up, less its
        // last spacing.
        if (!first) w += spacing;
        first = false;
        w += piece.run.empty() ? box_width(atlas, piece.missing, px)
                               : MeasureTextEx(atlas.current(), piece.run.c_str(), px, spacing).x;
    }
    return {w, px};
}
