// 7z and tar extraction through libarchive, on archives made by bsdtar, 7z
// and (for the hostile ones) Python's tarfile.
#include "fileops/fsops.h"
#include "testutil.h"
#include "zip/archive.h"
#include "zip/sevenzip_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The two expectations tie the functions together: a name counts as a libarchive one when its
// ending was stripped, with ".zip" as the exception. So "a.TGZ" gives "a" and true, "Game.zip"
// gives "Game" but false, and "x.gz" comes back whole and false, because a bare ".gz" is no tar.
// In "z.7z.bak" the ending does not stand last, so nothing is cut. A name that is nothing but an
// ending, ".7z", falls back to "extracted", since an empty folder name would be of no use.
TEST(ArchiveNames, EndingsAndFolderNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Roms.tar.gz", "Roms"}, {"a.TGZ", "a"},     {"b.Tar.Xz", "b"},        {"c.tar.zst", "c"},
        {"d.tar.bz2", "d"},      {"e.7Z", "e"},      {"f.tar", "f"},           {".7z", "extracted"},
        {"x.gz", "x.gz"},        {"y.zst", "y.zst"}, {"z.7z.bak", "z.7z.bak"}, {"Game.zip", "Game"},
    };
    for (const auto& [name, folder] : cases) {
        EXPECT_EQ(extraction_folder_name(name), folder) << name;
        EXPECT_EQ(is_libarchive_name(name), folder != name && !name.ends_with(".zip")) << name;
    }
}

#if VEK_HAVE_LIBARCHIVE

// Hands the command to the shell and returns the raw status of std::system, so callers can rely on
// 0 for success and on nothing finer. Commands chained with && also give a non-zero status when
// the first part, such as the cd, fails.
int run(const std::string& cmd) {
    return std::system(("LC_ALL=C.UTF-8 " + cmd + " >/dev/null 2>&1").c_str());
}

// Uses lstat, so a symbolic link is judged itself and not through its target. A failed call gives
// 0xFFFF, which lies above the largest masked mode, 07777, and so cannot equal an expected mode by
// accident.
unsigned mode_of(const std::string& path) {
    struct stat sb{};
    return ::lstat(path.c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0xFFFF;
}

// The same length and seed give the same bytes on each run, because std::mt19937 has a fixed
// sequence. About one byte in seven is arbitrary and the rest are letters from a to d, so the data
// does get smaller under compression but still takes up real space in the archive.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 4);
    return s;
}

// Every file under dir, relative, for "nothing was left behind" checks.
std::vector<std::string> tree(const std::string& dir) {
    // Folders are listed along with files, so an unexpected empty folder shows up too. A missing
    // dir sets ec and yields the end iterator, which makes the result an empty list instead of an
    // exception.
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it)
        out.push_back(fs::relative(it->path(), dir).string());
    // The order of directory iteration is unspecified, so the list is sorted to let callers
    // compare it with a fixed vector.
    std::sort(out.begin(), out.end());
    return out;
}

// The cancel callback for tests that must run to the end: it is asked and always answers no.
const std::function<bool()> never = [] { return false; };

// Base of the extraction tests. GoogleTest builds a new object for each test, so each one gets its
// own temporary folder and a known umask. The umask belongs to the whole process, which is why
// TearDown has to put the old one back.
struct ArchiveTest : ::testing::Test {
    TempDir tmp;
    // With 022 in force, a file created as 0777 ends up 0755 and one created as 0666 ends up 0644.
    // The mode checks would depend on the user's shell settings without this.
    mode_t old_mask = ::umask(022);
    void TearDown() override { ::umask(old_mask); }
    // A tar made by tarfile from a Python list of statements on `t`.
    void python_tar(const std::string& path, const std::string& body) {
        // The body is pasted inside the script's "with" block, so each of its lines must start
        // with four spaces. It can call add() or use the open tar t directly. Links get size 0 and
        // no data.
        std::string script = tmp / "make.py";
        write_text(script, "import tarfile, io\n"
                           "def add(t, name, data=b'', kind=tarfile.REGTYPE, link='', mode=0o644):\n"
                           "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mode = mode\n"
                           "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                           "    t.addfile(i, io.BytesIO(data) if i.size else None)\n"
                           "with tarfile.open('" +
                               path + "', 'w', format=tarfile.PAX_FORMAT) as t:\n" + body);
        // An ASSERT in a helper leaves just the helper. If python3 fails, the calling test is
        // marked as failed but still goes on to its own extraction.
        ASSERT_EQ(run("python3 " + script), 0);
    }
};

// The same tree is packed once per format, and each archive has to come out alike. The tree holds
// the awkward members together: an empty file, an empty folder with a space in its name, a UTF-8
// name, a setuid script, a private 0600 file and a relative link.
TEST_F(ArchiveTest, EveryFormatExtractsByteExactWithModesAndLinks) {
    const std::string src = tmp / "src";
    fs::create_directories(src + "/bin");
    fs::create_directories(src + "/sub/deep");
    fs::create_directories(src + "/empty dir");
    const std::string data = random_bytes(300000, 1);
    write_text(src + "/a.txt", "alpha\n");
    write_text(src + "/bin/run.sh", "#!/bin/sh\n");
    write_text(src + "/sub/deep/data.bin", data);
    write_text(src + "/sub/empty", "");
    write_text(src + "/日本語.txt", "名前");
    ::chmod((src + "/bin/run.sh").c_str(), 04755);
    ::chmod((src + "/sub/deep/data.bin").c_str(), 0600);
    // The target is relative to the link's own folder, so it stays inside the extracted tree and
    // must be kept, unlike the links in the hostile archive below.
    fs::create_symlink("../a.txt", src + "/sub/link");
    struct Case {
        const char* file;
        std::string make;
    };
    // Packing from inside src keeps the member names relative. The archive itself is written next
    // to src, so the * cannot pick it up.
    const std::string in = "cd '" + src + "' && ";
    // "t.TGZ" repeats the gzip case with an upper-case ending. For 7z, -snl stores the link as a
    // link and not as a copy of its target, which the count of six below depends on.
    const std::vector<Case> cases = {
        {"t.tar", "bsdtar -cf"},        {"t.tar.gz", "bsdtar -czf"},  {"t.TGZ", "bsdtar -czf"},
        {"t.tar.xz", "bsdtar -cJf"},    {"t.tar.bz2", "bsdtar -cjf"}, {"t.tar.zst", "bsdtar --zstd -cf"},
        {"t.7z", "7z a -snl -mx1 -bd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string archive = tmp / c.file;
        ASSERT_EQ(run(in + c.make + " '" + archive + "' *"), 0);
        const std::string dest = tmp / (std::string("out-") + c.file);
        ExtractExtras extras;
        // The counters are handed over by pointer and must outlive the call. They are declared
        // inside the loop so that each format starts from zero.
        std::atomic<std::uint64_t> bytes{0}, files{0};
        extras.bytes_done = &bytes;
        extras.files_done = &files;
        auto r = extract_archive(archive, dest, never, nullptr, &extras);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->failed, 0u) << r->first_name << ": " << r->first_error;
        EXPECT_EQ(r->written, 6u); // five files and the link
        // The link counts as written but not as a file, hence 6 there and 5 here.
        EXPECT_EQ(files.load(), 5u);
        // That is 6 for "alpha\n", 10 for the script, 300000 for the data and 6 for two characters
        // of three UTF-8 bytes each, 300022 in total. The empty file and the link add nothing.
        EXPECT_EQ(bytes.load(), 6 + 10 + data.size() + std::string("名前").size());
        EXPECT_EQ(read_text(dest + "/a.txt"), "alpha\n");
        EXPECT_EQ(read_text(dest + "/sub/deep/data.bin"), data);
        EXPECT_EQ(read_text(dest + "/日本語.txt"), "名前");
        EXPECT_TRUE(fs::is_regular_file(dest + "/sub/empty"));
        EXPECT_EQ(mode_of(dest + "/bin/run.sh"), 0755u); // no setuid
        // The stored 0600 is not kept: the file gets the ordinary 0644 that the umask allows,
        // while the script above keeps its execute bits.
        EXPECT_EQ(mode_of(dest + "/sub/deep/data.bin"), 0644u);
        EXPECT_TRUE(fs::is_directory(dest + "/empty dir"));
        ASSERT_TRUE(fs::is_symlink(dest + "/sub/link"));
        EXPECT_EQ(fs::read_symlink(dest + "/sub/link"), "../a.txt");
        // The totals are compared for the plain tar and the 7z alone. There they must agree with
        // what the extraction counted, so a progress display can end at exactly its total.
        if (std::string(c.file).ends_with(".7z") || std::string(c.file).ends_with(".tar")) {
            auto t = archive_totals(archive);
            ASSERT_TRUE(t) << t.error();
            EXPECT_TRUE(t->sized);
            EXPECT_EQ(t->files, 5u);
            EXPECT_EQ(t->bytes, bytes.load());
        }
    }
}

// The members try the usual ways out of the destination: parent steps, an absolute name, files
// placed through a symbolic link, and hard links to a file outside. None may touch the outside
// folder, yet the harmless members must still be extracted.
TEST_F(ArchiveTest, HostileNamesAndLinksLeaveNothingOutside) {
    const std::string outside = tmp / "outside";
    fs::create_directories(outside);
    write_text(outside + "/victim", "keep");
    const std::string archive = tmp / "evil.tar";
    // The order matters: each symbolic link comes before the member that would be written through
    // it, so an extractor that had made the link would put "evil" into the outside folder.
    python_tar(archive, "    add(t, '../x', b'up')\n"
                        "    add(t, '../../x2', b'up2')\n"
                        "    add(t, '" +
                            outside +
                            "/abs', b'abs')\n"
                            "    add(t, 'l', kind=tarfile.SYMTYPE, link='" +
                            outside +
                            "')\n"
                            "    add(t, 'l/evil', b'through')\n"
                            "    add(t, 'up', kind=tarfile.SYMTYPE, link='../outside')\n"
                            "    add(t, 'up/evil2', b'through')\n"
                            "    add(t, 'h', kind=tarfile.LNKTYPE, link='../outside/victim')\n"
                            "    add(t, 'h2', kind=tarfile.LNKTYPE, link='" +
                            outside +
                            "/victim')\n"
                            "    add(t, 'ok.txt', b'ok')\n"
                            "    add(t, 'h3', kind=tarfile.LNKTYPE, link='ok.txt')\n");
    // The destination lies directly in tmp, so "../x" would become tmp/x, and "../../x2" would
    // land next to tmp itself. The checks below look in exactly these places.
    const std::string dest = tmp / "dest";
    ExtractExtras extras;
    auto r = extract_archive(archive, dest, never, nullptr, &extras);
    ASSERT_TRUE(r) << r.error();
    // Refused links and redirected names do not count as failures. The hard links that are not
    // made show up in links_skipped instead.
    EXPECT_EQ(r->failed, 0u) << r->first_name << ": " << r->first_error;
    EXPECT_EQ(tree(outside), std::vector<std::string>{"victim"});
    // A hard link to the victim would let a later write change it without adding a name, so its
    // content is checked as well as the listing.
    EXPECT_EQ(read_text(outside + "/victim"), "keep");
    EXPECT_FALSE(fs::exists(tmp / "x"));
    EXPECT_FALSE(fs::exists(tmp.path + "/../x2"));
    // Absolute names land inside; links pointing out are not made.
    EXPECT_EQ(read_text(dest + outside + "/abs"), "abs");
    EXPECT_FALSE(fs::is_symlink(dest + "/l"));
    EXPECT_FALSE(fs::is_symlink(dest + "/up"));
    EXPECT_FALSE(fs::exists(dest + "/h"));
    EXPECT_EQ(read_text(dest + "/h3"), "ok");
    // A hard link between two members inside the archive is legitimate. A count of 2 shows that h3
    // shares its file with ok.txt and is not a copy.
    EXPECT_EQ(fs::hard_link_count(dest + "/ok.txt"), 2u);
    EXPECT_GE(extras.links_skipped, 2u); // the two hard links out; the symbolic ones are in place of folders
    for (const auto& p : tree(dest))
        EXPECT_FALSE(fs::is_symlink(dest + "/" + p)) << p;
}

// A cancel in the middle of a member must keep the files finished before it and remove the
// unfinished one, for a streamed tar and for a 7z alike.
TEST_F(ArchiveTest, ACancelLeavesNoPartialFileUnderItsName) {
    const std::string src = tmp / "src";
    fs::create_directories(src);
    // One byte is just enough for the callback below to tell the two files apart, and the numbered
    // names make the shell list the small one first.
    write_text(src + "/1-small", "s");
    write_text(src + "/2-big", random_bytes(4 << 20, 2));
    for (const char* name : {"c.tar.gz", "c.7z"}) {
        SCOPED_TRACE(name);
        const std::string archive = tmp / name;
        ASSERT_EQ(run("cd '" + src + "' && " +
                      (std::string(name).ends_with(".7z") ? "7z a -mx1 -bd" : "bsdtar -czf") + " '" +
                      archive + "' *"),
                  0);
        const std::string dest = tmp / (std::string("out-") + name);
        std::atomic<std::uint64_t> bytes{0};
        ExtractExtras extras;
        extras.bytes_done = &bytes;
        // A cancelled call returns an error and no report, so the counts up to that point can be
        // read only from this object.
        ExtractReport report;
        // After "1-small" the counter stands at 1, which is not above 1, so the work goes on. The
        // first bytes counted for "2-big" push it over and the cancel falls inside that file.
        auto r = extract_archive(archive, dest, [&] { return bytes.load() > 1; }, &report, &extras);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), kCancelled);
        // The list has to match exactly, so a temporary file left under some other name would fail
        // the test too.
        EXPECT_EQ(tree(dest), std::vector<std::string>{"1-small"});
        EXPECT_EQ(report.written, 1u);
    }
}

TEST_F(ArchiveTest, ADamagedMemberIsReportedAndTheRestExtracted) {
    const std::string src = tmp / "src";
    fs::create_directories(src);
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        write_text(src + "/" + n, std::string(20000, n[0]));
    // Stored, not solid: each member's bytes lie apart in the archive.
    const std::string archive = tmp / "bad.7z";
    // With -mx0 the bytes are stored as they are, so the run of 20000 letters can be found in the
    // archive. With -ms=off the members do not share a block, so damage to one cannot spoil its
    // neighbours.
    ASSERT_EQ(run("cd '" + src + "' && 7z a -mx0 -ms=off -bd '" + archive + "' a.txt b.txt c.txt"), 0);
    std::string bytes = read_text(archive);
    std::size_t at = bytes.find(std::string(20000, 'b'));
    ASSERT_NE(at, std::string::npos);
    // Offset 1000 lies well inside the 20000 bytes of b.txt, so the headers stay intact and just
    // that member's checksum no longer fits.
    bytes[at + 1000] = 'X';
    write_text(archive, bytes);
    const std::string dest = tmp / "out";
    auto r = extract_archive(archive, dest, never);
    // One bad member does not turn the call into an error. It is counted in the report, with its
    // name and reason, and extraction moves on to c.txt.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->written, 2u);
    EXPECT_EQ(r->failed, 1u);
    EXPECT_EQ(r->first_name, "b.txt");
    EXPECT_FALSE(r->first_error.empty());
    EXPECT_EQ(tree(dest), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(read_text(dest + "/c.txt"), std::string(20000, 'c'));

    // A compressed tar cut short: what came before stays, nothing partial.
    write_text(src + "/d.bin", random_bytes(200000, 3));
    const std::string cut = tmp / "cut.tar.gz";
    ASSERT_EQ(run("cd '" + src + "' && bsdtar -czf '" + cut + "' a.txt d.bin"), 0);
    bytes = read_text(cut);
    // The 20000 equal letters of a.txt shrink to almost nothing, while d.bin fills nearly the
    // whole archive. Cutting at two thirds therefore falls inside d.bin, after a.txt is complete.
    bytes.resize(bytes.size() * 2 / 3);
    write_text(cut, bytes);
    auto c = extract_archive(cut, tmp / "out-cut", never);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->written, 1u);
    EXPECT_EQ(c->failed, 1u);
    EXPECT_EQ(c->first_name, "d.bin");
    EXPECT_EQ(tree(tmp / "out-cut"), std::vector<std::string>{"a.txt"});
}

// Three members break a rule of FAT names: a question mark, a colon in a folder name and a
// trailing dot. They are skipped, not renamed and not counted as failed. The colon case shows that
// parent folders are checked too, since "inner" alone would be fine.
TEST_F(ArchiveTest, NamesAFatCardRefusesAreSkippedAndCounted) {
    const std::string archive = tmp / "names.tar";
    python_tar(archive, "    add(t, 'ok.txt', b'ok')\n"
                        "    add(t, 'what?.txt', b'q')\n"
                        "    add(t, 'a:b/inner', b'c')\n"
                        "    add(t, 'dot.', b'd')\n");
    for (FsKind kind : {FsKind::Fat, FsKind::Exfat}) {
        const std::string dest = tmp / ("out" + std::to_string(static_cast<int>(kind)));
        auto r = extract_archive(archive, dest, never, nullptr, nullptr, kind);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->written, 1u);
        EXPECT_EQ(r->skipped, 3u);
        // The first refused name in archive order is the one kept for the message.
        EXPECT_EQ(r->first_skipped, "what?.txt");
        EXPECT_EQ(tree(dest), std::vector<std::string>{"ok.txt"});
    }
    // The same archive on another file system loses nothing, so the skipping comes from the kind
    // passed in and not from the names alone.
    auto all = extract_archive(archive, tmp / "other", never, nullptr, nullptr, FsKind::Other);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->written, 4u);
}

TEST_F(ArchiveTest, AFileTooLargeForFat32RefusesBeforeAnythingIsWritten) {
    // Only the header of the 5 GiB member: the sizes are read before the data.
    const std::string archive = tmp / "big.tar";
    // 5 << 30 is 5 GiB, above the FAT32 limit of 4 GiB less one byte. Writing the header straight
    // to the file object avoids having to supply that much data.
    python_tar(archive, "    add(t, 'first.txt', b'1')\n"
                        "    i = tarfile.TarInfo('disc.iso'); i.size = 5 << 30\n"
                        "    t.fileobj.write(i.tobuf(tarfile.PAX_FORMAT))\n");
    ExtractReport report;
    const std::string dest = tmp / "out";
    auto r = extract_archive(archive, dest, never, &report, nullptr, FsKind::Fat);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("FAT32"), std::string::npos) << r.error();
    EXPECT_EQ(report.too_large, "disc.iso");
    // first.txt comes before the large member, so its absence proves that the sizes are checked
    // before the first write.
    EXPECT_FALSE(fs::exists(dest + "/first.txt"));
}

// A file with a fitting ending but foreign content and a file that does not exist must both come
// back as errors, not as an empty success.
TEST_F(ArchiveTest, WhatIsNoArchiveIsAnError) {
    write_text(tmp / "junk.tar.gz", "not an archive at all");
    EXPECT_FALSE(extract_archive(tmp / "junk.tar.gz", tmp / "out", never));
    EXPECT_FALSE(extract_archive(tmp / "missing.7z", tmp / "out", never));
    EXPECT_FALSE(fs::exists(tmp / "out/junk"));
}

#else

// The path does not exist either, yet the error has to name the build, so that the user is not
// sent looking for a missing file.
TEST(ArchiveBuild, FormatsAreNotSupportedWithoutLibarchive) {
    auto r = extract_archive("/nonexistent.7z", "/nonexistent", [] { return false; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not supported in this build");
}

#endif

} // namespace

// ---- 7z blocks on several threads ----

struct BlocksTest : ArchiveTest {
    std::string src = tmp / "src";
    // Each file its own block (-ms=off), so that the threads share them.
    std::string make_7z(const std::string& name, const std::string& files = "*") {
        const std::string archive = tmp / name;
        // EXPECT is used because the function returns a value, and GoogleTest's ASSERT macros work
        // only in functions returning void.
        EXPECT_EQ(run("cd '" + src + "' && 7z a -mx1 -ms=off -bd '" + archive + "' " + files), 0);
        return archive;
    }
    // Indexes divisible by 3 go to sub/deep and the others to sub. The sizes run from 4 KiB at i =
    // 0 to 512 KiB at i = 7, then start again at 4 KiB, so the blocks take unequal time. The index
    // is also the seed, so content landing under the wrong name is noticed.
    void SetUp() override {
        fs::create_directories(src + "/sub/deep");
        fs::create_directories(src + "/empty");
        for (int i = 0; i < 12; ++i)
            write_text(src + (i % 3 ? "/sub/f" : "/sub/deep/g") + std::to_string(i),
                       random_bytes(std::size_t{1} << (12 + i % 8), static_cast<unsigned>(i)));
        write_text(src + "/zero", "");
    }
};

TEST_F(BlocksTest, TheLayoutNamesEachEntrysBlock) {
    const std::string archive = make_7z("l.7z");
    auto layout = sevenzip::read_layout(archive);
    ASSERT_TRUE(layout);
    // A 7z "folder" is a block of packed data, not a directory. With -ms=off, twelve non-empty
    // files give twelve of them.
    EXPECT_EQ(layout->folder_size.size(), 12u);
    std::vector<std::uint32_t> blocks;
    for (std::uint32_t f : layout->folder_of)
        if (f != sevenzip::kNoFolder) blocks.push_back(f);
    // Every block once, in order; the folders and the empty file have none.
    ASSERT_EQ(blocks.size(), 12u);
    for (std::uint32_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i], i);
    EXPECT_EQ(layout->folder_of.size(), 12u + 4u); // sub, sub/deep, empty, zero
    EXPECT_FALSE(layout->has_links);
    // Damaged or foreign headers give no layout.
    for (std::string_view bad :
         {std::string_view("\x01\x04\x06", 3), std::string_view("\x02"), std::string_view()})
        EXPECT_FALSE(sevenzip::parse_header(bad));
    // The file starts with the 7z signature but has no valid header after it, so a matching
    // signature alone must not be enough.
    write_text(tmp / "x.7z", "7z\xBC\xAF\x27\x1C not really");
    EXPECT_FALSE(sevenzip::read_layout(tmp / "x.7z"));
}

// The last argument is the thread count. One and four threads must report the same number of
// files, and the threaded result is compared byte by byte with the source.
TEST_F(BlocksTest, ThreadsWriteTheSameBytesAsOneAndMergeTheReport) {
    const std::string archive = make_7z("m.7z");
    ExtractReport one_report, many_report;
    auto one = extract_archive(archive, tmp / "one", never, &one_report, nullptr, std::nullopt, 1);
    std::atomic<std::uint64_t> bytes{0}, files{0};
    ExtractExtras extras;
    extras.bytes_done = &bytes;
    extras.files_done = &files;
    auto many = extract_archive(archive, tmp / "many", never, &many_report, &extras, std::nullopt, 4);
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(many) << many.error();
    // The twelve files with data and the empty one, which belongs to no block and so could easily
    // be lost when the work is shared out by block.
    EXPECT_EQ(many->written, 13u);
    EXPECT_EQ(many->written, one->written);
    EXPECT_EQ(files.load(), 13u);
    auto totals = archive_totals(archive);
    ASSERT_TRUE(totals);
    EXPECT_EQ(bytes.load(), totals->bytes);
    EXPECT_EQ(tree(tmp / "many"), tree(src));
    for (const auto& p : tree(src))
        if (fs::is_regular_file(src + "/" + p)) {
            EXPECT_EQ(read_text(tmp / "many" + "/" + p), read_text(src + "/" + p)) << p;
        }
    EXPECT_TRUE(fs::is_directory(tmp / "many/empty"));
}

// The eight big files hold 16 MiB and the cancel comes after 3 MiB, so it falls while much of the
// work is still to do. Which files are finished by then depends on timing, so the checks hold for
// whatever is found and expect no fixed list.
TEST_F(BlocksTest, ACancelAcrossThreadsLeavesNoPartFile) {
    for (int i = 0; i < 8; ++i)
        write_text(src + "/big" + std::to_string(i), random_bytes(2 << 20, 100 + static_cast<unsigned>(i)));
    const std::string archive = make_7z("c.7z");
    const std::string dest = tmp / "out";
    std::atomic<std::uint64_t> bytes{0};
    ExtractExtras extras;
    extras.bytes_done = &bytes;
    auto r = extract_archive(
        archive, dest, [&] { return bytes.load() > (3u << 20); }, nullptr, &extras, std::nullopt, 4);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kCancelled);
    // Whole files only: every one written is complete.
    for (const auto& p : tree(dest)) {
        // A file still being written carries this prefix, so finding it anywhere would mean that a
        // thread stopped without cleaning up.
        EXPECT_EQ(p.find(kPartPrefix), std::string::npos) << p;
        if (fs::is_regular_file(dest + "/" + p)) {
            EXPECT_EQ(read_text(dest + "/" + p), read_text(src + "/" + p)) << p;
        }
    }
}

TEST_F(BlocksTest, AHostileNameInOneBlockStaysInside) {
    const std::string archive = make_7z("h.7z");
    // Two entries renamed in the header to climb out or to start at the root.
    ASSERT_EQ(run("7z rn -bd '" + archive + "' sub/f1 ../../escaped sub/f2 /abs/escaped2"), 0);
    auto layout = sevenzip::read_layout(archive);
    ASSERT_TRUE(layout);
    // Two levels below tmp, so "../../escaped" would land in tmp itself. The check for d/escaped
    // covers a name of which only one step was removed.
    const std::string dest = tmp / "d/out";
    auto r = extract_archive(archive, dest, never, nullptr, nullptr, std::nullopt, 4);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(tmp / "escaped"));
    EXPECT_FALSE(fs::exists(tmp / "d/escaped"));
    EXPECT_FALSE(fs::exists("/abs/escaped2"));
    // The absolute name is taken as relative to dest, with its content intact, and the untouched
    // f4 shows that the other entries still get their own data.
    EXPECT_EQ(read_text(dest + "/abs/escaped2"), read_text(src + "/sub/f2"));
    EXPECT_EQ(read_text(dest + "/sub/f4"), read_text(src + "/sub/f4"));
}
