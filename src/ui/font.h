// The UI font: where the file is, which glyphs the atlas holds, the text scale,
// and the per-frame glyph collection. The raylib font itself lives with the
// drawing code (text_gfx.cpp).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

constexpr std::size_t kMaxGlyphs = 2400;

// Glyphs collected from the texts the screens offer (GlyphOffer); each large
// source is cached by its identity so a long listing is decoded only when it
// changes.
struct GlyphCollector {
    struct Source {
        const void* data = nullptr;
        std::size_t size = 0;
        bool valid = false;
        std::vector<char32_t> set; // sorted, unique
    };
    std::vector<Source> lists; // the long lists and texts, in the order they are offered
    std::string small_texts;   // every short text of the last frame, concatenated
    std::vector<char32_t> small;
    std::vector<char32_t> scratch;
    std::vector<char32_t> drawn;      // what painted frames drew beyond the state's texts
    std::vector<char32_t> last_drawn; // every glyph the last painted frame drew
    std::vector<int> wanted;          // result of the last collection
    std::uint64_t generation = 0;     // bumped whenever `wanted` changes
};

using Coverage = std::vector<std::pair<char32_t, char32_t>>;

// A font's vertical metrics in its own units (head, hhea).
struct VMetrics {
    int units_per_em = 0, ascent = 0, descent = 0; // descent below zero
};
// Zero metrics when the tables are missing or implausible.
VMetrics font_vmetrics(std::string_view bytes);
// The rasteriser scales a font to its ascent-to-descent height: the pixel size
// at which a fallback's em matches the UI font's at `pixel_size`, and how far
// its glyphs move down to share the UI font's baseline.
struct FallbackScale {
    int pixel_size = 0, shift_y = 0;
};
FallbackScale fallback_scale(const VMetrics& main, const VMetrics& fallback, int pixel_size);

// A font that draws what the UI font lacks, tried in order.
struct FallbackFont {
    std::string path;
    Coverage coverage; // read with the file check; empty: not usable
    VMetrics metrics;
};

// The fallback files beside the UI font, in the order they are tried.
inline constexpr const char* kFallbackFontFiles[] = {
    "NotoSans-Extra.ttf",        "NotoSansKR-Hangul.ttf", "NotoSansHebrew-Hebrew.ttf",
    "NotoSansArabic-Arabic.ttf", "NotoSansThai-Thai.ttf", "NotoEmoji-Emoji.ttf",
};

struct FontState {
    std::vector<int> codepoints;     // glyph set of the loaded font
    std::optional<std::string> path; // font file; none = built-in default font
    int pixel_size = 0;              // 0 = nothing loaded
    bool custom_loaded = false;
    float text_scale = 1.0f; // T: 0.88, 1.0 or 1.12
    int file_check = 0;      // 0 not yet read, 1 usable, -1 not a usable font file
    // The code points the font file maps to glyphs, as sorted ranges (read with
    // the file check); empty while unknown.
    Coverage coverage;
    VMetrics metrics;
    std::vector<FallbackFont> fallbacks; // usable ones only, once the file check ran
    GlyphCollector collector;
};

// The code point ranges a TrueType/OpenType font maps to glyphs (its cmap,
// formats 12 and 4), sorted and merged; empty when there is none it can read.
// Every offset is checked against the bytes.
std::vector<std::pair<char32_t, char32_t>> font_coverage(std::string_view bytes);
bool covers(const std::vector<std::pair<char32_t, char32_t>>& ranges, char32_t c);
// Which font draws each code point: 0 the UI font, i the (i-1)th of
// `fallbacks`, -1 none (drawn as a box). ASCII always goes to the UI font, and
// so does everything while its coverage is unknown (empty).
int font_for(const Coverage& main, const std::vector<FallbackFont>& fallbacks, char32_t c);
// The union of the UI font's and the fallbacks' coverage.
Coverage combined_coverage(const Coverage& main, const std::vector<FallbackFont>& fallbacks);
// The fallback files present in `dir`, in kFallbackFontFiles order.
std::vector<FallbackFont> find_fallback_fonts(const std::string& dir);
// Right-to-left letters (Hebrew, Arabic) in the order they are shown on a
// left-to-right line: each run of them, with the spaces, punctuation and
// digits between them, reversed; digits inside keep their own order. No
// shaping: Arabic letters keep their isolated forms.
void visual_order(std::vector<char32_t>& text);
// "U+1F600": the label of the box drawn for a character no font has.
std::string codepoint_label(char32_t c);

float text_scale_for(unsigned font_size);

// Every code point of the text table's texts, both languages (sorted, unique),
// read from the table's source embedded at build time.
std::span<const char32_t> text_table_codepoints();
// The code points of the string literals of C++ source text (comments skipped).
std::vector<char32_t> literal_codepoints(std::string_view source);

// Printable ASCII, the given code points (zeros skipped) and '?', sorted and
// deduplicated; only the lowest kMaxGlyphs are kept.
std::vector<int> glyph_set(std::span<const char32_t> wanted);
// True when ensure_font has to rasterise again.
bool font_needs_load(const FontState& fs, const std::vector<int>& wanted, int pixel_size);
// True when the bytes start like a TrueType/OpenType font whose table
// directory and the tables the rasteriser reads lie inside the file; the
// rasteriser itself does not check bounds.
bool sfnt_plausible(std::string_view bytes);
// Reads the font file once and remembers whether it is usable.
bool font_file_usable(FontState& fs);
// round(20 * S), halves away from zero.
int font_pixel_size(float ui_scale);

// Appends the code points of UTF-8 text (invalid bytes as U+FFFD).
void append_codepoints(std::string_view text, std::vector<char32_t>& out);

struct FontEnv {
    std::optional<std::string> vek_font, font_dir;
    std::optional<std::string> exe_dir, cwd; // exe_dir: VEK_PROGRAM_DIR, else the executable's folder
    static FontEnv from_process();
};
std::optional<std::string> find_font_file(const FontEnv& env);
std::optional<std::string> find_font_file();

// Refreshes a collector source from a list, each item's code points added by
// `each`; the source is cached by the list's identity (data and size), so an
// unchanged list costs nothing. True when the set was rebuilt.
template <class Vec, class Fn> bool refresh_source(GlyphCollector::Source& src, const Vec* v, Fn&& each) {
    const void* data = v ? static_cast<const void*>(v->data()) : nullptr;
    std::size_t size = v ? v->size() : 0;
    bool valid = v != nullptr;
    if (src.valid == valid && src.data == data && src.size == size) return false;
    src.valid = valid;
    src.data = data;
    src.size = size;
    src.set.clear();
    if (v)
        for (const auto& item : *v)
            each(item, src.set);
    std::sort(src.set.begin(), src.set.end());
    src.set.erase(std::unique(src.set.begin(), src.set.end()), src.set.end());
    return true;
}

// One large text, cached by identity like the lists.
bool refresh_text(GlyphCollector::Source& src, const std::string* text);

// One frame's offer of texts for the glyph set. Every screen offers the texts it
// may show: short ones, gathered and compared as one string each frame, and long
// lists or texts, cached by identity. Long sources are told apart by the order
// they are offered in, so an offer makes the same calls every frame (a null
// list or text when it is absent).
struct GlyphOffer {
    GlyphCollector& g;
    std::string small = {};
    std::size_t next = 0; // the next long source
    bool changed = false;

    explicit GlyphOffer(GlyphCollector& collector);
    void text(std::string_view t);
    template <class Vec, class Fn> void list(const Vec* v, Fn&& each) {
        changed |= refresh_source(source(), v, std::forward<Fn>(each));
    }
    void long_text(const std::string* t);
    // Adds the code points of `t` to the last long source offered: a list whose
    // items change in place keeps its identity.
    void add_to_last(std::string_view t);
    // The wanted set once everything was offered (cheap when nothing changed).
    const std::vector<int>& finish();

  private:
    GlyphCollector::Source& source();
};

// After a frame was painted with the texts `drawn` (sorted, unique): true when
// some of them are missing from the loaded atlas and the wanted set grew to
// hold them (collect_glyphs then keeps them while they stay on screen).
bool note_drawn_glyphs(FontState& fs, std::vector<char32_t> drawn);
// Forgets the atlas and the glyphs drawn so far: the next frame rebuilds it.
void forget_glyphs(FontState& fs);

// Logs a font load to stderr when VEK_DEBUG is set.
void font_load_log(unsigned texture_id, int glyphs, int base_size, std::size_t requested);
