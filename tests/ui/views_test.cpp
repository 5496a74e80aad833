/*
 * Checks what the screens and overlays draw, by painting them into a list of draw commands instead
 * of onto a display. A test fills an AppState, calls a paint function and then searches the list
 * for texts, shapes and colours at positions worked out from the layout. Commands pile up in the
 * list, so a test that paints again clears it first, by hand or through paint_list. Menu labels
 * and item counts are tested as plain strings, without painting.
 */
#include "measure.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/progress.h"
#include "screens/properties.h"
#include "screens/sort.h"
#include "screens/theme.h"
#include "screens/views.h"
#include "state/labels.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace {
FsEntry entry(std::string name, bool dir, std::uint64_t size = 0, std::uint64_t mtime = 0) {
    FsEntry e;
    // The path is built before the name is moved from; the other way round it could lose the file
    // name.
    e.path = "/data/" + name;
    e.name = std::move(name);
    e.is_dir = dir;
    e.size = size;
    e.mtime = mtime;
    e.kind = dir ? FileKind::Folder : FileKind::Other;
    return e;
}

struct Views : ::testing::Test, PaintProbe {
    AppState st;

    // At 640x480 the scale is 1, so the layout numbers in the tests can be read as they stand.
    // Other sizes multiply them by ui_scale.
    void SetUp() override {
        apply_theme(0);
        st.lang_zh = false;
        st.cwd = "/data";
        size(640, 480);
    }
    // Going through update_screen_metrics keeps the screen size and ui_scale in step.
    void size(float w, float h) { update_screen_metrics(st, w, h); }
    void fill(std::size_t n) {
        st.entries.clear();
        // Entry i is 100 * i bytes, so file2 shows "200 B". The time is 1 and not 0, because 0
        // stands for an unknown time and shows no date.
        for (std::size_t i = 0; i < n; ++i)
            st.entries.push_back(entry("file" + std::to_string(i), false, 100 * i, 1));
    }
    std::size_t count_kind(DrawCmd::Kind k) const {
        std::size_t n = 0;
        for (const DrawCmd& d : list)
            n += d.kind == k;
        return n;
    }
    void paint_list() {
        // Clearing destroys the commands of the last paint, so a DrawCmd pointer taken earlier
        // must not be used after this call.
        list.clear();
        paint_list_screen(st, p);
    }
};
} // namespace

// The footer's hints end before the counter and the free space, whatever
// their widths: marks, a large text size and a long count push hints out.
TEST_F(Views, FooterHintsStopBeforeTheCounterAndTheFreeSpace) {
    struct Case {
        float w, h;
        bool large, zh;
        std::size_t entries, marks;
    };
    const Case cases[] = {{640, 480, true, false, 1234, 1234},
                          {640, 480, false, false, 1234, 3},
                          {640, 480, true, true, 1234, 1234},
                          {1280, 720, true, false, 1234, 1234},
                          {480, 360, false, false, 50, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + (c.large ? " large" : "") + (c.zh ? " zh" : ""));
        st.lang_zh = c.zh;
        m.text_scale = c.large ? 1.12f : 1.0f;
        size(c.w, c.h);
        fill(c.entries);
        st.marks.clear();
        // The marks are the paths of the first entries, so a case must not ask for more marks than
        // entries.
        for (std::size_t i = 0; i < c.marks; ++i)
            st.marks.insert(st.entries[i].path);
        st.disk_space = DiskSpace{123456789012ull, 234567890123ull};
        paint_list();
        // Footer texts left to right: the hint labels, then the counter and the free space.
        std::vector<const DrawCmd*> row;
        // The lowest 40 units of the screen hold the footer. At 640x480 the list panel ends at 52
        // + 388 = 440, so taking texts with y above 440 leaves out the rows.
        for (const DrawCmd& d : list)
            if (d.kind == DrawCmd::Kind::Text && d.r.y > st.screen_h - 40 * st.ui_scale) row.push_back(&d);
        // Once the texts are sorted by x, comparing neighbours is enough to find an overlap, in
        // whatever order they were drawn.
        std::sort(row.begin(), row.end(), [](const DrawCmd* a, const DrawCmd* b) { return a->r.x < b->r.x; });
        ASSERT_GE(row.size(), 3u);
        for (std::size_t i = 1; i < row.size(); ++i)
            EXPECT_LE(row[i - 1]->r.x + m.width(row[i - 1]->text, row[i - 1]->size, row[i - 1]->spacing),
                      row[i]->r.x)
                << "'" << row[i - 1]->text << "' runs into '" << row[i]->text << "'";
        // Without this check, a footer that left out the free space would pass the overlap test.
        EXPECT_TRUE(std::any_of(row.begin(), row.end(), [](const DrawCmd* d) {
            return d->text.ends_with(" free") || d->text.ends_with("可用");
        }));
    }
    m.text_scale = 1.0f;
}

TEST_F(Views, RowsAt640) {
    fill(20);
    st.entries[1] = entry("docs", true);
    st.cursor = 2;
    st.marks.insert(st.entries[3].path);
    paint_list();
    const Palette& c = palette();
    // Panel, cursor row with its bar, zebra on the odd folder row, marked row tint.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {10, 52, 620, 388}, c.panel), 1u);
    // Row i starts at 52 + 30 * i: the folder in row 1 at 82, the cursor row 2 at 112, the marked
    // row 3 at 142. Rows lie 1 unit inside the panel on both sides, so they start at 11 and are
    // 618 wide.
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 112, 618, 30}, faded(c.accent, 0.14f)), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 112, 3, 30}, c.accent), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 82, 618, 30}, faded(c.panel_raised, 0.5f)), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 142, 618, 30}, faded(c.accent, 0.08f)), 1u);
    // The box of 13 is centred in its row: 142 + (30 - 13) / 2 = 150.5.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {18, 150.5f, 13, 13}, c.accent), 1u);
    const DrawCmd* check = text("✓");
    ASSERT_TRUE(check);
    EXPECT_FLOAT_EQ(check->r.x, 20.5f);
    EXPECT_FLOAT_EQ(check->r.y, 148.5f);
    EXPECT_EQ(check->color, c.bg_bottom);

    const DrawCmd* folder = text("docs");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->color, kFolderName); // not the cursor row
    EXPECT_FLOAT_EQ(folder->r.x, 36);
    EXPECT_FLOAT_EQ(folder->r.y, 87.5f);
    const DrawCmd* word = text("folder");
    ASSERT_TRUE(word);
    // The tag stands to the left of the size column, which takes 62 here.
    EXPECT_FLOAT_EQ(word->r.x, 640 - 58 - 62);
    const DrawCmd* size = text("200 B"); // file2, right-aligned at W - 22
    ASSERT_TRUE(size);
    // The width has to be measured with the size and spacing the text is drawn with, or the right
    // edge would come out wrong.
    EXPECT_FLOAT_EQ(size->r.x + m.width("200 B", 15, 0.3f), 618);
    EXPECT_EQ(text("file2")->color, c.text);

    // 12 rows drawn, no date column, no "At" prefix.
    EXPECT_TRUE(text("file11"));
    // 388 / 30 is 12.9, and a row that does not fit whole is not drawn, so row 11 is the last.
    EXPECT_FALSE(text("file12"));
    EXPECT_FALSE(text("2000-01-01 08:00"));
    EXPECT_TRUE(text("/data"));
    // Footer pills at y = 451; counter with marks.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {12, 451, 20, 19}, faded(c.accent, 0.16f)), 1u);
    EXPECT_TRUE(text("1 marked / 20 items"));
}

TEST_F(Views, DetailColumnsAndPrefixAt1280x720) {
    // The scale is 1.5 here, so sizes and distances are those of 640x480 times 1.5: the size text
    // goes from 15 to 22.5.
    size(1280, 720);
    fill(3);
    st.entries[2].mtime = 0;
    paint_list();
    // A time of 1 second reads 08:00, so dates are expected eight hours ahead of UTC.
    const DrawCmd* date = text("1970-01-01 08:00");
    ASSERT_TRUE(date);
    EXPECT_FLOAT_EQ(date->r.x, 1280 - 126 * 1.5f);
    EXPECT_EQ(date->color, faded(palette().text_dim, 0.85f));
    std::size_t dates = 0;
    for (const DrawCmd& d : list)
        dates += d.kind == DrawCmd::Kind::Text && d.text == "1970-01-01 08:00";
    EXPECT_EQ(dates, 2u); // unknown time: no date
    EXPECT_TRUE(text("At  /data"));
    const DrawCmd* size = text("100 B");
    ASSERT_TRUE(size);
    // The size ends at 1280 - 33 - 177 = 1070: 33 is the right margin of 22 at scale 1.5, and 177
    // is the room left for the date.
    EXPECT_FLOAT_EQ(size->r.x + m.width("100 B", 22.5f, 0.45f), 1280 - 33 - 177);

    st.settings.detail = false;
    paint_list();
    EXPECT_FALSE(text("1970-01-01 08:00"));
}

// A long folder name stops a gap before the folder tag at every size, in both
// languages and with or without the detail columns; file names keep their limit.
TEST_F(Views, LongFolderNameStopsBeforeItsTag) {
    const std::string long_name(200, 'w');
    const std::string long_zh = [] {
        std::string t;
        for (int i = 0; i < 60; ++i)
            t += "游戏";
        return t;
    }();
    const struct {
        float w, h;
        bool detail, zh;
    } cases[] = {{640, 480, true, false},
                 {640, 480, false, true},
                 {1280, 720, true, true},
                 {1280, 720, false, false},
                 {480, 360, true, false}};
    for (const auto& k : cases) {
        size(k.w, k.h);
        st.settings.detail = k.detail;
        st.lang_zh = k.zh;
        // A long folder, a short file and a long file. The cursor goes on the short one, so that
        // neither long name is drawn as the cursor row.
        st.entries = {entry(k.zh ? long_zh : long_name, true), entry("x", false, 5),
                      entry(long_name, false, 5)};
        st.cursor = 1;
        paint_list();
        const float s = st.ui_scale;
        // The column widths change with the screen size and the detail setting, so the expected
        // places are computed from the layout and not written as numbers.
        ListLayout l = list_layout(k.w, k.h, s, k.detail);
        const DrawCmd* tag = text(k.zh ? "文件夹" : "folder");
        ASSERT_TRUE(tag);
        EXPECT_FLOAT_EQ(tag->r.x, k.w - 58 * s - l.size_col - l.date_col);
        const DrawCmd* name = nullptr;
        const DrawCmd* file = nullptr;
        // Both long names end in "…". The folder is row 0, which lies between 52 and 82 units, so
        // y tells the two apart.
        for (const DrawCmd& d : list) {
            if (d.kind != DrawCmd::Kind::Text || !d.text.ends_with("…")) continue;
            if (d.r.y < 52 * s + 30 * s)
                name = &d;
            else
                file = &d;
        }
        ASSERT_TRUE(name && file);
        float end = name->r.x + m.width(name->text, 18 * s, 0.4f * s);
        EXPECT_LE(end, tag->r.x - 8 * s) << k.w << " " << k.detail;
        // The lower bound catches a name cut too early: it must end less than one text size, 18 *
        // s, before the limit.
        EXPECT_GT(end, tag->r.x - 8 * s - 18 * s) << "the longest prefix that fits";
        EXPECT_LE(m.width(file->text, 18 * s, 0.4f * s), k.w - 54 * s - l.size_col - l.date_col);
        // The file's name ends before its size begins, in the compact list too.
        const DrawCmd* size5 = nullptr;
        // Both files show "5 B". A size is drawn 1 unit lower than the name in its row, so y picks
        // the one that belongs to the long file.
        for (const DrawCmd& d : list)
            if (d.kind == DrawCmd::Kind::Text && d.text == "5 B" && d.r.y == file->r.y + 1 * s) size5 = &d;
        ASSERT_TRUE(size5) << k.w << " " << k.detail;
        EXPECT_LE(file->r.x + m.width(file->text, 18 * s, 0.4f * s), size5->r.x - 10 * s)
            << k.w << " " << k.detail;
    }
}

TEST(Texts, CountsTakeTheNumbersForm) {
    // English uses the singular for 1 alone, so 0 and 21 take the plural. Chinese has one form for
    // 1 and 2.
    const struct {
        std::uint64_t n;
        bool zh;
        const char* text;
    } cases[] = {{0, false, "0 items"}, {1, false, "1 item"}, {2, false, "2 items"},
                 {1, true, "1 项"},     {2, true, "2 项"},    {21, false, "21 items"}};
    for (const auto& c : cases)
        EXPECT_EQ(tr::items_text(c.n, c.zh), c.text);
}

TEST_F(Views, EmptyFolderAndScrollThumb) {
    paint_list();
    const DrawCmd* msg = text("This folder is empty");
    ASSERT_TRUE(msg);
    // The message stands 45 percent down the panel, at 52 + 174.6, and is centred on the panel's
    // width of 620.
    EXPECT_FLOAT_EQ(msg->r.y, 52 + 0.45f * 388);
    EXPECT_FLOAT_EQ(msg->r.x, 10 + (620 - m.width("This folder is empty", 17, 0.4f)) / 2);
    EXPECT_TRUE(text("0 items"));
    st.lang_zh = true;
    paint_list();
    EXPECT_TRUE(text("0 项"));
    EXPECT_TRUE(text("这个文件夹是空的"));

    Rgba thumb = faded(palette().accent, 0.6f);
    // The lambda reads the list when it is called, so it counts the thumbs of the latest paint.
    // The colour and x = 624 tell a thumb from other rounded shapes.
    auto thumbs = [&] {
        std::size_t n = 0;
        for (const DrawCmd& d : list)
            n += d.kind == DrawCmd::Kind::Rounded && d.color == thumb && d.r.x == 624;
        return n;
    };
    // Twelve rows of 30 fit into the panel's 388, so 13 entries are the fewest that need a thumb.
    fill(12);
    paint_list();
    EXPECT_EQ(thumbs(), 0u);
    EXPECT_FALSE(text("这个文件夹是空的"));
    fill(13);
    paint_list();
    EXPECT_EQ(thumbs(), 1u);
}

TEST_F(Views, NarrowFooterDropsRightmostHints) {
    fill(5);
    paint_list();
    EXPECT_TRUE(text("Quit"));
    // The marked paths lie outside the current folder and still count in the footer.
    for (std::size_t i = 0; i < 5; ++i)
        st.marks.insert("/elsewhere/" + std::to_string(i) + std::string(40, 'm'));
    size(480, 360);
    paint_list();
    EXPECT_TRUE(text("5 marked / 5 items"));
    EXPECT_FALSE(text("Quit"));
    EXPECT_TRUE(text("Open"));
    // Whatever is dropped is a tail of the list.
    const char* labels[] = {"Open", "Back", "Mark", "Menu", "Page", "Help", "Quit"};
    // Once one label is missing, the labels after it have to be missing too. A hint dropped from
    // the middle would fail here.
    bool gone = false;
    for (const char* l : labels) {
        if (!text(l))
            gone = true;
        else
            EXPECT_FALSE(gone) << l;
    }
}

TEST_F(Views, HeaderShortensLongPathsFromTheStart) {
    st.cwd = "/storage/roms/" + std::string(200, 'x') + "/游戏合集";
    paint_list();
    const DrawCmd* where = nullptr;
    // The path loses its front, so the drawn text is found by its leading "…" and must still end
    // in the last folder.
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Text && d.text.starts_with("…")) where = &d;
    ASSERT_TRUE(where);
    EXPECT_TRUE(where->text.ends_with("/游戏合集"));
    // The text ends 12 units before the right edge of the screen. Adding its width to its start
    // may round, hence the tolerance.
    EXPECT_NEAR(where->r.x + m.width(where->text, 15, 0.4f), 628, 1e-3);
    st.search = "results";
    paint_list();
    EXPECT_TRUE(text("results"));
}

TEST_F(Views, ConfirmationColoursAndButtons) {
    const Palette& c = palette();
    // choice = true selects Cancel and choice = false selects the action. The button named in a
    // case is therefore filled with its own colour when choice is false.
    const struct {
        ConfirmKind kind;
        bool choice;
        const char* button;
        Rgba message;
        bool use_trash = true;
    } cases[] = {
        // Only what cannot be undone is in the danger colour.
        {ConfirmKind::Delete, true, "Delete", c.accent},
        {ConfirmKind::Delete, false, "Delete", c.danger, false},
        {ConfirmKind::RemoteDelete, true, "Delete", c.danger},
        {ConfirmKind::Extract, false, "Extract", c.accent},
        {ConfirmKind::EmptyTrash, true, "Empty", c.danger},
        {ConfirmKind::Quit, true, "Quit", c.accent},
        {ConfirmKind::CleanGameList, false, "Remove", c.accent},
    };
    for (const auto& k : cases) {
        // The setting changes the colour of Delete, since the recycle bin makes a delete undoable.
        // RemoteDelete is in the danger colour even with the bin on.
        st.settings.use_trash = k.use_trash;
        ConfirmRequest r;
        r.kind = k.kind;
        r.choice = k.choice;
        r.message = Tr{"问题", "Question"};
        r.subject = "subject";
        st.confirm = r;
        list.clear();
        paint_confirm_overlay(st, p);
        SCOPED_TRACE(k.button);
        const DrawCmd* q = text("Question");
        ASSERT_TRUE(q);
        EXPECT_EQ(q->color, k.message);
        EXPECT_FLOAT_EQ(q->r.x, 128);
        EXPECT_FLOAT_EQ(q->r.y, 178);
        Rgba action = k.message;
        // The selected button is filled with its colour at 0.9; the other with panel_raised.
        EXPECT_EQ(count(DrawCmd::Kind::Rounded, {128, 266, 110, 36},
                        k.choice ? c.panel_raised : faded(action, 0.9f)),
                  1u);
        // The buttons stand at the two ends of the text area: 128 on the left and 512 - 110 = 402
        // on the right. A selected Cancel is filled with the accent, even beside a dangerous
        // action.
        EXPECT_EQ(count(DrawCmd::Kind::Rounded, {402, 266, 110, 36},
                        k.choice ? faded(c.accent, 0.9f) : c.panel_raised),
                  1u);
        const DrawCmd* b = text(k.button);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->color, k.choice ? c.text : c.bg_bottom);
        EXPECT_EQ(text("Cancel")->color, k.choice ? c.bg_bottom : c.text);
    }
}

TEST_F(Views, ConfirmationShowsItsComposedQuestionFitted) {
    ConfirmRequest r;
    r.kind = ConfirmKind::CleanGameList;
    r.message = Tr{"问题", "Question"};
    r.message_text = "Remove 4 entries whose file is gone?";
    r.subject = "A, B, C, …";
    st.confirm = r;
    paint_confirm_overlay(st, p);
    // A composed message_text takes the place of the translated message; the two are not drawn
    // together.
    EXPECT_FALSE(text("Question"));
    const DrawCmd* q = text(r.message_text);
    ASSERT_TRUE(q);
    EXPECT_FLOAT_EQ(q->r.x, 128);
    // A question wider than the panel ends in an ellipsis inside it.
    st.confirm->message_text = std::string(200, 'x');
    list.clear();
    paint_confirm_overlay(st, p);
    const DrawCmd* longer = nullptr;
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Text && d.text.starts_with("xxx")) longer = &d;
    ASSERT_TRUE(longer);
    EXPECT_TRUE(longer->text.ends_with("…"));
    // The text area ends at 512, as far from the right edge of the screen as 128 is from the left.
    // The ellipsis counts towards the width.
    EXPECT_LE(longer->r.x + m.width(longer->text, 17, 0.4f), 512);
}

TEST_F(Views, MenuWindowScrollsAndColoursDangerousItems) {
    // The danger colour marks what cannot be undone: emptying the bin, and a
    // delete only while the bin is off.
    st.menu_items = {Action::Copy, Action::Delete, Action::Quit, Action::EmptyTrash};
    // The cursor is on Delete, so it gets the full text colour while other plain items are dim.
    // The danger colour outranks both, as the check with the bin switched off shows.
    st.menu_cursor = 1;
    paint_menu_overlay(st, p);
    const Palette& c = palette();
    EXPECT_EQ(text("Delete")->color, c.text);
    EXPECT_EQ(text("Quit")->color, c.text_dim);
    EXPECT_EQ(text("Empty recycle bin")->color, c.danger);
    EXPECT_EQ(text("Copy")->color, c.text_dim);
    st.settings.use_trash = false;
    list.clear();
    paint_menu_overlay(st, p);
    EXPECT_EQ(text("Delete")->color, c.danger);
    st.settings.use_trash = true;

    // Eleven items meet a window of ten rows. With the cursor on item 10 the window starts at item
    // 1, so Copy is out and About takes the tenth place, 30 * 9 below the first.
    st.menu_items.assign(11, Action::Refresh);
    st.menu_items[0] = Action::Copy;
    st.menu_items[10] = Action::About;
    st.menu_cursor = 10;
    list.clear();
    paint_menu_overlay(st, p);
    EXPECT_FALSE(text("Copy")); // scrolled out
    const DrawCmd* about = text("About");
    ASSERT_TRUE(about);
    RectF panel = centred(640, 480, 300, 344);
    EXPECT_FLOAT_EQ(about->r.y, panel.y + 40 + 30 * 9 + 5);
    EXPECT_EQ(
        count(DrawCmd::Kind::Rounded, {panel.x + 293, panel.y + 42 + 274, 2, 22}, faded(c.accent, 0.7f)), 1u);
}

TEST_F(Views, ThemeChooserAt640) {
    apply_theme(2);
    // Moving in the chooser keeps the cursor and the active theme together. They are set apart
    // here so that the "in use" tag in row 2 can be told from the highlight in row 3.
    st.theme_cursor = 3;
    paint_theme_overlay(st, p);
    const Palette& c = palette();
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {150, 118, 340, 244}, kModalPanel), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {0, 0, 640, 480}, scrim(140)), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {151, 119, 338, 2}, faded(c.accent, 0.35f)), 1u);
    // The panel's top is (480 - 244) / 2 = 118. Rows start 40 below it and are 34 apart, so row 3
    // is at 118 + 40 + 102 = 260.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {158, 260, 324, 32}, faded(c.accent, 0.18f)), 1u);
    EXPECT_EQ(text("Glacier")->color, c.text);
    EXPECT_EQ(text("Violet")->color, c.text_dim);
    const DrawCmd* tag = text("in use");
    ASSERT_TRUE(tag);
    EXPECT_FLOAT_EQ(tag->r.y, 118 + 40 + 68 + 9);
    EXPECT_FLOAT_EQ(tag->r.x + m.width("in use", 13, 0.3f), 474);
    // The swatch takes its colour from the theme it stands for, here theme 4, and not from the
    // active palette.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {170, 302, 14, 14}, theme_at(4).colors.bg_top), 1u);
    apply_theme(0);
}

// On Paper the modal panels and the toast draw with the light roles, and the
// list's folder names with a colour of the theme.
TEST_F(Views, PaperDrawsLightTextOnTheDarkPanels) {
    apply_theme(4);
    // m is a local palette here and hides the fixture's member of the same name.
    const Palette& m = modal_palette();
    // If both palettes had the same text colour, the checks below could not tell which one was
    // used.
    ASSERT_NE(m.text, palette().text);
    st.menu_items = {Action::Copy, Action::Cut};
    st.menu_cursor = 0;
    paint_menu_overlay(st, p);
    EXPECT_EQ(text("Copy")->color, m.text);
    EXPECT_EQ(text("Cut")->color, m.text_dim);
    EXPECT_EQ(text("Actions")->color, m.accent);
    list.clear();
    set_toast(st, "Done");
    paint_toast(st, p);
    EXPECT_EQ(text("Done")->color, m.text);
    fill(2);
    st.entries[0] = entry("docs", true);
    // The cursor is on the file, so the folder name is drawn with its own colour and not as the
    // cursor row.
    st.cursor = 1;
    paint_list();
    EXPECT_EQ(text("docs")->color, palette().accent_dim);
    EXPECT_EQ(text("file1")->color, palette().text);
    apply_theme(0);
}

TEST_F(Views, ToastFadesAndProgressCounts) {
    set_toast(st, "Done");
    paint_toast(st, p);
    EXPECT_EQ(text("Done")->color.a, 255);
    // With 0.2 seconds left the toast is at half strength: 255 * 0.5 cut to 127. The fill is its
    // first draw command and fades by the same factor.
    st.toast->seconds_left = 0.2;
    list.clear();
    paint_toast(st, p);
    EXPECT_EQ(text("Done")->color.a, 127);
    EXPECT_EQ(list[0].color, toast_fill(0.5f));
    EXPECT_FLOAT_EQ(list[0].r.y, 406);

    st.job.emplace();
    st.job->label = "Copying";
    list.clear();
    paint_progress_overlay(st, p);
    EXPECT_TRUE(text("0")); // no total known yet: the count alone
    // More done than the total must not push the bar past its full width of 384. The count is
    // still shown as it is.
    st.job->progress->done = 30;
    st.job->progress->total = 10;
    list.clear();
    paint_progress_overlay(st, p);
    EXPECT_TRUE(text("30 / 10"));
    RectF panel = centred(640, 480, 420, 140);
    // Until the sizes are known the bar only sweeps; then it fills by bytes.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {panel.x + 18, panel.y + 58, 384, 12}, palette().accent), 0u);
    st.job->progress->sized = true;
    list.clear();
    paint_progress_overlay(st, p);
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {panel.x + 18, panel.y + 58, 384, 12}, palette().accent),
              1u); // capped
    // A quarter of the bytes fills 384 / 4 = 96. One MiB in 2 seconds makes 512 K/s, and the 3 MiB
    // left take 6 seconds at that speed.
    st.job->progress->bytes_total = 4u << 20;
    st.job->progress->bytes_done = 1u << 20;
    // The elapsed time is taken from the state's clock, so the test moves the clock instead of
    // waiting.
    st.clock = st.job->started + 2;
    list.clear();
    paint_progress_overlay(st, p);
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {panel.x + 18, panel.y + 58, 96, 12}, palette().accent), 1u);
    EXPECT_TRUE(text("1.0 M / 4.0 M · 512 K/s · 6 s"));
}

TEST_F(Views, SortMenuArrowStaysOnTheActiveKey) {
    const Palette& c = palette();
    // Key 1 is Size. The loop puts the cursor on that row first and then on row 3, Type, and the
    // arrow has to stay in the Size row both times.
    st.sort_key = 1;
    st.sort_desc = true;
    RectF panel = centred(640, 480, 320, 202);
    ASSERT_EQ(panel.x, 160);
    for (int cursor : {1, 3}) {
        st.sort_cursor = cursor;
        list.clear();
        paint_sort_overlay(st, p);
        SCOPED_TRACE(cursor);
        const DrawCmd* arrow = text("▼");
        ASSERT_TRUE(arrow);
        EXPECT_FALSE(text("▲"));
        EXPECT_EQ(arrow->color, c.accent);
        EXPECT_FLOAT_EQ(arrow->r.x, panel.x + 320 - 34);
        EXPECT_FLOAT_EQ(arrow->r.y, panel.y + 40 + 32 + 6); // the Size row
        float top = panel.y + 40 + 32 * static_cast<float>(cursor);
        // The highlight follows the cursor. Rows are 32 apart and the highlight is 30 high, which
        // leaves 2 units between neighbours.
        EXPECT_EQ(count(DrawCmd::Kind::Rounded, {panel.x + 8, top, 304, 30}, faded(c.accent, 0.18f)), 1u);
        EXPECT_EQ(text("Type")->color, cursor == 3 ? c.text : c.text_dim);
        EXPECT_EQ(text("Size")->color, cursor == 1 ? c.text : c.text_dim);
    }
    st.sort_desc = false;
    list.clear();
    paint_sort_overlay(st, p);
    EXPECT_TRUE(text("▲"));
    EXPECT_FALSE(text("▼"));
}

TEST_F(Views, PropertiesRowsAndBusyNotice) {
    const Palette& c = palette();
    const char* labels[] = {"Name", "Path", "Size", "Contains", "Type", "Modified", "Permissions"};
    // The overlay draws the label and value strings it is given, so made-up values are enough and
    // no file is needed.
    for (const char* l : labels)
        st.properties.rows.emplace_back(l, std::string("value of ") + l);
    st.properties.rows[1].second = "/data/" + std::string(300, 'p');
    paint_properties_overlay(st, p);
    RectF panel = centred(640, 480, 470, 292);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {0, 0, 640, 480}, scrim(153)), 1u);
    // Rows start 46 below the panel's top and are 29 apart, so the seventh is at 46 + 174 = 220,
    // within the panel's height of 292.
    for (int i = 0; i < 7; ++i) {
        const DrawCmd* l = text(labels[i]);
        ASSERT_TRUE(l) << labels[i];
        EXPECT_FLOAT_EQ(l->r.x, panel.x + 18);
        EXPECT_FLOAT_EQ(l->r.y, panel.y + 46 + 29 * static_cast<float>(i));
        EXPECT_EQ(l->color, c.text_dim);
    }
    EXPECT_TRUE(text("value of Permissions"));
    EXPECT_FALSE(text(st.properties.rows[1].second)); // shortened to fit
    EXPECT_TRUE(text("A / B to close"));

    // Without this clear, the commands of the properties overlay would still be in the list and
    // the check for an empty one would fail.
    list.clear();
    paint_busy_notice(st, p);
    EXPECT_TRUE(list.empty()); // nothing pending
    st.task.emplace();
    st.task->label = "Analyzing";
    paint_busy_notice(st, p);
    RectF busy = centred(640, 480, 360, 96);
    // 127 is a lighter scrim than the 140 of the theme chooser and the 153 of the properties, and
    // it is the value the contrast test computes with.
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {0, 0, 640, 480}, scrim(127)), 1u);
    const DrawCmd* label = text("Analyzing");
    ASSERT_TRUE(label);
    EXPECT_FLOAT_EQ(label->r.x, busy.x + 20);
    EXPECT_FLOAT_EQ(label->r.y, busy.y + 22);
    const DrawCmd* back = text("Back when it finishes");
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->r.y, busy.y + 54);
    EXPECT_EQ(back->color, c.text_dim);
}

TEST(MenuLabel, ComposedLabels) {
    // The state is built up step by step and not reset between checks, so a later label depends on
    // the marks, clipboard and sorting set before it.
    AppState st;
    st.lang_zh = false;
    EXPECT_EQ(menu_label(st, Action::Copy), "Copy");
    st.marks = {"/a"};
    EXPECT_EQ(menu_label(st, Action::Delete), "Delete"); // one mark: plain
    // With several marks Copy, Cut and Delete show the count, while Rename stays plain.
    st.marks = {"/a", "/b", "/c"};
    EXPECT_EQ(menu_label(st, Action::Copy), "Copy (3 items)");
    EXPECT_EQ(menu_label(st, Action::Cut), "Cut (3 items)");
    EXPECT_EQ(menu_label(st, Action::Delete), "Delete (3 items)");
    EXPECT_EQ(menu_label(st, Action::Rename), "Rename");
    // Paste counts the clipboard and not the marks: 2 items while 3 are marked. The cut flag turns
    // its wording into Move.
    st.clipboard = {"/x", "/y"};
    EXPECT_EQ(menu_label(st, Action::Paste), "Paste clipboard (2 items)");
    st.clipboard_cut = true;
    EXPECT_EQ(menu_label(st, Action::Paste), "Move clipboard (2 items)");
    EXPECT_EQ(menu_label(st, Action::HiddenFiles), "Show hidden files");
    // The label names what choosing the item will do, so it says Hide while hidden files are
    // shown.
    st.show_hidden = true;
    EXPECT_EQ(menu_label(st, Action::HiddenFiles), "Hide hidden files");
    st.sort_key = 2;
    st.sort_desc = true;
    EXPECT_EQ(menu_label(st, Action::SortBy), "Sort: Modified ▼");
    EXPECT_EQ(menu_label(st, Action::Quit), "Quit");
    EXPECT_EQ(menu_label(st, Action::CopyAlias), "Copy (3 items)");

    // The language alone changes here; the three marks, the cut clipboard and the sorting carry
    // over from above.
    st.lang_zh = true;
    EXPECT_EQ(menu_label(st, Action::Delete), "删除 (3 项)");
    EXPECT_EQ(menu_label(st, Action::Paste), "移动 剪贴板 (2 项)");
    EXPECT_EQ(menu_label(st, Action::SortBy), "排序: 时间 ▼");
    st.sort_key = 0;
    st.sort_desc = false;
    EXPECT_EQ(menu_label(st, Action::SortBy), "排序: 名称 ▲");
    // The doubled word is correct: the first 隐藏 is the verb "hide" and the second belongs to
    // "hidden files".
    EXPECT_EQ(menu_label(st, Action::HiddenFiles), "隐藏隐藏文件");
    EXPECT_EQ(menu_label(st, Action::ShareWifi), "局域网传文件");
}

TEST_F(Views, SearchHitsShowTheirFolder) {
    st.cwd = "/data";
    st.search = "notes";
    FsEntry deep = entry("notes.txt", false, 5);
    // entry() places a file directly in /data, so the path is replaced to put this hit deeper. Its
    // folder is shown relative to the current one, as games/saves, while a hit in /data itself
    // reads "current folder".
    deep.path = "/data/games/saves/notes.txt";
    FsEntry here = entry("notes.md", false, 5);
    here.path = "/data/notes.md";
    FsEntry long_one = entry(std::string(120, 'n') + ".txt", false, 5);
    long_one.path = "/data/a/very/deep/folder/" + long_one.name;
    st.entries = {deep, here, long_one};
    paint_list();
    const DrawCmd* folder = text("games/saves");
    ASSERT_TRUE(folder);
    const DrawCmd* name = text("notes.txt");
    ASSERT_TRUE(name);
    EXPECT_GE(folder->r.x, name->r.x + m.width("notes.txt", 18, 0.4f) + 12);
    EXPECT_EQ(folder->color, palette().text_dim);
    EXPECT_TRUE(text("current folder"));
    // A long name keeps most of the room and both end before the size.
    const DrawCmd* cut = nullptr;
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Text && d.text.starts_with("nnn")) cut = &d;
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->text.ends_with("…"));
    const DrawCmd* where = nullptr;
    // A folder is drawn 3 units lower than the name in its row. The y is needed because the hit
    // above ends in "folder" too. The exact comparison holds since these positions are multiples
    // of 0.5, which a float stores without rounding.
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Text && d.r.y == cut->r.y + 3 && d.text.ends_with("folder")) where = &d;
    ASSERT_TRUE(where);
    // The folder has to end before the size column, at 640 - 54 - 62 = 524, with 0.01 allowed for
    // rounding.
    EXPECT_LE(where->r.x + m.width(where->text, 13, 0.3f), 640 - 54 - 62 + 0.01);
    // Outside a search no folder is shown.
    st.search.reset();
    paint_list();
    EXPECT_FALSE(text("games/saves"));
}
