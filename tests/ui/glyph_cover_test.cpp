// Every screen, painted in both languages through the frame's resource step,
// draws only glyphs the atlas holds, unless the font itself lacks them.
#include "app/resources.h"
#include "base/files.h"
#include "measure.h"
#include "screen_states.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

namespace {
// The code points a TrueType font maps (cmap formats 4 and 12).
std::set<char32_t> font_cmap(const std::string& f) {
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return at + 2 <= f.size()
                   ? static_cast<unsigned char>(f[at]) << 8 | static_cast<unsigned char>(f[at + 1])
                   : 0;
    };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::set<char32_t> out;
    std::size_t cmap = 0;
    for (std::size_t i = 0, n = u16(4); i < n; ++i)
        if (f.compare(12 + i * 16, 4, "cmap") == 0) cmap = u32(12 + i * 16 + 8);
    if (cmap == 0) return out;
    for (std::size_t i = 0, n = u16(cmap + 2); i < n; ++i) {
        std::size_t sub = cmap + u32(cmap + 4 + i * 8 + 4);
        std::uint32_t format = u16(sub);
        if (format == 12) {
            for (std::size_t g = 0, groups = u32(sub + 12); g < groups; ++g) {
                std::size_t at = sub + 16 + g * 12;
                for (std::uint32_t c = u32(at); c <= u32(at + 4); ++c)
                    out.insert(c);
            }
        } else if (format == 4) {
            std::size_t segs = u16(sub + 6) / 2;
            std::size_t ends = sub + 14, starts = ends + segs * 2 + 2, deltas = starts + segs * 2,
                        ranges = deltas + segs * 2;
            for (std::size_t s = 0; s < segs; ++s) {
                std::uint32_t end = u16(ends + s * 2), start = u16(starts + s * 2);
                std::uint32_t delta = u16(deltas + s * 2), range = u16(ranges + s * 2);
                for (std::uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
                    std::uint32_t glyph =
                        range == 0 ? (c + delta) & 0xFFFF : u16(ranges + s * 2 + range + (c - start) * 2);
                    if (range != 0 && glyph != 0) glyph = (glyph + delta) & 0xFFFF;
                    if (glyph != 0) out.insert(c);
                }
            }
        }
    }
    return out;
}

} // namespace

TEST(GlyphCover, EveryScreenInBothLanguagesDrawsOnlyLoadedGlyphs) {
    auto bytes = read_file(std::string(VEK_SOURCE_DIR) + "/assets/fonts/NotoSansSC-Regular.ttf");
    ASSERT_TRUE(bytes);
    const std::set<char32_t> has = font_cmap(*bytes);
    ASSERT_GT(has.size(), 20000u);
    ASSERT_TRUE(has.count(U'秒') && has.count(U'些') && has.count(U'？'));

    TempDir d;
    fill_screen_folder(d);
    ScopedEnv ports{"VEK_PORTS", (d / "ports").c_str()};
    ScopedEnv config{"MORVEL_SAVE_DIR", (d / "save").c_str()};

    for (bool zh : {true, false}) {
        for (int code = 0; code < kScreenCount; ++code) {
            auto screen = static_cast<Screen>(code);
            AppState st;
            st.lang_zh = zh;
            st.cwd = d.path;
            reload_listing(st);
            open_screen(st, screen, d);
            RecordingHost host;
            DrawList list;
            // Two frames: the second one is what stays on screen.
            for (int frame = 0; frame < 2; ++frame) {
                prepare_frame_resources(st, host);
                paint_with_glyphs(st, host, list);
            }
            const std::vector<int>& atlas = st.fonts.codepoints;
            std::string missing;
            for (char32_t c : drawn_codepoints(list))
                if (has.count(c) && !std::binary_search(atlas.begin(), atlas.end(), static_cast<int>(c))) {
                    char code[16];
                    std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(c));
                    missing += code;
                }
            EXPECT_EQ(missing, "") << "screen " << code << (zh ? " zh" : " en");
            // A screen that stays the same loads nothing more.
            int loads = host.loads;
            prepare_frame_resources(st, host);
            paint_with_glyphs(st, host, list);
            EXPECT_EQ(host.loads, loads) << "screen " << code << (zh ? " zh" : " en");
            st.job.reset();
        }
    }
}

TEST(GlyphCover, GlyphsOnlyTheDrawListShowsAreLoadedAndLaterDropped) {
    AppState st;
    st.cwd = "/";
    RecordingHost host;
    // A text no state member holds: the draw list is the only place it shows.
    std::vector<char32_t> drawn;
    append_codepoints("鹦鹉", drawn);
    std::sort(drawn.begin(), drawn.end());
    prepare_frame_resources(st, host);
    const std::vector<int>& atlas = st.fonts.codepoints;
    EXPECT_FALSE(std::binary_search(atlas.begin(), atlas.end(), static_cast<int>(U'鹦')));
    EXPECT_TRUE(note_drawn_glyphs(st.fonts, drawn));
    EXPECT_FALSE(note_drawn_glyphs(st.fonts, drawn)); // already wanted: no second reload
    prepare_frame_resources(st, host);
    EXPECT_TRUE(std::binary_search(atlas.begin(), atlas.end(), static_cast<int>(U'鹦')));

    // More glyphs than the atlas takes: the first frame fills it, the same
    // frame again asks for nothing more.
    std::vector<char32_t> many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c)
        many.push_back(c);
    EXPECT_TRUE(note_drawn_glyphs(st.fonts, many));
    EXPECT_EQ(st.fonts.collector.wanted.size(), kMaxGlyphs);
    EXPECT_FALSE(note_drawn_glyphs(st.fonts, many));

    // Off screen and the state changes: the glyphs leave the atlas.
    note_drawn_glyphs(st.fonts, {});
    st.cwd = "/其他";
    prepare_frame_resources(st, host);
    EXPECT_FALSE(std::binary_search(atlas.begin(), atlas.end(), static_cast<int>(U'鹦')));
}
