#include "app/app.h"
#include "app/screens.h"
#include "fileops/menu.h"
#include "testutil.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

struct ThemeFiles : ::testing::Test {
    TempDir dir;
    ScopedEnv save{"MORVEL_SAVE_DIR", dir.path.c_str()};
    AppState st;
    void SetUp() override {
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
    for (unsigned i = 0; i < kThemeCount; ++i) {
        const Palette& p = theme_at(i).colors;
        for (Rgba c : {p.bg_top, p.bg_bottom, p.panel, p.panel_raised, p.border, p.text, p.text_dim, p.accent,
                       p.accent_dim, p.danger})
            EXPECT_EQ(c.a, 255);
    }
    apply_theme(7);
    EXPECT_EQ(active_theme_index(), 2u);
    EXPECT_EQ(palette(), theme_at(2).colors);
    apply_theme(UINT64_MAX); // 18446744073709551615 mod 5 = 0
    EXPECT_EQ(active_theme_index(), 0u);
    apply_theme(0);
}

TEST(Theme, Faded) {
    const struct {
        float f;
        std::uint8_t a;
    } cases[] = {{0.45f, 114}, {0.35f, 89}, {0.18f, 45}, {1.0f, 255}, {2.0f, 255}, {0.0f, 0}, {-1.0f, 0}};
    for (auto c : cases) EXPECT_EQ(faded(Rgba{1, 2, 3, 255}, c.f).a, c.a) << c.f;
    EXPECT_EQ(faded(Rgba{1, 2, 3, 100}, 0.5f), (Rgba{1, 2, 3, 50}));
    EXPECT_EQ(toast_fill(0.5f).a, 117);
}

TEST(Theme, StoredValue) {
    const struct {
        std::optional<std::string> text;
        std::uint64_t value;
    } cases[] = {
        {" 3 \n", 3},  {"+1", 1},   {"-1", 0},        {"abc", 0},       {"", 0},
        {std::nullopt, 0}, {"12", 12}, {"\u3000" "4\u3000", 4}, {"1 2", 0},     {"++1", 0},
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", 0}, {"\xff" "1", 0}, {"+", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_theme_value(c.text), c.value) << c.text.value_or("<none>");
}

TEST_F(ThemeFiles, StartUpReadsThemeFile) {
    const struct {
        std::optional<std::string> content;
        unsigned index;
    } cases[] = {{"3", 3}, {" 3 \n", 3}, {"+1", 1}, {"12", 2}, {"7", 2}, {"-1", 0}, {"abc", 0}, {"", 0},
                 {std::nullopt, 0}};
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "theme.txt");
        if (c.content) write_text(dir / "theme.txt", *c.content);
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
    theme_screen_input(st, tap({Button::B, Button::Down}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(active_theme_index(), 4u);
    EXPECT_FALSE(std::filesystem::exists(dir / "theme.txt"));

    // A saves exactly one digit and toasts.
    apply_theme(1);
    open_theme_chooser(st);
    EXPECT_EQ(st.theme_cursor, 1u);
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
    EXPECT_FALSE(save_theme_to(dir / "missing/deeper", 1));
    write_text(dir / "blocker", "x");
    EXPECT_FALSE(save_theme_to(dir / "blocker", 1)); // a file where the folder should be
    EXPECT_EQ(read_text(dir / "theme.txt"), "3");

    // An unwritable configuration folder: the theme applies, the toast shows.
    ScopedEnv bad("MORVEL_SAVE_DIR", (dir / "blocker").c_str());
    open_theme_chooser(st);
    theme_screen_input(st, tap({Button::Down, Button::A}));
    EXPECT_EQ(active_theme_index(), 1u);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Theme saved");
    EXPECT_EQ(read_text(dir / "theme.txt"), "3");
}
