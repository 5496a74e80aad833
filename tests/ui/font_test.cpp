#include "app/screens.h"
#include "base/files.h"
#include "fileops/storage.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/font.h"
#include "ui/preview.h"

#include <algorithm>
#include <gtest/gtest.h>

TEST(Glyphs, SetAssembly) {
    std::vector<int> base = glyph_set({});
    ASSERT_EQ(base.size(), 95u); // '?' is already in the ASCII range
    EXPECT_EQ(base.front(), 32);
    EXPECT_EQ(base.back(), 126);

    // Two of the seven inputs are repeats (U+6587 twice, and 'a' from the ASCII base) and one is
    // zero, which leaves four new entries. The line feed sorts before the space, so it becomes the
    // front.
    std::vector<char32_t> wanted = {0x6587, 0, 'a', 0x4E00, 0x6587, 10, 0x1F600};
    std::vector<int> g = glyph_set(wanted);
    EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    EXPECT_EQ(std::adjacent_find(g.begin(), g.end()), g.end());
    EXPECT_EQ(g.size(), 95u + 4); // 10, U+4E00, U+6587, U+1F600; zero skipped
    EXPECT_EQ(g.front(), 10);
    EXPECT_EQ(g.back(), 0x1F600);
    EXPECT_EQ(std::count(g.begin(), g.end(), 0), 0);

    // 3000 distinct CJK characters: exactly the 2400 lowest are kept.
    std::vector<char32_t> many;
    // Filled from the highest character down, so a cap that kept the first arrivals would keep the
    // wrong end and fail the checks below.
    for (char32_t c = 0x4E00 + 2999; c >= 0x4E00; --c)
        many.push_back(c);
    std::vector<int> capped = glyph_set(many);
    ASSERT_EQ(capped.size(), kMaxGlyphs);
    EXPECT_EQ(capped[94], 126);
    EXPECT_EQ(capped[95], 0x4E00);
    // Index i from 95 on holds 0x4E00 + i - 95, and the last index is kMaxGlyphs - 1, hence the
    // 96.
    EXPECT_EQ(capped.back(), 0x4E00 + static_cast<int>(kMaxGlyphs) - 96);
}

TEST(Glyphs, TextTableAndDecoding) {
    // Every text of the table in both languages, the texts that once showed
    // as '?' among them: 秒 and 钟 of the time left, 些 and ？ of a question.
    auto table = text_table_codepoints();
    for (char32_t c : {U'秒', U'钟', U'些', U'？', U'首', U'▲', U'Q', U'z'})
        EXPECT_TRUE(std::binary_search(table.begin(), table.end(), c))
            << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end());

    // Literals only: comments are not texts; escapes and both quote kinds.
    std::vector<char32_t> lits =
        literal_codepoints("// 注释\nTr a{\"甲\\\"\", \"b\"}; /* 块 */ char c = '乙'; auto d = \"丙\";");
    EXPECT_EQ(lits, (std::vector<char32_t>{'"', 'b', U'丙', U'乙', U'甲'}));

    const struct {
        std::string text;
        std::vector<char32_t> cps;
    } cases[] = {
        {"a文", {'a', 0x6587}},
        {"\xff"
         "b",
         {0xFFFD, 'b'}},
        {"\xe6\x96", {0xFFFD, 0xFFFD}}, // cut sequence
        {"\xf0\x9f\x98\x80", {0x1F600}},
        {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // surrogate
    };
    for (const auto& c : cases) {
        std::vector<char32_t> out;
        append_codepoints(c.text, out);
        EXPECT_EQ(out, c.cps);
    }
}

TEST(Glyphs, ReloadOnlyOnChange) {
    FontState fs;
    std::vector<int> w = glyph_set({});
    EXPECT_TRUE(font_needs_load(fs, w, 20)); // nothing loaded yet
    // Records by hand what a finished load would leave behind, so the following checks each differ
    // from it in one respect.
    fs.codepoints = w;
    fs.pixel_size = 20;
    EXPECT_FALSE(font_needs_load(fs, w, 20));
    EXPECT_TRUE(font_needs_load(fs, w, 40));
    std::vector<char32_t> more = {0x6587};
    EXPECT_TRUE(font_needs_load(fs, glyph_set(more), 20));
    fs.text_scale = text_scale_for(2); // the text size does not rebuild
    EXPECT_FALSE(font_needs_load(fs, w, 20));

    // The pixel size is 20 times the scale. It has to come out as a whole number even for 1.2f,
    // which a float cannot hold exactly.
    const struct {
        float s;
        int px;
    } sizes[] = {{1, 20}, {1.5f, 30}, {2, 40}, {0.75f, 15}, {3, 60}, {1.2f, 24}};
    for (auto c : sizes)
        EXPECT_EQ(font_pixel_size(c.s), c.px) << c.s;
    // Values 0 to 2 pick a text size; 3 and 200 are out of range and fall back to 1.0.
    const struct {
        unsigned v;
        float t;
    } scales[] = {{0, 0.88f}, {1, 1.0f}, {2, 1.12f}, {3, 1.0f}, {200, 1.0f}};
    for (auto c : scales)
        EXPECT_FLOAT_EQ(text_scale_for(c.v), c.t) << c.v;
}

TEST(FontSearch, OrderOfCandidates) {
    TempDir d;
    write_text(d / "custom.ttf", "x");
    write_text(d / "dir/MorvelSans-Regular.ttf", "x");
    write_text(d / "app/bin/assets/fonts/NotoSansSC-Regular.ttf", "x");
    write_text(d / "up/assets/fonts/NotoSansSC-Regular.ttf", "x");
    write_text(d / "work/sub/../assets/fonts/NotoSansSC-Regular.ttf", "x");
    std::filesystem::create_directories(d / "work/sub");
    std::filesystem::create_directories(d / "up/bin");
    std::filesystem::create_directories(d / "empty");
    std::filesystem::create_directories(d / "folder.ttf");
    // Hits below the executable's folder or the working folder come back canonicalised. The
    // expected prefix must be too, or the comparison would fail where the temporary directory is
    // reached through a symbolic link.
    std::string real = std::filesystem::canonical(d.path).string();

    FontEnv e;
    e.vek_font = d / "custom.ttf";
    e.font_dir = d / "dir";
    EXPECT_EQ(find_font_file(e), d / "custom.ttf"); // used as given

    e.vek_font = d / "missing.ttf"; // a missing file falls through
    EXPECT_EQ(find_font_file(e), d / "dir/MorvelSans-Regular.ttf");
    e.vek_font = d / "folder.ttf"; // a folder is not a font file
    EXPECT_EQ(find_font_file(e), d / "dir/MorvelSans-Regular.ttf");

    // vek_font still names the folder, which is rejected, so with font_dir unset the search moves
    // on to the executable's folder.
    e.font_dir.reset();
    e.exe_dir = d / "app/bin";
    EXPECT_EQ(find_font_file(e), real + "/app/bin/assets/fonts/NotoSansSC-Regular.ttf");
    e.exe_dir = d / "up/bin"; // the executable's parent folder
    EXPECT_EQ(find_font_file(e), real + "/up/assets/fonts/NotoSansSC-Regular.ttf");
    // Neither this folder nor its parent, the temporary root, has an assets folder, so both
    // executable candidates miss and the working folder gets its turn.
    e.exe_dir = d / "empty";
    e.cwd = d / "work/sub"; // "../assets" from the working folder, canonicalised
    EXPECT_EQ(find_font_file(e), real + "/work/assets/fonts/NotoSansSC-Regular.ttf");
    e.cwd = d / "empty";
    EXPECT_EQ(find_font_file(e), std::nullopt);
    e.exe_dir.reset();
    e.cwd.reset();
    EXPECT_EQ(find_font_file(e), std::nullopt);
}

TEST(FontSearch, ProgramFolderFromTheLauncherStandsForTheExecutables) {
    // Started through the dynamic loader, /proc/self/exe names the loader.
    const char* old = std::getenv("VEK_PROGRAM_DIR");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("VEK_PROGRAM_DIR", "/card/ports/VEKFiles", 1);
    EXPECT_EQ(FontEnv::from_process().exe_dir, "/card/ports/VEKFiles");
    ::setenv("VEK_PROGRAM_DIR", "", 1); // empty: the executable's own folder
    auto own = FontEnv::from_process().exe_dir;
    ::unsetenv("VEK_PROGRAM_DIR");
    EXPECT_EQ(own, FontEnv::from_process().exe_dir);
    EXPECT_TRUE(own && !own->empty() && *own != "/card/ports/VEKFiles");
    if (saved) ::setenv("VEK_PROGRAM_DIR", saved->c_str(), 1);
}

TEST(FontSearch, ProjectFontIsFoundFromTheSourceTree) {
    FontEnv e;
    // With the other fields unset, the hit has to come from the working folder.
    e.cwd = VEK_SOURCE_DIR;
    auto f = find_font_file(e);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ends_with("assets/fonts/NotoSansSC-Regular.ttf"));
}

namespace {
// Binary search relies on the ascending order that glyph_set gives its result.
bool has(const std::vector<int>& v, char32_t c) {
    return std::binary_search(v.begin(), v.end(), static_cast<int>(c));
}

FsEntry entry(std::string name) {
    FsEntry e;
    // The path must be built before the name is moved from. Its "/x/" is ASCII, so an entry adds
    // no characters beyond those of its name.
    e.path = "/x/" + name;
    e.name = std::move(name);
    return e;
}
} // namespace

TEST(GlyphCollection, FollowsTheStateAndIsStableWithoutChanges) {
    AppState st;
    st.cwd = "/数据";
    st.entries = {entry("歌曲.mp3"), entry("a")};
    const std::vector<int>& g1 = collect_glyphs(st);
    for (char32_t c : {U'数', U'据', U'歌', U'曲', U'秒', U'些'})
        EXPECT_TRUE(has(g1, c)) << std::hex << static_cast<unsigned>(c);
    std::uint64_t gen = st.fonts.collector.generation;
    collect_glyphs(st);
    EXPECT_EQ(st.fonts.collector.generation, gen); // nothing changed

    set_toast(st, "鲸");
    EXPECT_TRUE(has(collect_glyphs(st), U'鲸'));
    st.toast.reset();
    EXPECT_FALSE(has(collect_glyphs(st), U'鲸'));

    // A new listing replaces the old names.
    st.entries = {entry("鱼")};
    const std::vector<int>& g2 = collect_glyphs(st);
    EXPECT_TRUE(has(g2, U'鱼'));
    EXPECT_FALSE(has(g2, U'歌'));

    // A name changed in place on a visible row shows up at once.
    st.entries[0].name = "鸟";
    EXPECT_TRUE(has(collect_glyphs(st), U'鸟'));

    // Rows far below the window still count, through the cached listing.
    std::vector<FsEntry> many(500, entry("x"));
    many[499] = entry("龙");
    st.entries = std::move(many);
    EXPECT_TRUE(has(collect_glyphs(st), U'龙'));

    st.text_entry = TextEntryRequest{};
    st.text_entry->text = "猫";
    st.search = "狗";
    st.bookmarks = {"/书签"};
    const std::vector<int>& g3 = collect_glyphs(st);
    for (char32_t c : {U'猫', U'狗', U'签'})
        EXPECT_TRUE(has(g3, c)) << std::hex << static_cast<unsigned>(c);
}

// Every text a page draws brings its glyphs: the full paths of the storage
// report's largest files and folders, the shared folder on the settings page,
// the folders on the about page, and a preview's text before it is wrapped.
TEST(GlyphCollection, TextsDrawnByThePages) {
    AppState st;
    st.cwd = "/x";
    StorageReport r;
    r.root = "/x";
    r.largest_files = {{"/x/目录/文件.bin", 10}};
    r.largest_folders = {{"/x/影片", 5}};
    st.storage_report = r;
    st.settings.share_root = "/共享";
    const std::vector<int>& g = collect_glyphs(st);
    for (char32_t c : {U'目', U'录', U'文', U'件', U'影', U'片', U'共', U'享'})
        EXPECT_TRUE(has(g, c)) << std::hex << static_cast<unsigned>(c);

    // The variable is set before both calls. Its text counts only once the about page is the
    // current screen.
    ScopedEnv ports{"VEK_PORTS", "/鹰巢"};
    EXPECT_FALSE(has(collect_glyphs(st), U'鹰'));
    st.screen = Screen::AboutScreen;
    EXPECT_TRUE(has(collect_glyphs(st), U'鹰'));

    Preview p;
    p.mode = PreviewMode::Text;
    // Until wrapping has run, the characters exist in text and not in lines, so text itself has to
    // be scanned.
    p.needs_wrap = true;
    p.text = "鲸鱼\n海豚";
    st.preview = std::move(p);
    const std::vector<int>& g2 = collect_glyphs(st);
    for (char32_t c : {U'鲸', U'鱼', U'海', U'豚'})
        EXPECT_TRUE(has(g2, c)) << std::hex << static_cast<unsigned>(c);
    // Imitates the state after wrapping: the text is gone and the lines carry the characters. 鲸 is
    // in no line, so it must drop out.
    st.preview->needs_wrap = false;
    st.preview->text.clear();
    st.preview->lines = {"海豚"};
    const std::vector<int>& g3 = collect_glyphs(st);
    EXPECT_TRUE(has(g3, U'豚'));
    EXPECT_FALSE(has(g3, U'鲸'));
}

TEST(FontSearch, OnlyPlausibleFontFilesReachTheRasteriser) {
    auto font = read_file(std::string(VEK_SOURCE_DIR) + "/assets/fonts/NotoSansSC-Regular.ttf");
    ASSERT_TRUE(font);
    EXPECT_TRUE(sfnt_plausible(*font));
    std::string many_tables = font->substr(0, 12);
    // Bytes 4 and 5 of an sfnt header hold the table count, high byte first. Both at 0xFF claim
    // 65535 tables in a file of 12 bytes.
    many_tables[4] = '\xff';
    many_tables[5] = '\xff';
    // Keeps the header and room for 32 directory records of 16 bytes, 524 bytes in all, and cuts
    // off the table data that the records point to.
    std::string bad_offset = font->substr(0, 12 + 16 * 32);
    const std::string cases[] = {"",
                                 "abc",
                                 std::string(5000, '\x37'),
                                 font->substr(0, 100000),
                                 many_tables,
                                 bad_offset,
                                 std::string("OTTO") + std::string(8, '\0')};
    for (const std::string& c : cases)
        EXPECT_FALSE(sfnt_plausible(c)) << c.size();

    TempDir d;
    write_text(d / "junk.ttf", std::string(4096, 'j'));
    FontState fs;
    fs.path = d / "junk.ttf";
    EXPECT_FALSE(font_file_usable(fs));
    write_text(d / "junk.ttf", *font); // checked once: the verdict stays for the run
    EXPECT_FALSE(font_file_usable(fs));
    // The same path now passes, because the earlier verdict is kept in the FontState and not by
    // file name.
    FontState good;
    good.path = d / "junk.ttf";
    EXPECT_TRUE(font_file_usable(good));
    FontState none;
    EXPECT_FALSE(font_file_usable(none));
}

TEST(FontCoverage, TheFontsMapAndUnreadableOnes) {
    auto font = read_file(std::string(VEK_SOURCE_DIR) + "/assets/fonts/NotoSansSC-Regular.ttf");
    ASSERT_TRUE(font);
    auto cov = font_coverage(*font);
    ASSERT_FALSE(cov.empty());
    EXPECT_TRUE(std::is_sorted(cov.begin(), cov.end()));
    for (char32_t c : {U'A', U'z', U'文', U'秒', U'？', U'…'})
        EXPECT_TRUE(covers(cov, c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {char32_t{0x1F600}, char32_t{0xD55C}, char32_t{0x05D0}, char32_t{0x10FFFF}})
        EXPECT_FALSE(covers(cov, c)) << std::hex << static_cast<unsigned>(c);
    // Cut or garbled files give nothing (or less), never a read past the end.
    for (std::size_t n : {std::size_t{0}, std::size_t{11}, std::size_t{300}, font->size() / 2})
        (void)font_coverage(font->substr(0, n));
    std::string garbled = *font;
    for (std::size_t i = 12; i < garbled.size(); i += 97)
        garbled[i] = static_cast<char>(0xFF);
    (void)font_coverage(garbled);
    EXPECT_TRUE(font_coverage("OTTO").empty());

    EXPECT_EQ(codepoint_label(0x1F600), "U+1F600");
    EXPECT_EQ(codepoint_label(0x41), "U+0041");
    EXPECT_FALSE(covers({}, U'a'));
    EXPECT_TRUE(covers({{U'a', U'c'}, {U'x', U'x'}}, U'x'));
    EXPECT_FALSE(covers({{U'a', U'c'}, {U'x', U'x'}}, U'd'));
}

// Each code point goes to the first font whose character map has it: the UI
// font, then the fallbacks beside it in their order; one none has, to no font.
TEST(FontRouting, CodePointsGoToTheFirstFontThatMapsThem) {
    std::string dir = std::string(VEK_SOURCE_DIR) + "/assets/fonts";
    FontState fs;
    fs.path = dir + "/NotoSansSC-Regular.ttf";
    fs.fallbacks = find_fallback_fonts(dir);
    ASSERT_EQ(fs.fallbacks.size(), std::size(kFallbackFontFiles));
    ASSERT_TRUE(font_file_usable(fs));
    ASSERT_EQ(fs.fallbacks.size(), std::size(kFallbackFontFiles)) << "a fallback font is not usable";
    auto index_of = [&](std::string_view file) {
        for (std::size_t i = 0; i < fs.fallbacks.size(); ++i)
            if (fs.fallbacks[i].path.ends_with(file)) return static_cast<int>(i) + 1;
        return -2;
    };
    struct Case {
        char32_t c;
        int font;
    } cases[] = {
        {U'A', 0},
        {U'文', 0},
        {U'秒', 0},
        {U'한', index_of("NotoSansKR-Hangul.ttf")},
        {U'ㄱ', 0}, // compatibility jamo: the UI font has them
        {char32_t{0x1100}, index_of("NotoSansKR-Hangul.ttf")},
        {U'א', index_of("NotoSansHebrew-Hebrew.ttf")},
        {U'ع', index_of("NotoSansArabic-Arabic.ttf")},
        {U'ก', index_of("NotoSansThai-Thai.ttf")},
        {char32_t{0x1F600}, index_of("NotoEmoji-Emoji.ttf")},
        {char32_t{0x0529}, index_of("NotoSans-Extra.ttf")}, // Cyrillic supplement
        {char32_t{0x10FFFD}, -1},                           // private use: no font, a box
        {char32_t{0x13000}, -1},                            // hieroglyphs: no font, a box
    };
    for (const Case& k : cases)
        EXPECT_EQ(font_for(fs.coverage, fs.fallbacks, k.c), k.font) << std::hex << static_cast<unsigned>(k.c);
    // ASCII and everything while the UI font's map is unknown go to the UI font.
    EXPECT_EQ(font_for({}, fs.fallbacks, char32_t{0x1F600}), 0);
    EXPECT_EQ(font_for(fs.coverage, {}, U'한'), -1);

    // The atlas's map is the union: what a fallback draws is no box.
    Coverage all = combined_coverage(fs.coverage, fs.fallbacks);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
    for (std::size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i].first, all[i - 1].second + 1);
    for (char32_t c : {U'A', U'文', U'한', U'א', U'ก', char32_t{0x1F600}})
        EXPECT_TRUE(covers(all, c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(covers(all, char32_t{0x13000}));

    // Each fallback's em is drawn at the UI font's em, on the UI font's baseline.
    ASSERT_GT(fs.metrics.units_per_em, 0);
    for (const FallbackFont& f : fs.fallbacks) {
        ASSERT_GT(f.metrics.units_per_em, 0) << f.path;
        FallbackScale k = fallback_scale(fs.metrics, f.metrics, 40);
        double em = 40.0 * fs.metrics.units_per_em / (fs.metrics.ascent - fs.metrics.descent);
        EXPECT_NEAR(k.pixel_size * static_cast<double>(f.metrics.units_per_em) /
                        (f.metrics.ascent - f.metrics.descent),
                    em, 0.6)
            << f.path;
        EXPECT_NEAR(em * fs.metrics.ascent / fs.metrics.units_per_em,
                    k.shift_y + em * f.metrics.ascent / f.metrics.units_per_em, 0.6)
            << f.path;
    }
    EXPECT_EQ(fallback_scale(fs.metrics, fs.metrics, 24).pixel_size, 24);
    EXPECT_EQ(fallback_scale(fs.metrics, fs.metrics, 24).shift_y, 0);
    EXPECT_EQ(fallback_scale(fs.metrics, VMetrics{}, 24).pixel_size, 24); // unknown metrics: as loaded
    // A taller font (Arabic's line) is loaded larger so that its letters are not smaller.
    VMetrics tall{1000, 1374, -738}, ui{1000, 1160, -288};
    EXPECT_GT(fallback_scale(ui, tall, 20).pixel_size, 20);
    EXPECT_EQ(font_vmetrics("junk").units_per_em, 0);

    // A fallback that is no font is dropped at the file check.
    TempDir d;
    write_text(d / "NotoSansSC-Regular.ttf", *read_file(*fs.path));
    write_text(d / "NotoSansKR-Hangul.ttf", "not a font");
    FontState bad;
    bad.path = d / "NotoSansSC-Regular.ttf";
    bad.fallbacks = find_fallback_fonts(d.path);
    ASSERT_EQ(bad.fallbacks.size(), 1u);
    ASSERT_TRUE(font_file_usable(bad));
    EXPECT_TRUE(bad.fallbacks.empty());
    EXPECT_EQ(font_for(bad.coverage, bad.fallbacks, U'한'), -1);
}

// Right-to-left runs are shown reversed on the left-to-right line; what lies
// outside them, and numbers inside them, keep their order.
TEST(FontRouting, RightToLeftRunsInShownOrder) {
    struct Case {
        std::string_view text, shown;
    } cases[] = {
        {"plain.txt", "plain.txt"}, {"שלום_עולם.txt", "םלוע_םולש.txt"},
        {"a שלום b", "a םולש b"},   {"שלום 123 עולם", "םלוע 123 םולש"},
        {"مرحبا.txt", "ابحرم.txt"}, {"x_ש", "x_ש"},
        {"12 ש", "12 ש"},           {"", ""},
    };
    for (const Case& k : cases) {
        std::vector<char32_t> t, want;
        append_codepoints(k.text, t);
        append_codepoints(k.shown, want);
        visual_order(t);
        EXPECT_EQ(t, want) << k.text;
    }
}
