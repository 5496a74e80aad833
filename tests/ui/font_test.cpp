#include "app/app.h"
#include "base/files.h"
#include "fileops/storage.h"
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
    for (char32_t c = 0x4E00 + 2999; c >= 0x4E00; --c)
        many.push_back(c);
    std::vector<int> capped = glyph_set(many);
    ASSERT_EQ(capped.size(), kMaxGlyphs);
    EXPECT_EQ(capped[94], 126);
    EXPECT_EQ(capped[95], 0x4E00);
    EXPECT_EQ(capped.back(), 0x4E00 + static_cast<int>(kMaxGlyphs) - 96);
}

TEST(Glyphs, FixedListAndDecoding) {
    auto fixed = fixed_codepoints();
    EXPECT_EQ(fixed.size(), 309u);
    for (char32_t c : {char32_t{0x2713}, char32_t{0x2026}, char32_t{0x25B2}, char32_t{0x25BC},
                       char32_t{0xFF1A}, char32_t{0x9752}, char32_t{0x9996}})
        EXPECT_NE(std::find(fixed.begin(), fixed.end(), c), fixed.end())
            << std::hex << static_cast<unsigned>(c);
    std::vector<char32_t> set(fixed.begin(), fixed.end());
    std::sort(set.begin(), set.end());
    EXPECT_EQ(std::unique(set.begin(), set.end()), set.end());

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
    fs.codepoints = w;
    fs.pixel_size = 20;
    EXPECT_FALSE(font_needs_load(fs, w, 20));
    EXPECT_TRUE(font_needs_load(fs, w, 40));
    std::vector<char32_t> more = {0x6587};
    EXPECT_TRUE(font_needs_load(fs, glyph_set(more), 20));
    fs.text_scale = text_scale_for(2); // the text size does not rebuild
    EXPECT_FALSE(font_needs_load(fs, w, 20));

    const struct {
        float s;
        int px;
    } sizes[] = {{1, 20}, {1.5f, 30}, {2, 40}, {0.75f, 15}, {3, 60}, {1.2f, 24}};
    for (auto c : sizes)
        EXPECT_EQ(font_pixel_size(c.s), c.px) << c.s;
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
    std::string real = std::filesystem::canonical(d.path).string();

    FontEnv e;
    e.vek_font = d / "custom.ttf";
    e.font_dir = d / "dir";
    EXPECT_EQ(find_font_file(e), d / "custom.ttf"); // used as given

    e.vek_font = d / "missing.ttf"; // a missing file falls through
    EXPECT_EQ(find_font_file(e), d / "dir/MorvelSans-Regular.ttf");
    e.vek_font = d / "folder.ttf"; // a folder is not a font file
    EXPECT_EQ(find_font_file(e), d / "dir/MorvelSans-Regular.ttf");

    e.font_dir.reset();
    e.exe_dir = d / "app/bin";
    EXPECT_EQ(find_font_file(e), real + "/app/bin/assets/fonts/NotoSansSC-Regular.ttf");
    e.exe_dir = d / "up/bin"; // the executable's parent folder
    EXPECT_EQ(find_font_file(e), real + "/up/assets/fonts/NotoSansSC-Regular.ttf");
    e.exe_dir = d / "empty";
    e.cwd = d / "work/sub"; // "../assets" from the working folder, canonicalised
    EXPECT_EQ(find_font_file(e), real + "/work/assets/fonts/NotoSansSC-Regular.ttf");
    e.cwd = d / "empty";
    EXPECT_EQ(find_font_file(e), std::nullopt);
    e.exe_dir.reset();
    e.cwd.reset();
    EXPECT_EQ(find_font_file(e), std::nullopt);
}

TEST(FontSearch, ProjectFontIsFoundFromTheSourceTree) {
    FontEnv e;
    e.cwd = VEK_SOURCE_DIR;
    auto f = find_font_file(e);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ends_with("assets/fonts/NotoSansSC-Regular.ttf"));
}

namespace {
bool has(const std::vector<int>& v, char32_t c) {
    return std::binary_search(v.begin(), v.end(), static_cast<int>(c));
}

FsEntry entry(std::string name) {
    FsEntry e;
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
    for (char32_t c : {U'数', U'据', U'歌', U'曲', U'✓', U'青'})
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

    ScopedEnv ports{"VEK_PORTS", "/鹰巢"};
    EXPECT_FALSE(has(collect_glyphs(st), U'鹰'));
    st.screen = Screen::AboutScreen;
    EXPECT_TRUE(has(collect_glyphs(st), U'鹰'));

    Preview p;
    p.mode = PreviewMode::Text;
    p.needs_wrap = true;
    p.text = "鲸鱼\n海豚";
    st.preview = std::move(p);
    const std::vector<int>& g2 = collect_glyphs(st);
    for (char32_t c : {U'鲸', U'鱼', U'海', U'豚'})
        EXPECT_TRUE(has(g2, c)) << std::hex << static_cast<unsigned>(c);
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
    many_tables[4] = '\xff';
    many_tables[5] = '\xff';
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
    FontState good;
    good.path = d / "junk.ttf";
    EXPECT_TRUE(font_file_usable(good));
    FontState none;
    EXPECT_FALSE(font_file_usable(none));
}
