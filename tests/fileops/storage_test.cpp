/*
 * Checks the storage report from the scan of a folder tree to the text and input of its screen.
 * The scan tests build a small tree in a temporary folder, scan it with a check that does not
 * cancel, and compare counts, sizes and lists. The report then goes through storage_lines, whose
 * result is compared as text and style or handed to the functions that shorten and place lines.
 * The screen tests open the report on an AppState and feed it one input frame after another, so
 * each step there depends on the scroll position, report and confirmation the earlier ones left.
 */
#include "app/screens.h"
#include "fileops/storage.h"
#include "screens/confirm.h"
#include "screens/storage.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/measure.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void write_size(const std::string& path, std::size_t n) {
    write_text(path, std::string(n, 'x'));
}

// Runs a scan to its end with no cancel and ignored progress. A helper that returns a value cannot
// use ASSERT, so a failed scan is recorded and an empty report is returned for the caller's own
// checks to work on.
StorageReport scan(const std::string& root) {
    auto r = scan_storage(root, [] { return false; }, [](std::uint64_t) {});
    EXPECT_TRUE(r.has_value());
    return r ? *r : StorageReport{};
}

std::vector<std::string> texts(const std::vector<ReportLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.text);
    return out;
}

// Runs fn in a child without root's rights over files (as nobody when root);
// returns the child's exit status.
int run_unprivileged(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group has to go first, because after setuid the process no longer has the right to
        // change it. Status 99 means that the rights could not be dropped, which keeps this apart
        // from the small numbers fn returns.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so 98 stands for that.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
} // namespace

TEST(StorageKinds, ByExtension) {
    struct Case {
        const char* name;
        std::size_t kind;
    };
    // Upper and lower case are alike and only the last extension counts: "t.tar.gz" goes by gz and
    // "photo.png.bak" by bak. Kind 6 takes whatever matches nothing, including ".png", whose only
    // dot is its first character; in "..zip" the last dot comes later, so zip counts.
    const Case cases[] = {
        {"a.PNG", 0},  {"x.jpeg", 0},        {"v.svg", 0},  {"m.MKV", 1},    {"c.ts", 1}, {"s.flac", 2},
        {"s.Opus", 2}, {"r.md", 3},          {"b.epub", 3}, {"t.tar.gz", 4}, {"z.7z", 4}, {"g.3DS", 5},
        {"g.z64", 5},  {"g.gb", 5},          {"b", 6},      {".png", 6},     {"x.c", 6},  {"x.abcde", 6},
        {"x.", 6},     {"photo.png.bak", 6}, {"..zip", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(storage::kind_of_name(c.name), c.kind) << c.name;
}

TEST(StorageScan, ImageAndOtherWithExactLines) {
    TempDir dir;
    write_size(dir / "a.PNG", 1024);
    write_size(dir / "b", 2048);
    StorageReport r = scan(dir.path);
    EXPECT_EQ(r.files, 2u);
    EXPECT_EQ(r.folders, 0u);
    EXPECT_EQ(r.kinds[0].count, 1u);
    EXPECT_EQ(r.kinds[6].count, 1u);
    EXPECT_TRUE(r.largest_folders.empty());
    EXPECT_GT(r.space_total, 0u);
    EXPECT_EQ(r.space_used + r.space_free, r.space_total);

    // The real capacity depends on the machine, so fixed figures replace it before the lines are
    // compared. The total is 5 G plus 3 M, which still prints as 5.00 G.
    r.space_used = 3u << 20;
    r.space_free = 5ull << 30;
    r.space_total = (3u << 20) + (5ull << 30);
    std::optional<StorageReport> rep = r;
    // Kind labels are padded to 6 characters, then come a space and the size right-aligned to 10,
    // so "Images" is followed by 8 spaces before "1 K". Kinds without files have no line, there
    // are no folders to rank, and the larger file comes first.
    std::vector<std::string> en = {
        "Capacity",
        "used 3.0 M · free 5.00 G · total 5.00 G",
        "files 2 · folders 0",
        "By kind",
        "Images        1 K  (1 )",
        "Other         2 K  (1 )",
        "Largest files",
        "      2 K  " + dir.path + "/b",
        "      1 K  " + dir.path + "/a.PNG",
        "Empty folders (0)",
    };
    std::vector<std::string> zh = {
        "容量概览",
        "已用 3.0 M · 可用 5.00 G · 总计 5.00 G",
        "文件 2 · 文件夹 0",
        "按类型",
        "图片            1 K  (1 个)",
        "其它            2 K  (1 个)",
        "最大文件",
        "      2 K  " + dir.path + "/b",
        "      1 K  " + dir.path + "/a.PNG",
        "空目录 (0)",
    };
    EXPECT_EQ(texts(storage_lines(rep, true, "", false)), en);
    EXPECT_EQ(texts(storage_lines(rep, true, "", true)), zh);
    auto styles = storage_lines(rep, true, "", false);
    EXPECT_EQ(styles[0].style, LineStyle::Heading);
    EXPECT_EQ(styles[1].style, LineStyle::Normal);
    EXPECT_EQ(styles[9].style, LineStyle::Heading);
}

TEST(StorageScan, LinesBeforeAndAfterAFailedScan) {
    EXPECT_TRUE(storage_lines(std::nullopt, false, "", false).empty());
    // The error text stands under the scanning heading as a dim line. With no report and no error,
    // as in the Chinese case below, the heading is alone.
    auto failed = storage_lines(std::nullopt, true, "Scan failed: cancelled", false);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].text, "Scanning…");
    EXPECT_EQ(failed[0].style, LineStyle::Heading);
    EXPECT_EQ(failed[1].text, "Scan failed: cancelled");
    EXPECT_EQ(failed[1].style, LineStyle::Dim);
    EXPECT_EQ(texts(storage_lines(std::nullopt, true, "", true)), std::vector<std::string>{"正在扫描…"});

    TempDir dir;
    write_size(dir / "f", 1);
    // The check says cancel from its very first call, and the result is an error instead of a
    // partial report.
    auto r = scan_storage(dir.path, [] { return true; }, [](std::uint64_t) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "cancelled");
}

TEST(StorageScan, PaddingCountsCharacters) {
    // The label is 2 characters but 6 bytes, so padding by bytes would add nothing. Text that
    // already fills the width comes back whole, not cut.
    EXPECT_EQ(pad_right("图片", 6), "图片    ");
    EXPECT_EQ(pad_right("Archives", 6), "Archives");
    EXPECT_EQ(pad_left("1 K", 10), "       1 K");
    EXPECT_EQ(pad_left("12.34 G", 5), "12.34 G");
}

TEST(StorageScan, TenOfElevenEqualFilesInDiscoveryOrder) {
    TempDir dir;
    for (int i = 0; i < 11; ++i)
        write_size(dir / ("f" + std::to_string(i) + ".bin"), 100);
    write_size(dir / "small.txt", 5);
    std::vector<std::string> order;
    // Files of equal size keep the order in which they were found, and that order is the file
    // system's own. It is read here the same way, with no change to the folder before the scan;
    // the last of the eleven is the one that drops out.
    DIR* d = ::opendir(dir.path.c_str());
    while (dirent* de = ::readdir(d))
        if (std::string(de->d_name).ends_with(".bin")) order.push_back(dir / de->d_name);
    ::closedir(d);
    StorageReport r = scan(dir.path);
    ASSERT_EQ(r.largest_files.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(r.largest_files[i].first, order[i]);
        EXPECT_EQ(r.largest_files[i].second, 100u);
    }
    EXPECT_EQ(r.kinds[5].count, 11u);
    EXPECT_EQ(r.kinds[5].bytes, 1100u);
}

TEST(StorageScan, DepthLimitStopsTheWalk) {
    TempDir dir;
    std::string p = dir.path;
    // Each folder holds one file of 10 bytes and the next folder, so the counts show how deep the
    // walk went. The root has no file of its own.
    for (int level = 1; level <= 15; ++level) {
        p += "/d" + std::to_string(level);
        write_size(p + "/file.txt", 10);
    }
    StorageReport r = scan(dir.path);
    // Twelve levels are read; the thirteenth folder is found there but not entered.
    EXPECT_EQ(r.folders, 13u);
    // The files of d1 to d12 are read, 12 of 10 bytes or 120 in all; d13 adds to the folder count
    // only.
    EXPECT_EQ(r.files, 12u);
    EXPECT_EQ(r.kinds[3].bytes, 120u);
    // Sizes are summed under the folders directly inside the root, so the whole chain makes a
    // single entry.
    ASSERT_EQ(r.largest_folders.size(), 1u);
    EXPECT_EQ(r.largest_folders[0].first, dir / "d1");
    EXPECT_EQ(r.largest_folders[0].second, 120u);
}

TEST(StorageScan, EmptyFoldersCappedAndSummarised) {
    TempDir dir;
    for (int i = 0; i < 201; ++i)
        ::mkdir((dir / ("e" + std::to_string(i))).c_str(), 0755);
    StorageReport r = scan(dir.path);
    EXPECT_EQ(r.folders, 201u);
    EXPECT_EQ(r.empty_folders.size(), 200u);
    auto lines = storage_lines(std::optional<StorageReport>(r), true, "", false);
    // The last 42 lines are the heading, 40 paths and one line for the rest. That line says +160,
    // from the 200 paths kept in the report and not from the 201 folders found.
    std::size_t heading = lines.size() - 42;
    EXPECT_EQ(lines[heading].text, "Empty folders (200)");
    for (std::size_t i = heading + 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].style, LineStyle::Dim);
    EXPECT_EQ(lines.back().text, "… +160");
    EXPECT_EQ(lines[heading + 1].text, r.empty_folders[0]);
}

// Empty-folder paths are shortened from the start to the panel's edge; other
// lines are drawn as they are.
TEST(StorageScan, LongEmptyFolderPathsKeepTheirEnd) {
    StorageReport r;
    r.root = "/r";
    std::string deep = "/r";
    for (int i = 0; i < 30; ++i)
        deep += "/folder" + std::to_string(i);
    // The first path is far too long for the panel and ends in characters of several bytes; the
    // second fits and must come back unchanged.
    r.empty_folders = {deep + "/空的", "/r/e"};
    auto lines = storage_lines(std::optional<StorageReport>(r), true, "", false);
    ASSERT_GE(lines.size(), 3u);
    const ReportLine& first = lines[lines.size() - 2];
    ASSERT_TRUE(first.path);
    FakeMeasure m;
    for (float s : {1.0f, 1.5f}) {
        float w = 640 * s;
        std::string shown = storage_line_text(m, first, w, s);
        ASSERT_TRUE(shown.starts_with("…")) << s;
        EXPECT_TRUE(shown.ends_with("/folder29/空的"));
        // The text starts 36 units from the left and must end 22 before the right edge, all scaled
        // by s. At scale 1 that leaves 640 - 36 - 22 = 582 for the shortened path, ellipsis
        // included.
        EXPECT_LE(36 * s + m.width(shown, 13 * s, 0.2f * s), w - 10 * s - 12 * s);
        EXPECT_EQ(storage_line_text(m, lines.back(), w, s), "/r/e");
    }
    for (const ReportLine& l : lines) {
        if (l.path) continue;
        EXPECT_EQ(storage_line_text(m, l, 100, 1), l.text); // headings and figures are not cut
    }
}

TEST(StorageScan, ZeroByteKindsHiddenAndFoldersGrouped) {
    TempDir dir;
    write_size(dir / "silence.mp3", 0);
    write_size(dir / "top.txt", 1000);
    write_size(dir / "A/x.zip", 100);
    write_size(dir / "A/sub/y.zip", 50);
    write_size(dir / "B/z.iso", 300);
    write_size(dir / "C/empty.gba", 0);
    ::mkdir((dir / "D").c_str(), 0755);
    StorageReport r = scan(dir.path);
    // The empty mp3 is counted, but its kind has 0 bytes and so gets no line.
    EXPECT_EQ(r.kinds[2].count, 1u);
    EXPECT_EQ(r.kinds[2].bytes, 0u);
    auto lines = texts(storage_lines(std::optional<StorageReport>(r), true, "", false));
    for (const std::string& l : lines)
        EXPECT_FALSE(l.starts_with("Music")) << l;
    // A holds 100 bytes plus 50 in its subfolder, so it comes after B with 300. C is listed with 0
    // bytes because it contains a file; D contains nothing and appears among the empty folders
    // instead.
    std::vector<std::pair<std::string, std::uint64_t>> want = {
        {dir / "B", 300}, {dir / "A", 150}, {dir / "C", 0}};
    EXPECT_EQ(r.largest_folders, want);
    EXPECT_EQ(r.empty_folders, std::vector<std::string>{dir / "D"});
    EXPECT_EQ(r.folders, 5u);
    EXPECT_EQ(r.files, 6u);
}

TEST(StorageScan, LinksLoopsAndInvalidNames) {
    TempDir dir;
    ::mkdir((dir / "sub").c_str(), 0755);
    // The link leads back to the scanned root, so following it would count the same tree again at
    // every level.
    ASSERT_EQ(::symlink(dir.path.c_str(), (dir / "sub/loop").c_str()), 0);
    write_size(dir / "sub/bad-\xFF.png", 7);
    StorageReport r = scan(dir.path);
    EXPECT_EQ(r.folders, 1u);
    EXPECT_EQ(r.files, 2u); // the link counts as a file, it is not followed
    EXPECT_EQ(r.kinds[0].bytes, 7u);
    bool found = false;
    for (const auto& [path, size] : r.largest_files)
        found |= path == dir.path + "/sub/bad-\xEF\xBF\xBD.png";
    EXPECT_TRUE(found);
}

TEST(StorageScan, UnreadableEntriesAndFolders) {
    TempDir dir;
    write_size(dir / "noexec/hidden.txt", 3); // listable, but its entries' status cannot be read
    write_size(dir / "locked/secret.txt", 3); // cannot be listed at all
    ::chmod((dir / "noexec").c_str(), 0644);
    ::chmod((dir / "locked").c_str(), 0);
    ::chmod(dir.path.c_str(), 0755);
    // Root is not held back by permission bits, so the scan runs in a child without those rights.
    // The child reports by number which check failed, as a gtest failure recorded there would not
    // reach this process.
    int rc = run_unprivileged([&] {
        auto r = scan_storage(dir.path, [] { return false; }, [](std::uint64_t) {});
        if (!r) return 1;
        if (r->folders != 2 || r->files != 0) return 2;
        // The folder whose entries cannot be examined yields no file and ends up in the empty
        // list. The one that cannot be opened is counted as a folder but not called empty.
        if (r->empty_folders != std::vector<std::string>{dir / "noexec"}) return 3;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(StorageScreen, OpenScrollAndLeave) {
    TempDir dir;
    for (int i = 0; i < 5; ++i)
        ::mkdir((dir / ("e" + std::to_string(i))).c_str(), 0755);
    AppState st;
    st.lang_zh = false;
    st.cwd = dir.path;
    open_storage_report(st);
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    ASSERT_TRUE(st.storage_report);
    EXPECT_TRUE(st.scan_done);
    std::size_t n = storage_lines(st).size();
    ASSERT_EQ(n, 11u); // capacity 3, Mac leftovers, kinds heading, empty heading + 5
    // Each call sends a new frame holding just this button, so no press carries over into the next
    // one.
    auto press = [&](Button b) {
        InputFrame f;
        f.press(b);
        storage_screen_input(st, f);
    };
    press(Button::Down);
    EXPECT_EQ(st.report_scroll, 3u);
    for (int i = 0; i < 5; ++i)
        press(Button::Down);
    // Six presses of 3 lines would reach 18, but the offset stops at the last line, 10 of 11. One
    // step up from there gives 7, and further steps stop at 0.
    EXPECT_EQ(st.report_scroll, n - 1);
    press(Button::Up);
    EXPECT_EQ(st.report_scroll, n - 4);
    for (int i = 0; i < 5; ++i)
        press(Button::Up);
    EXPECT_EQ(st.report_scroll, 0u);

    // One button per frame: Up before Down, scrolling before X.
    auto press_both = [&](Button a, Button b) {
        InputFrame f;
        f.press(a);
        f.press(b);
        storage_screen_input(st, f);
    };
    press(Button::Down);
    press(Button::Down);
    // The offset is 6 here; Up wins over Down and brings it to 3. In the next frame Down wins over
    // X, so the offset returns to 6 and no question about removal is opened.
    press_both(Button::Down, Button::Up);
    EXPECT_EQ(st.report_scroll, 3u);
    press_both(Button::X, Button::Down);
    EXPECT_EQ(st.report_scroll, 6u);
    EXPECT_TRUE(std::filesystem::exists(dir / "e0"));
    EXPECT_FALSE(st.toast);
    st.report_scroll = 0;

    ::rmdir((dir / "e0").c_str());
    // A scans again: the folder removed behind the screen's back is gone from the new report.
    press(Button::A);
    EXPECT_EQ(st.storage_report->empty_folders.size(), 4u);

    press(Button::B);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_FALSE(st.storage_report);
    EXPECT_FALSE(st.scan_done);
    EXPECT_TRUE(st.report_title.empty());

    // No scrolling before a scan completed.
    st.screen = Screen::StorageScreen;
    press(Button::Down);
    EXPECT_EQ(st.report_scroll, 0u);
}

TEST(StorageScreen, XRemovesTheListedEmptyFolders) {
    TempDir dir;
    for (const char* n : {"e1", "e2", "e3"})
        ::mkdir((dir / n).c_str(), 0755);
    AppState st;
    st.lang_zh = false;
    st.cwd = dir.path;
    open_storage_report(st);
    // Filled after the scan, so the report still lists it as empty. The question therefore counts
    // 3 items, but only 2 are removed and the file survives.
    write_size(dir / "e2/now-full.txt", 1);
    InputFrame f;
    f.press(Button::X);
    storage_screen_input(st, f);
    // X asks first, with the count; nothing is removed until the answer is yes.
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->subject, "3 items");
    EXPECT_TRUE(std::filesystem::exists(dir / "e1"));
    // Cancel is preselected, so Right has to move to yes before A confirms.
    for (Button b : {Button::Right, Button::A}) {
        InputFrame g;
        g.press(b);
        confirm_screen_input(st, g);
    }
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Removed empty folders 2 ");
    EXPECT_TRUE(std::filesystem::exists(dir / "e2"));
    EXPECT_FALSE(std::filesystem::exists(dir / "e1"));
    ASSERT_TRUE(st.storage_report);
    // The list is up to date after the removal: e1 and e3 are gone, and e2 now holds a file.
    EXPECT_TRUE(st.storage_report->empty_folders.empty());
}

TEST(StoragePage, OnlyWholeLinesAboveTheFooter) {
    std::vector<ReportLine> lines;
    for (int i = 0; i < 60; ++i)
        lines.push_back({i % 5 == 0 ? LineStyle::Heading : LineStyle::Normal, "x"});
    struct Case {
        float h, s;
    };
    for (Case c : {Case{480, 1}, Case{720, 1.5f}, Case{360, 0.75f}}) {
        // This comes to h - 40 * s, or 440 at 480 and scale 1. Lines must end 26 units above it,
        // at 414 there.
        float bottom = 52 * c.s + (c.h - 92 * c.s);
        for (std::size_t first : {0u, 3u, 55u}) {
            auto tops = storage_line_tops(lines, first, c.h, c.s);
            ASSERT_FALSE(tops.empty());
            EXPECT_FLOAT_EQ(tops[0], 64 * c.s);
            std::size_t last = first + tops.size() - 1;
            float end = tops.back() + (lines[last].style == LineStyle::Heading ? 26 : 22) * c.s;
            // A heading moves the next line down by 26 units instead of 22, but whether a line
            // fits is judged by 22 for both styles.
            EXPECT_LE(tops.back() + 22 * c.s, bottom - 26 * c.s) << c.h << " from " << first;
            // The next line would not have fitted, unless the list ended.
            if (last + 1 < lines.size()) {
                EXPECT_GT(end + 22 * c.s, bottom - 26 * c.s);
            }
        }
    }
    // At 640x480 a page of plain lines holds 15 of them.
    std::vector<ReportLine> plain(40, ReportLine{LineStyle::Normal, "x"});
    EXPECT_EQ(storage_line_tops(plain, 0, 480, 1).size(), 15u);
    EXPECT_EQ(storage_line_tops(plain, 30, 480, 1).size(), 10u);
}
