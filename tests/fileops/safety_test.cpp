// Operations that must never lose, truncate or mangle data: temporary names,
// cancel inside a file, links, holes, names that are not UTF-8 or long,
// numbering order, empty-folder removal and byte progress.
#include "app/screens.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/delete.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/paste.h"
#include "fileops/storage.h"
#include "fileops/trash.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/storage.h"
#include "state/state.h"
#include "testutil.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Starts a child that exits at once and collects it, so the number returned belonged to a real
// process that has ended. Without the wait the child would linger as a zombie, and a zombie's
// number still counts as in use.
pid_t gone_pid() {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and buffered output the child inherited, so nothing of the
    // test program runs or prints twice.
    if (pid == 0) _exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

void make_file(const std::string& path, std::size_t size, char fill) {
    write_text(path, std::string(size, fill));
}

} // namespace

// One copy into out/ must clear what a gone process left there and nothing else. The five names
// planted beforehand differ only in whose number they carry and in whether they are well formed.
TEST(SafeCopy, LeftoversOfAGoneProcessGoOnTheNextCopyIntoTheFolder) {
    TempDir d;
    write_text(d / "a.txt", "a");
    std::string dead = std::string(kPartPrefix) + std::to_string(gone_pid()) + "-0";
    std::string mine = std::string(kPartPrefix) + std::to_string(::getpid()) + "-999999";
    // The owner is alive but is not this process, so its part file has to stay.
    std::string alive = std::string(kPartPrefix) + "1-0"; // pid 1 runs
    write_text(d / ("out/" + dead), "partial");
    write_text(d / ("out/" + alive), "someone else's");
    write_text(d / ("out/" + mine), "ours");
    // A leftover may also be a folder with content, so the sweep has to remove it as a tree. The
    // second call forks again, for a number of its own.
    std::string dead_dir = std::string(kPartPrefix) + std::to_string(gone_pid()) + "-1";
    fs::create_directories(d / ("out/" + dead_dir + "/sub"));
    // Names of that look that no job of this program makes are not its own.
    std::string lookalike = dead + "dir";
    write_text(d / ("out/" + lookalike), "not ours");
    ASSERT_TRUE(copy_entry(d / "a.txt", d / "out/a.txt", never_cancel));
    std::vector<std::string> want{alive, mine, lookalike, "a.txt"};
    // The process numbers change from run to run, so the expected order cannot be written down and
    // is sorted here to match the listing.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names_in(d / "out"), want);
}

// A name yields its process number only when prefix, number, dash and sequence number are all
// there with nothing after them; otherwise the answer is 0. The ten-digit number would fit a
// 32-bit int and still gives 0, so the number of digits is limited too.
TEST(Leftovers, OnlyTemporaryNamesOfThisProgram) {
    const std::pair<const char*, long> cases[] = {
        {".vek-part-123-0", 123},      {".vek-part-1-77", 1},      {".vek-part-123-", 0}, {".vek-part--1", 0},
        {".vek-part-12a-1", 0},        {".vek-part-123-0dir", 0},  {".vek-part-x", 0},    {"vek-part-1-1", 0},
        {".vek-part-1234567890-1", 0}, {".name.0badf00d.part", 0},
    };
    for (const auto& [name, pid] : cases)
        EXPECT_EQ(part_owner(name), pid) << name;
}

// A killed extraction's part file is swept when its folder is opened, even
// when the next extraction goes to another folder; a job of this process
// that is still writing keeps its own.
TEST(Leftovers, SweptWhenTheFolderIsOpened) {
    TempDir d;
    AppState st;
    st.lang_zh = false;
    st.cwd = d.path;
    std::string dead = std::string(kPartPrefix) + std::to_string(gone_pid()) + "-0";
    std::string live = std::string(kPartPrefix) + std::to_string(::getpid()) + "-5";
    write_text(d / ("Game/saves/" + dead), std::string(1 << 16, 'p'));
    write_text(d / ("Game/saves/" + live), "being written");
    write_text(d / "Game/saves/slot1.srm", "s");
    // Registered the way a running job does it, so that the sweep in enter_folder finds the name
    // in use. The dead one beside it is unregistered and goes, and the ordinary save is left
    // alone.
    note_live_part(d / ("Game/saves/" + live), true);
    enter_folder(st, d / "Game/saves");
    EXPECT_EQ(names_in(d / "Game/saves"), (std::vector<std::string>{live, "slot1.srm"}));
    note_live_part(d / ("Game/saves/" + live), false);
    EXPECT_EQ(sweep_leftovers(d / "Game/saves"), 0u); // written since this process started
}

TEST(SafeCopy, CancelIsReadInsideAFileAndLeavesNothing) {
    TempDir d;
    // 40 MiB read with at least one check per 8 MiB gives the five calls expected below.
    constexpr std::size_t kSize = std::size_t{40} << 20;
    make_file(d / "big.bin", kSize, 'z');
    fs::create_directories(d / "out");

    // Not cancelled: the check is read at least once per 8 MiB.
    int calls = 0;
    std::atomic<std::uint64_t> bytes{0};
    ASSERT_TRUE(copy_entry(d / "big.bin", d / "out/whole.bin", [&] { return ++calls, false; }, &bytes));
    EXPECT_GE(calls, 5);
    EXPECT_EQ(bytes.load(), kSize);
    EXPECT_EQ(fs::file_size(d / "out/whole.bin"), kSize);
    fs::remove(d / "out/whole.bin");

    // Cancelled part-way through the one file.
    bytes = 0;
    // The cancel check watches the byte counter that the copy itself advances, so it turns true
    // once 10 MiB are through, in the middle of the file. If the check were read only between
    // files, the counter would reach kSize and the copy would succeed.
    auto r = copy_entry(
        d / "big.bin", d / "out/big.bin", [&] { return bytes.load() >= (std::uint64_t{10} << 20); }, &bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kCancelled);
    EXPECT_LT(bytes.load(), kSize);
    EXPECT_TRUE(fs::is_empty(d / "out"));

    // A folder cancelled part-way leaves neither its final name nor a temporary one.
    for (int i = 0; i < 6; ++i)
        make_file(d / ("tree/f" + std::to_string(i)), 1 << 20, 'f');
    int n = 0;
    // The fifth call cancels, after the copy has begun asking about this tree of six files.
    r = copy_entry(d / "tree", d / "out/tree", [&] { return ++n > 4; });
    ASSERT_FALSE(r);
    EXPECT_TRUE(fs::is_empty(d / "out"));
}

TEST(SafeCopy, HolesStayHoles) {
    TempDir d;
    std::string src = d / "sparse.img";
    int fd = ::open(src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The file is 64 MiB long, and only the 4096 bytes written at 32 MiB hold data; everything
    // around them is a hole that reads as zeros.
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    std::string mark(4096, 'm');
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), 32 << 20), static_cast<ssize_t>(mark.size()));
    ::close(fd);
    struct stat sb{};
    ::stat(src.c_str(), &sb);
    // st_blocks counts units of 512 bytes, so this compares the space allocated with the length.
    // Where the source itself is fully allocated, the copy can prove nothing.
    if (sb.st_blocks * 512 >= sb.st_size) GTEST_SKIP() << "this file system keeps no holes";
    ASSERT_TRUE(copy_entry(src, d / "copy.img", never_cancel));
    struct stat cb{};
    ::stat((d / "copy.img").c_str(), &cb);
    EXPECT_EQ(cb.st_size, sb.st_size);
    // At most 1 MiB may be allocated for a length of 64 MiB. That leaves room for the file
    // system's block rounding but not for holes written out as zeros.
    EXPECT_LE(cb.st_blocks * 512, 1 << 20);
    std::string got = read_text(d / "copy.img");
    EXPECT_EQ(got.substr(32 << 20, 4096), mark);
    // The first byte that is not zero sits exactly at 32 MiB, so skipping the hole did not shift
    // the data.
    EXPECT_EQ(got.find_first_not_of('\0'), std::size_t{32} << 20);
}

// The links must travel as links, with the text of their target unchanged: a relative one, one to
// the parent folder and one to the root. Following the last two would draw in the parent folder or
// the whole file system.
TEST(SafeCopy, ABinRoundTripKeepsLinks) {
    TempDir d;
    write_text(d / "work/game/rom.gba", "rom");
    ASSERT_EQ(::symlink("rom.gba", (d / "work/game/current").c_str()), 0);
    ASSERT_EQ(::symlink("..", (d / "work/game/up").c_str()), 0);
    ASSERT_EQ(::symlink("/", (d / "work/z:").c_str()), 0);
    auto b = move_to_trash({d / "work/game", d / "work/z:"}, d / "bin", 1700000000);
    ASSERT_TRUE(b) << b.error().error;
    ASSERT_TRUE(restore_batch(*b));
    EXPECT_EQ(fs::read_symlink(d / "work/game/current"), "rom.gba");
    EXPECT_EQ(fs::read_symlink(d / "work/game/up"), "..");
    EXPECT_EQ(fs::read_symlink(d / "work/z:"), "/");
}

TEST(PastePlan, ComparesFoldersNotTexts) {
    TempDir d;
    write_text(d / "a/b/x.txt", "x");
    write_text(d / "a/a.txt", "a");
    ASSERT_EQ(::symlink((d / "a/b").c_str(), (d / "linkb").c_str()), 0);
    ASSERT_EQ(::symlink((d / "a").c_str(), (d / "linka").c_str()), 0);
    struct Case {
        // A cut or copy of clip into cwd should give exactly the destinations in dest; an empty
        // dest means that the plan holds no pair at all.
        std::string clip;
        bool cut;
        std::string cwd;
        std::vector<std::string> dest;
    };
    // The same file pasted into its own folder tells the two modes apart: a cut has nothing to do,
    // while a copy gets the free name "a (2).txt".
    const Case cases[] = {
        {d / "a", true, d / "linkb", {}}, // into itself through a link
        {d / "a", false, d / "linkb", {}},
        {d / "a/a.txt", true, d / "linka", {}}, // the folder it is in, through a link
        {d / "a/a.txt", false, d / "linka", {d / "linka/a (2).txt"}},
        {d / "linkb", true, d / "a", {d / "a/linkb"}}, // a link is an entry, not its target
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (auto& p : plan_paste({c.clip}, c.cut, c.cwd))
            got.push_back(p.destination);
        EXPECT_EQ(got, c.dest) << c.clip << " -> " << c.cwd;
    }
}

TEST(Names, BytesThatAreNotUtf8SurviveEveryOperation) {
    TempDir d;
    // Both names hold one byte that is not valid UTF-8 and differ only there. Turned into
    // replacement characters they would become the same text, so any step that works on the
    // displayed form would mix the two files up.
    std::string e9 = "Pok\xe9mon.gba", ea = "Pok\xeamon.gba";
    write_text(d / ("from/" + e9), "e9");
    write_text(d / ("from/" + ea), "ea");
    fs::create_directories(d / "to");

    // Paste: each destination is built from the entry's own bytes.
    auto pairs = plan_paste({d / ("from/" + e9), d / ("from/" + ea)}, true, d / "to");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].destination, d / ("to/" + e9));
    EXPECT_EQ(pairs[1].destination, d / ("to/" + ea));

    // Rename confirmed unchanged does nothing.
    AppState st;
    st.lang_zh = false;
    st.cwd = d / "from";
    reload_listing(st);
    TextEntryRequest req;
    req.purpose = EntryPurpose::Rename;
    req.paths = {d / ("from/" + e9)};
    // The entry field holds the displayable form, which differs from the real bytes. Comparing it
    // with the raw name would look like a change and write replacement characters into the file
    // name.
    req.text = lossy_utf8(e9);
    finish_file_entry(st, req);
    EXPECT_EQ(st.toast->text, "Renamed");
    EXPECT_EQ(names_in(d / "from"), (std::vector<std::string>{e9, ea}));

    // The bin keeps names and folders as bytes and brings them back exactly.
    std::string folder = d / "d\xe9r", bad = "bad\xff\xfe.bin";
    write_text(folder + "/" + bad, "bad");
    auto b = move_to_trash({folder + "/" + bad}, d / "bin", 1700000000);
    ASSERT_TRUE(b) << b.error().error;
    // The record is folder, tab, name, line feed, all as raw bytes. This layout is why a tab or
    // line feed inside a name cannot be stored.
    EXPECT_EQ(read_text(*b + "/.restore"), folder + "\t" + bad + "\n");
    auto n = restore_batch(*b);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    EXPECT_EQ(read_text(folder + "/" + bad), "bad");

    // A tab or line feed would break the record: refused before anything moves.
    write_text(d / "t/ok.txt", "ok");
    write_text(d / "t/tab\there.txt", "tab");
    write_text(d / "t/line\nfeed.txt", "lf");
    for (const char* odd : {"tab\there.txt", "line\nfeed.txt"}) {
        // The good file comes first in the list, so a check made entry by entry while moving would
        // already have moved it. A moved count of 0 and three names left in t/ show that all names
        // are checked beforehand.
        auto r = move_to_trash({d / "t/ok.txt", d / ("t/" + std::string(odd))}, d / "bin", 1700000001);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().error, "name holds a tab or line feed");
        EXPECT_EQ(r.error().moved, 0u);
    }
    EXPECT_EQ(names_in(d / "t").size(), 3u);
}

TEST(Names, LongNamesStayWithin255Bytes) {
    TempDir d;
    struct Case {
        std::string name;
        std::string tail; // how the free name ends
    };
    // Two-byte characters are added up to 250 bytes, since 252 would pass the limit of 251. With
    // ".iso" that makes 254 bytes, and the variant starting with "x" makes 255 and shifts every
    // character by one byte, so a cut at a fixed offset would split a character in one of the two.
    std::string wide;
    while (wide.size() + 2 <= 251)
        wide += "\xc3\xa9"; // "é" up to 250 bytes
    const Case cases[] = {
        {std::string(251, 'a') + ".gba", ").gba"},
        {std::string(255, 'n'), ")"},
        {wide + ".iso", ").iso"},
        {"x" + wide + ".iso", ").iso"},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.name.size(), 255u);
        write_text(d / c.name, "1");
        // The first round's copy takes the free name, so the second has to find another one and
        // still keep within the limit.
        for (int round = 0; round < 2; ++round) {
            std::string dest = unique_destination(d.path, c.name);
            std::string name = last_component(dest);
            EXPECT_LE(name.size(), 255u) << c.name;
            // lossy_utf8 puts U+FFFD where bytes are not valid, so finding it would mean that
            // shortening had left half a character.
            EXPECT_EQ(lossy_utf8(name).find("\xef\xbf\xbd"), std::string::npos) << "cut inside a character";
            EXPECT_TRUE(name.ends_with(c.tail)) << name;
            ASSERT_TRUE(copy_entry(d / c.name, dest, never_cancel)) << dest;
        }
    }
    // Two deletions of the same long name land in one batch.
    write_text(d / ("one/" + std::string(255, 'q')), "1");
    write_text(d / ("two/" + std::string(255, 'q')), "2");
    // Both files have the same 255-byte name, which leaves no room for a distinguishing suffix
    // unless the name is shortened.
    auto b = move_to_trash({d / ("one/" + std::string(255, 'q')), d / ("two/" + std::string(255, 'q'))},
                           d / "bin", 1700000000);
    ASSERT_TRUE(b) << b.error().error;

    // A batch rename whose final names cannot exist renames nothing.
    write_text(d / "br/a.txt", "a");
    write_text(d / "br/b.txt", "b");
    // The numbering adds " 01.txt", 7 bytes: 250 + 7 = 257 is over the limit of 255, while the 248
    // used further down gives exactly 255. The refusal has to come before the first rename, as
    // both old names must still be there.
    auto r = batch_rename({d / "br/a.txt", d / "br/b.txt"}, std::string(250, 'p'));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_error(ENAMETOOLONG));
    EXPECT_EQ(names_in(d / "br"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // A prefix that just fits works, its temporary names being short.
    auto ok = batch_rename({d / "br/a.txt", d / "br/b.txt"}, std::string(248, 'p'));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(names_in(d / "br"), (std::vector<std::string>{std::string(248, 'p') + " 01.txt",
                                                            std::string(248, 'p') + " 02.txt"}));
}

// The marks are kept in byte order, where "Track 10.ogg" comes before "Track 2.ogg", but numbering
// must follow the list on screen. Each file contains its own old name, so its content tells where
// it came from after the rename.
TEST(BatchRename, NumbersInTheOrderTheListShows) {
    TempDir d;
    for (const char* n : {"Track 1.ogg", "Track 2.ogg", "Track 10.ogg"})
        write_text(d / n, n);
    AppState st;
    st.cwd = d.path;
    st.sort_desc = true; // the list differs from the byte order of the marks
    reload_listing(st);
    std::vector<std::string> shown;
    for (const auto& e : st.entries)
        shown.push_back(e.path);
    st.marks = {shown.begin(), shown.end()};
    // Were the two orders equal, the test would pass even with numbering by marks.
    ASSERT_NE(std::vector<std::string>(st.marks.begin(), st.marks.end()), shown);
    begin_batch_rename(st, std::vector<std::string>(st.marks.begin(), st.marks.end()));
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->paths, shown);
    ASSERT_TRUE(batch_rename(st.text_entry->paths, "Song"));
    EXPECT_EQ(read_text(d / "Song 01.ogg"), last_component(shown[0]));
}

TEST(EmptyFolders, HiddenOnesAreNeverListedAndXAsksFirst) {
    TempDir d;
    for (const char* f : {"roms/gba", ".git/refs/heads", ".cache", "roms/.state/slot"})
        fs::create_directories(d / f);
    write_text(d / "roms/readme.txt", "r");
    AppState st;
    st.lang_zh = false;
    st.cwd = d.path;
    reload_listing(st);
    open_storage_report(st);
    ASSERT_TRUE(st.storage_report);
    // Only roms/gba counts: .cache and the .git and .state trees are hidden, including the
    // plain-named empty folders inside them.
    EXPECT_EQ(st.storage_report->empty_folders, (std::vector<std::string>{d / "roms/gba"}));

    storage_screen_input(st, tap({Button::X}));
    ASSERT_EQ(st.screen, Screen::ConfirmScreen);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->subject, "1 item");
    EXPECT_TRUE(st.confirm->choice); // cancel preselected
    // With cancel preselected, a bare A answers no; the screen returns to the report and the
    // folder is still there.
    confirm_screen_input(st, tap({Button::A}));
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    EXPECT_TRUE(fs::exists(d / "roms/gba"));

    storage_screen_input(st, tap({Button::X}));
    // Right moves the choice from cancel to yes, so the next A removes the folder.
    confirm_screen_input(st, tap({Button::Right}));
    confirm_screen_input(st, tap({Button::A}));
    EXPECT_EQ(st.screen, Screen::StorageScreen);
    EXPECT_FALSE(fs::exists(d / "roms/gba"));
    EXPECT_EQ(st.toast->text, "Removed empty folders 1 ");
    EXPECT_TRUE(fs::exists(d / ".git/refs/heads"));
}

// Checks the counters a paste fills in, then the line made from such counters. The pairs overlap
// on purpose: a.bin alone is 3 MiB and the src folder 4 MiB, 7 MiB in all, while done counts the
// two pairs and not the files.
TEST(Progress, CountsBytesAndFormatsTheLine) {
    TempDir d;
    make_file(d / "src/a.bin", 3 << 20, 'a');
    make_file(d / "src/b.bin", 1 << 20, 'b');
    fs::create_directories(d / "dst");
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto progress = std::make_shared<JobProgress>();
    auto r = paste_worker({{d / "src/a.bin", d / "dst/a.bin"}, {d / "src", d / "dst/src"}}, false, cancel,
                          progress);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(progress->sized.load());
    EXPECT_EQ(progress->bytes_total.load(), std::uint64_t{7} << 20);
    EXPECT_EQ(progress->bytes_done.load(), std::uint64_t{7} << 20);
    EXPECT_EQ(progress->done.load(), 2u);

    struct Case {
        std::uint64_t done, total;
        double secs;
        bool zh;
        const char* line;
    };
    const std::uint64_t G = std::uint64_t{1} << 30, M = std::uint64_t{1} << 20;
    // Speed is the average since the start, and the time left is rounded up: 1.2 G in 53.4 s is
    // 23.0 M/s, the remaining 2.8 G need about 125 s, shown as 3 min. After only 0.2 s no speed is
    // shown, and with nothing left to copy the time is dropped.
    const Case cases[] = {
        {0, 4 * G, 0.0, false, "0 B / 4.00 G"},
        {G, 4 * G, 0.2, false, "1.00 G / 4.00 G"},
        {G + G / 5, 4 * G, 53.4, false, "1.20 G / 4.00 G · 23.0 M/s · 3 min"},
        {100 * M, 110 * M, 10.0, false, "100.0 M / 110.0 M · 10.0 M/s · 1 s"},
        {100 * M, 110 * M, 10.0, true, "100.0 M / 110.0 M · 10.0 M/s · 1 秒"},
        {M, 40 * G, 1.0, false, "1.0 M / 40.00 G · 1.0 M/s · 12 h"},
        {4 * G, 4 * G, 100.0, false, "4.00 G / 4.00 G · 41.0 M/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_bytes_line(c.done, c.total, c.secs, c.zh), c.line);
}
