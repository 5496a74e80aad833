#include "app/screens.h"
#include "browser/browser.h"
#include "screens/list.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/measure.h"

#include <gtest/gtest.h>

namespace {
struct Entry : ::testing::Test {
    AppState st;
    TempDir d;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = d.path;
        reload_listing(st);
    }
    // Replaces whatever request is open, but leaves osk, osk_page and osk_key as the test set
    // them; several tests choose the key before calling this.
    void open(std::string text, bool replace, EntryPurpose p = EntryPurpose::NewFolder) {
        TextEntryRequest req;
        req.text = std::move(text);
        req.replace_on_edit = replace;
        req.purpose = p;
        open_text_entry(st, std::move(req));
    }
    // One call is one frame, so buttons and characters passed together arrive at the same moment,
    // as they do when a single physical key produces both.
    void press(std::initializer_list<Button> bs, std::vector<char32_t> chars = {}) {
        InputFrame in;
        for (Button b : bs)
            in.press(b);
        in.chars = std::move(chars);
        text_entry_input(st, in, 1.0 / 60);
    }
    // The press edge belongs to the first frame only; later frames pass false and just hold the
    // button, which is what drives the repeat timer.
    void hold_erase(bool pressed) {
        InputFrame in;
        if (pressed) in.press(Button::Erase);
        in.hold(Button::Erase);
        text_entry_input(st, in, 1.0 / 60);
    }
    // The placeholder makes an entry that closed too early fail a comparison instead of reading an
    // empty optional.
    std::string text() const { return st.text_entry ? st.text_entry->text : "<closed>"; }
};
} // namespace

TEST_F(Entry, KeyWalksWrap) {
    st.osk = true;
    open("", false);
    struct Case {
        int from;
        Button b;
        int to;
    };
    // The 40 keys form four rows of ten. Left and Right step by 1 through the whole index range,
    // so 9 goes on to 10 in the next row and 0 goes back to 39. Up and Down step by 10 modulo 40:
    // 0 - 10 gives 30, and 35 + 10 gives 5.
    const Case cases[] = {{0, Button::Left, 39}, {0, Button::Up, 30},    {9, Button::Right, 10},
                          {35, Button::Down, 5}, {39, Button::Right, 0}, {12, Button::Up, 2}};
    for (const Case& c : cases) {
        st.osk_key = c.from;
        press({c.b});
        EXPECT_EQ(st.osk_key, c.to) << c.from;
    }
    EXPECT_EQ(osk_key_char(0, 39), "/");
    EXPECT_EQ(osk_key_char(0, 30), "z");
    EXPECT_EQ(osk_key_char(0, 10), "q");
    EXPECT_EQ(osk_key_char(1, 39), "\"");
    EXPECT_EQ(osk_key_char(1, 29), ":");
    EXPECT_EQ(osk_key_char(2, 20), "\\");
    EXPECT_EQ(osk_key_char(2, 30), "0");
    // A size of 1 means one byte, so a non-ASCII key on any page would fail here.
    for (int page = 0; page < 3; ++page)
        for (int k = 0; k < 40; ++k)
            EXPECT_EQ(osk_key_char(page, k).size(), 1u) << page << " " << k;

    // Y turns the page; from the last one, 2, it wraps to 0.
    st.osk_page = 2;
    press({Button::Y});
    EXPECT_EQ(st.osk_page, 0);
}

TEST_F(Entry, ReplaceOnEditAndTheTwoModes) {
    st.osk = true;
    st.osk_page = 0;
    st.osk_key = 10; // q
    open("old name", true);
    press({Button::A});
    EXPECT_EQ(text(), "q");
    press({Button::Select});
    press({Button::X}); // erase with the keyboard on
    EXPECT_EQ(text(), "q");
    open("old name", true);
    press({Button::Erase});
    EXPECT_EQ(text(), "");
    press({}, {U'a', 0x07, 0x7F, 0x85, 0xD800, 0x110000, U'é', U'名'});
    EXPECT_EQ(text(), "aé名");
    // L1/R1 move the caret a character; Backspace deletes the one before it.
    press({Button::L1});
    press({Button::Erase});
    EXPECT_EQ(text(), "a名");
    press({Button::R1});
    press({}, {U'z'});
    EXPECT_EQ(text(), "a名z");

    st.osk = false;
    open("x", false);
    press({Button::X});
    press({Button::Start}); // not the accept button without the keyboard
    EXPECT_EQ(text(), "x ");
    press({Button::B});
    EXPECT_FALSE(st.text_entry);
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(Entry, LimitOf120Characters) {
    st.osk = true;
    open(std::string(119, 'a') + "", false);
    // The limit counts characters, not bytes: 119 + 1 = 120 characters take 122 bytes. After that
    // each way of adding text is tried and must leave it unchanged: a key, Select, typed input,
    // and X with the keyboard off.
    press({}, {U'名'});
    EXPECT_EQ(code_points(text()), 120u);
    std::string full = text();
    press({Button::A});
    press({Button::Select});
    press({}, {U'b'});
    EXPECT_EQ(text(), full);
    st.osk = false;
    press({Button::X});
    EXPECT_EQ(text(), full);
}

TEST_F(Entry, HeldEraseTimingWithTheFrameStep) {
    open(std::string(60, 'x'), false);
    hold_erase(true); // erases on the press
    EXPECT_EQ(text().size(), 59u);
    int frames = 0;
    // The bound of 100 turns a repeat that never fires into a failed check instead of an endless
    // loop.
    while (text().size() == 59u && frames < 100) {
        hold_erase(false);
        ++frames;
    }
    // 0.3 s at 0.016 s per frame: the 19th held frame after the press.
    EXPECT_EQ(frames, 18);
    std::vector<int> gaps;
    for (int k = 0; k < 3; ++k) {
        std::size_t before = text().size();
        int n = 0;
        while (text().size() == before && n < 100) {
            hold_erase(false);
            ++n;
        }
        // Counting in steps of 0.016, three frames give 0.048, just short of 0.05, so a fourth is
        // needed. Equal gaps also show that the time left over is not carried into the next one.
        gaps.push_back(n);
    }
    EXPECT_EQ(gaps, (std::vector<int>{4, 4, 4})); // about every 0.05 s
}

TEST_F(Entry, MaskedPasswordsAndLayout) {
    TextEntryRequest req;
    req.text = "pa55w";
    req.purpose = EntryPurpose::FtpPassword;
    EXPECT_EQ(shown_entry_text(req), "*****");
    req.purpose = EntryPurpose::SmbPassword;
    // Two characters in six bytes give two stars, so the mask does not follow the byte length.
    req.text = "密码";
    EXPECT_EQ(shown_entry_text(req), "**");
    req.purpose = EntryPurpose::FtpUser;
    EXPECT_EQ(shown_entry_text(req), "密码");

    EntryLayout l = text_entry_layout(640, 480, 1.0f, true);
    EXPECT_FLOAT_EQ(l.x, 50);
    EXPECT_FLOAT_EQ(l.y, 94);
    EXPECT_FLOAT_EQ(l.w, 540);
    EXPECT_FLOAT_EQ(l.h, 292);
    // Inside margins of 16 the width is 540 - 32 = 508. Nine gaps of 4 leave 472 for ten keys,
    // 47.2 each. Rows are 30 + 4 = 34 apart, which puts key 39 three steps below the first row and
    // flush with the right margin.
    EXPECT_NEAR(l.key_w, 47.2, 1e-4);
    EXPECT_FLOAT_EQ(l.key_h, 30);
    KeyRect k39 = osk_key_rect(l, 1.0f, 39);
    EXPECT_NEAR(k39.x + k39.w, 50 + 540 - 16, 1e-3);
    EXPECT_FLOAT_EQ(k39.y, 94 + 100 + 3 * 34);
    EntryLayout off = text_entry_layout(640, 480, 1.0f, false);
    EXPECT_FLOAT_EQ(off.w, 420);
    EXPECT_FLOAT_EQ(off.h, 150);
    // On a narrow screen the box gives up its 540 and keeps 10 free on each side: 400 - 20.
    EntryLayout narrow = text_entry_layout(400, 480, 1.0f, true);
    EXPECT_FLOAT_EQ(narrow.w, 380);
}

// A text too long for the input line keeps its end, where the caret is.
TEST_F(Entry, LongTextKeepsTheCaretEndVisible) {
    FakeMeasure m;
    TextEntryRequest req;
    req.text = "/storage/roms/ports/a-very-long-folder-name/another-long-folder-name/新文件夹名字";
    for (float s : {1.0f, 1.5f}) {
        EntryLayout l = text_entry_layout(640 * s, 480 * s, s, true);
        std::string shown = entry_line_text(m, req, l.w, s);
        ASSERT_TRUE(shown.starts_with("…")) << s;
        EXPECT_TRUE(shown.ends_with("新文件夹名字"));
        // Measured with the font size and spacing of the input line; 60 * s of the box width is
        // not available to text.
        EXPECT_LE(m.width(shown, 19 * s, 0.4f * s), l.w - 60 * s);
    }
    EntryLayout off = text_entry_layout(640, 480, 1, false);
    req.text = "short";
    EXPECT_EQ(entry_line_text(m, req, off.w, 1), "short");
    // The mask has to be applied before shortening, so that what remains is stars and no letter of
    // the password.
    req.text = std::string(100, 'p');
    req.purpose = EntryPurpose::FtpPassword;
    std::string stars = entry_line_text(m, req, off.w, 1);
    EXPECT_TRUE(stars.starts_with("…*"));
    EXPECT_EQ(stars.find('p'), std::string::npos);
}

TEST_F(Entry, AcceptHandsOverTheTrimmedText) {
    st.osk = true;
    open("  made  ", false, EntryPurpose::NewFolder);
    // With the keyboard on, Start accepts. The blanks around the name must be gone before the
    // folder is created.
    press({Button::Start});
    EXPECT_FALSE(st.text_entry);
    EXPECT_TRUE(std::filesystem::is_directory(d / "made"));
    EXPECT_EQ(st.toast->text, "Folder created");
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(Entry, KeysThatTypeDoNotAlsoActAsButtons) {
    struct Case {
        bool osk;
        char32_t c;
        Button b;
        std::string expected;
    };
    const Case cases[] = {
        {false, U'q', Button::L1, "abq"}, {false, U'e', Button::R1, "abe"}, {false, U' ', Button::X, "ab "},
        {true, U'E', Button::R1, "abE"},  {true, U' ', Button::X, "ab "},
    };
    for (const Case& c : cases) {
        st.osk = c.osk;
        open("ab", false);
        press({c.b}, {c.c});
        EXPECT_EQ(text(), c.expected) << static_cast<int>(c.b);
        st.text_entry->cursor = 1; // room to move either way
        std::size_t caret = 1;
        press({c.b}); // the same button from the pad still acts: on the text or on the caret
        EXPECT_TRUE(text() != c.expected || entry_cursor(*st.text_entry) != caret) << static_cast<int>(c.b);
    }
    st.osk = true;
    st.osk_key = 5;
    open("", false);
    press({Button::Left, Button::Up}, {U'a', U'w'});
    EXPECT_EQ(st.osk_key, 5);
    EXPECT_EQ(text(), "aw");
}

TEST_F(Entry, RenameSelectsTheStemAndTheCaretEditsInPlace) {
    write_text(d / "photo.final.jpg", "x");
    ::mkdir((d / "album.2024").c_str(), 0755);
    const struct {
        std::string name;
        std::size_t selected; // bytes selected from the start
    } cases[] = {{"photo.final.jpg", 11}, {"album.2024", 10}, {".bashrc", 7}, {"README", 6}, {"名字.txt", 6}};
    for (const auto& c : cases) {
        TextEntryRequest req;
        req.text = c.name;
        req.replace_on_edit = true;
        req.purpose = EntryPurpose::Rename;
        req.paths = {d / c.name};
        open_text_entry(st, std::move(req));
        const TextEntryRequest& r = *st.text_entry;
        EXPECT_EQ(r.sel_begin, 0u) << c.name;
        EXPECT_EQ(r.sel_end, c.selected) << c.name;
        EXPECT_EQ(entry_cursor(r), c.selected) << c.name;
    }
    // The first key replaces the stem; the extension stays.
    open("photo.jpg", true, EntryPurpose::Rename);
    press({}, {U'x'});
    EXPECT_EQ(text(), "x.jpg");
    // Fixing one letter: move, delete, type; three presses, the rest of the name stays.
    open("photo.jpg", true, EntryPurpose::Rename);
    press({Button::L1}); // drops the selection, the caret at its start
    EXPECT_EQ(entry_cursor(*st.text_entry), 0u);
    press({Button::R1});
    press({Button::R1});
    press({Button::Erase});
    press({}, {U'O'});
    EXPECT_EQ(text(), "pOoto.jpg");
    // With the whole text selected (a new name proposed), typing replaces all of it.
    open("file", true, EntryPurpose::BatchRename);
    press({}, {U'n'});
    EXPECT_EQ(text(), "n");
    // Nothing selected: the caret starts at the end and typing appends.
    open("abc", false);
    press({}, {U'd'});
    EXPECT_EQ(text(), "abcd");
    press({Button::L1});
    press({Button::L1});
    press({Button::L1});
    press({Button::L1});
    press({Button::L1});    // stops at the start
    press({Button::Erase}); // nothing before the caret
    press({}, {U'>'});
    EXPECT_EQ(text(), ">abcd");
    // Left and Right move the caret too while the D-pad does not walk the keys.
    st.osk = false;
    open("ab", false);
    press({Button::Left});
    press({}, {U'-'});
    EXPECT_EQ(text(), "a-b");
}

TEST_F(Entry, GoToPathTakesAPathAsLongAsTheSystemAllows) {
    // Typed one character at a time, a path of kEntryMaxPathBytes bytes is taken whole.
    std::string path = "/" + std::string(kEntryMaxPathBytes - 2, 'p');
    open(path, false, EntryPurpose::GoToPath);
    press({}, {U'q'});
    EXPECT_EQ(text().size(), kEntryMaxPathBytes);
    EXPECT_FALSE(st.toast);
    // One byte more is refused, and said.
    press({}, {U'r'});
    EXPECT_EQ(text().size(), kEntryMaxPathBytes);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Path too long, at most " + std::to_string(kEntryMaxPathBytes) + " bytes");
    // A name keeps its limit of characters.
    open(std::string(200, 'n'), false, EntryPurpose::NewFolder);
    press({Button::Erase});
    press({}, {U'x'});
    EXPECT_EQ(text().size(), 199u); // over the limit already: no more typing
}

// A long text shows the part around the caret, cut with "…" on each side it cuts.
TEST_F(Entry, LongTextShowsTheCaretsSurroundings) {
    FakeMeasure m;
    TextEntryRequest req;
    for (int i = 0; i < 40; ++i)
        req.text += "seg" + std::to_string(10 + i) + "/";
    EntryLayout l = text_entry_layout(640, 480, 1, true);
    const float avail = l.w - 60;
    req.cursor = 100;
    EntryLine line = entry_line(m, req, l.w, 1);
    EXPECT_TRUE(line.text.starts_with("…"));
    EXPECT_TRUE(line.text.ends_with("…"));
    EXPECT_LE(m.width(line.text, 19, 0.4f), avail);
    // The caret stands where the text's character 100 is drawn.
    std::size_t shown_before = line.text.find(req.text.substr(94, 6)) + 6;
    EXPECT_NEAR(line.caret_x, m.width(line.text.substr(0, shown_before), 19, 0.4f), 0.01);
    EXPECT_GT(line.caret_x, 0);
    EXPECT_LT(line.caret_x, avail);
    // At the start: no mark on the left, the caret at 0.
    req.cursor = 0;
    line = entry_line(m, req, l.w, 1);
    EXPECT_TRUE(line.text.starts_with("seg10/"));
    EXPECT_FLOAT_EQ(line.caret_x, 0);
    // A selection maps onto what is drawn.
    req.text = "photo.jpg";
    req.cursor = 5;
    req.sel_begin = 0;
    req.sel_end = 5;
    line = entry_line(m, req, l.w, 1);
    EXPECT_EQ(line.text, "photo.jpg");
    EXPECT_FLOAT_EQ(line.sel_x0, 0);
    EXPECT_NEAR(line.sel_x1, m.width("photo", 19, 0.4f), 0.01);
    EXPECT_FLOAT_EQ(line.caret_x, line.sel_x1);
}
