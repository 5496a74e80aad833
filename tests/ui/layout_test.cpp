/*
 * Checks the size and position arithmetic of the interface against numbers worked out by hand,
 * without a painter or a window. A screen size is first turned into a scale, which the layout
 * functions take as an argument and multiply their distances by. At 640 x 480 the scale is 1, so
 * the expected values there are the plain distances; other sizes check the scaling, the minimums
 * and the caps.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace {
void expect_rect(const RectF& r, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(r.x, x);
    EXPECT_FLOAT_EQ(r.y, y);
    EXPECT_FLOAT_EQ(r.w, w);
    EXPECT_FLOAT_EQ(r.h, h);
}
} // namespace

TEST(Layout, ScaleIsClamped) {
    // The scale is the smaller of w / 640 and h / 480, held between 0.75 and 3. For 1280 x 720
    // that is min(2, 1.5) = 1.5; 400 x 300 would give 0.625 and is raised to 0.75.
    const struct {
        float w, h, s;
    } cases[] = {{640, 480, 1.0f},  {1280, 720, 1.5f}, {1280, 960, 2.0f},  {960, 480, 1.0f},
                 {400, 300, 0.75f}, {320, 200, 0.75f}, {4000, 3000, 3.0f}, {3840, 2160, 3.0f}};
    for (auto c : cases)
        EXPECT_FLOAT_EQ(ui_scale_for(c.w, c.h), c.s) << c.w << "x" << c.h;
}

TEST(Layout, ListPanelRowsAndColumns) {
    // The panel is {10 S, 52 S, w - 20 S, h - 92 S}; at scale 1.5 its height is 720 - 138 = 582.
    // The narrow screen drops the date column but keeps the sizes, while the location prefix
    // depends on the screen and not on the detail flag.
    const struct {
        float w, h;
        bool detail;
        RectF panel;
        std::size_t rows;
        float dc, sc;
        bool prefix;
    } cases[] = {
        {640, 480, true, {10, 52, 620, 388}, 12, 0, 62, false},
        {640, 480, false, {10, 52, 620, 388}, 12, 0, 0, false},
        {1280, 720, true, {15, 78, 1250, 582}, 12, 177, 93, true},
        {1280, 720, false, {15, 78, 1250, 582}, 12, 0, 0, true},
        {1280, 960, true, {20, 104, 1240, 776}, 12, 236, 124, true},
    };
    for (const auto& c : cases) {
        float s = ui_scale_for(c.w, c.h);
        ListLayout l = list_layout(c.w, c.h, s, c.detail);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " detail " << c.detail);
        expect_rect(l.panel, c.panel.x, c.panel.y, c.panel.w, c.panel.h);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_FLOAT_EQ(l.date_col, c.dc);
        EXPECT_FLOAT_EQ(l.size_col, c.sc);
        EXPECT_EQ(l.location_prefix, c.prefix);
    }
    EXPECT_EQ(rows_per_page(100, 0.75f), 1u); // never below one row
}

TEST(Layout, ScrollRepairKeepsCursorVisible) {
    // A cursor below the window gives cursor - rows + 1, so 15 - 10 + 1 = 6. In the fourth case
    // top 95 is first limited to 90, and then the cursor at 5 pulls it up to 5.
    const struct {
        std::size_t cursor, top, count, rows, want;
    } cases[] = {
        {0, 5, 100, 10, 0},   // above the window
        {15, 0, 100, 10, 6},  // below: cursor on the last visible row
        {99, 0, 100, 10, 90}, // the end
        {5, 95, 100, 10, 5},  // top beyond count - rows is pulled back
        {3, 8, 5, 10, 0},     // short list: top 0
        {12, 4, 100, 10, 4},  // already visible
    };
    for (auto c : cases)
        EXPECT_EQ(repaired_top(c.cursor, c.top, c.count, c.rows), c.want) << c.cursor << " " << c.top;
}

TEST(Layout, ListThumbOnlyWhenTheListIsLonger) {
    EXPECT_FALSE(list_thumb(640, 480, 1, 12, 12, 0));
    auto t = list_thumb(640, 480, 1, 13, 12, 0);
    ASSERT_TRUE(t);
    // The track is the panel height less 4 at each end, and the thumb covers the visible share of
    // it: 380 * 12 / 13 is about 351.
    float len = 388 - 8;
    expect_rect(*t, 624, 56, 3, len * 12 / 13);
    // Top 1 is the last possible position for 13 rows with 12 visible, so the thumb must end
    // exactly where the track does.
    auto bottom = list_thumb(640, 480, 1, 13, 12, 1);
    ASSERT_TRUE(bottom);
    EXPECT_FLOAT_EQ(bottom->y + bottom->h, 56 + len);
    // The share alone would be 380 * 12 / 50000, about 0.09 pixels, so the minimum takes over.
    auto tiny = list_thumb(640, 480, 1, 50000, 12, 0);
    ASSERT_TRUE(tiny);
    EXPECT_FLOAT_EQ(tiny->h, 20); // minimum length
}

TEST(Layout, FooterDropsPairsFromTheRight) {
    std::vector<HintWidths> pairs(7, HintWidths{10, 30});
    // Each pair takes pill (max(10 + 12, 20) = 22) + 5 + 30 + 12 gap = 69.
    auto all = footer_hints(640, 1, 50, pairs);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_FLOAT_EQ(all[0].x, 12);
    EXPECT_FLOAT_EQ(all[1].x, 12 + 69);
    EXPECT_FLOAT_EQ(all[0].pill_w, 22);
    // 12 + 69 k + 10 + 17 + 30 <= W - 28 - cw decides how many fit.
    const struct {
        float w, cw;
        std::size_t n;
    } cases[] = {
        {640, 50, 7}, {480, 50, 5}, {480, 200, 3}, {200, 150, 0}, {12 + 69 * 2 + 57 + 28 + 50, 50, 3}};
    for (auto c : cases)
        EXPECT_EQ(footer_hints(c.w, 1, c.cw, pairs).size(), c.n) << c.w << " " << c.cw;
    std::vector<HintWidths> narrow_key(1, HintWidths{2, 10});
    EXPECT_FLOAT_EQ(footer_hints(640, 1, 0, narrow_key)[0].pill_w, 20);
}

TEST(Layout, ModalSizes) {
    RectF theme = [] {
        ModalSize m = theme_modal(640, 480, 1);
        return centred(640, 480, m.w, m.h);
    }();
    expect_rect(theme, 150, 118, 340, 244);
    EXPECT_EQ(theme_modal(640, 480, 1).scrim, 140);

    ConfirmLayout c = confirm_layout(640, 480, 1);
    // Centred: (640 - 420) / 2 = 110 and (480 - 156) / 2 = 162. The buttons sit 18 in from the
    // sides and 104 below the top.
    expect_rect(c.panel, 110, 162, 420, 156);
    expect_rect(c.action, 128, 266, 110, 36);
    expect_rect(c.cancel, 402, 266, 110, 36);
    EXPECT_EQ(confirm_modal(640, 480, 1).scrim, 165);

    ConfirmLayout big = confirm_layout(1280, 960, 2);
    expect_rect(big.panel, 220, 324, 840, 312);
    expect_rect(big.cancel, 220 + 840 - 256, 324 + 208, 220, 72);

    // Widths are capped by the screen.
    EXPECT_FLOAT_EQ(confirm_modal(320, 240, 0.75f).w, 320 - 30);
    EXPECT_FLOAT_EQ(properties_modal(320, 240, 0.75f).w, 320 - 27);
    EXPECT_FLOAT_EQ(properties_modal(640, 200, 0.75f).h, 200 - 18);
    EXPECT_FLOAT_EQ(properties_modal(640, 480, 1).h, 292);
    // A menu is 44 plus 30 for each row, and stops growing at ten rows.
    EXPECT_FLOAT_EQ(menu_modal(640, 480, 1, 3).h, 44 + 90);
    EXPECT_FLOAT_EQ(menu_modal(640, 480, 1, 30).h, 44 + 300);
    EXPECT_FLOAT_EQ(sort_modal(1280, 720, 1.5f).h, 1.5f * (74 + 128));
    EXPECT_EQ(busy_modal(640, 480, 1).scrim, 127);
    EXPECT_EQ(progress_modal(640, 480, 1).scrim, 153);
}

TEST(Layout, MenuWindowAndThumb) {
    ModalSize m10 = menu_modal(640, 480, 1, 10);
    RectF p10 = centred(640, 480, m10.w, m10.h);
    for (std::size_t cur = 0; cur < 10; ++cur) {
        EXPECT_EQ(menu_window(10, cur).first, 0u);
        EXPECT_FALSE(menu_thumb(p10, 1, 10, cur));
    }
    EXPECT_EQ(menu_window(10, 9).visible, 10u);

    ModalSize m11 = menu_modal(640, 480, 1, 11);
    RectF p11 = centred(640, 480, m11.w, m11.h);
    EXPECT_EQ(menu_window(11, 9).first, 0u);
    // Row 10 is one past the ten visible rows, so first becomes 10 - 10 + 1 = 1.
    EXPECT_EQ(menu_window(11, 10).first, 1u); // scrolled by one row
    EXPECT_EQ(menu_window(11, 10).visible, 10u);
    auto top = menu_thumb(p11, 1, 11, 0);
    auto bottom = menu_thumb(p11, 1, 11, 10);
    ASSERT_TRUE(top && bottom);
    expect_rect(*top, p11.x + 300 - 7, p11.y + 42, 2, 22);
    EXPECT_FLOAT_EQ(bottom->y, p11.y + 42 + 300 - 26); // at the bottom on the last item
    EXPECT_EQ(menu_window(3, 2).visible, 3u);
    EXPECT_EQ(menu_window(0, 0).visible, 0u);
}

TEST(Layout, RowHighlightAndToast) {
    // The underlay is inset by 8 on both sides and is 2 shorter than the row; the bar starts 3
    // below the row's top.
    RowHighlight h = row_highlight({100, 50, 300, 200}, 1, 90, 30);
    expect_rect(h.underlay, 108, 90, 284, 28);
    expect_rect(h.bar, 108, 93, 3, 22);

    expect_rect(toast_box(640, 480, 1, 100), (640 - 128) / 2.0f, 406, 128, 30);
    // Opacity is the time left divided by 0.4, held between 0 and 1: 0.2 gives 0.5, and a time
    // already past gives 0 rather than a negative value.
    const struct {
        double left;
        float f;
    } fades[] = {{2.6, 1}, {0.41, 1}, {0.4, 1}, {0.2, 0.5f}, {0.0, 0}, {-0.1, 0}};
    for (auto c : fades)
        EXPECT_FLOAT_EQ(toast_fade(c.left), c.f) << c.left;
}
