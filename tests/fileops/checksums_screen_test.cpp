/*
 * Drives the checksum action from the file list to its result page and back, then checks the
 * layout of that page at several panel sizes. The action tests share a fixture with a small folder
 * and an AppState: run_action starts a job, collect_job takes its result over into the state, and
 * button presses go to the page's input handler. What the user would see is read from the toast,
 * the screen and the rows made by checksum_rows. The layout test needs no job and fills a report
 * by hand.
 */
#include "app/app.h"
#include "fileops/checksums.h"
#include "fsentry/fsentry.h"
#include "screens/checksums.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/measure.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {
// Two files and a folder, listed in English. The folder is there to be skipped, and inner.txt in
// it must never be summed.
struct ChecksumsFixture {
    TempDir dir;
    AppState st;
    ChecksumsFixture() {
        write_text(dir / "a.txt", "abc");
        write_text(dir / "b.bin", "hello");
        write_text(dir / "sub/inner.txt", "not summed");
        st.lang_zh = false;
        st.cwd = dir.path;
        reload_listing(st);
    }
    void press(Button b) {
        InputFrame f;
        f.press(b);
        checksums_screen_input(st, f);
    }
    // Waits at least 5 seconds in all. The second look at st.job avoids a needless sleep once the
    // result has been collected.
    void wait_for_job() {
        for (int i = 0; i < 1000 && st.job; ++i) {
            collect_job(st);
            if (st.job) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st.job);
    }
    bool menu_offers_checksums() {
        build_action_menu(st);
        // Leaves the fixture on the list, whatever building the menu did to the screen.
        st.screen = Screen::ListScreen;
        // After every earlier item: only the items added after it may follow.
        auto at = std::find(st.menu_items.begin(), st.menu_items.end(), Action::Checksums);
        // Relies on the order of the Action values: an item may stand after Checksums only if its
        // value is greater.
        return at != st.menu_items.end() &&
               std::all_of(at + 1, st.menu_items.end(), [](Action a) { return a > Action::Checksums; });
    }
};

std::vector<std::string> texts_of(const std::vector<SumRow>& rows) {
    std::vector<std::string> out;
    for (const SumRow& r : rows)
        out.push_back(r.text);
    return out;
}
} // namespace

TEST(ChecksumsAction, MarkedFilesSummedFoldersSkippedSfvSaved) {
    ChecksumsFixture f;
    for (const char* n : {"a.txt", "b.bin", "sub"})
        f.st.marks.insert(f.dir / n);
    ASSERT_TRUE(f.menu_offers_checksums());
    run_action(f.st, Action::Checksums);
    EXPECT_EQ(f.st.screen, Screen::ProgressScreen);
    ASSERT_TRUE(f.st.job);
    // Three entries are marked, but the folder is left out of the count before the job starts.
    EXPECT_EQ(f.st.job->label, "Computing checksums… 2 items");
    f.wait_for_job();
    ASSERT_EQ(f.st.screen, Screen::ChecksumsScreen);
    ASSERT_TRUE(f.st.checksums);
    const ChecksumsReport& r = *f.st.checksums;
    EXPECT_TRUE(f.st.marks.empty());
    EXPECT_EQ(r.folder, f.dir.path);
    EXPECT_EQ(r.folders_skipped, 1u);
    ASSERT_EQ(r.sums.size(), 2u);
    // Takes the entry by its path, so the test does not depend on the order of the sums.
    const FileSums& abc = r.sums[0].path == f.dir / "a.txt" ? r.sums[0] : r.sums[1];
    EXPECT_TRUE(abc.error.empty());
    EXPECT_EQ(abc.size, 3u);
    // The CRC32 of "abc", in capitals as it appears on the page and in the saved list.
    EXPECT_EQ(crc32_hex(abc.crc32), "352441C2");

    FakeMeasure m;
    auto rows = texts_of(checksum_rows(m, r, checksums_have_digests(), 640, 1, false));
    EXPECT_EQ(rows[0], "Checksums · 2 files");
    EXPECT_EQ(rows[1], "Folders skipped (files only): 1");
    auto has = [&](const std::string& t) { return std::find(rows.begin(), rows.end(), t) != rows.end(); };
    EXPECT_TRUE(has("a.txt"));
    EXPECT_TRUE(has("Size 3 B · CRC32 352441C2") || has("Size 3 bytes · CRC32 352441C2")) << rows[3];
    if (checksums_have_digests()) {
        EXPECT_TRUE(has("MD5  900150983cd24fb0d6963f7d28e17f72"));
        EXPECT_TRUE(has("SHA-1  a9993e364706816aba3e25717850c26c9cd0d89d"));
    } else {
        EXPECT_TRUE(has("MD5 and SHA-1 are not in this build: CRC32 only"));
    }

    // X writes the list beside the files, never over an entry; the toast says where.
    f.press(Button::X);
    // The list is named after the folder it is saved in.
    const std::string sfv = f.dir / (last_component(f.dir.path) + ".sfv");
    ASSERT_TRUE(f.st.toast);
    EXPECT_EQ(f.st.toast->text, "Saved to " + sfv);
    EXPECT_EQ(read_text(sfv), sums_text(r.folder, r.sums));
    EXPECT_NE(read_text(sfv).find("a.txt 352441C2\n"), std::string::npos);
    // The .sfv file now exists, so a second X must not report the same path again.
    f.press(Button::X);
    EXPECT_NE(f.st.toast->text, "Saved to " + sfv);
    EXPECT_EQ(f.st.screen, Screen::ChecksumsScreen);

    // Down and Up move by one file; B goes back to the list with the new files listed.
    f.press(Button::Down);
    // With two files the scroll position is 0 or 1, so the second Down stays at 1 and, below, the
    // second Up stays at 0.
    EXPECT_EQ(f.st.checksums->scroll, 1u);
    f.press(Button::Down);
    EXPECT_EQ(f.st.checksums->scroll, 1u);
    f.press(Button::Up);
    f.press(Button::Up);
    EXPECT_EQ(f.st.checksums->scroll, 0u);
    f.press(Button::B);
    EXPECT_EQ(f.st.screen, Screen::ListScreen);
    EXPECT_FALSE(f.st.checksums);
    // The test does not reload the listing after saving, so the new file can be there only if
    // leaving the page did it.
    EXPECT_TRUE(std::any_of(f.st.entries.begin(), f.st.entries.end(),
                            [&](const FsEntry& e) { return e.path == sfv; }));
}

TEST(ChecksumsAction, OfferedOnFilesOnlyAndUnreadableFilesSayWhy) {
    ChecksumsFixture f;
    put_cursor_on(f.st, f.dir / "sub");
    EXPECT_FALSE(f.menu_offers_checksums()); // the cursor on a folder
    f.st.marks.insert(f.dir / "sub");
    EXPECT_FALSE(f.menu_offers_checksums()); // only a folder marked
    f.st.marks.clear();
    put_cursor_on(f.st, f.dir / "b.bin");
    EXPECT_TRUE(f.menu_offers_checksums());

    // A dangling link is a file that cannot be read: its row says why.
    ASSERT_EQ(::symlink("gone", (f.dir / "dangling").c_str()), 0);
    // The mark is a path, so it works although the listing was read before the link was made.
    f.st.marks.insert(f.dir / "dangling");
    f.st.marks.insert(f.dir / "b.bin");
    run_action(f.st, Action::Checksums);
    f.wait_for_job();
    ASSERT_TRUE(f.st.checksums);
    FakeMeasure m;
    auto rows = checksum_rows(m, *f.st.checksums, checksums_have_digests(), 640, 1, false);
    auto err =
        std::find_if(rows.begin(), rows.end(), [](const SumRow& r) { return r.kind == SumRowKind::Error; });
    ASSERT_NE(err, rows.end());
    EXPECT_TRUE(err->text.starts_with("Could not read: ")) << err->text;
    EXPECT_NE(err->text.find("os error"), std::string::npos) << err->text;
    // A file's error row comes directly after its name row. Stepping back is sound because the
    // heading row always precedes an error.
    EXPECT_EQ((err - 1)->text, "dangling");

    // Nothing but folders marked: no job, a toast.
    f.st.checksums.reset();
    // Asking for sums of folders alone must leave the list on screen and not an empty progress
    // page.
    f.st.marks = {f.dir / "sub"};
    run_action(f.st, Action::Checksums);
    EXPECT_FALSE(f.st.job);
    EXPECT_EQ(f.st.screen, Screen::ListScreen);
    ASSERT_TRUE(f.st.toast);
    EXPECT_EQ(f.st.toast->text, "No files to sum (folders are skipped)");
}

TEST(ChecksumsAction, CancelReturnsToTheList) {
    ChecksumsFixture f;
    // Sparse, so it takes no room, and long enough to read that the cancel comes first.
    const std::string big = f.dir / "big.img";
    int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
    ::close(fd);
    reload_listing(f.st);
    put_cursor_on(f.st, big);
    run_action(f.st, Action::Checksums);
    ASSERT_TRUE(f.st.job);
    // Set before the first collect_job, so no finished result can have been taken over yet. The 1
    // GiB file keeps the job reading until it sees the flag.
    f.st.job->cancel->store(true);
    f.wait_for_job();
    EXPECT_EQ(f.st.screen, Screen::ListScreen);
    EXPECT_FALSE(f.st.checksums);
    ASSERT_TRUE(f.st.toast);
    EXPECT_EQ(f.st.toast->text, "Cancelled");
}

TEST(ChecksumsPage, RowsFitThePanel) {
    ChecksumsReport r;
    r.folder = "/card";
    r.folders_skipped = 2;
    // File 0 has a name of 200 letters and file 3 an error of 300, the two texts most likely to
    // run past the edge.
    for (int i = 0; i < 6; ++i) {
        FileSums f;
        f.path = "/card/" + std::string(i == 0 ? 200 : 8, static_cast<char>('a' + i)) + ".bin";
        f.size = 123456789;
        f.md5 = std::array<std::uint8_t, 16>{};
        f.sha1 = std::array<std::uint8_t, 20>{};
        if (i == 3) f.error = std::string(300, 'e');
        r.sums.push_back(f);
    }
    // wraps tells whether any row should continue on an indented one; only the panel 240 wide is
    // too narrow for the digests.
    struct Case {
        float w, h;
        bool zh;
        bool wraps;
    };
    for (Case c : {Case{640, 480, false, false}, Case{640, 480, true, false}, Case{1280, 720, true, false},
                   Case{1280, 720, false, false}, Case{240, 320, false, true}}) {
        FakeMeasure m;
        // The smaller ratio to 640x480 decides, within limits: 1280x720 gives min(2, 1.5) = 1.5,
        // and 240x320 gives 0.375, raised to 0.75.
        float s = std::clamp(std::min(c.w / 640.0f, c.h / 480.0f), 0.75f, 3.0f);
        auto rows = checksum_rows(m, r, true, c.w, s, c.zh);
        bool wrapped = false;
        for (const SumRow& row : rows) {
            const SumRowStyle style = checksum_row_style(row.kind, s);
            float right = style.x + row.indent + m.width(row.text, style.size, style.spacing);
            // The text must end 22 scaled units before the panel's edge, so at 640 wide by x =
            // 618. The 0.01 allows for float rounding.
            EXPECT_LE(right, c.w - 10 * s - 12 * s + 0.01f) << c.w << ": " << row.text;
            wrapped |= row.indent > 0;
        }
        EXPECT_EQ(wrapped, c.wraps) << c.w;
        // Every digest's hex is whole, across its rows; each file keeps its rows together.
        std::string sha;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].text.starts_with("SHA-1  ")) {
                // Drops the 7 characters of the label, then joins the indented rows that follow. A
                // 20-byte digest must come back as 40 hex digits, with none lost at a wrap.
                sha = rows[i].text.substr(7);
                for (std::size_t k = i + 1; k < rows.size() && rows[k].indent > 0; ++k)
                    sha += rows[k].text;
                EXPECT_EQ(sha, std::string(40, '0'));
            }
        }
        // Without this, the check in the loop would pass unnoticed if there were no SHA-1 rows at
        // all.
        EXPECT_FALSE(sha.empty());
        for (std::size_t file = 0; file < r.sums.size(); ++file) {
            std::size_t first = checksum_first_row(rows, file);
            auto tops = checksum_row_tops(rows, first, c.h, s);
            ASSERT_FALSE(tops.empty());
            EXPECT_FLOAT_EQ(tops[0], 64 * s);
            // This comes to c.h - 66 * s, or 414 on a 640x480 panel. The last visible row, 26
            // units high for a name and 21 otherwise, must end above it.
            float bottom = 52 * s + (c.h - 92 * s) - 26 * s;
            float last_h = rows[first + tops.size() - 1].kind == SumRowKind::Name ? 26 * s : 21 * s;
            EXPECT_LE(tops.back() + last_h, bottom + 0.01f);
            // File 0 is exempt, since the heading rows stand before its name.
            if (file > 0) {
                EXPECT_EQ(rows[first].kind, SumRowKind::Name);
            }
            // At 640x480 a whole file's block (name, figures, two digests) shows at once.
            if (c.w >= 640) {
                // end is the row of the next file's name, or the end of the list for the last
                // file, so the visible rows must reach at least that far.
                std::size_t end = first + 1;
                while (end < rows.size() && rows[end].kind != SumRowKind::Name)
                    ++end;
                EXPECT_GE(first + tops.size(), end) << "file " << file;
            }
        }
    }
}
