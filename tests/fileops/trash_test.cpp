/*
 * Exercises the recycle bin at two levels, with real files in temporary folders. The direct tests
 * call the file operations with a bin path and, for moves, usually a fixed time, which makes the
 * batch folder names predictable. The fixture tests drive the same operations through the
 * application state and judge them by toasts, marks and the remembered last batch. A move into the
 * bin fills one batch folder whose .restore record tells where the entries came from; restoring
 * reads that record, puts back what it can and keeps the remaining lines for a later try.
 */
#include "base/error.h"
#include "base/paths.h"
#include "browser/browser.h"
#include "fileops/delete.h"
#include "fileops/trash.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/state.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(TrashRoot, FromEnvironment) {
    using O = std::optional<std::string>;
    // The save folder wins over the home folder, and /tmp is the last resort when neither is set.
    // The last check goes through the overload that reads the environment itself.
    EXPECT_EQ(trash_root(O("/data/save"), O("/home/u")), "/data/save/trash");
    EXPECT_EQ(trash_root(std::nullopt, O("/home/u")), "/home/u/.local/share/vek-files/trash");
    EXPECT_EQ(trash_root(std::nullopt, std::nullopt), "/tmp/vek-files/trash");
    ScopedEnv save("MORVEL_SAVE_DIR", "/data/save");
    EXPECT_EQ(trash_root(), "/data/save/trash");
}

TEST(Trash, BatchesRecordsAndRestore) {
    TempDir d;
    std::string root = d / "bin";
    write_text(d / "one/a.txt", "first");
    write_text(d / "two/a.txt", "second");
    write_text(d / "two/sub/deep", "deep");
    // Two sources share the name a.txt, so the second is stored as "a (2).txt" in the flat batch
    // folder, while sub moves whole with its content.
    auto b = move_to_trash({d / "one/a.txt", d / "two/a.txt", d / "two/sub"}, root, 1700000000);
    ASSERT_TRUE(b) << b.error().error;
    EXPECT_EQ(*b, root + "/1700000000");
    // A record line is the source folder, a tab and the name inside the batch. It holds the stored
    // name, so two/a.txt later comes back as "a (2).txt".
    EXPECT_EQ(read_text(*b + "/.restore"),
              d / "one" + "\ta.txt\n" + d / "two" + "\ta (2).txt\n" + d / "two" + "\tsub\n");
    EXPECT_EQ(read_text(*b + "/a (2).txt"), "second");
    EXPECT_FALSE(fs::exists(d / "one/a.txt"));

    // Two deletions in one second.
    write_text(d / "one/b.txt", "b");
    write_text(d / "one/c.txt", "c");
    // The name 1700000000 is taken by the first batch, so later ones in that second get -1 and -2
    // instead of being mixed into it.
    auto b2 = move_to_trash({d / "one/b.txt"}, root, 1700000000);
    auto b3 = move_to_trash({d / "one/c.txt"}, root, 1700000000);
    ASSERT_TRUE(b2 && b3);
    EXPECT_EQ(*b2, root + "/1700000000-1");
    EXPECT_EQ(*b3, root + "/1700000000-2");

    // A new a.txt meanwhile; the other folder is gone.
    write_text(d / "one/a.txt", "new");
    fs::remove_all(d / "two");
    // Only the first of three lines can be carried out, since the folder "two" is gone and is not
    // recreated. The new one/a.txt is kept and the old one lands beside it as "a (2).txt"; the
    // record shrinks to the two open lines.
    auto n = restore_batch(*b);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(read_text(d / "one/a.txt"), "new");
    EXPECT_EQ(read_text(d / "one/a (2).txt"), "first");
    EXPECT_EQ(read_text(*b + "/.restore"), d / "two" + "\ta (2).txt\n" + d / "two" + "\tsub\n");

    // The folder comes back: everything is restored and the batch is gone.
    fs::create_directories(d / "two");
    n = restore_batch(*b);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
    EXPECT_FALSE(fs::exists(*b));
    EXPECT_EQ(read_text(d / "two/sub/deep"), "deep");

    auto missing = restore_batch(*b);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), os_error(ENOENT));

    // The first batch vanished with its last entry, so the two suffixed batches remain to be
    // counted. A bin that was never made counts as empty, not as an error.
    EXPECT_EQ(empty_trash(root), 2u);
    EXPECT_EQ(empty_trash(d / "never-made"), 0u);
    EXPECT_EQ(move_to_trash({}, root).error().error, "nothing to delete");
}

TEST(Trash, EntriesNamedLikeTheRecordKeepTheirContent) {
    TempDir d;
    std::string root = d / "bin";
    write_text(d / "w/.restore", "user data");
    write_text(d / ("w/.restore.tmp-" + std::to_string(::getpid())), "more data");
    // Both names would clash with the batch's own record or its pid-named sibling, so they are
    // stored with " (2)". The number goes before the last extension, but a leading dot starts no
    // extension: hence ".restore (2)" and ".restore (2).tmp-<pid>".
    auto b = move_to_trash({d / "w/.restore", d / ("w/.restore.tmp-" + std::to_string(::getpid()))}, root, 5);
    ASSERT_TRUE(b) << b.error().error;
    EXPECT_EQ(read_text(*b + "/.restore (2)"), "user data");
    auto n = restore_batch(*b);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(read_text(d / "w/.restore (2)"), "user data");
    EXPECT_EQ(read_text(d / ("w/.restore (2).tmp-" + std::to_string(::getpid()))), "more data");
}

TEST(Trash, AFolderHoldingTheBinIsRefusedBeforeAnyCopy) {
    TempDir d;
    std::string root = d / "save/trash";
    write_text(d / "save/settings.conf", "x");
    write_text(d / "save/trash/1/.restore", "");
    // The bin lies inside the folder to delete, so moving it would put the folder into itself. The
    // refusal must come before batch 7 is created, leaving the source as it was.
    auto b = move_to_trash({d / "save"}, root, 7);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().error, os_error(EINVAL));
    EXPECT_FALSE(fs::exists(root + "/7"));
    EXPECT_EQ(read_text(d / "save/settings.conf"), "x");

    // The bin reached through a link to the folder being deleted.
    fs::create_directory_symlink(d.path, d / "link");
    // Comparing the path texts would miss this case: d/link/save/trash does not begin with d/save,
    // yet it resolves to a folder inside it.
    auto through = move_to_trash({d / "save"}, d / "link/save/trash", 8);
    ASSERT_FALSE(through);
    EXPECT_EQ(through.error().error, os_error(EINVAL));
    EXPECT_FALSE(fs::exists(root + "/8"));

    // A link to a folder holding the bin moves as a link.
    fs::create_directory_symlink(d / "save", d / "save-link");
    // Here the source must not be resolved, because only the link itself moves and the bin behind
    // it stays in place.
    auto link = move_to_trash({d / "save-link"}, root, 9);
    ASSERT_TRUE(link) << link.error().error;
    EXPECT_TRUE(fs::is_symlink(root + "/9/save-link"));
}

TEST(Trash, RecordLinesThatCannotBeRestoredStay) {
    TempDir d;
    fs::create_directories(d / "batch");
    write_text(d / "batch/x", "x");
    write_text(d / "batch/file-parent", "");
    write_text(d / "home/keep", "");
    // Five lines in turn: no tab, a name that climbs out of the batch, a parent that is a file, a
    // name absent from the batch, and a good one. Only the last is restored; the line without a
    // tab is dropped and the other three stay in the record.
    std::string record = "no tab here\n" + d / "home" + "\t../escape\n" + d / "batch/file-parent" + "\tx\n" +
                         d / "home" + "\tmissing\n" + d / "home" + "\tx\n";
    write_text(d / "batch/.restore", record);
    auto n = restore_batch(d / "batch");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(read_text(d / "home/x"), "x");
    EXPECT_EQ(read_text(d / "batch/.restore"),
              d / "home" + "\t../escape\n" + d / "batch/file-parent" + "\tx\n" + d / "home" + "\tmissing\n");
}

namespace {
struct Delete : ::testing::Test {
    TempDir d;
    ScopedEnv save{"MORVEL_SAVE_DIR", nullptr};
    AppState st;
    void SetUp() override {
        // Puts the bin at d/save/trash, so the fixture's deletions stay inside its temporary
        // folder. The path depends on d and is therefore set here.
        setenv("MORVEL_SAVE_DIR", (d / "save").c_str(), 1);
        st.lang_zh = false;
        st.cwd = d / "work";
        write_text(d / "work/a.txt", "a");
        write_text(d / "work/b.txt", "b");
        write_text(d / "work/dir/c", "c");
        reload_listing(st);
    }
    std::string toast() const { return st.toast ? st.toast->text : ""; }
};
} // namespace

TEST_F(Delete, AsksFirstThenMovesToTheBinAndRestores) {
    st.settings.confirm_delete = true;
    st.cursor = 0; // "dir" (folders first)
    st.screen = Screen::MenuScreen;
    start_delete(st);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.screen, Screen::ConfirmScreen);
    EXPECT_EQ(st.confirm->subject, "dir");
    EXPECT_EQ(st.confirm->message.en, "Deleted items go to the recycle bin");
    EXPECT_TRUE(st.confirm->choice);

    // Marks take precedence over the cursor, which still points at "dir", and the subject becomes
    // a count instead of a name.
    st.marks = {d / "work/a.txt", d / "work/b.txt"};
    start_delete(st);
    EXPECT_EQ(st.confirm->subject, "2 items");
    ConfirmRequest req = *st.confirm;
    carry_out_confirm(st, req);
    EXPECT_EQ(toast(), "Moved to the recycle bin 2 items");
    EXPECT_TRUE(st.marks.empty());
    ASSERT_TRUE(st.last_deleted);
    EXPECT_EQ(parent_path(*st.last_deleted), d / "save/trash");
    EXPECT_FALSE(fs::exists(d / "work/a.txt"));

    restore_last_delete(st);
    EXPECT_EQ(toast(), "Restored 2 items");
    EXPECT_FALSE(st.last_deleted);
    EXPECT_EQ(read_text(d / "work/a.txt"), "a");
    restore_last_delete(st);
    EXPECT_EQ(toast(), "Nothing to restore");

    open_empty_trash_confirm(st);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::EmptyTrash);
    EXPECT_EQ(st.confirm->subject, d / "save/trash");
    carry_out_empty_trash(st);
    EXPECT_EQ(toast(), "Recycle bin emptied 0 items");
}

TEST_F(Delete, FailedMoveToTheBinDeletesNothingForGood) {
    st.settings.confirm_delete = false;
    st.marks = {d / "work/a.txt", d / "work/b.txt"};
    ConfirmRequest req;
    req.kind = ConfirmKind::Delete;
    // The middle path does not exist: a.txt has already moved when the failure comes, and b.txt
    // stays where it was. The partial batch is still remembered, so a restore brings a.txt back.
    req.paths = {d / "work/a.txt", d / "work/vanished", d / "work/b.txt"};
    carry_out_delete(st, req);
    EXPECT_EQ(toast(), "Delete failed: " + os_error(ENOENT));
    EXPECT_TRUE(st.marks.empty());
    EXPECT_EQ(read_text(d / "work/b.txt"), "b"); // never deleted for good
    ASSERT_TRUE(st.last_deleted);
    restore_last_delete(st);
    EXPECT_EQ(toast(), "Restored 1 item");
    EXPECT_EQ(read_text(d / "work/a.txt"), "a");

    // Nothing could move: no batch is left and the last deletion is kept.
    std::string earlier = "earlier";
    st.last_deleted = earlier;
    req.paths = {d / "work/vanished"};
    carry_out_delete(st, req);
    EXPECT_EQ(st.last_deleted, earlier);
    EXPECT_TRUE(fs::is_empty(d / "save/trash"));
}

TEST_F(Delete, ForGoodWithoutTheBin) {
    st.settings.confirm_delete = false;
    st.settings.use_trash = false;
    st.marks = {d / "work/a.txt", d / "work/dir"};
    start_delete(st);
    EXPECT_FALSE(st.confirm);
    EXPECT_EQ(toast(), "Deleted 2 items");
    EXPECT_FALSE(fs::exists(d / "work/dir"));
    EXPECT_FALSE(fs::exists(d / "save/trash"));

    ConfirmRequest req;
    // Without the bin one bad path does not hide the rest: b.txt is gone and the toast counts the
    // single failure.
    req.paths = {d / "work/b.txt", d / "work/vanished"};
    carry_out_delete(st, req);
    EXPECT_EQ(toast(), "Some items failed 1");
    EXPECT_FALSE(fs::exists(d / "work/b.txt"));
}

TEST(RemoveEmptyFolders, OnlyStillEmptyOnes) {
    TempDir d;
    for (const char* f : {"e1", "e2", "e3", "outer/inner"})
        fs::create_directories(d / f);
    write_text(d / "e2/new.txt", "");
    // Only e1 and e3 go, giving 2. e2 has gained a file, outer still holds inner because the check
    // does not descend, and a missing path is not counted.
    EXPECT_EQ(remove_folders_if_empty({d / "e1", d / "e2", d / "e3", d / "outer", d / "missing"}), 2u);
    EXPECT_TRUE(fs::exists(d / "e2/new.txt"));
    EXPECT_TRUE(fs::exists(d / "outer/inner"));
}
