/*
 * Runs the extract action through the application state as a user would: an archive is made in a
 * temporary folder, the cursor is put on it, the action opens a question, and carrying that out
 * starts a job. The tests then poll collect_job until the job slot is empty, and only after that
 * look at the toast, the listing and the disk. One AppState and one folder per test carry
 * everything between these steps. Cancelling is tried both with the button on the progress screen
 * and by setting the job's flag directly.
 */
#include "app/app.h"
#include "browser/browser.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "zip/extract.h"
#include "zip_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(ExtractJob, FolderNames) {
    // One final ".zip" in either case is cut, and just once: "my.zip.zip" becomes "my.zip". When
    // nothing is left the name is "extracted". "zip" has no dot and stays whole, and so does a
    // name with ".zip" in its middle.
    const std::pair<std::string, std::string> cases[] = {
        {"Game.ZIP", "Game"},       {"roms.zip", "roms"},       {".zip", "extracted"},
        {".ZIP", "extracted"},      {"", "extracted"},          {"a.zip", "a"},
        {"notes.txt", "notes.txt"}, {"x.zip.bak", "x.zip.bak"}, {"zip", "zip"},
        {"my.zip.zip", "my.zip"},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(extraction_folder_name(name), folder) << name;
}

struct ExtractHere : ::testing::Test {
    TempDir dir;
    AppState st;
    // The language is fixed because toasts are compared word for word; tests of the Chinese texts
    // switch it themselves.
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
    }
    // Reloads first, so that files written since the last listing are found. A missing name leaves
    // the cursor where it was, and the final check then reports it.
    void point_at(const std::string& name) {
        reload_listing(st);
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
        ASSERT_EQ(st.entries[st.cursor].name, name);
    }
    // Confirms "Extract here" on the entry and waits for the task to report.
    void extract_and_wait() {
        run_action(st, Action::ExtractHere);
        ASSERT_EQ(st.screen, Screen::ConfirmScreen);
        ASSERT_TRUE(st.confirm);
        carry_out_confirm(st, *st.confirm);
        EXPECT_EQ(st.screen, Screen::ProgressScreen);
        // The collect_job calls are what empties st.job once the work is over. The loop gives up
        // after 1000 rounds of 5 ms, about five seconds, so a job that hangs becomes a failure
        // instead of a stuck run.
        for (int i = 0; i < 1000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st.job);
        EXPECT_EQ(st.screen, Screen::ListScreen);
    }
};

TEST_F(ExtractHere, AsksThenExtractsIntoAFreeFolderAndToasts) {
    ZipBuilder b;
    // Three entries but two files: the folder entry is not part of the count in the toast.
    b.stored("saves/", "").stored("saves/a.srm", "a").stored("b.txt", "bb");
    b.write(dir / "Roms.zip");
    // Takes the obvious name, so the extraction has to move on to "Roms (2)" and leave this folder
    // empty.
    fs::create_directory(dir / "Roms");
    point_at("Roms.zip");

    // Opened here only to look at the question; extract_and_wait below opens it again and carries
    // it out.
    run_action(st, Action::ExtractHere);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::Extract);
    // The question already names the archive and the folder it goes to.
    EXPECT_EQ(st.confirm->subject, "Roms.zip  →  Roms");
    EXPECT_EQ(st.confirm->message.en, "Extract into a new folder");
    EXPECT_EQ(st.confirm->message.zh, "解压到新建文件夹");
    EXPECT_FALSE(st.confirm->choice); // the confirm choice is preselected

    extract_and_wait();
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Extracted 2 files");
    EXPECT_EQ(read_text(dir / "Roms (2)/saves/a.srm"), "a");
    EXPECT_EQ(read_text(dir / "Roms (2)/b.txt"), "bb");
    EXPECT_TRUE(fs::is_empty(dir / "Roms"));
    // The listing was reloaded with the cursor on the new folder.
    ASSERT_LT(st.cursor, st.entries.size());
    EXPECT_EQ(st.entries[st.cursor].name, "Roms (2)");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"Roms", "Roms (2)", "Roms.zip"}));
}

// Search results list archives of other folders: each extracts beside itself.
TEST_F(ExtractHere, AnArchiveOfAnotherFolderExtractsBesideItself) {
    fs::create_directory(dir / "sub");
    ZipBuilder b;
    b.stored("a.txt", "a");
    b.write(dir / "sub/Game.zip");
    // The listing is loaded from sub and the current folder changed back afterwards, which gives
    // an entry that lies outside st.cwd. The destination therefore has to come from the entry
    // itself.
    st.cwd = dir / "sub";
    point_at("Game.zip");
    st.cwd = dir.path; // the folder the listing was searched from
    extract_and_wait();
    EXPECT_EQ(read_text(dir / "sub/Game/a.txt"), "a");
    EXPECT_FALSE(fs::exists(dir / "Game"));
}

TEST_F(ExtractHere, RunsAsAJobWithByteProgressAndCancelLeavesNothing) {
    // Enough entries that the job is still writing when it is cancelled.
    ZipBuilder b;
    std::uint64_t bytes = 0;
    for (int i = 0; i < 4000; ++i) {
        // Sizes run from 100 to 149 bytes and repeat every 50 files, which makes 80 × 6225 =
        // 498000 bytes in total. File 3999 has 3999 % 50 = 49 extra bytes, hence the 149 checked
        // below.
        std::string data(100 + i % 50, 'x');
        bytes += data.size();
        b.stored("many/f" + std::to_string(i) + ".txt", data);
    }
    b.write(dir / "big.zip");
    for (const char* name : {"a.txt", "zz.txt"})
        write_text(dir / name, "k");

    // Done: the counters reach the declared sizes, the cursor is on the folder.
    point_at("big.zip");
    extract_and_wait();
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Extracted 4000 files");
    EXPECT_EQ(st.entries[st.cursor].name, "big");
    EXPECT_EQ(read_text(dir / "big/many/f3999.txt"), std::string(149, 'x'));
    // Frees the name, so that the cancelled run below aims at "big" again and not at "big (2)".
    fs::remove_all(dir / "big");

    point_at("big.zip");
    run_action(st, Action::ExtractHere);
    ASSERT_TRUE(st.confirm);
    carry_out_confirm(st, *st.confirm);
    ASSERT_TRUE(st.job);
    EXPECT_EQ(st.screen, Screen::ProgressScreen);
    // Held in a local because the counters are still read after st.job has been emptied.
    auto progress = st.job->progress;
    // Waits until at least ten entries are done, so the cancel arrives in the middle of writing
    // and there is something to clean up. The wait is bounded at 20000 rounds of 50 µs, about a
    // second.
    for (int i = 0; i < 20000 && progress->done.load() < 10; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_TRUE(progress->sized.load());
    // total counts entries, while bytes_total is the sum of their sizes as added up above.
    EXPECT_EQ(progress->total.load(), 4000u);
    EXPECT_EQ(progress->bytes_total.load(), bytes);
    const std::uint64_t at_cancel = progress->done.load();
    EXPECT_GE(at_cancel, 10u);
    EXPECT_GT(progress->bytes_done.load(), 0u);
    // B on the overlay cancels.
    InputFrame in;
    // Goes in as a button press through dispatch_screen, so the progress screen's own input
    // handling is covered as well.
    in.pressed.push_back(Button::B);
    dispatch_screen(st, in, 1.0 / 60);
    for (int i = 0; i < 2000 && st.job; ++i) {
        collect_job(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(st.job);
    EXPECT_LT(progress->done.load(), 4000u); // stopped before the end
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Cancelled");
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // Nothing under the folder's name, and no hidden part left either.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.txt", "big.zip", "zz.txt"}));
}

TEST_F(ExtractHere, TheToastCountsSkippedLinks) {
    // Link entries need a Unix mode in the upper half of external_attr; 0o120777 is a symbolic
    // link with all permissions. "out" climbs above the destination and "abs" is absolute, so
    // those two are skipped. "a.txt" and the link "ok" make the two files in the toast.
    const std::string py =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "for name, data, mode in [('a.txt', b'a', 0o100644), ('out', b'../../etc', 0o120777),\n"
        "                         ('abs', b'/etc/passwd', 0o120777), ('ok', b'a.txt', 0o120777)]:\n"
        "    info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))\n"
        "    info.create_system = 3\n"
        "    info.external_attr = mode << 16\n"
        "    z.writestr(info, data)\n"
        "z.close()\n";
    write_text(dir / "mk.py", py);
    const std::string cmd = "python3 '" + (dir / "mk.py") + "' '" + (dir / "links.zip") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::pair<bool, const char*> cases[] = {
        {false, "Extracted 2 files · 2 links skipped"},
        {true, "解压完成 2 个文件 · 跳过 2 个链接"},
    };
    // The second round finds "links" taken and goes into another folder, so the checks after the
    // loop look at the first round's result.
    for (const auto& [zh, text] : cases) {
        st.lang_zh = zh;
        point_at("links.zip");
        extract_and_wait();
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, text);
    }
    EXPECT_EQ(fs::read_symlink(dir / "links/ok"), "a.txt");
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // even though it had been created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "links/out")));
}

TEST_F(ExtractHere, FailuresAreToastedWithTheLabel) {
    CraftEntry e;
    e.name = "x.imp";
    // Method 6 is imploding. The archive opens normally and only its single entry fails, whereas
    // fake.zip already fails on opening.
    e.method = 6;
    e.data = to_bytes("imploded");
    ZipBuilder b;
    b.add(e);
    b.write(dir / "odd.zip");
    write_text(dir / "fake.zip", "this is not an archive at all");
    const std::pair<const char*, const char*> cases[] = {
        {"odd.zip", "Extracting: 0 extracted · 1 failed: 'x.imp' unsupported method 6"},
        {"fake.zip", "Extracting: not a zip archive"},
    };
    // Both toasts begin with the job's label; what follows is either the count with the first
    // failure or the reason the archive could not be opened.
    for (const auto& [name, toast] : cases) {
        point_at(name);
        extract_and_wait();
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, toast);
    }
    // Only the label is translated; the reason behind it stays in English.
    st.lang_zh = true;
    point_at("fake.zip");
    extract_and_wait();
    EXPECT_EQ(st.toast->text, "正在解压: not a zip archive");
}

} // namespace

// ---- 7z and tar through the same job ----

TEST_F(ExtractHere, SevenZipAndTarExtractBesideTheArchiveAndCancelLeavesNothing) {
    const std::string src = dir / "src";
    fs::create_directories(src + "/saves");
    write_text(src + "/saves/a.srm", "a");
    write_text(src + "/b.txt", "bb");
    // Enough members that the job is still writing when it is cancelled.
    const std::string many = dir / "many";
    fs::create_directories(many + "/m");
    for (int i = 0; i < 3000; ++i)
        write_text(many + "/m/f" + std::to_string(i) + ".txt", std::string(100 + i % 50, 'x'));
    for (const char* name : {"Roms.7z", "Roms.tar.gz"}) {
        SCOPED_TRACE(name);
        // Drops the four letters of "Roms", leaving ".7z" or ".tar.gz".
        const std::string ext = std::string(name).substr(4);
        // -ms=off turns solid mode off, so that members are compressed separately, -mx1 picks the
        // fastest level and -bd hides the progress display.
        const std::string cmd = ext == ".7z" ? "7z a -mx1 -ms=off -bd" : "bsdtar -czf";
        // The command changes into src first, so member names start at "saves" and "b.txt"; the
        // archive is given by its full path for the same reason.
        ASSERT_EQ(
            std::system(
                ("cd '" + src + "' && " + cmd + " '" + (dir / name) + "' saves b.txt >/dev/null").c_str()),
            0);
        const std::string big = "Many" + ext;
        ASSERT_EQ(
            std::system(("cd '" + many + "' && " + cmd + " '" + (dir / big) + "' m >/dev/null").c_str()), 0);
        point_at(name);
        run_action(st, Action::ExtractHere);
        ASSERT_TRUE(st.confirm);
        EXPECT_EQ(st.confirm->subject, std::string(name) + "  →  Roms");
        // The question was opened only to read its subject. Screen and question are reset by hand
        // so that extract_and_wait starts from the list.
        st.screen = Screen::ListScreen;
        st.confirm.reset();
        extract_and_wait();
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, "Extracted 2 files");
        EXPECT_EQ(read_text(dir / "Roms/saves/a.srm"), "a");
        EXPECT_EQ(read_text(dir / "Roms/b.txt"), "bb");
        // Without this the second archive type would find "Roms" taken and extract under another
        // name.
        fs::remove_all(dir / "Roms");
        // Cancelled while it writes: no folder is left.
        point_at(big);
        run_action(st, Action::ExtractHere);
        ASSERT_TRUE(st.confirm);
        carry_out_confirm(st, *st.confirm);
        ASSERT_TRUE(st.job);
        auto progress = st.job->progress;
        // Sets the flag right after the start, without waiting for progress; the job may stop
        // before its first member or after some of them.
        st.job->cancel->store(true);
        for (int i = 0; i < 1000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st.job);
        // All 3000 files done would mean that the flag was not noticed in time.
        EXPECT_LT(progress->done.load(), 3000u); // stopped before the end
        EXPECT_FALSE(fs::exists(dir / "Many"));
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, "Cancelled");
    }
}

TEST_F(ExtractHere, TheMenuOffersExtractForArchivesOnly) {
    // Each file holds just "x", so the offer can depend on the name alone. Case does not matter,
    // and ".tar" in the middle of a name does not count.
    for (const char* name : {"a.7z", "b.tar.xz", "c.ZIP", "d.txt", "e.tar.bak"})
        write_text(dir / name, "x");
    const std::pair<const char*, bool> cases[] = {
        {"a.7z", true}, {"b.tar.xz", true}, {"c.ZIP", true}, {"d.txt", false}, {"e.tar.bak", false}};
    for (const auto& [name, offered] : cases) {
        point_at(name);
        // Rebuilt for each entry, since the list of actions depends on what the cursor is on.
        build_action_menu(st);
        const auto& menu = st.menu_items;
        EXPECT_EQ(std::find(menu.begin(), menu.end(), Action::ExtractHere) != menu.end(), offered) << name;
    }
}
