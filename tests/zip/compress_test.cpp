// Archives written by compress_to_zip, read back by unzip, bsdtar, python's
// zipfile and the program's own reader.
#include "base/error.h"
#include "fileops/fsops.h"
#include "zip/compress.h"
#include "zip/extract.h"
#include "zip/zip.h"
#include "zip_fixture.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// ZIP's DOS time field counts in steps of two seconds, so an odd second would be rounded and the
// date_time check in the python script would not match.
constexpr std::time_t kMtime = 1614834368; // 2021-03-04 05:06:08 UTC, an even second

// What a tree holds: per relative path the kind, the permission bits and the
// content (a link's target).
struct Node {
    char kind; // f, d, l
    unsigned mode;
    std::string data;
    // Whole seconds. Zero for folders and links, which takes their times out of the comparison.
    std::time_t mtime;
    // Memberwise, so comparing two trees also compares modes and times, not just names and
    // contents.
    bool operator==(const Node&) const = default;
};
using Tree = std::map<std::string, Node>;

// Keys are relative to root, so the source and a copy extracted elsewhere compare equal; root
// itself is not a node. lstat and the iterator's default options keep a link as a link instead of
// walking or reading what it points to.
Tree snapshot(const std::string& root) {
    Tree t;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = it->path().lexically_relative(root).string();
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        // The mask drops the file type, which kind already holds, and keeps the permission,
        // setuid, setgid and sticky bits.
        Node n{'f', static_cast<unsigned>(st.st_mode & 07777), "", st.st_mtime};
        if (S_ISDIR(st.st_mode)) {
            n.kind = 'd';
            n.mtime = 0; // a folder's time changes as its entries are written
        } else if (S_ISLNK(st.st_mode)) {
            n = {'l', 0, fs::read_symlink(it->path()).string(), 0};
        } else {
            n.data = read_text(it->path());
        }
        t[rel] = n;
    }
    return t;
}

// Two lower-case digits per byte, so names with spaces and contents with newlines fit in one field
// of a space-separated line. An empty string gives an empty field, which python's split(' ')
// keeps. The unsigned loop variable matters: a signed byte above 0x7f would give a negative index.
std::string hex_of(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// The flag 0 makes utimensat follow links, so the fixture's link gets its time through a call of
// its own. A failed ASSERT leaves only this helper; the caller carries on with the failure
// recorded.
void set_mode_time(const std::string& path, unsigned mode) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A tree with what archives get wrong: names in Chinese with spaces, empty
// files and folders, nesting, modes, a link, a large file that shrinks and
// one that does not.
struct CompressTree : ::testing::Test {
    TempDir tmp;
    std::string src;
    // Builds five folders, seven files and one link below src, 13 nodes in all. Times are set
    // after the contents, because a later write would move them again.
    void SetUp() override {
        src = tmp / "src";
        const std::string s = src + "/Saves";
        fs::create_directories(s + "/中文 目录/深 一层/更深");
        fs::create_directories(s + "/empty folder");
        write_text(s + "/a.srm", to_string(repetitive_bytes(300 << 10, 1)));
        write_text(s + "/空 文件.txt", "");
        write_text(s + "/tiny", "x");
        write_text(s + "/run.sh", "#!/bin/sh\necho hi\n");
        write_text(s + "/private.key", "secret secret secret secret secret");
        // Two whole MiB and 17 bytes: random data that deflate cannot shrink, with a short tail
        // after the last full MiB.
        write_text(s + "/中文 目录/深 一层/random.bin", to_string(random_bytes((2 << 20) + 17, 2)));
        write_text(s + "/中文 目录/深 一层/更深/big text.txt", to_string(repetitive_bytes((3 << 20) + 5, 3)));
        fs::create_symlink("a.srm", s + "/link to a");
        const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
        // Without AT_SYMLINK_NOFOLLOW the time would be set on a.srm instead of on the link.
        ASSERT_EQ(::utimensat(AT_FDCWD, (s + "/link to a").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        set_mode_time(s + "/run.sh", 0755);
        set_mode_time(s + "/private.key", 0600);
        set_mode_time(s + "/中文 目录", 0750);
        // Modes are set explicitly so that the umask of the test run has no influence on what is
        // compared.
        for (const char* f : {"/a.srm", "/空 文件.txt", "/tiny", "/中文 目录/深 一层/random.bin",
                              "/中文 目录/深 一层/更深/big text.txt"})
            set_mode_time(s + f, 0644);
    }
    // Compresses the paths and checks that the accounting agrees: bytes announced, bytes counted
    // while running and bytes_in of the result must be one number, and bytes_out must be the size
    // on disk. The path is returned even after a failure, which is recorded but does not stop the
    // calling test.
    std::string zip(const std::vector<std::string>& paths, const std::string& name = "out.zip") {
        std::string z = tmp / name;
        CompressOptions o;
        std::atomic<std::uint64_t> total{0}, done{0}, files{0};
        o.listed = [&total](std::uint64_t, std::uint64_t bytes) { total = bytes; };
        o.bytes_done = &done;
        o.files_done = &files;
        auto r = compress_to_zip(paths, z, o);
        EXPECT_TRUE(r) << r.error();
        if (!r) return z;
        EXPECT_EQ(total.load(), done.load());
        EXPECT_EQ(r->bytes_in, total.load());
        // files_done counts folders and links too: 7 + 5 + 1 = 13 for the whole fixture tree.
        EXPECT_EQ(files.load(), r->files + r->folders + r->links);
        EXPECT_EQ(r->bytes_out, fs::file_size(z));
        return z;
    }
};

// The snapshot is taken of src, not of Saves, so its keys begin with "Saves/" just as the entry
// names do. Each reader extracts into a folder of its own, and the result is held against that one
// snapshot.
TEST_F(CompressTree, EveryReaderGetsTheTreeBack) {
    const std::string z = zip({src + "/Saves"});
    const Tree want = snapshot(src);
    ASSERT_EQ(want.size(), 13u);

    ASSERT_TRUE(sh("unzip -t -qq " + quote(z)));
    const std::string by_unzip = tmp / "unzip", by_bsdtar = tmp / "bsdtar";
    fs::create_directories(by_unzip);
    fs::create_directories(by_bsdtar);
    // The UTF-8 locale lets the command-line tools write the Chinese names as they are stored.
    ASSERT_TRUE(sh("LC_ALL=C.UTF-8 unzip -qq " + quote(z) + " -d " + quote(by_unzip)));
    ASSERT_TRUE(sh("cd " + quote(by_bsdtar) + " && LC_ALL=C.UTF-8 bsdtar -xf " + quote(z)));
    EXPECT_EQ(snapshot(by_unzip), want);
    EXPECT_EQ(snapshot(by_bsdtar), want);

    // python's zipfile: the stored bytes, modes and DOS times (it sets none
    // of them on extraction), a link as its target text.
    std::string listing;
    // One line per entry: name, content, then type and mode as a decimal number. "Saves/tiny"
    // gives 53617665732f74696e79 78 33188, where 33188 is S_IFREG | 0644. Folder names get the
    // trailing slash they have in the archive.
    for (const auto& [rel, n] : want) {
        std::string name = n.kind == 'd' ? rel + "/" : rel;
        unsigned type = n.kind == 'd' ? S_IFDIR : n.kind == 'l' ? S_IFLNK : S_IFREG;
        // The snapshot holds 0 as a link's mode, while the archive is expected to store 0777 for
        // it.
        unsigned mode = n.kind == 'l' ? 0777 : n.mode;
        listing += hex_of(name) + " " + hex_of(n.data) + " " + std::to_string(type | mode) + "\n";
    }
    write_text(tmp / "want.txt", listing);
    // Flag 0x800 marks a name as UTF-8. create_system 3 is Unix, which puts the mode in the upper
    // 16 bits of external_attr. The extra field must open with an extended timestamp block: id UT,
    // length 5 in little-endian order, and flag 1 for a modification time alone. DOS times carry
    // no zone, hence the comparison with localtime.
    write_text(tmp / "check.py", R"(import sys, time, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
want = {}
for line in open(sys.argv[2]):
    name, data, mode = line.split(' ')
    want[bytes.fromhex(name).decode()] = (bytes.fromhex(data), int(mode))
assert sorted(z.namelist()) == sorted(want), z.namelist()
t = time.localtime(int(sys.argv[3]))[:6]
for i in z.infolist():
    data, mode = want[i.filename]
    assert i.flag_bits & 0x800, i.filename
    assert i.create_system == 3 and i.external_attr >> 16 == mode, (i.filename, oct(i.external_attr >> 16))
    assert z.read(i) == data, i.filename
    assert i.is_dir() or i.date_time == t, (i.filename, i.date_time, t)
    assert i.extra.startswith(b'UT\x05\x00\x01'), i.extra
)");
    EXPECT_TRUE(sh("/usr/bin/python3 " + quote(tmp / "check.py") + " " + quote(z) + " " +
                   quote(tmp / "want.txt") + " " + std::to_string(kMtime)));

    // The program's own reader: names, methods, and an extraction.
    auto archive = open_zip(z);
    ASSERT_TRUE(archive) << archive.error();
    std::map<std::string, std::uint16_t> methods;
    for (const auto& e : archive->entries) {
        // The high byte of made_by is the host system, and 3 stands for Unix.
        EXPECT_EQ(e.made_by >> 8, 3) << e.name;
        methods[e.name] = e.method;
    }
    // The map is keyed by name, so a lost entry or two entries of one name would make it smaller
    // than the tree.
    EXPECT_EQ(methods.size(), want.size());
    // Method 8 is deflate and 0 is stored; the one-byte and the empty file below gain nothing from
    // deflate and are expected stored.
    EXPECT_EQ(methods["Saves/a.srm"], 8);
    EXPECT_EQ(methods["Saves/中文 目录/深 一层/更深/big text.txt"], 8);
    EXPECT_EQ(methods["Saves/中文 目录/深 一层/random.bin"], 0); // does not shrink
    EXPECT_EQ(methods["Saves/tiny"], 0);
    EXPECT_EQ(methods["Saves/空 文件.txt"], 0);
    EXPECT_TRUE(methods.contains("Saves/empty folder/"));
    const std::string by_us = tmp / "ours";
    fs::create_directories(by_us);
    ExtractExtras extras;
    auto n = extract_zip(*archive, by_us, [] { return false; }, &extras);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 8u); // the files and the link
    Tree ours = snapshot(by_us);
    // Checked before the loop, since ours[rel] inserts a blank node for a missing name and so
    // changes the size. Such a node has kind 0 and fails the kind check.
    ASSERT_EQ(ours.size(), want.size());
    for (const auto& [rel, node] : want) {
        SCOPED_TRACE(rel);
        EXPECT_EQ(ours[rel].kind, node.kind);
        EXPECT_EQ(ours[rel].data, node.data);
    }
    EXPECT_EQ(ours["Saves/run.sh"].mode & 0111, 0111u);
}

TEST_F(CompressTree, NamesAreBelowTheCommonParent) {
    const std::string s = src + "/Saves";
    // The common parent is Saves, so no name starts with it. The first path ends in a slash and
    // the third lies inside the first.
    const std::string z = zip({s + "/中文 目录/深 一层/", s + "/tiny", s + "/中文 目录/深 一层/更深"});
    auto archive = open_zip(z);
    ASSERT_TRUE(archive) << archive.error();
    std::vector<std::string> names;
    for (const auto& e : archive->entries)
        names.push_back(e.name);
    // A path inside another one given is listed once; folders come before
    // what they hold; the folders above a given path are not entries.
    const std::vector<std::string> want = {"tiny", "中文 目录/深 一层/", "中文 目录/深 一层/random.bin",
                                           "中文 目录/深 一层/更深/", "中文 目录/深 一层/更深/big text.txt"};
    EXPECT_EQ(names, want);

    // A relative path keeps its name.
    const std::string here = fs::current_path();
    fs::current_path(src);
    auto r = compress_to_zip({"Saves/tiny"}, "../rel.zip", {});
    // The working directory belongs to the whole process. It is put back before the assertions,
    // because a failing ASSERT returns at once and would leave later tests running in src.
    fs::current_path(here);
    ASSERT_TRUE(r) << r.error();
    auto rel = open_zip(tmp / "rel.zip");
    ASSERT_TRUE(rel);
    ASSERT_EQ(rel->entries.size(), 1u);
    EXPECT_EQ(rel->entries[0].name, "tiny");
}

TEST(ZipNameFor, OneEntryOrTheFolder) {
    // A single path lends its full name, extension included. Several paths take the name of their
    // deepest common folder: /x/S/a/1 and /x/S/b meet in /x/S. The root has no name and an empty
    // list has no folder, so both fall back to "archive".
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/x/Saves"}, "Saves.zip"},
        {{"/x/Saves/"}, "Saves.zip"},
        {{"/x/notes.txt"}, "notes.txt.zip"},
        {{"/x/存档/a", "/x/存档/b"}, "存档.zip"},
        {{"/x/S/a/1", "/x/S/b"}, "S.zip"},
        {{"/a", "/b"}, "archive.zip"},
        {{}, "archive.zip"},
    };
    for (const auto& [paths, name] : cases)
        EXPECT_EQ(zip_name_for(paths), name) << (paths.empty() ? "" : paths[0]);
}

// More than 65535 entries: the Zip64 end records, read by every reader.
TEST(CompressZip64, ManyEntries) {
    TempDir tmp;
    const std::string dir = tmp / "many";
    fs::create_directories(dir);
    // The classic end record has a 16-bit entry count, which 66000 files and their folder exceed.
    constexpr int kCount = 66000;
    for (int i = 0; i < kCount; ++i) {
        int fd = ::open((dir + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // Every thousandth file has content, 66 of them; the python check below reads one, number
        // 5000.
        if (i % 1000 == 0) {
            ASSERT_EQ(::write(fd, "abc", 3), 3);
        }
        ::close(fd);
    }
    const std::string z = tmp / "many.zip";
    auto r = compress_to_zip({dir}, z, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->files, static_cast<std::uint64_t>(kCount));
    const std::string bytes = read_text(z);
    // The signatures of the Zip64 end record and, below, of its locator.
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
    EXPECT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);

    auto archive = open_zip(z);
    ASSERT_TRUE(archive) << archive.error();
    // The extra entry is the folder "many/" itself.
    EXPECT_EQ(archive->entries.size(), kCount + 1u);
    EXPECT_FALSE(archive->count_mismatch);
    EXPECT_TRUE(sh("unzip -t -qq " + quote(z) + " >/dev/null"));
    EXPECT_TRUE(
        sh("test \"$(LC_ALL=C.UTF-8 bsdtar -tf " + quote(z) + " | wc -l)\" = " + std::to_string(kCount + 1)));
    EXPECT_TRUE(sh("/usr/bin/python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                   "assert z.testzip() is None; assert len(z.infolist()) == int(sys.argv[2]); "
                   "assert z.read(\"many/5000\") == b\"abc\"' " +
                   quote(z) + " " + std::to_string(kCount + 1)));
}

// The folder holds exactly what it held before: no archive, no temporary file.
void expect_nothing_left(const std::string& folder, const std::vector<std::string>& before) {
    EXPECT_EQ(names_in(folder), before);
}

TEST_F(CompressTree, StopsLeaveNothing) {
    // Top-level names only, here just "src"; an archive or a temporary file beside it would show
    // up.
    const std::vector<std::string> before = names_in(tmp.path);
    struct Case {
        const char* what;
        std::uint64_t stop_after; // bytes read before the stop
    };
    for (const Case& c : {Case{"at once", 0}, Case{"after the first file", 1},
                          // random.bin follows the small files; read in 1 MiB pieces
                          Case{"inside a large file", (300 << 10) + (1 << 20) + 1}}) {
        SCOPED_TRACE(c.what);
        std::atomic<std::uint64_t> done{0};
        CompressOptions o;
        o.bytes_done = &done;
        // The stop depends on the counter that compress_to_zip itself raises, not on time, so each
        // case stops at the same place on every run. The last threshold is 307200 + 1048576 + 1 =
        // 1355777 bytes, more than a.srm and the other small files hold together, so it is reached
        // within random.bin.
        o.cancel = [&] { return c.stop_after == 0 || done.load() >= c.stop_after; };
        auto r = compress_to_zip({src + "/Saves"}, tmp / "out.zip", o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), kCancelled);
        expect_nothing_left(tmp.path, before);
    }
}

TEST_F(CompressTree, RefusesAnExistingArchive) {
    write_text(tmp / "out.zip", "mine");
    auto r = compress_to_zip({src + "/Saves"}, tmp / "out.zip", {});
    ASSERT_FALSE(r);
    // The error is the system's own text for EEXIST, and the next check shows that the old file
    // was not truncated before the refusal.
    EXPECT_EQ(r.error(), os_error(EEXIST));
    EXPECT_EQ(read_text(tmp / "out.zip"), "mine");
    EXPECT_EQ(names_in(tmp.path), (std::vector<std::string>{"out.zip", "src"}));
}

TEST_F(CompressTree, AnArchiveInsideTheFolderLeavesItselfOut) {
    const std::string z = src + "/Saves/Saves.zip";
    auto r = compress_to_zip({src + "/Saves"}, z, {});
    ASSERT_TRUE(r) << r.error();
    auto archive = open_zip(z);
    ASSERT_TRUE(archive);
    // The same 13 nodes as in the fixture: neither the growing archive nor its temporary file was
    // picked up by the walk of the folder.
    EXPECT_EQ(archive->entries.size(), 13u);
    for (const auto& e : archive->entries)
        EXPECT_FALSE(e.name.find(kPartPrefix) != std::string::npos || e.name.ends_with(".zip")) << e.name;
}

// A file that cannot be read fails the whole archive with its name and the
// system's reason. Root reads everything, so the attempt runs as nobody.
TEST_F(CompressTree, AnUnreadableFileNamesItsError) {
    const std::string bad = src + "/Saves/中文 目录/locked.txt";
    write_text(bad, "locked");
    ASSERT_EQ(::chmod(bad.c_str(), 0), 0);
    std::vector<std::string> before = names_in(tmp.path);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const bool root = ::geteuid() == 0;
    // The child must be able to create files here and walk the folders as another user; the 0750
    // folder would otherwise stop it before it reached locked.txt.
    if (root) {
        fs::permissions(tmp.path, fs::perms::all);
        for (auto& e : fs::recursive_directory_iterator(src))
            if (e.is_directory()) fs::permissions(e.path(), fs::perms::all);
    }
    // The privileges are dropped in a child so that the test process keeps its own. The child
    // reports through the pipe, because an expectation failing there would be unknown to the
    // parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused. Exit code
        // 2 trips the status check in the parent.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(2);
        auto r = compress_to_zip({src + "/Saves/中文 目录"}, tmp / "out.zip", {});
        std::string msg = r ? std::string("no error") : r.error();
        (void)!::write(pipe_fds[1], msg.data(), msg.size());
        // Returning instead would run the fixture's teardown and the remaining tests a second time
        // in the child.
        _exit(0);
    }
    ::close(pipe_fds[1]);
    std::string msg;
    char buf[256];
    // read returns 0 only when no write end is open any more: the parent's was closed just above,
    // the child's goes with its exit. With the parent's still open this loop would never end.
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;)
        msg.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The name in the message starts at the folder that was passed in, as entry names do, and not
    // at the file system's root.
    EXPECT_EQ(msg, "'中文 目录/locked.txt': " + os_error(EACCES));
    expect_nothing_left(tmp.path, before);
}

} // namespace
