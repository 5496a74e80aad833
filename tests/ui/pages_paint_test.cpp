// Geometry of the pages and panels painted into the draw list, without a
// window: help, about, settings, storage, share, text entry and preview.
#include "fileops/storage.h"
#include "measure.h"
#include "net/server.h"
#include "qr/qr.h"
#include "screens/about.h"
#include "screens/help.h"
#include "screens/preview.h"
#include "screens/settings.h"
#include "screens/share.h"
#include "screens/storage.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "texts/texts.h"

#include <gtest/gtest.h>

namespace {
struct Size {
    float w, h;
};
// These give scales 1 and 1.5 (the help clip grows from 454 to 681 wide), so an offset that is not
// multiplied by the scale can pass at the first size but not at the second.
constexpr Size kSizes[] = {{640, 480}, {1280, 720}};

// Paints one page at a time and lets a test search the recorded commands. A test calls size(),
// changes st, calls paint(), then compares the commands with places worked out from st.ui_scale.
// PaintProbe supplies the painter, the fake measure and text(). GoogleTest builds a new fixture
// for each test, so changes to st last from one loop pass to the next but not into another test.
struct Pages : ::testing::Test, PaintProbe {
    AppState st;

    void SetUp() override {
        // The theme is set without passing a state, so it is shared by the process and another
        // test may have left a different one.
        apply_theme(0);
        st.lang_zh = false;
        st.cwd = "/data";
    }
    // Call this before reading st.ui_scale or painting: the page functions receive only st and the
    // painter, so the screen size must reach them through st.
    void size(Size z) { update_screen_metrics(st, z.w, z.h); }
    template <class Fn> void paint(Fn fn) {
        // Clearing keeps an earlier page out of the counts. It also invalidates the DrawCmd
        // pointers returned by text(), all() and clipped_texts(), so look commands up again after
        // each paint.
        list.clear();
        fn(st, p);
    }
    std::vector<const DrawCmd*> all(DrawCmd::Kind k) const {
        std::vector<const DrawCmd*> v;
        for (const DrawCmd& c : list)
            if (c.kind == k) v.push_back(&c);
        return v;
    }
    // Texts drawn between the first scissor and its end.
    std::vector<const DrawCmd*> clipped_texts() const {
        std::vector<const DrawCmd*> v;
        bool in = false;
        // The flag follows each begin and end, so a page with several clips would have their texts
        // joined in draw order. The help and storage tests therefore check first that there is
        // exactly one clip.
        for (const DrawCmd& c : list) {
            if (c.kind == DrawCmd::Kind::ScissorBegin)
                in = true;
            else if (c.kind == DrawCmd::Kind::ScissorEnd)
                in = false;
            else if (in && c.kind == DrawCmd::Kind::Text)
                v.push_back(&c);
        }
        return v;
    }
};
} // namespace

// At 640 x 480 the panel is 470 x 320 at (85, 80), and the clip starts 4 right and 42 down from
// there, at (89, 122). At scale 1.5 it is 705 x 480 at (287.5, 120), and the offsets 6 and 63 give
// (293.5, 183).
TEST_F(Pages, HelpPanelRowsAndScroll) {
    struct Case {
        Size z;
        std::size_t scroll;
        RectF clip;
        std::string_view first_key;
    };
    // Panel min(470 S, W - 36 S) x min(320 S, H - 30 S), centred; 9 of 14 rows.
    const Case cases[] = {
        {{640, 480}, 0, {89, 122, 454, 248}, "▲▼ / stick"}, // English keys in the English UI
        {{640, 480}, 99, {89, 122, 454, 248}, "L1 / R1"},   // held at the last page
        {{1280, 720}, 0, {293.5f, 183, 681, 372}, "▲▼ / stick"},
    };
    for (const Case& c : cases) {
        size(c.z);
        // With 9 of 14 rows shown, 14 - 9 = 5 is the furthest useful scroll, so 99 has to be
        // clamped while painting.
        st.help_scroll = c.scroll;
        paint(paint_help_overlay);
        auto clips = all(DrawCmd::Kind::ScissorBegin);
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0]->r, c.clip) << c.z.w;
        auto rows = clipped_texts();
        ASSERT_EQ(rows.size(), 18u) << c.z.w; // key and text of 9 rows
        // Keys and descriptions alternate in the list: rows[0] and rows[1] are on one line, and
        // rows[2] is the key of the next.
        EXPECT_EQ(rows[0]->text, c.first_key);
        const float s = st.ui_scale;
        EXPECT_FLOAT_EQ(rows[0]->r.x, c.clip.x + 14 * s);
        EXPECT_FLOAT_EQ(rows[1]->r.x, c.clip.x + 104 * s); // description column
        EXPECT_FLOAT_EQ(rows[2]->r.y - rows[0]->r.y, 26 * s);
        // Track and thumb of the scroll bar: 14 rows do not fit.
        EXPECT_EQ(all(DrawCmd::Kind::Rounded).size(), 1u + 2u); // panel, track, thumb
        ASSERT_TRUE(text("Up/Down scroll · A / B to close"));
    }
}

TEST_F(Pages, AboutRowsWrapAndPushTheNextDown) {
    for (Size z : kSizes) {
        size(z);
        const float s = st.ui_scale;
        // The path has 14 + 120 = 134 characters and no space to break at, so wrapping has to
        // split it inside a word.
        st.cwd = "/storage/roms/" + std::string(120, 'x'); // the folder row wraps
        paint(paint_about_page);
        const DrawCmd* folder = text("Folder");
        const DrawCmd* storage = text("Storage");
        ASSERT_TRUE(folder && storage);
        EXPECT_FLOAT_EQ(folder->r.x, 28 * s);
        // Counts the value lines from the Folder label's top to just above the Storage label. The
        // column is recognised by its exact left edge, 102 S.
        std::size_t lines = 0;
        for (const DrawCmd* c : all(DrawCmd::Kind::Text))
            lines += c->r.x == 102 * s && c->r.y >= folder->r.y && c->r.y < storage->r.y;
        EXPECT_GE(lines, 2u) << z.w;
        // The expected place uses the number of lines really drawn, so the test holds wherever the
        // text wraps.
        EXPECT_FLOAT_EQ(storage->r.y, about_next_row_y(folder->r.y, s, lines));
        // Every wrapped line fits the value column.
        for (const DrawCmd* c : all(DrawCmd::Kind::Text)) {
            // The column starts at 102 S and is W - 142 S wide, so it stops 40 S before the right
            // edge: from 102 to 600 on the 640 wide screen.
            if (c->r.x == 102 * s) {
                EXPECT_LE(m.width(c->text, c->size, c->spacing), z.w - 142 * s);
            }
        }
        const DrawCmd* version = text("0.1.0");
        ASSERT_TRUE(version);
        EXPECT_FLOAT_EQ(version->r.y, 68 * s + 22 * s);
    }
}

TEST_F(Pages, SettingsCursorValuesAndThumb) {
    struct Case {
        Size z;
        std::size_t cursor;
    };
    for (Case c : {Case{{640, 480}, 0}, Case{{640, 480}, 8}, Case{{1280, 720}, 4}}) {
        size(c.z);
        const float s = st.ui_scale, w = st.screen_w;
        std::size_t v = settings_visible_rows(st.screen_h, s);
        st.settings_cursor = c.cursor;
        // Scrolls just far enough to make the cursor's row the last visible one. If v were 8,
        // cursor 8 would give scroll 1 and land on row 7, counted from 0.
        st.settings_scroll = c.cursor >= v ? c.cursor - v + 1 : 0;
        paint(paint_settings_page);
        // Row texts start at 70 S and are 36 S apart. Cursor 4 without scrolling at scale 1.5
        // gives 105 + 4 * 54 = 321.
        float y = 70 * s + 36 * s * static_cast<float>(c.cursor - st.settings_scroll);
        const Palette& pal = palette();
        std::size_t bars = 0;
        for (const DrawCmd* r : all(DrawCmd::Kind::Rect)) {
            if (r->r == RectF{12 * s, y - 4 * s, w - 24 * s, 30 * s}) {
                EXPECT_EQ(r->color, faded(pal.accent, 0.16f));
            }
            // The accent bar has the same corner and height as the highlight, so its width of 3 S
            // is what tells them apart.
            bars += r->r == RectF{12 * s, y - 4 * s, 3 * s, 30 * s} && r->color == pal.accent;
        }
        EXPECT_EQ(bars, 1u) << c.z.w << " " << c.cursor;
        std::vector<SettingsRow> rows = settings_rows(st);
        // Values end 28 S from the right edge.
        const DrawCmd* value = nullptr;
        // Different rows can show the same value, so the height, one S below the row's y, picks
        // out the cursor's.
        for (const DrawCmd* t : all(DrawCmd::Kind::Text))
            if (t->text == rows[c.cursor].value && t->r.y == y + s) value = t;
        ASSERT_TRUE(value) << c.cursor;
        EXPECT_FLOAT_EQ(value->r.x + m.width(value->text, value->size, value->spacing), w - 28 * s);
        // The scroll bar only when the rows do not fit.
        std::size_t rounded = all(DrawCmd::Kind::Rounded).size(); // header badge and page panel first
        EXPECT_EQ(rounded, 2u + (v < rows.size() ? 2u : 0u)) << c.z.w;
    }
}

TEST_F(Pages, StorageLinesClippedToThePanel) {
    for (Size z : kSizes) {
        size(z);
        const float s = st.ui_scale;
        // On the second pass the first pass's report is still in st, so the page must go by
        // scan_done and not by whether a report exists.
        st.scan_done = false;
        paint(paint_storage_page);
        EXPECT_TRUE(all(DrawCmd::Kind::ScissorBegin).empty()); // nothing before a scan finished

        StorageReport r;
        r.root = "/data";
        r.files = 3;
        r.empty_folders = {"/data/e1", "/data/e2"};
        st.storage_report = r;
        st.scan_done = true;
        paint(paint_storage_page);
        auto clips = all(DrawCmd::Kind::ScissorBegin);
        ASSERT_EQ(clips.size(), 1u);
        // This is (10, 52, 620, 388) on the small screen and (15, 78, 1250, 582) on the large one.
        EXPECT_EQ(clips[0]->r, (RectF{10 * s, 52 * s, z.w - 20 * s, z.h - 92 * s}));
        std::vector<ReportLine> lines = storage_lines(st);
        std::vector<float> tops = storage_line_tops(lines, 0, z.h, s);
        auto drawn = clipped_texts();
        ASSERT_EQ(drawn.size(), tops.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            // Headings sit at the line's top; other lines are indented 10 S more and drawn one S
            // lower.
            bool heading = lines[i].style == LineStyle::Heading;
            EXPECT_FLOAT_EQ(drawn[i]->r.x, heading ? 26 * s : 36 * s) << i;
            EXPECT_FLOAT_EQ(drawn[i]->r.y, heading ? tops[i] : tops[i] + s) << i;
        }
    }
}

TEST_F(Pages, ShareQrBesideTheHelpTexts) {
    for (Size z : kSizes) {
        size(z);
        const float s = st.ui_scale;
        // st.share must be null here, which is why each pass ends by resetting it.
        paint(paint_share_page);
        EXPECT_FALSE(text("Scan the code to send files")); // not sharing: the page frame only

        st.share = std::make_unique<ShareServer>();
        st.share->share_url = "http://192.0.2.7:8090";
        st.share->shared_root = "/data";
        st.share_qr = std::make_shared<QrMatrix>(*encode_qr(st.share->share_url));
        paint(paint_share_page);
        const QrMatrix& qr = *st.share_qr;
        ShareQrLayout l = share_qr_layout(z.w, z.h, s, qr.size);
        // Four quiet modules on each side; the help texts start right of the code and fit the page.
        EXPECT_FLOAT_EQ(l.box, (static_cast<float>(qr.size) + 8) * l.module + 8 * s);
        // The box includes 8 S beyond the code and its quiet zone; that is taken off before the 20
        // S gap to the texts is added.
        EXPECT_FLOAT_EQ(l.text_x, l.x + l.box - 8 * s + 20 * s);
        EXPECT_GT(l.text_w, 0);
        std::size_t dark = 0;
        for (int r = 0; r < qr.size; ++r)
            for (int c = 0; c < qr.size; ++c)
                dark += qr.dark(r, c);
        // One rectangle is expected for each dark module. A painter that merged neighbouring
        // modules into one strip would fail this count, even if it looked the same.
        std::size_t cells = 0;
        for (const DrawCmd* c : all(DrawCmd::Kind::Rect)) {
            if (c->color != kQrDark) continue;
            ++cells;
            // l.x is the left edge of the quiet zone, so dark cells start four modules in. The
            // right edge may overrun by up to one pixel.
            EXPECT_GE(c->r.x, l.x + 4 * l.module - 0.01f);
            EXPECT_LE(c->r.x + c->r.w, l.x + (static_cast<float>(qr.size) + 4) * l.module + 1);
        }
        EXPECT_EQ(cells, dark);
        const DrawCmd* url = text("http://192.0.2.7:8090");
        ASSERT_TRUE(url);
        EXPECT_FLOAT_EQ(url->r.x, 28 * s);
        for (const DrawCmd* t : all(DrawCmd::Kind::Text)) {
            if (t->r.x == l.text_x) {
                EXPECT_LE(m.width(t->text, t->size, t->spacing), l.text_w);
            }
        }

        // The longest address, with its key: drawn whole inside the panel, beside a larger code.
        st.share->share_url = "http://255.255.255.255:8095";
        st.share->key = "abcdefgh";
        // From here use st.share_qr, not qr: this assignment can free the matrix that qr refers
        // to, and l was worked out for the smaller code.
        st.share_qr = std::make_shared<QrMatrix>(*encode_qr(share_link(*st.share)));
        paint(paint_share_page);
        const DrawCmd* long_url = text("http://255.255.255.255:8095/?k=abcdefgh");
        ASSERT_TRUE(long_url);
        EXPECT_LE(28 * s + m.width(long_url->text, long_url->size, long_url->spacing), z.w - 10 * s - 16 * s);
        // The link has 39 characters, which takes a version 3 QR code: 17 + 4 * 3 = 29 modules a
        // side.
        EXPECT_EQ(st.share_qr->size, 29);
        st.share->key.clear();

        // The server stays set, so the page has to tell sharing without a code apart from not
        // sharing at all.
        st.share_qr.reset(); // the address too long for a code
        paint(paint_share_page);
        for (const DrawCmd* c : all(DrawCmd::Kind::Rect))
            EXPECT_NE(c->color, kQrDark);
        EXPECT_TRUE(text("The address is too long to encode"));
        st.share.reset();
    }
}

TEST_F(Pages, TextEntryBoxCaretAndKeys) {
    struct Case {
        Size z;
        bool osk;
        double clock;
        bool caret;
    };
    // The clocks sample the caret's blink: shown at 0.0, hidden at 0.6 and shown again at 1.1.
    for (Case c : {Case{{640, 480}, true, 0.0, true}, Case{{640, 480}, false, 0.6, false},
                   Case{{1280, 720}, true, 1.1, true}}) {
        size(c.z);
        const float s = st.ui_scale;
        st.osk = c.osk;
        st.clock = c.clock;
        // The selection stays at 11 even when the on-screen keyboard is off, where no key may be
        // drawn for it.
        st.osk_key = 11;
        TextEntryRequest req;
        req.text = "saves";
        req.title = tr::new_folder_title;
        st.text_entry = req;
        paint(paint_text_entry_overlay);
        EntryLayout l = text_entry_layout(c.z.w, c.z.h, s, c.osk);
        const DrawCmd* shown = text("saves");
        ASSERT_TRUE(shown);
        EXPECT_FLOAT_EQ(shown->r.x, l.x + 26 * s);
        EXPECT_FLOAT_EQ(shown->r.y, l.y + 61 * s);
        // Size and spacing must equal the painter's, because the caret is placed by this width. At
        // scale 1 it is 5 * 9.5 + 4 * 0.4 = 49.1, so the caret stands at l.x + 77.1, 2 past the
        // end of the text.
        float tw = m.width("saves", 19 * s, 0.4f * s);
        std::size_t carets = 0;
        for (const DrawCmd* r : all(DrawCmd::Kind::Rect))
            carets += r->r == RectF{l.x + 28 * s + tw, l.y + 61 * s, 2 * s, 22 * s};
        EXPECT_EQ(carets, c.caret ? 1u : 0u) << c.z.w;
        // Modal panel and input box, then one key cap each (the selected one outlined).
        std::size_t keys = 0, selected = 0;
        for (const DrawCmd* r : all(DrawCmd::Kind::Rounded)) {
            // Key caps are found by their rectangle, as the panel and the input box are rounded
            // commands too.
            for (int k = 0; k < kOskKeys; ++k) {
                KeyRect kr = osk_key_rect(l, s, k);
                if (r->r != RectF{kr.x, kr.y, kr.w, kr.h}) continue;
                ++keys;
                if (k == st.osk_key) selected += r->color == palette().accent_dim;
            }
        }
        EXPECT_EQ(keys, c.osk ? std::size_t(kOskKeys) : 0u);
        EXPECT_EQ(selected, c.osk ? 1u : 0u);
    }
    st.text_entry.reset();
}

TEST_F(Pages, PreviewImageTextAndMessage) {
    for (Size z : kSizes) {
        size(z);
        const float s = st.ui_scale;
        PreviewRect panel = preview_panel(z.w, z.h, s);
        // Image: one image command centred on the panel, turned as asked.
        for (unsigned turn : {0u, 1u}) {
            Preview pv;
            pv.name = "photo.png";
            pv.mode = PreviewMode::Image;
            pv.texture = 5;
            pv.texture_w = 64;
            pv.texture_h = 48;
            pv.image_w = 640;
            pv.image_h = 480;
            pv.rotation = turn;
            st.preview = std::move(pv);
            paint(paint_preview_page);
            auto images = all(DrawCmd::Kind::Image);
            ASSERT_EQ(images.size(), 1u);
            // Placement works from the texture's 64 x 48, while the label below shows the image's
            // own 640 x 480.
            ImagePlacement pl = place_image(panel, 64, 48, 1.0f, turn);
            EXPECT_EQ(images[0]->texture, 5u);
            EXPECT_EQ(images[0]->turns, turn);
            // For an image the command's x and y are the centre of the panel, not a top left
            // corner.
            EXPECT_EQ(images[0]->r,
                      (RectF{panel.x + panel.w / 2, panel.y + panel.h / 2, pl.draw_w, pl.draw_h}));
            EXPECT_TRUE(text("640 × 480"));
        }
        st.preview->texture = 0; // not uploaded: nothing drawn in the panel
        paint(paint_preview_page);
        EXPECT_TRUE(all(DrawCmd::Kind::Image).empty());

        // Text: the rows that fit, clipped, with the thumb when there are more.
        Preview pt;
        pt.mode = PreviewMode::Text;
        // Rows are 20 S apart, so at most 24 fit the height of either screen; 100 lines from top
        // 10 always leave more below.
        for (int i = 0; i < 100; ++i)
            pt.lines.push_back("line " + std::to_string(i));
        pt.top = 10;
        st.preview = std::move(pt);
        paint(paint_preview_page);
        std::size_t rows = preview_text_rows(panel, s);
        auto lines = clipped_texts();
        ASSERT_EQ(lines.size(), rows);
        EXPECT_EQ(lines[0]->text, "line 10");
        EXPECT_FLOAT_EQ(lines[1]->r.y, 58 * s + 20 * s);
        EXPECT_EQ(all(DrawCmd::Kind::ScissorBegin).front()->r,
                  (RectF{16 * s, 56 * s, panel.w - 12 * s, panel.h - 8 * s}));
        // The same count and top as the page's give the expected thumb, which is 3 S wide and ends
        // 13 S from the right edge.
        ScrollThumb t = preview_thumb(panel, s, 100, 10);
        std::size_t thumbs = 0;
        for (const DrawCmd* r : all(DrawCmd::Kind::Rounded))
            thumbs += r->r == RectF{z.w - 16 * s, t.y, 3 * s, t.h};
        EXPECT_EQ(thumbs, 1u);

        // Message: centred in the panel.
        Preview pm;
        pm.mode = PreviewMode::Message;
        pm.message = "Cannot read image";
        st.preview = std::move(pm);
        paint(paint_preview_page);
        const DrawCmd* msg = text("Cannot read image");
        ASSERT_TRUE(msg);
        // The 17 characters measure 17 * 8.5 + 16 * 0.4 = 150.9 at scale 1, so the text starts
        // 75.45 left of the panel's centre.
        float mw = m.width(msg->text, 17 * s, 0.4f * s);
        EXPECT_FLOAT_EQ(msg->r.x + mw / 2, panel.x + panel.w / 2);
    }
}
