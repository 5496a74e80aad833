// A delete to the bin: the toast offers Select as its undo for a few seconds,
// and the last delete can still be restored after a restart.
#include "app/app.h"
#include "app/scripted_platform.h"
#include "browser/browser.h"
#include "fileops/delete.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/settings.h"
#include "testutil.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
struct Undo : ::testing::Test {
    TempDir d;
    ScopedEnv save{"MORVEL_SAVE_DIR", (d / "save").c_str()};
    ScriptedPlatform p;

    void open(AppState& st) {
        st.lang_zh = false;
        st.cwd = d / "files";
        reload_listing(st);
        step_frame(st, p); // start-up frame
    }
    void delete_first(AppState& st) {
        ConfirmRequest req;
        req.kind = ConfirmKind::Delete;
        req.paths = {st.entries.front().path};
        carry_out_delete(st, req);
        step_frame(st, p);
    }
};
} // namespace

TEST_F(Undo, TheToastOffersSelectForItsSeconds) {
    write_text(d / "files/a.txt", "a");
    write_text(d / "files/b.txt", "b");
    AppState st;
    open(st);
    delete_first(st);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Moved to the recycle bin 1 item  ·  Select to undo");
    EXPECT_FALSE(std::filesystem::exists(d / "files/a.txt"));
    p.press(Button::Select);
    step_frame(st, p);
    EXPECT_TRUE(std::filesystem::exists(d / "files/a.txt"));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(st.toast->text, "Restored 1 item");

    // After the offer's seconds Select is the help again.
    delete_first(st);
    for (int i = 0; i < static_cast<int>(kUndoSeconds * 60) + 2; ++i)
        step_frame(st, p);
    EXPECT_FALSE(st.toast);
    p.press(Button::Select);
    step_frame(st, p);
    EXPECT_EQ(st.screen, Screen::HelpScreen);
    EXPECT_FALSE(std::filesystem::exists(d / "files/a.txt"));
}

TEST_F(Undo, TheLastDeleteIsRestorableAfterARestart) {
    write_text(d / "files/keep.txt", "k");
    {
        AppState st;
        open(st);
        delete_first(st);
        ASSERT_TRUE(st.last_deleted);
    }
    EXPECT_FALSE(std::filesystem::exists(d / "files/keep.txt"));
    AppState again;
    load_last_delete(again, config_dir());
    ASSERT_TRUE(again.last_deleted);
    open(again);
    EXPECT_FALSE(again.toast); // nothing new to offer at start
    EXPECT_EQ(again.undo_seconds, 0);
    run_action(again, Action::RestoreLastDelete);
    step_frame(again, p);
    EXPECT_TRUE(std::filesystem::exists(d / "files/keep.txt"));
    // Restored: the record is gone, a third start has nothing to restore.
    AppState third;
    load_last_delete(third, config_dir());
    EXPECT_FALSE(third.last_deleted);
    // A record whose batch has left the bin is not offered.
    write_text(d / "save/last-delete.txt", d / "save/trash/nothing-here\n");
    load_last_delete(third, config_dir());
    EXPECT_FALSE(third.last_deleted);
}
