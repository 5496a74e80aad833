/*
 * Checks the help, settings and about pages through the functions that build their rows, compute
 * how many fit and handle their input, so nothing is drawn. Each test builds its own AppState. A
 * test of visible rows or scrolling first derives the UI scale from a screen size, then feeds
 * button taps. The about tests go in two stages: about_facts gathers values from the system, and
 * about_rows turns such values into labels and text.
 */
#include "browser/browser.h"
#include "screens/about.h"
#include "screens/help.h"
#include "screens/list.h"
#include "screens/settings.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <gtest/gtest.h>

TEST(HelpPage, RowsInBothLanguages) {
    auto en = help_rows(false), zh = help_rows(true);
    ASSERT_EQ(en.size(), 14u);
    ASSERT_EQ(zh.size(), 14u);
    EXPECT_EQ(help_row_count(), 14u);
    EXPECT_EQ(zh[0].key, "▲▼ / 摇杆");
    EXPECT_EQ(en[0].key, "▲▼ / stick");
    EXPECT_EQ(en[0].text, "Move the cursor");
    EXPECT_EQ(zh[0].text, "移动光标");
    // No Chinese in the English keys; the button names are the same in both.
    for (std::size_t i = 0; i < en.size(); ++i) {
        // Chinese characters from U+4E00 up start with byte 0xE4 or higher in UTF-8, while the
        // arrows ▲, ▼ and → start with 0xE2, so the arrows pass and a Chinese character fails.
        EXPECT_TRUE(std::all_of(en[i].key.begin(), en[i].key.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0xE4; }))
            << i << " " << en[i].key;
    }
    EXPECT_EQ(en[4].key, zh[4].key);
    EXPECT_EQ(en[11].key, "Y → Sort");
    EXPECT_EQ(en[12].key, "Stick");
    EXPECT_EQ(en[13].key, "Settings");
    EXPECT_EQ(en[13].text, "Text size and button swaps");
}

TEST(HelpPage, VisibleRowsAndScrollEnd) {
    struct Case {
        float w, h;
    };
    for (Case c : {Case{640, 480}, Case{1280, 960}, Case{480, 360}}) {
        AppState st;
        update_screen_metrics(st, c.w, c.h);
        EXPECT_EQ(help_visible_rows(c.h, st.ui_scale), 9u) << c.w << "x" << c.h;
        st.screen = Screen::HelpScreen;
        // Twenty presses are far more than the scroll range: 14 rows less 9 visible leaves 5,
        // where the scroll must stop.
        for (int i = 0; i < 20; ++i)
            help_screen_input(st, tap({Button::Down}));
        EXPECT_EQ(st.help_scroll, 5u);
        help_screen_input(st, tap({Button::L1}));
        EXPECT_EQ(st.help_scroll, 0u);
        help_screen_input(st, tap({Button::R1}));
        EXPECT_EQ(st.help_scroll, 5u);
    }
}

TEST(SettingsPage, NineOfTheTenRowsFitAt640x480) {
    // Ten rows against nine visible ones means that the last row is reached by scrolling.
    EXPECT_EQ(settings_visible_rows(480, 1), 9u);
    AppState st;
    st.lang_zh = false;
    EXPECT_EQ(settings_rows(st).size(), 10u);
}

TEST(AboutPage, RowsAndWrappedValues) {
    TempDir dir;
    AppState st;
    st.lang_zh = false;
    st.cwd = dir.path;
    AboutFacts f;
    f.handheld = false;
    f.ports_dir = "/roms/ports";
    f.config_dir = "/cfg/vek-files";
    // The disk space is still unset here, so the Storage row shows a dash.
    auto rows = about_rows(st, f);
    std::vector<std::pair<std::string, std::string>> want = {
        {"App", "VEK Files PRO"}, // English in the English UI
        {"Version", "0.1.0"},
        {"Author", "VEK Files PRO contributors"},
        {"System", "desktop"},
        {"Folder", dir.path},
        {"Storage", "-"},
        {"Ports", "/roms/ports"},
        {"Settings", "/cfg/vek-files"},
    };
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].label, want[i].first);
        EXPECT_EQ(rows[i].value, want[i].second);
    }
    f.handheld = true;
    // 2048 bytes print as 2 K, and 2 to the power 30 bytes as 1.00 G.
    f.space = DiskSpace{2048, 1u << 30};
    st.lang_zh = true;
    rows = about_rows(st, f);
    EXPECT_EQ(rows[0].label, "应用");
    EXPECT_EQ(rows[3].value, "Morvel OS");
    EXPECT_EQ(rows[5].value, "2 K / 1.00 G");

    // A value wrapped onto three lines pushes the next row down by 20 S per extra line.
    EXPECT_FLOAT_EQ(about_next_row_y(68, 1, 1), 90);
    // One line puts the next row at 68 + 22 = 90, and two extra lines add 2 * 20.
    EXPECT_FLOAT_EQ(about_next_row_y(68, 1, 3), 130);
    EXPECT_FLOAT_EQ(about_next_row_y(68, 2, 0), 112); // nothing counts as one line
}

TEST(AboutPage, FactsOfTheRunningSystem) {
    TempDir dir;
    AppState st;
    st.cwd = dir.path;
    reload_listing(st);
    ScopedEnv ports("VEK_PORTS", (dir / "my ports").c_str());
    ScopedEnv save("MORVEL_SAVE_DIR", (dir / "save").c_str());
    ScopedEnv input("MORVEL_INPUT_CONFIG", "  ");
    AboutFacts f = about_facts(st);
    EXPECT_EQ(f.ports_dir, dir / "my ports");
    EXPECT_EQ(f.config_dir, dir / "save");
    EXPECT_EQ(f.handheld, std::filesystem::exists("/usr/bin/morvel")); // a blank map text does not count
    EXPECT_TRUE(f.space);
    // The folder does not exist, so after the reload there are no space figures to report.
    st.cwd = dir / "gone";
    reload_listing(st);
    EXPECT_FALSE(about_facts(st).space);
}
