/*
 * Checks the colour themes: the table of palettes, the arithmetic on colours, the stored choice
 * and the chooser screen. The active theme is shared state, set by apply_theme and read back
 * through palette(), modal_palette() and active_theme_index(), so tests that change it put theme 0
 * back. A stored value is read as a number and taken modulo the number of themes when it is
 * applied. A fixture points the save folder at a temporary one, and the contrast test rebuilds the
 * layers behind the texts to compute their legibility.
 */
#include "app/screens.h"
#include "screens/menu.h"
#include "screens/theme.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/colour.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

// dir has to stand before save: members are built in the order they are declared and save takes
// its path from dir. Destruction runs the other way round, so save goes before the folder does.
struct ThemeFiles : ::testing::Test {
    TempDir dir;
    ScopedEnv save{"MORVEL_SAVE_DIR", dir.path.c_str()};
    AppState st;
    void SetUp() override {
        // The language is fixed because the tests compare the toast with its English text.
        st.lang_zh = false;
        apply_theme(0);
    }
    void TearDown() override { apply_theme(0); }
};
} // namespace

TEST(Theme, TableAndApply) {
    EXPECT_EQ(theme_at(0).name_en, "Teal");
    EXPECT_EQ(theme_at(4).name_zh, "纸白");
    EXPECT_EQ(theme_at(2).colors.accent, (Rgba{167, 139, 250, 255}));
    EXPECT_EQ(theme_at(1).colors.danger, (Rgba{255, 99, 99, 255}));
    EXPECT_EQ(theme_at(3).colors.bg_top, (Rgba{10, 16, 26, 255}));
    EXPECT_EQ(theme_at(4).colors.text, (Rgba{28, 34, 44, 255}));
    // Contrast relies on opaque roles when it lays translucent layers over the panel.
    for (unsigned i = 0; i < kThemeCount; ++i) {
        const Palette& p = theme_at(i).colors;
        for (Rgba c : {p.bg_top, p.bg_bottom, p.panel, p.panel_raised, p.border, p.text, p.text_dim, p.accent,
                       p.accent_dim, p.danger})
            EXPECT_EQ(c.a, 255);
    }
    // An index past the end wraps: with five themes, 7 gives 2.
    apply_theme(7);
    EXPECT_EQ(active_theme_index(), 2u);
    EXPECT_EQ(palette(), theme_at(2).colors);
    apply_theme(UINT64_MAX); // 18446744073709551615 mod 5 = 0
    EXPECT_EQ(active_theme_index(), 0u);
    apply_theme(0);
}

TEST(Theme, Faded) {
    // The alpha is scaled and the fraction dropped: 0.45 * 255 = 114.75 gives 114, and 0.18 * 255
    // = 45.9 gives 45. Factors above 1 and below 0 end at 255 and 0.
    const struct {
        float f;
        std::uint8_t a;
    } cases[] = {{0.45f, 114}, {0.35f, 89}, {0.18f, 45}, {1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0}};
    for (auto c : cases)
        EXPECT_EQ(faded(Rgba{1, 2, 3, 255}, c.f).a, c.a) << c.f;
    // The factor multiplies the colour's own alpha, so 100 at half gives 50 and not 127.
    EXPECT_EQ(faded(Rgba{1, 2, 3, 100}, 0.5f), (Rgba{1, 2, 3, 50}));
    EXPECT_EQ(toast_fill(0.5f).a, 117);
}

TEST(Theme, StoredValue) {
    // Spaces around the number, the wide U+3000 among them, and one leading plus are accepted.
    // Other text, a missing value and a number past 64 bits give 0. 12 stays 12 here, since
    // wrapping to a theme comes when it is applied. "\xff" is a literal of its own because \x
    // would take the 1 after it as another hex digit.
    const struct {
        std::optional<std::string> text;
        std::uint64_t value;
    } cases[] = {
        {" 3 \n", 3},
        {"+1", 1},
        {"-1", 0},
        {"abc", 0},
        {"", 0},
        {std::nullopt, 0},
        {"12", 12},
        {"\u3000"
         "4\u3000",
         4},
        {"1 2", 0},
        {"++1", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
        {"\xff"
         "1",
         0},
        {"+", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_theme_value(c.text), c.value) << c.text.value_or("<none>");
}

TEST_F(ThemeFiles, StartUpReadsThemeFile) {
    const struct {
        std::optional<std::string> content;
        unsigned index;
    } cases[] = {{"3", 3},  {" 3 \n", 3}, {"+1", 1}, {"12", 2},        {"7", 2},
                 {"-1", 0}, {"abc", 0},   {"", 0},   {std::nullopt, 0}};
    for (const auto& c : cases) {
        // Without the removal, the case for a missing file would read the content of the case
        // before it. An empty string is different: it writes an empty file.
        std::filesystem::remove(dir / "theme.txt");
        if (c.content) write_text(dir / "theme.txt", *c.content);
        // No case expects theme 4, so a result of 0 shows that init_theme applied the default and
        // not that it left the theme alone.
        apply_theme(4);
        init_theme(st);
        EXPECT_EQ(active_theme_index(), c.index) << c.content.value_or("<missing>");
        EXPECT_EQ(st.theme_cursor, c.index);
    }
}

TEST_F(ThemeFiles, ChooserWrapsPreviewsAndSaves) {
    st.screen = Screen::MenuScreen;
    open_theme_chooser(st);
    EXPECT_EQ(st.screen, Screen::ThemeScreen);
    EXPECT_EQ(st.theme_cursor, 0u);

    theme_screen_input(st, tap({Button::Up}));
    EXPECT_EQ(st.theme_cursor, 4u); // wraps to Paper, previewed live
    EXPECT_EQ(active_theme_index(), 4u);
    theme_screen_input(st, tap({Button::Down}));
    EXPECT_EQ(st.theme_cursor, 0u);
    theme_screen_input(st, tap({Button::Up, Button::Down})); // both apply, Up first
    EXPECT_EQ(st.theme_cursor, 0u);

    // B after previewing keeps the preview but writes nothing.
    theme_screen_input(st, tap({Button::Up}));
    // B wins over Down in the same input: otherwise the cursor would have wrapped from 4 to 0 and
    // changed the preview. B leads to the list, although the chooser was opened from the menu.
    theme_screen_input(st, tap({Button::B, Button::Down}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(active_theme_index(), 4u);
    EXPECT_FALSE(std::filesystem::exists(dir / "theme.txt"));

    // A saves exactly one digit and toasts.
    apply_theme(1);
    open_theme_chooser(st);
    EXPECT_EQ(st.theme_cursor, 1u);
    // Down is handled before A, so the file gets 2, the theme moved to, and not 1, the theme the
    // chooser opened on.
    theme_screen_input(st, tap({Button::Down, Button::A}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(read_text(dir / "theme.txt"), "2");
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Theme saved");
    EXPECT_EQ(active_theme_index(), 2u);

    // The menu's Theme action opens the chooser on the active theme.
    st.screen = Screen::MenuScreen;
    run_action(st, Action::Theme);
    EXPECT_EQ(st.screen, Screen::ThemeScreen);
    EXPECT_EQ(st.theme_cursor, 2u);
    theme_screen_input(st, tap({Button::Right}));
    EXPECT_EQ(read_text(dir / "theme.txt"), "2");
}

TEST_F(ThemeFiles, FailedWriteKeepsOldFileAndStillToasts) {
    write_text(dir / "theme.txt", "3");
    // Missing parent folders are not created; the save returns false.
    EXPECT_FALSE(save_theme_to(dir / "missing/deeper", 1));
    write_text(dir / "blocker", "x");
    EXPECT_FALSE(save_theme_to(dir / "blocker", 1)); // a file where the folder should be
    EXPECT_EQ(read_text(dir / "theme.txt"), "3");

    // An unwritable configuration folder: the theme applies, the toast shows.
    ScopedEnv bad("MORVEL_SAVE_DIR", (dir / "blocker").c_str());
    open_theme_chooser(st);
    theme_screen_input(st, tap({Button::Down, Button::A}));
    // theme.txt holds 3, but SetUp applied 0 and nothing has read the file since, so the chooser
    // opens on 0 and Down gives 1.
    EXPECT_EQ(active_theme_index(), 1u);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Theme saved");
    EXPECT_EQ(read_text(dir / "theme.txt"), "3");
}

// What each text and highlight is drawn on, from the palette values: the list
// rows, the modal panel (over the list dimmed by the lightest scrim), its row
// highlight and buttons, and the toast.
TEST(Theme, Contrast) {
    for (unsigned i = 0; i < kThemeCount; ++i) {
        apply_theme(i);
        const Palette& p = palette();
        const Palette& m = modal_palette();
        const Rgba panel = p.panel;
        // composite() flattens its first colour onto its second, so the layers are built from the
        // bottom up: the marked row starts from the zebra row, and the modal panel lies on the
        // scrim, which lies on the list.
        const Rgba zebra = composite(faded(p.panel_raised, 0.5f), panel);
        const Rgba cursor_row = composite(faded(p.accent, 0.14f), panel);
        const Rgba marked_row = composite(faded(p.accent, 0.08f), zebra);
        // The lightest scrim lets the most of the list through, which matters where a bright list
        // lies under light text.
        const Rgba modal = composite(kModalPanel, composite(scrim(127), panel));
        const Rgba row_hl = composite(faded(m.accent, 0.18f), modal);
        const Rgba toast = composite(toast_fill(1), panel);
        // Text has to reach 4.5. Bars and button fills have to be seen but not read, so 3.0 is
        // enough for them.
        const struct {
            const char* what;
            Rgba fg, bg;
            double min;
        } pairs[] = {
            {"name on a row", p.text, panel, 4.5},
            {"name on a zebra row", p.text, zebra, 4.5},
            {"name on the cursor row", p.text, cursor_row, 4.5},
            {"folder name", folder_name_color(), panel, 4.5},
            {"folder name on a zebra row", folder_name_color(), zebra, 4.5},
            {"folder name on a marked row", folder_name_color(), marked_row, 4.5},
            {"modal text", m.text, modal, 4.5},
            {"modal secondary text", m.text_dim, modal, 4.5},
            {"modal title", m.accent, modal, 4.5},
            {"confirmation message", m.danger, modal, 4.5},
            {"highlighted row", m.text, row_hl, 4.5},
            {"highlighted danger row", m.danger, row_hl, 4.5},
            {"sort arrow on the highlight", m.accent, row_hl, 4.5},
            {"selected button label", m.bg_bottom, composite(faded(m.accent, 0.9f), modal), 4.5},
            {"selected delete button label", m.bg_bottom, composite(faded(m.danger, 0.9f), modal), 4.5},
            {"button label", m.text, m.panel_raised, 4.5},
            {"key cap", m.text_dim, m.panel_raised, 4.5},
            {"selected key", m.text, m.accent_dim, 4.5},
            {"toast text", m.text, toast, 4.5},
            {"list cursor bar", p.accent, panel, 3.0},
            {"modal cursor bar", m.accent, modal, 3.0},
            {"selected button", composite(faded(m.accent, 0.9f), modal), modal, 3.0},
        };
        for (const auto& c : pairs)
            EXPECT_GE(contrast_ratio(c.fg, c.bg), c.min) << theme_at(i).name_en << ": " << c.what;
    }
    // This test does not use the fixture, so it has to put the theme back itself.
    apply_theme(0);
}

TEST(Theme, DarkThemesKeepTheirColours) {
    for (unsigned i = 0; i < kThemeCount; ++i) {
        apply_theme(i);
        // A panel counts as light above a luminance of 0.5, and index 4 alone may do so. Adding a
        // light theme or changing the order of the table means changing this check. The light
        // theme skips the comparisons below because its modal panels use other colours than its
        // list.
        bool light = relative_luminance(palette().panel) > 0.5;
        EXPECT_EQ(light, i == 4) << i;
        if (light) continue;
        EXPECT_EQ(modal_palette(), palette()) << i;
        EXPECT_EQ(folder_name_color(), kFolderName) << i;
    }
    apply_theme(0);
    // Reference values of the contrast formula.
    EXPECT_NEAR(contrast_ratio({0, 0, 0, 255}, {255, 255, 255, 255}), 21.0, 1e-9);
    // Grey 118 has a relative luminance of about 0.181, so (1 + 0.05) / (0.181 + 0.05) gives 4.54,
    // just above the 4.5 that Contrast asks of text.
    EXPECT_NEAR(contrast_ratio({118, 118, 118, 255}, {255, 255, 255, 255}), 4.54, 0.01);
    EXPECT_EQ(composite({255, 255, 255, 0}, {1, 2, 3, 255}), (Rgba{1, 2, 3, 255}));
    // 200 * 128 / 255 = 100.4 and 100 * 128 / 255 = 50.2, stored as 100 and 50. The result takes
    // the opaque alpha of the background.
    EXPECT_EQ(composite(Rgba{200, 100, 0, 128}, {0, 0, 0, 255}), (Rgba{100, 50, 0, 255}));
}
