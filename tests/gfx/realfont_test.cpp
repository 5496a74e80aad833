// Shortening and wrapping measured with the real UI font through raylib's own
// text measure, the way every screen measures (no window: the atlas stays on
// the CPU).
#include "textfit_ref.h"
#include "ui/draw_gfx.h"
#include "ui/font.h"
#include "ui/textfit.h"

#include <gtest/gtest.h>
#include <raylib.h>

#include <cstdlib>
#include <string>

namespace {

// The glyph set is built from these strings plus "…" and "?", so a new sample brings its own
// glyphs. A character found in none of them is measured as raylib's fallback, "?".
const std::string kTexts[] = {
    "照片_2024年夏天_海边的日落.jpg",
    "a much longer English name for a file.txt",
    "混合 mixed 文字 text 名称 with spaces",
    "/storage/roms/游戏/街机/合集/第二部分",
    "iiiiiiiiiiWWWWWWWWWW",
};

struct RealFont : ::testing::Test {
    static inline Font font{};
    static inline bool loaded = false;
    static inline std::vector<std::pair<char32_t, char32_t>> coverage;

    static void SetUpTestSuite() {
        SetTraceLogLevel(LOG_ERROR);
        const char* src = std::getenv("VEK_SOURCE_DIR");
        std::string path = std::string(src ? src : ".") + "/assets/fonts/NotoSansSC-Regular.ttf";
        int size = 0;
        unsigned char* data = LoadFileData(path.c_str(), &size);
        if (!data) return;
        std::vector<char32_t> cps32;
        for (const auto& t : kTexts)
            append_codepoints(t, cps32);
        append_codepoints("…?U+0123456789ABCDEF", cps32);
        std::vector<int> cps(cps32.begin(), cps32.end());
        std::sort(cps.begin(), cps.end());
        cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
        font.baseSize = 20;
        font.glyphCount = static_cast<int>(cps.size());
        font.glyphs =
            LoadFontData(data, size, 20, cps.data(), font.glyphCount, FONT_DEFAULT, &font.glyphCount);
        coverage = font_coverage(
            std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)));
        UnloadFileData(data);
        if (!font.glyphs) return;
        Image atlas = GenImageFontAtlas(font.glyphs, &font.recs, font.glyphCount, 20, 4, 0);
        UnloadImage(atlas);
        font.texture.id = 1; // never drawn; the measure only asks that a font is there
        loaded = true;
    }
    static void TearDownTestSuite() {
        if (!loaded) return;
        UnloadFontData(font.glyphs, font.glyphCount);
        MemFree(font.recs);
        loaded = false;
    }
    void SetUp() override { ASSERT_TRUE(loaded) << "the UI font is missing: run make deps"; }

    struct Measure : TextMeasure {
        float width(std::string_view text, float size, float spacing) override {
            if (text.empty()) return 0;
            // The view need not end in a zero byte, which MeasureTextEx requires, so the text is
            // copied first.
            std::string s(text);
            return MeasureTextEx(font, s.c_str(), size, spacing).x;
        }
    } m;
};

} // namespace

TEST_F(RealFont, GlyphsHaveTheirOwnWidths) {
    // Proportional Latin, one width for every CJK character.
    EXPECT_LT(m.width("i", 20, 0), m.width("W", 20, 0));
    EXPECT_FLOAT_EQ(m.width("文", 20, 0), m.width("照", 20, 0));
    EXPECT_GT(m.width("文", 20, 0), m.width("a", 20, 0));
    EXPECT_GT(m.width("ab", 20, 2), m.width("ab", 20, 0));
}

// Compares fit_end and fit_start with the plain loops of the reference header for widths 0 to 413
// in steps of 7, from room for nothing up to long stretches of the samples.
TEST_F(RealFont, ShorteningMatchesTheCharacterLoop) {
    for (const std::string& t : kTexts)
        for (float size : {15.0f, 17.0f})
            for (float sp : {0.0f, 0.3f})
                for (float w = 0; w < 420; w += 7) {
                    std::string end = fit_end(m, t, w, size, sp);
                    ASSERT_EQ(end, loop_end(m, t, w, size, sp)) << t << " " << w;
                    std::string start = fit_start(m, t, w, size, sp);
                    ASSERT_EQ(start, loop_start(m, t, w, size, sp)) << t << " " << w;
                    // A lone "…" may be wider than a very small w, so it is exempt from the width
                    // check. The comparison with the loop still covers it.
                    if (end != "…" && w > 0) {
                        EXPECT_LE(m.width(end, size, sp), w) << t << " " << w;
                    }
                    if (start != "…") {
                        EXPECT_LE(m.width(start, size, sp), w) << t << " " << w;
                    }
                }
}

TEST_F(RealFont, WrappedLinesFitAndKeepEveryCharacter) {
    for (const std::string& t : kTexts)
        for (float w : {30.0f, 80.0f, 150.0f, 600.0f}) {
            auto lines = wrap_text(m, t, w, 18, 0);
            std::string joined;
            for (const auto& l : lines) {
                // A single character cannot be broken further, so it may stand on a line narrower
                // than itself.
                if (chars_of(l).size() > 1) {
                    EXPECT_LE(m.width(l, 18, 0), w) << t << " | " << l;
                }
                joined += l;
            }
            // Only the spaces where a line was broken are dropped.
            std::string no_spaces;
            // Spaces are removed from both sides because a break may drop them. Working on bytes
            // is fine here: in UTF-8 the space byte never occurs inside a longer character.
            for (char c : t)
                if (c != ' ') no_spaces += c;
            std::string joined_no_spaces;
            for (char c : joined)
                if (c != ' ') joined_no_spaces += c;
            EXPECT_EQ(joined_no_spaces, no_spaces) << t << " " << w;
            if (w >= 600) {
                EXPECT_EQ(lines.size(), 1u) << t;
            }
        }
}

// A character the font has no glyph for is measured (and drawn) as one box
// with its code, as wide as that label, so different names keep different looks.
TEST_F(RealFont, MissingCharactersTakeTheirBoxesRoom) {
    FontAtlas atlas;
    atlas.font = font;
    atlas.loaded = true;
    atlas.coverage = coverage;
    auto w = [&](std::string_view t, float spacing) { return measure_text(atlas, 1.0f, t, 20, spacing).x; };
    const float box = MeasureTextEx(font, "U+1F600", 20 * 0.5f, 0).x + 20 * 0.3f;
    EXPECT_NEAR(w("\xF0\x9F\x98\x80", 0), box, 0.01); // U+1F600
    EXPECT_NEAR(w("a\xF0\x9F\x98\x80"
                  "b",
                  2),
                w("a", 2) + box + w("b", 2) + 2 * 2, 0.01);
    EXPECT_GT(w("\xED\x95\x9C", 0), w("a", 0) * 3); // U+D55C, Hangul, not in the font
    // Characters the font has are measured as raylib does.
    EXPECT_FLOAT_EQ(w("混合 mixed 文字", 1), MeasureTextEx(font, "混合 mixed 文字", 20, 1).x);
    atlas.coverage.clear(); // unknown coverage: everything goes to the font
    EXPECT_FLOAT_EQ(w("a\xF0\x9F\x98\x80", 0), MeasureTextEx(font, "a\xF0\x9F\x98\x80", 20, 0).x);
    atlas.loaded = false;
}
