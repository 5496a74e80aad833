/*
 * Drives the storage report as a user would, from opening it to moving the Mac leftovers it found
 * into the bin. Opening the report starts a search whose result lands in st.mac_junk, so each test
 * waits for it before reading lines or pressing Y. Y puts a request in st.confirm, and the confirm
 * screen's answer either keeps the files or moves them and starts a new search. The line's wording
 * is checked on its own, in both languages.
 */
#include "base/format.h"
#include "fileops/junk.h"
#include "screens/confirm.h"
#include "screens/storage.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
const std::string kMagic("\x00\x05\x16\x07", 4);

bool has_line(const AppState& st, const std::string& text) {
    auto lines = storage_lines(st);
    return std::any_of(lines.begin(), lines.end(), [&](const ReportLine& l) { return l.text == text; });
}

// Each press uses a fresh frame, so no button carries over to the next one. It goes straight to
// the storage screen's handler; answers to the question need confirm_screen_input instead.
void press(AppState& st, Button b) {
    InputFrame f;
    f.press(b);
    storage_screen_input(st, f);
}

// Every file below a folder, relative to it.
std::vector<std::string> files_below(const std::string& root) {
    // Holds bare file names without their folders, so two .DS_Store files in different folders
    // give two equal entries. A root that cannot be opened gives an empty list.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

TEST(MacLeftovers, LineTexts) {
    JunkReport some{{"/c/.DS_Store", "/c/._x"}, 2048, false};
    JunkReport more = some;
    more.truncated = true;
    // A running search wins over a report that is already there, as the second case shows, and an
    // empty report has its own text. The size goes through format_size on both sides, so the test
    // does not fix how 2048 is written.
    struct Case {
        std::optional<JunkReport> junk;
        bool searching, zh;
        std::string want;
    } cases[] = {
        {std::nullopt, true, false, "Looking for Mac leftovers…"},
        {some, true, true, "正在查找 Mac 残留文件…"},
        {JunkReport{}, false, false, "No Mac leftovers found"},
        {JunkReport{}, false, true, "没有找到 Mac 残留文件"},
        {some, false, false, "Mac leftovers: 2 files, " + format_size(2048)},
        {some, false, true, "Mac 残留文件：2 个，" + format_size(2048)},
        {more, false, false, "Mac leftovers: 2 files, " + format_size(2048) + " (maybe more)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mac_leftovers_line(c.junk, c.searching, c.zh), c.want);
}

TEST(MacLeftovers, ReportFindsThemAndYMovesThemToTheBin) {
    TempDir d;
    // Keeps the save directory, and with it the bin, inside the temporary folder; set before the
    // state is used.
    ScopedEnv save{"MORVEL_SAVE_DIR", (d / "save").c_str()};
    const std::string card = d / "card";
    write_text(card + "/.DS_Store", std::string(100, 'd'));
    write_text(card + "/photo.jpg", "jpeg");
    // Four magic bytes and 96 of filler make 100, so the three leftovers total 100 + 100 + 50 =
    // 250 bytes.
    write_text(card + "/._photo.jpg", kMagic + std::string(96, 'a'));
    write_text(card + "/sub/.DS_Store", std::string(50, 'd'));
    write_text(card + "/sub/keep.txt", "keep");
    AppState st;
    st.lang_zh = false;
    st.cwd = card;
    open_storage_report(st);
    // The search result arrives after the report has opened; mac_junk is not to be read before
    // this returns.
    wait_junk_search(st);
    ASSERT_TRUE(st.mac_junk);
    const std::string found = "Mac leftovers: 3 files, " + format_size(250);
    EXPECT_TRUE(has_line(st, found));
    EXPECT_EQ(storage_lines(st)[3].text, found); // under the counts of files and folders
    EXPECT_TRUE(has_mac_leftovers(st));

    // Y asks first; B keeps them.
    press(st, Button::Y);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::MacLeftovers);
    EXPECT_EQ(st.confirm->subject, "Move 3 Mac leftovers (" + format_size(250) + ") to the bin?");
    InputFrame back;
    back.press(Button::B);
    confirm_screen_input(st, back);
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    EXPECT_TRUE(std::filesystem::exists(card + "/.DS_Store"));

    press(st, Button::Y);
    // The question was asked anew, and Right has to come before A to choose the move. Each button
    // gets its own frame, as two separate presses.
    for (Button b : {Button::Right, Button::A}) {
        InputFrame g;
        g.press(b);
        confirm_screen_input(st, g);
    }
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Moved 3 to the bin");
    // Both .DS_Store files and ._photo.jpg are gone, while the ordinary files, including the one
    // beside ._photo.jpg, stay.
    EXPECT_EQ(files_below(card), (std::vector<std::string>{"keep.txt", "photo.jpg"}));
    // In the bin, as the last delete, so it can be restored.
    ASSERT_TRUE(st.last_deleted);
    auto binned = files_below(*st.last_deleted);
    // Looks for names instead of comparing the whole list, so other entries in the bin's folder do
    // not matter.
    for (const char* n : {".DS_Store", "._photo.jpg"})
        EXPECT_NE(std::find(binned.begin(), binned.end(), n), binned.end()) << n;
    // The report was scanned again: no leftovers now, and Y does nothing.
    EXPECT_TRUE(has_line(st, "Looking for Mac leftovers…"));
    wait_junk_search(st);
    EXPECT_TRUE(has_line(st, "No Mac leftovers found"));
    EXPECT_FALSE(has_mac_leftovers(st));
    st.toast.reset();
    press(st, Button::Y);
    EXPECT_FALSE(st.confirm);

    // B leaves the report and drops what it found.
    press(st, Button::B);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_FALSE(st.mac_junk);
    // Both the result and the search itself are dropped, so a later report starts from nothing.
    EXPECT_FALSE(st.junk_search);
}

TEST(MacLeftovers, AFailedMoveSaysWhy) {
    TempDir d;
    ScopedEnv save{"MORVEL_SAVE_DIR", (d / "save").c_str()};
    const std::string card = d / "card";
    write_text(card + "/.DS_Store", "d");
    AppState st;
    st.lang_zh = true;
    st.cwd = card;
    open_storage_report(st);
    wait_junk_search(st);
    ASSERT_TRUE(has_mac_leftovers(st));
    press(st, Button::Y);
    ASSERT_TRUE(st.confirm);
    // Copied first, because the reset on the next line destroys the request held in st.confirm.
    ConfirmRequest req = *st.confirm;
    st.confirm.reset();
    std::filesystem::remove(card + "/.DS_Store"); // gone before the answer
    // Called directly with the saved request, whose only path no longer exists, so the move fails.
    // The user stays on the report, sees the reason, and no last delete is recorded that could be
    // restored.
    carry_out_move_mac_leftovers(st, req);
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    ASSERT_TRUE(st.toast);
    EXPECT_TRUE(st.toast->text.starts_with("删除失败: ")) << st.toast->text;
    EXPECT_FALSE(st.last_deleted);
}
