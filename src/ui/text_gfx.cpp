// The UI font on the raylib side: loading the atlas for the wanted glyphs and
// the text helpers every screen draws with.
#include "app/keepawake.h"
#include "ui/draw.h"
#include "ui/font.h"
#include "ui/textfit.h"

struct GfxCache {
    Font font{};
    bool has_font = false;
    ~GfxCache() {
        if (!has_font) return;
        if (IsWindowReady()) {
            UnloadFont(font);
        } else { // the GL context is gone with the window: free the CPU side only
            UnloadFontData(font.glyphs, font.glyphCount);
            MemFree(font.recs);
        }
    }
};

namespace {
GfxCache& cache(AppState& st) {
    if (!st.gfx) st.gfx = std::make_shared<GfxCache>();
    return *st.gfx;
}

Font current_font(AppState& st) {
    GfxCache& g = cache(st);
    return g.has_font ? g.font : GetFontDefault();
}

// Zero-terminated copy with zero bytes as spaces.
std::string c_text(std::string_view text) {
    std::string s(text);
    for (char& ch : s)
        if (ch == '\0') ch = ' ';
    return s;
}

void release_custom(AppState& st) {
    GfxCache& g = cache(st);
    if (st.fonts.custom_loaded && g.has_font) UnloadFont(g.font);
    g.has_font = false;
    st.fonts.custom_loaded = false;
}

struct RaylibMeasure : TextMeasure {
    AppState& st;
    explicit RaylibMeasure(AppState& s) : st(s) {}
    float width(std::string_view text, float size, float spacing) override {
        return measure_text(st, text, size, spacing).x;
    }
};
} // namespace

void ensure_font(AppState& st, const std::vector<int>& wanted, int pixel_size) {
    FontState& fs = st.fonts;
    if (!font_needs_load(fs, wanted, pixel_size)) return;
    GfxCache& g = cache(st);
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
            release_custom(st);
            g.font = f;
            g.has_font = true;
            fs.custom_loaded = true;
            fs.codepoints = wanted;
            fs.pixel_size = pixel_size;
            return;
        }
        if (f.glyphs || f.recs) UnloadFont(f);
    }
    release_custom(st);
    fs.codepoints = wanted;
    fs.pixel_size = pixel_size;
}

void drop_font(AppState& st) {
    release_custom(st);
    st.fonts.codepoints.clear();
    st.fonts.pixel_size = 0;
}

void prepare_frame_font(AppState& st) { ensure_font(st, collect_glyphs(st), font_pixel_size(st.ui_scale)); }

void draw_text_only(AppState& st, std::string_view text, Color c, float x, float y, float size, float spacing) {
    if (text.empty()) return;
    std::string s = c_text(text);
    DrawTextEx(current_font(st), s.c_str(), {x, y}, size * st.fonts.text_scale, spacing, c);
}

float draw_text(AppState& st, std::string_view text, Color c, float x, float y, float size, float spacing) {
    draw_text_only(st, text, c, x, y, size, spacing);
    return measure_text(st, text, size, spacing).x;
}

Vector2 measure_text(AppState& st, std::string_view text, float size, float spacing) {
    float px = size * st.fonts.text_scale;
    if (text.empty()) return {0, px};
    std::string s = c_text(text);
    return MeasureTextEx(current_font(st), s.c_str(), px, spacing);
}

std::string ellipsize_end(AppState& st, std::string_view text, float max_w, float size, float spacing) {
    RaylibMeasure m(st);
    return fit_end(m, text, max_w, size, spacing);
}

std::string ellipsize_start(AppState& st, std::string_view text, float max_w, float size, float spacing) {
    RaylibMeasure m(st);
    return fit_start(m, text, max_w, size, spacing);
}

std::vector<std::string> wrap_lines(AppState& st, std::string_view text, float max_w, float size, float spacing) {
    RaylibMeasure m(st);
    return wrap_text(m, text, max_w, size, spacing);
}

