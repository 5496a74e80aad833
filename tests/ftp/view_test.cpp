// The FTP page laid out without a window.
#include "base/format.h"
#include "ftp/ftp.h"
#include "screens/ftp.h"
#include "screens/views.h"
#include "state/state.h"
#include "ui/measure.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {
// PaintProbe supplies the paint target and the recorded draw commands that list, count() and
// text() work on, so a test paints a page and then checks exact rectangles, colours and strings.
struct FtpView : ::testing::Test, PaintProbe {
    AppState st;

    void SetUp() override {
        // Theme, language and screen size come first because the expected colours, English labels
        // and pixel positions depend on them. At 640 x 480 the layout numbers apply unscaled.
        apply_theme(0);
        st.lang_zh = false;
        update_screen_metrics(st, 640, 480);
    }
    // Entry 0 is the folder; file number i sits at index i + 1 with size 1000 * i, so f0 has size
    // 0 and f1 has 1000.
    void connect(std::size_t files) {
        FtpBrowser b;
        b.session.host = "nas";
        b.remote_folder = "/pub";
        b.entries.push_back({"music", 0, true});
        for (std::size_t i = 0; i < files; ++i)
            b.entries.push_back({"f" + std::to_string(i), 1000 * i, false});
        st.ftp = std::move(b);
    }
    void paint() {
        // Draw commands add up, so without this a second paint would still find the texts of the
        // first.
        list.clear();
        paint_ftp(st, p);
    }
};
} // namespace

TEST_F(FtpView, NothingWithoutAConnection) {
    paint();
    EXPECT_TRUE(list.empty());
}

TEST_F(FtpView, HeaderRowsAndFooterAt640) {
    // 21 entries, more than a page holds. Cursor 2 is f1, and scroll top 1 makes f0 the first row.
    connect(20);
    st.ftp->cursor = 2;
    st.ftp->scroll_top = 1;
    paint();
    const Palette& c = palette();
    // Header: badge behind "FTP" (FakeMeasure: 3 * 9.5 + 2 * 0.6 wide), location right-aligned.
    float tw = 3 * 9.5f + 2 * 0.6f;
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {4, 9, tw + 16, 27}, faded(c.accent_dim, 0.35f)), 1u);
    const DrawCmd* title = text("FTP");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->r, (RectF{12, 14, 0, 0}));
    const DrawCmd* where = text("nas:/pub");
    ASSERT_TRUE(where);
    EXPECT_FLOAT_EQ(where->r.x + m.width("nas:/pub", 15, 0.4f), 640 - 12);
    EXPECT_EQ(where->color, c.text_dim);
    EXPECT_EQ(count(DrawCmd::Kind::Line, {10, 45, 630, 45}, c.border), 1u);
    // The panel is H - 92 high: 480 - 92 = 388, from 52 down to 440, which leaves 40 for the
    // footer.
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {10, 52, 620, 388}, c.panel), 1u);

    // Rows from the scroll top: entry 1 at y = 52, the cursor (entry 2) at 82.
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 82, 618, 30}, faded(c.accent, 0.14f)), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 82, 3, 30}, c.accent), 1u);
    EXPECT_EQ(count(DrawCmd::Kind::Rect, {11, 52, 618, 30}, faded(c.panel_raised, 0.5f)), 1u);
    EXPECT_FALSE(text("music/")) << "scrolled out";
    const DrawCmd* f0 = text("f0");
    ASSERT_TRUE(f0);
    EXPECT_EQ(f0->r, (RectF{24, 58, 0, 0}));
    EXPECT_EQ(f0->color, c.text);
    // 1000 is the size of f1, the cursor's row, hence the y of 82 + 8.
    const DrawCmd* size = text(format_size(1000));
    ASSERT_TRUE(size);
    EXPECT_FLOAT_EQ(size->r.x + m.width(format_size(1000), 14, 0.3f), 640 - 22);
    EXPECT_FLOAT_EQ(size->r.y, 82 + 8);
    // 12 rows fit; entries 1..12 are drawn.
    EXPECT_TRUE(text("f11"));
    // 388 / 30 gives 12 whole rows, and entry 12 is f11, so f12 must not be drawn even in part.
    EXPECT_FALSE(text("f12"));

    // Footer: five pairs, pills at H - 27, keys at H - 24, labels at H - 26.
    const char* keys[] = {"A", "B", "X", "Y", "L/R"};
    const char* labels[] = {"Download/Open", "Up/Close", "New folder", "Menu", "Page"};
    // x walks the footer from left to right: pill, gap of 5, label, gap of 12. A narrow key still
    // gets a pill 20 wide: "A" measures 6, and 6 + 12 = 18 is raised to 20.
    float x = 12;
    for (int i = 0; i < 5; ++i) {
        float kw = m.width(keys[i], 12, 0.2f), lw = m.width(labels[i], 14, 0.3f);
        float pw = std::max(kw + 12, 20.0f);
        EXPECT_EQ(count(DrawCmd::Kind::Rounded, {x, 480 - 27, pw, 19}, faded(c.accent, 0.16f)), 1u)
            << keys[i];
        const DrawCmd* k = text(keys[i]);
        ASSERT_TRUE(k);
        EXPECT_FLOAT_EQ(k->r.y, 480 - 24);
        const DrawCmd* l = text(labels[i]);
        ASSERT_TRUE(l) << labels[i];
        EXPECT_FLOAT_EQ(l->r.x, x + pw + 5);
        EXPECT_FLOAT_EQ(l->r.y, 480 - 26);
        x += pw + 5 + lw + 12;
    }
}

TEST_F(FtpView, FolderColoursEmptyFolderAndLargeScreen) {
    connect(1);
    paint();
    const Palette& c = palette();
    // The cursor is on the folder: text colour; off it, the accent at 0.9.
    ASSERT_TRUE(text("music/"));
    EXPECT_EQ(text("music/")->color, c.text);
    st.ftp->cursor = 1;
    paint();
    EXPECT_EQ(text("music/")->color, faded(c.accent, 0.9f));
    // Both entries have size 0; only the file shows it.
    std::size_t sizes = 0;
    for (const DrawCmd& d : list)
        sizes += d.kind == DrawCmd::Kind::Text && d.text == format_size(0);
    EXPECT_EQ(sizes, 1u);

    // The cursor goes back to 0 with the entries, so it does not point past the emptied list.
    st.ftp->entries.clear();
    st.ftp->cursor = 0;
    update_screen_metrics(st, 1280, 720);
    paint();
    const DrawCmd* empty = text("This folder is empty");
    ASSERT_TRUE(empty);
    // The scale is 720 / 480 = 1.5, so the panel is 720 - 138 = 582 high and the message starts
    // 45% of the way down it.
    const float s = 1.5f, ph = 720 - 92 * s;
    EXPECT_FLOAT_EQ(empty->r.y, 52 * s + 0.45f * ph);
    EXPECT_FLOAT_EQ(empty->r.x,
                    10 * s + (1280 - 20 * s - m.width("This folder is empty", 16 * s, 0.3f * s)) / 2);
    EXPECT_EQ(count(DrawCmd::Kind::Rounded, {10 * s, 52 * s, 1280 - 20 * s, ph}, c.panel), 1u);

    // A long location keeps its end.
    st.ftp->remote_folder = "/" + std::string(400, 'x') + "/end";
    paint();
    // The flag makes the test fail when no shortened location is drawn; the width check inside the
    // loop would then never run.
    bool found = false;
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Text && d.text.ends_with("/end") && d.text.starts_with("…")) {
            found = true;
            EXPECT_LE(m.width(d.text, 15 * s, 0.4f * s), 1280 - m.width("FTP", 19 * s, 0.6f * s) - 40 * s);
        }
    EXPECT_TRUE(found);
}

TEST_F(FtpView, PageRows) {
    EXPECT_EQ(ftp_page_rows(480, 1.0f), 12u);
    EXPECT_EQ(ftp_page_rows(720, 1.5f), 12u);
    // 100 - 92 leaves 8 pixels, less than one row, yet the result stays at 1.
    EXPECT_EQ(ftp_page_rows(100, 1.0f), 1u);
}

TEST_F(FtpView, BusyNoticeShowsTheTransferLabel) {
    auto [tx, rx] = Channel<FtpTransferResult>::make();
    st.ftp_pending = FtpPending{std::move(rx), "Downloading a.txt"};
    paint_busy_notice(st, p);
    ASSERT_TRUE(text("Downloading a.txt"));
    EXPECT_TRUE(text("B cancels"));
    // A task's label wins when both are pending.
    auto [ttx, trx] = Channel<JobEvent>::make();
    st.task = TaskSlot{std::move(trx), "Extracting"};
    // paint_busy_notice() is called directly, without the clearing that paint() does, so the first
    // notice has to be dropped by hand. st.ftp_pending is still set here.
    list.clear();
    paint_busy_notice(st, p);
    EXPECT_TRUE(text("Extracting"));
    EXPECT_FALSE(text("Downloading a.txt"));
}

TEST_F(FtpView, LongToastWrapsOnScreen) {
    // A mount error shown whole: it wraps into lines inside the screen, none of it lost.
    std::string reason =
        "Mount failed: mount error(19): No such device Refer to the mount.cifs(8) manual page "
        "(e.g. man mount.cifs) and kernel log messages (dmesg)";
    set_toast(st, reason);
    list.clear();
    paint_toast(st, p);
    std::string joined;
    int lines = 0;
    for (const DrawCmd& d : list) {
        if (d.kind != DrawCmd::Kind::Text) continue;
        ++lines;
        EXPECT_GE(d.r.x, 0.0f);
        EXPECT_LE(d.r.x + m.width(d.text, 15, 0.3f), 640.0f) << d.text;
        // Lines are joined with one space, so the text matches only if each break fell on a space;
        // a word cut in two would come back with a space inside it.
        joined += (joined.empty() ? "" : " ") + d.text;
    }
    EXPECT_GT(lines, 1);
    EXPECT_EQ(joined, reason);
}
