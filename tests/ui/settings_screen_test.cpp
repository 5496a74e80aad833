#include "app/screens.h"
#include "browser/browser.h"
#include "input/input.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/settings.h"
#include "screens/text_entry.h"
#include "state/keepawake.h"
#include "state/settings.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/font.h"

#include <gtest/gtest.h>

namespace {

// dir must stay declared before save, whose initialiser reads it; destruction runs in reverse, so
// save goes before the folder does. The cfg folder is not created here, which makes the tests rely
// on saving to create it.
struct SettingsPage : ::testing::Test {
    TempDir dir;
    ScopedEnv save{"MORVEL_SAVE_DIR", (dir / "cfg").c_str()};
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        // At 480 high the scale is 1 and nine rows fit, so tests that keep this size never scroll.
        update_screen_metrics(st, 640, 480);
        st.screen = Screen::SettingsScreen;
    }
    void press(Button b) { settings_screen_input(st, push({b})); }
    std::string saved() { return read_text(dir / "cfg/settings.conf"); }
};
} // namespace

TEST_F(SettingsPage, VisibleRows) {
    struct Case {
        float h, s;
        std::size_t rows;
    } cases[] = {
        {480, 1, 9},       // (480 - 126) / 36
        {200, 0.75f, 3},   // (200 - 94.5) / 27 = 3.9
        {100, 0.75f, 3},   // at least 3
        {2000, 0.75f, 20}, // at most 20
    };
    // The count is (h - 126 * s) / (36 * s) rounded down, then held within 3 to 20. For 100 at
    // 0.75 that is 5.5 / 27 = 0.2, raised to 3; for 2000 it is 1905.5 / 27 = 70.6, cut to 20.
    for (const Case& c : cases)
        EXPECT_EQ(settings_visible_rows(c.h, c.s), c.rows) << c.h;
}

TEST_F(SettingsPage, CursorStopsAtTheEndsAndScrollFollows) {
    update_screen_metrics(st, 640, 200); // S = 0.75, 3 visible rows
    press(Button::Up);
    EXPECT_EQ(st.settings_cursor, 0u);
    press(Button::R1);
    EXPECT_EQ(st.settings_cursor, 3u);
    EXPECT_EQ(st.settings_scroll, 1u);
    for (int i = 0; i < 12; ++i)
        press(Button::Down);
    EXPECT_EQ(st.settings_cursor, 9u);
    EXPECT_EQ(st.settings_scroll, 7u);
    press(Button::L1);
    EXPECT_EQ(st.settings_cursor, 6u);
    EXPECT_EQ(st.settings_scroll, 6u);
    press(Button::L1);
    press(Button::L1);
    press(Button::L1);
    EXPECT_EQ(st.settings_cursor, 0u);
    EXPECT_EQ(st.settings_scroll, 0u);
}

TEST_F(SettingsPage, ToggledRowsFlipTheirSettingAndSave) {
    struct Case {
        std::size_t row;
        bool Settings::* field;
        const char* key;
    } cases[] = {
        {0, &Settings::dirs_first, "dirs_first="},
        {1, &Settings::detail, "detail="},
        {3, &Settings::confirm_delete, "confirm_delete="},
        {4, &Settings::use_trash, "use_trash="},
        {6, &Settings::swap_ab, "swap_ab="},
        {7, &Settings::swap_xy, "swap_xy="},
        {9, &Settings::open_share, "open_share="},
    };
    for (const Case& c : cases) {
        st.settings_cursor = c.row;
        bool before = st.settings.*c.field;
        press(Button::A);
        EXPECT_NE(st.settings.*c.field, before) << c.key;
        std::string line = std::string(c.key) + (before ? "0" : "1") + "\n";
        EXPECT_NE(saved().find(line), std::string::npos) << c.key;
        EXPECT_EQ(st.screen, Screen::SettingsScreen);
    }
}

TEST_F(SettingsPage, SwapsAreAppliedToTheMapping) {
    InputMapping plain = st.input;
    st.settings_cursor = 6;
    press(Button::A);
    InputMapping expect = plain;
    apply_swaps(expect, true, false);
    EXPECT_EQ(keys_line(st.input), keys_line(expect));
    EXPECT_NE(keys_line(st.input), keys_line(plain));
    press(Button::A);
    EXPECT_EQ(keys_line(st.input), keys_line(plain));
}

TEST_F(SettingsPage, TextSizeCyclesAndChangesTheScaleAtOnce) {
    update_screen_metrics(st, 640, 200);
    st.settings_cursor = 2;
    st.settings_scroll = 2;
    // Three presses go once round the cycle and end on the stored value 1, whose scale is 1.0.
    const float scales[] = {1.12f, 0.88f, 1.0f};
    for (float t : scales) {
        press(Button::A);
        EXPECT_FLOAT_EQ(st.fonts.text_scale, t);
        EXPECT_EQ(text_scale_for(st.settings.font_size), t);
    }
    EXPECT_EQ(st.settings.font_size, 1);
    EXPECT_NE(saved().find("font_size=1\n"), std::string::npos);
}

TEST_F(SettingsPage, AutoSleepRow) {
    st.settings_cursor = 5;
    press(Button::A);
    ASSERT_TRUE(st.toast);
    // Without an inhibitor the press must leave the setting off and write no file, so saved() is
    // empty.
    if (!inhibitor_available()) {
        EXPECT_FALSE(st.settings.no_sleep);
        EXPECT_EQ(st.toast->text, "This device cannot stay awake");
        EXPECT_TRUE(saved().empty());
        EXPECT_EQ(settings_rows(st)[5].value, "unavailable");
        return;
    }
    // Started: the toast says so; could not start: the setting is cleared again.
    EXPECT_EQ(st.toast->text, st.settings.no_sleep ? "Auto sleep is off" : "Could not stay awake");
    // The flag and the running inhibitor have to agree, whichever way the start went; the file
    // holds the final value, not the attempted one.
    EXPECT_EQ(st.settings.no_sleep, st.keep_awake.has_value());
    EXPECT_NE(saved().find(st.settings.no_sleep ? "no_sleep=1\n" : "no_sleep=0\n"), std::string::npos);
    if (!st.settings.no_sleep) return;
    // The row names auto sleep while the field is no_sleep, so a true field reads "off".
    EXPECT_EQ(settings_rows(st)[5].value, "off");
    // Cleared so that the check after the next press cannot see the old toast.
    st.toast.reset();
    press(Button::A); // switched off by the user: no toast
    EXPECT_FALSE(st.settings.no_sleep);
    EXPECT_FALSE(st.keep_awake);
    EXPECT_FALSE(st.toast);
    EXPECT_EQ(settings_rows(st)[5].value, "on");
}

TEST_F(SettingsPage, SharedFolderGoesThroughTextEntry) {
    st.settings.share_root = "/old";
    st.settings_cursor = 8;
    press(Button::A);
    ASSERT_EQ(st.screen, Screen::TextEntryScreen);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->text, "/old");
    EXPECT_EQ(st.text_entry->purpose, EntryPurpose::SharedFolder);
    EXPECT_EQ(st.text_entry->title.en, "Shared folder");

    // Takes the request out of the state before finishing it, so finish_text_entry works from the
    // moved copy while no entry is open.
    TextEntryRequest req = *st.text_entry;
    st.text_entry.reset();
    req.text = "  /media/sd  ";
    finish_text_entry(st, std::move(req));
    EXPECT_EQ(st.settings.share_root, "/media/sd");
    EXPECT_EQ(st.screen, Screen::SettingsScreen);
    EXPECT_NE(saved().find("share_root=/media/sd\n"), std::string::npos);
    EXPECT_EQ(settings_rows(st)[8].value, "/media/sd");
    // Blanks alone count as no folder when the row is shown.
    st.settings.share_root = "   ";
    EXPECT_EQ(settings_rows(st)[8].value, "current folder");
}

TEST_F(SettingsPage, OpenShareRow) {
    for (bool zh : {false, true}) {
        st.lang_zh = zh;
        st.settings.open_share = false;
        ASSERT_EQ(settings_rows(st).size(), 10u);
        EXPECT_EQ(settings_rows(st)[9].label, zh ? "开放共享（无需密钥）" : "Open share (no key)");
        // Every character of the label is in the glyphs taken from the text table.
        std::vector<char32_t> cps;
        append_codepoints(settings_rows(st)[9].label, cps);
        auto table = text_table_codepoints();
        for (char32_t c : cps)
            EXPECT_TRUE(c < 127 || std::binary_search(table.begin(), table.end(), c))
                << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(settings_rows(st)[9].value, zh ? "关" : "off");
        st.settings.open_share = true;
        EXPECT_EQ(settings_rows(st)[9].value, zh ? "开" : "on");
    }
}

TEST_F(SettingsPage, BackReloadsTheListingWithTheNewOrder) {
    write_text(dir / "root/a.txt", "x");
    std::filesystem::create_directories(dir / "root/b");
    enter_folder(st, dir / "root");
    st.screen = Screen::SettingsScreen;
    ASSERT_EQ(st.entries.front().name, "b"); // folders first
    st.settings_cursor = 0;
    press(Button::A);
    EXPECT_EQ(st.entries.front().name, "b"); // not applied before leaving
    // All three buttons arrive in one frame. B leaves the screen and the rest must be ignored:
    // otherwise Down would move the cursor, or A would flip dirs_first back to true.
    settings_screen_input(st, push({Button::B, Button::Down, Button::A}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(st.entries.front().name, "a.txt");
    EXPECT_EQ(st.settings_cursor, 0u);
    EXPECT_TRUE(st.settings.dirs_first == false);
}
