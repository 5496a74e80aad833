/*
 * Checks the table that gives each screen its painter and input handler, then paints several
 * screens into a draw list and searches the recorded commands. Together the tests pin down which
 * screens lie over the list and which are pages that replace it. Text is measured by a fake, so no
 * window is needed.
 */
#include "../ui/measure.h"
#include "app/screens.h"
#include "state/state.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {
// The screens expected to be painted over the list. A new one must be added here as well, or the
// table test fails on its over_list flag.
constexpr Screen kModals[] = {Screen::MenuScreen,      Screen::SortScreen,    Screen::ThemeScreen,
                              Screen::TextEntryScreen, Screen::ConfirmScreen, Screen::PropertiesScreen,
                              Screen::ProgressScreen,  Screen::HelpScreen};

bool is_modal(Screen s) {
    return std::find(std::begin(kModals), std::end(kModals), s) != std::end(kModals);
}

// Index of the first command of this kind and rectangle, or -1.
long find(const DrawList& list, DrawCmd::Kind k, RectF r) {
    // Rectangles must match exactly, so callers depend on the metrics they set.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].kind == k && list[i].r == r) return static_cast<long>(i);
    return -1;
}
} // namespace

TEST(ScreenTable, EveryScreenHasItsRow) {
    for (int i = 0; i < kScreenCount; ++i) {
        auto s = static_cast<Screen>(i);
        const ScreenEntry& e = screen_entry(s);
        EXPECT_EQ(e.screen, s) << i;
        EXPECT_NE(e.paint, nullptr) << i;
        // Only the progress overlay ignores buttons (the frame reads B for the job).
        EXPECT_EQ(e.input == nullptr, s == Screen::ProgressScreen) << i;
        EXPECT_EQ(e.over_list, is_modal(s)) << i;
    }
}

TEST(ScreenTable, ModalsPaintOverTheListPagesAlone) {
    apply_theme(0);
    AppState st;
    st.lang_zh = false;
    st.cwd = "/data";
    // Fixes the size the panel numbers belong to: 10 + 620 leaves a margin of 10 in a width of
    // 640.
    update_screen_metrics(st, 640, 480);
    FakeMeasure m;
    const RectF list_panel{10, 52, 620, 388}; // the list's panel; pages draw theirs 388 high too
    struct Case {
        Screen screen;
        bool list_rows_footer; // the list's footer counter is painted
    };
    for (Case c : {Case{Screen::ListScreen, true}, Case{Screen::HelpScreen, true},
                   Case{Screen::SortScreen, true}, Case{Screen::AboutScreen, false},
                   Case{Screen::SettingsScreen, false}, Case{Screen::StorageScreen, false}}) {
        DrawList list;
        Painter p{list, m};
        st.screen = c.screen;
        paint_frame(st, p);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().kind, DrawCmd::Kind::Gradient) << static_cast<int>(c.screen);
        EXPECT_GE(find(list, DrawCmd::Kind::Rounded, list_panel), 0) << static_cast<int>(c.screen);
        // Pages draw a panel of the same size, so the panel cannot tell them from the list. The
        // counter can: it reads "0 items" because the state has no entries.
        bool footer = false;
        for (const DrawCmd& d : list)
            footer |= d.kind == DrawCmd::Kind::Text && d.text == "0 items";
        EXPECT_EQ(footer, c.list_rows_footer) << static_cast<int>(c.screen);
    }
}
