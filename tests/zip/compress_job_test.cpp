// "Compress to zip" through the state: the menu item, the job, the toasts
// and the listing afterwards.
#include "app/app.h"
#include "base/error.h"
#include "fileops/fileops.h"
#include "screens/compress.h"
#include "screens/ftp.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/labels.h"
#include "zip/zip.h"
#include "zip_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Gives each test a small "Roms" folder on disk and an AppState that lists it. Tests pick entries
// with mark() or point_at(), start the job directly or through the menu, and then call wait(),
// which plays the part of the main loop by collecting the finished job.
struct CompressHere : ::testing::Test {
    TempDir tmp;
    std::string dir; // the current folder, "Roms"
    AppState st;
    void SetUp() override {
        dir = tmp / "Roms";
        write_text(dir + "/Saves/a.srm", "save data");
        write_text(dir + "/b.txt", std::string(5000, 'b'));
        write_text(dir + "/notes.txt", "n");
        st.lang_zh = false;
        st.cwd = dir;
        // Has to come after the files are written and cwd is set, since point_at() finds entries
        // only in this listing.
        reload_listing(st);
    }
    // Marks are full paths and are not checked against the disk, which lets a test mark a file
    // that does not exist.
    void mark(std::initializer_list<const char*> names) {
        for (const char* n : names)
            st.marks.insert(dir + "/" + n);
    }
    // An unknown name leaves the cursor where it was, and the assertion then reports it. The
    // listing must not be empty.
    void point_at(const std::string& name) {
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
        ASSERT_EQ(st.entries[st.cursor].name, name);
    }
    std::string cursor_name() const {
        return st.cursor < st.entries.size() ? st.entries[st.cursor].name : "";
    }
    // The job stays in st.job until collect_job() finds it finished, so the state has to be
    // polled. After 2000 rounds of 2 ms, about four seconds, the test fails instead of hanging.
    void wait() {
        for (int i = 0; i < 2000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(st.job);
        EXPECT_EQ(st.screen, Screen::ListScreen);
    }
    // Runs the action from the menu and waits for the job.
    void compress_and_wait() {
        build_action_menu(st);
        ASSERT_EQ(st.menu_items.back(), Action::CompressZip);
        // The item is expected to be last, so the last index selects it. Pressing A then takes the
        // same path as a user would.
        st.menu_cursor = st.menu_items.size() - 1;
        InputFrame in;
        in.press(Button::A);
        menu_screen_input(st, in);
        ASSERT_TRUE(st.job);
        EXPECT_EQ(st.screen, Screen::ProgressScreen);
        wait();
    }
    static std::vector<std::string> zip_names(const std::string& path) {
        auto z = open_zip(path);
        // A failed open is recorded and yields an empty list, so the caller's comparison fails as
        // well instead of reading a missing result.
        EXPECT_TRUE(z) << (z ? "" : z.error());
        std::vector<std::string> names;
        if (z)
            for (const auto& e : z->entries)
                names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(CompressHere, MarkedEntriesGoIntoAFreeNameWithTheCursorOnIt) {
    // Folders have entries of their own, ending in a slash. That makes three entries but two
    // files, which is why the counters below say 3 and the toast says 2.
    const std::vector<std::string> want{"Saves/", "Saves/a.srm", "b.txt"};
    const std::pair<const char*, const char*> runs[] = {
        {"Roms.zip", "Compressed 2 files"},
        {"Roms (2).zip", "Compressed 2 files"},
    };
    // Both rounds compress the same entries. The second finds Roms.zip taken and has to pick "Roms
    // (2).zip" instead of overwriting it.
    for (const auto& [name, toast] : runs) {
        SCOPED_TRACE(name);
        // Marked anew in each round, because a successful job clears the marks.
        mark({"Saves", "b.txt"});
        build_action_menu(st);
        EXPECT_EQ(menu_label(st, Action::CompressZip), "Compress to zip");
        st.menu_cursor = st.menu_items.size() - 1;
        run_action(st, Action::CompressZip);
        ASSERT_TRUE(st.job);
        EXPECT_EQ(st.job->label, std::string("Compressing… ") + name);
        // Taken before wait(), since st.job is empty afterwards and the counters could no longer
        // be reached through it.
        auto progress = st.job->progress;
        wait();
        EXPECT_EQ(zip_names(dir + "/" + name), want);
        EXPECT_EQ(cursor_name(), name);
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, toast);
        EXPECT_TRUE(st.marks.empty());
        // The overlay's counters: entries, then bytes by the files' sizes.
        EXPECT_TRUE(progress->sized.load());
        EXPECT_EQ(progress->total.load(), 3u);
        EXPECT_EQ(progress->done.load(), 3u);
        // 9 bytes of "save data" plus 5000 of b.txt.
        EXPECT_EQ(progress->bytes_total.load(), 5009u);
        EXPECT_EQ(progress->bytes_done.load(), 5009u);
    }
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"Roms (2).zip", "Roms.zip", "Saves", "b.txt", "notes.txt"}));
}

TEST_F(CompressHere, TheEntryUnderTheCursorAndSpecialFilesInBothLanguages) {
    // A named pipe has no content to pack, and opening one to read could block, so it has to be
    // skipped and mentioned in the toast.
    ASSERT_EQ(::mkfifo((dir + "/Saves/pipe").c_str(), 0644), 0);
    // The order matters: the second run for each entry finds the first archive in place and gets
    // the "(2)" name. The archive is named after the full entry, so notes.txt becomes
    // notes.txt.zip.
    const std::tuple<bool, const char*, const char*, const char*> cases[] = {
        {false, "notes.txt", "notes.txt.zip", "Compressed 1 file"},
        {true, "notes.txt", "notes.txt (2).zip", "已压缩 1 个文件"},
        {false, "Saves", "Saves.zip", "Compressed 1 file · skipped 1 special file"},
        {true, "Saves", "Saves (2).zip", "已压缩 1 个文件 · 已跳过 1 个特殊文件"},
    };
    for (const auto& [zh, entry, name, toast] : cases) {
        SCOPED_TRACE(name);
        st.lang_zh = zh;
        point_at(entry);
        compress_and_wait();
        EXPECT_EQ(cursor_name(), name);
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, toast);
    }
    EXPECT_EQ(zip_names(dir + "/Saves.zip"), (std::vector<std::string>{"Saves/", "Saves/a.srm"}));
    EXPECT_EQ(zip_names(dir + "/notes.txt.zip"), std::vector<std::string>{"notes.txt"});
}

TEST_F(CompressHere, CancelLeavesNothing) {
    // Enough files that the job is still writing when it is cancelled.
    for (int i = 0; i < 3000; ++i)
        write_text(dir + "/many/f" + std::to_string(i) + ".bin", std::string(2000 + i % 7, 'x'));
    reload_listing(st);
    // Taken after the many files exist, so that the comparison at the end shows just what the job
    // left behind.
    const std::vector<std::string> before = names_in(dir);
    point_at("many");
    run_action(st, Action::CompressZip);
    ASSERT_TRUE(st.job);
    auto progress = st.job->progress;
    // Waits for ten finished entries, so that the cancel hits a job that is already writing. The
    // loop is bounded, so a stuck job cannot hang the test.
    for (int i = 0; i < 20000 && progress->done.load() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    // 3000 files and the folder itself.
    EXPECT_EQ(progress->total.load(), 3001u);
    // B on the overlay cancels.
    InputFrame in;
    in.press(Button::B);
    dispatch_screen(st, in, 1.0 / 60);
    wait();
    EXPECT_LT(progress->done.load(), 3001u);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Cancelled");
    // No archive and no hidden part either.
    EXPECT_EQ(names_in(dir), before);
}

TEST_F(CompressHere, AFailureIsToastedAndLeavesNothing) {
    // Marked once for both rounds. The second message can name gone.txt again only if a failed job
    // leaves the marks alone.
    mark({"b.txt", "gone.txt"});
    const std::pair<bool, std::string> cases[] = {
        {false, "Compression failed: 'gone.txt': "},
        {true, "压缩失败：'gone.txt': "},
    };
    for (const auto& [zh, start] : cases) {
        st.lang_zh = zh;
        run_action(st, Action::CompressZip);
        wait();
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, start + os_error(ENOENT));
        // b.txt could be packed, so this also covers an archive that was begun before the failure.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"Saves", "b.txt", "notes.txt"}));
    }
}

TEST(CompressFailure, EfbigOnAFatCardIsTheSizeLimit) {
    const std::string big = "'Saves/disc.iso': " + os_error(EFBIG);
    const std::tuple<std::string, FsKind, bool, std::string> cases[] = {
        {big, FsKind::Fat, false, "Compression failed: " + too_large_text("Saves.zip", false)},
        {big, FsKind::Fat, true, "压缩失败：" + too_large_text("Saves.zip", true)},
        {big, FsKind::Exfat, false, "Compression failed: " + big},
        {big, FsKind::Other, false, "Compression failed: " + big},
        {os_error(ENOSPC), FsKind::Fat, false, "Compression failed: " + os_error(ENOSPC)},
    };
    for (const auto& [error, kind, zh, text] : cases)
        EXPECT_EQ(compression_failure_text(error, kind, "Saves.zip", zh), text) << error;
    EXPECT_NE(too_large_text("Saves.zip", false).find("'Saves.zip'"), std::string::npos);
}

TEST_F(CompressHere, TheMenuShowsTheItemLastAndOnlyWhereItApplies) {
    // Reads whatever menu was built last, so a menu has to be built before each call. When the
    // item is present, the lambda also checks its place.
    auto has = [&] {
        auto& m = st.menu_items;
        auto at = std::find(m.begin(), m.end(), Action::CompressZip);
        if (at == m.end()) return false;
        // After every earlier item, Quit included.
        EXPECT_EQ(at + 1, m.end());
        // The search stops just before the item, so getting "at" back would mean that Quit does
        // not come earlier.
        EXPECT_NE(std::find(m.begin(), at, Action::Quit), at);
        return true;
    };
    build_action_menu(st);
    EXPECT_TRUE(has()); // the cursor is on an entry
    mark({"b.txt", "notes.txt"});
    build_action_menu(st);
    EXPECT_TRUE(has());
    st.marks.clear();
    fs::create_directory(dir + "/empty");
    enter_folder(st, dir + "/empty");
    build_action_menu(st);
    EXPECT_FALSE(has()); // nothing to compress
    ftp_build_menu(st);
    EXPECT_FALSE(has()); // the FTP page has its own menu
    st.lang_zh = true;
    EXPECT_EQ(menu_label(st, Action::CompressZip), "压缩为 zip");
}

} // namespace
