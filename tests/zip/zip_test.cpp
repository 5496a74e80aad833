/*
 * Checks zip reading and extraction in two ways: archives made by zip and python3 must unpack as
 * unzip does, and crafted or patched ones must give an exact error or file tree. Tests build an
 * archive in a temporary folder, run it through extract() and compare the destination as a map
 * made by tree(). extract() also compares the two ways of opening an archive, with a list of
 * entries and with a cursor over the directory, so a test that uses it on a new destination covers
 * both. The tools zip, unzip, python3 and cmp must be installed.
 */
#include "zip/extract.h"
#include "zip/inflate.h"
#include "zip_fixture.h"

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Every entry under root: relative path -> "dir" or the file's bytes.
std::map<std::string, std::string> tree(const std::string& root) {
    // A missing root gives an empty map, so a destination that was never created compares equal to
    // {} just like an empty one.
    std::map<std::string, std::string> t;
    if (!fs::exists(root)) return t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        t[rel] = e.is_directory() ? std::string("dir") : read_text(e.path().string());
    }
    return t;
}

// The callback is the question whether to stop; here it always answers no.
std::expected<std::uint64_t, std::string> extract_once(const ZipArchive& zip, const std::string& dest) {
    return extract_zip(zip, dest, [] { return false; });
}

// Extracts with the entries listed and, into a fresh folder, with them read
// from the directory as it is walked: both give the same result and files.
std::expected<std::uint64_t, std::string> extract(const std::string& archive, const std::string& dest) {
    auto zip = open_zip(archive);
    auto streamed = open_zip_streamed(archive);
    // Both ways of opening must agree on success and, below, on the error text.
    EXPECT_EQ(zip.has_value(), streamed.has_value()) << archive;
    if (!zip) {
        if (!streamed) {
            EXPECT_EQ(zip.error(), streamed.error()) << archive;
        }
        return std::unexpected(zip.error());
    }
    // Must be read before the first extraction creates the folder. With files already in dest the
    // second run, into an empty folder, could not give the same tree, so then only the listed way
    // is run.
    const bool fresh = !fs::exists(dest);
    auto r = extract_once(*zip, dest);
    if (fresh && streamed) {
        TempDir other;
        auto s = extract_once(*streamed, other / "out");
        // Compares the counts or the error texts; the trees are compared after failures too, so
        // both ways must leave the same files behind when they stop.
        EXPECT_EQ(r, s) << archive;
        EXPECT_EQ(tree(dest), tree(other / "out")) << archive;
    }
    return r;
}

// Tells folders by the value "dir", so a test file counted here must not have exactly that
// content.
std::size_t file_count(const std::map<std::string, std::string>& t) {
    return static_cast<std::size_t>(
        std::count_if(t.begin(), t.end(), [](auto& kv) { return kv.second != "dir"; }));
}

// Mixes what an archiver treats differently: an empty file, a name with a space, noise that hardly
// compresses, repetitive data, a file that turns from one to the other after 40000 bytes, and a
// folder without files.
void make_source_tree(const std::string& src) {
    write_text(src + "/empty.txt", "");
    write_text(src + "/hello.txt", "hello, handheld\n");
    write_text(src + "/with space.txt", "spaced");
    write_text(src + "/dir/sub/random.bin", to_string(random_bytes(200000, 11)));
    write_text(src + "/dir/rep.txt", to_string(repetitive_bytes(600000, 12)));
    Bytes mixed = random_bytes(40000, 13);
    Bytes rep = repetitive_bytes(60000, 14);
    mixed.insert(mixed.end(), rep.begin(), rep.end());
    write_text(src + "/dir/mixed.dat", to_string(mixed));
    fs::create_directories(src + "/dir/emptydir");
}

TEST(ZipPeers, InfoZipArchivesOfEveryLevelExtractLikeUnzip) {
    TempDir tmp;
    make_source_tree(tmp / "src");
    for (const char* level : {"-0", "-1", "-6", "-9"}) {
        SCOPED_TRACE(level);
        std::string z = tmp / (std::string("a") + level + ".zip");
        ASSERT_TRUE(sh("cd " + quote(tmp / "src") + " && zip -q -r " + level + " " + quote(z) + " ."));
        // An archive comment follows the end record, so the record is no longer the last 22 bytes
        // of the file and has to be searched for.
        ASSERT_TRUE(sh("echo 'archive comment' | zip -q -z " + quote(z) + " >/dev/null"));
        std::string ref = tmp / (std::string("ref") + level), ours = tmp / (std::string("ours") + level);
        ASSERT_TRUE(sh("unzip -q -o " + quote(z) + " -d " + quote(ref)));
        auto n = extract(z, ours);
        ASSERT_TRUE(n) << n.error();
        auto want = tree(ref);
        EXPECT_EQ(*n, file_count(want));
        // A plain == inside EXPECT_TRUE keeps a mismatch from printing files of several hundred
        // thousand bytes.
        EXPECT_TRUE(tree(ours) == want);
    }
}

TEST(ZipPeers, PythonArchivesExtractLikeUnzip) {
    TempDir tmp;
    // Makes four archives. The two from fill() hold a folder entry and differ in method. The
    // Unseekable wrapper has neither tell nor seek, so zipfile cannot go back to fill in the local
    // headers and writes the sizes after the data. The names in the last one are not ASCII, so
    // zipfile sets their UTF-8 flag.
    ASSERT_TRUE(python(tmp, R"(
import sys, zipfile, random, os
d = sys.argv[1]
r = random.Random(3)
files = {
    'empty': b'',
    'notes/readme.txt': b'read me\n' * 300,
    'bin/noise.bin': bytes(r.getrandbits(8) for _ in range(50000)),
    'bin/zeros.bin': bytes(300000),
}
def fill(z, method, level=None):
    z.writestr(zipfile.ZipInfo('folder/'), b'')
    for name, data in files.items():
        z.writestr(name, data, compress_type=method, compresslevel=level)
with zipfile.ZipFile(os.path.join(d, 'stored.zip'), 'w') as z:
    fill(z, zipfile.ZIP_STORED)
with zipfile.ZipFile(os.path.join(d, 'deflated.zip'), 'w') as z:
    fill(z, zipfile.ZIP_DEFLATED, 9)
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(d, 'descriptor.zip'), 'wb') as f:
    with zipfile.ZipFile(Unseekable(f), 'w') as z:
        for name, data in files.items():
            with z.open(name, 'w') as w:
                w.write(data)
with zipfile.ZipFile(os.path.join(d, 'utf8.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('中文/游戏.txt', 'ok'.encode())
    z.writestr('café.txt', b'cafe')
)",
                       quote(tmp.path)));
    for (const char* name : {"stored", "deflated", "descriptor", "utf8"}) {
        SCOPED_TRACE(name);
        std::string z = tmp / (std::string(name) + ".zip");
        std::string ref = tmp / (std::string("ref-") + name), ours = tmp / (std::string("ours-") + name);
        ASSERT_TRUE(sh("unzip -q -o " + quote(z) + " -d " + quote(ref)));
        auto n = extract(z, ours);
        ASSERT_TRUE(n) << n.error();
        auto want = tree(ref);
        EXPECT_EQ(*n, file_count(want));
        EXPECT_TRUE(tree(ours) == want);
    }
    auto utf8 = open_zip(tmp / "utf8.zip");
    ASSERT_TRUE(utf8);
    EXPECT_EQ(utf8->entries[0].name, "中文/游戏.txt");
    auto desc = open_zip(tmp / "descriptor.zip");
    ASSERT_TRUE(desc);
    // Proves that the archive really has the form the test is about; otherwise the comparison
    // above could pass without a descriptor being read.
    EXPECT_TRUE(desc->entries[0].flags & 0x08); // sizes in data descriptors
}

TEST(ZipPeers, EntryOverSixtyFourMebibytesExtractsLikeUnzip) {
    TempDir tmp;
    fs::create_directories(tmp / "src");
    // Repeats a block of 30000 bytes up to 66 * 1048576 + 7 = 69206023 bytes, past 67108864, the
    // 64 MiB of the test's name. The odd 7 makes the size no multiple of a power of two.
    ASSERT_TRUE(python(tmp, R"(
import sys, random
r = random.Random(8)
words = [b'cart ', b'rom ', b'level\n', b'%08d ' % 42, b'zz']
block = b''.join(r.choice(words) for _ in range(9000))[:30000]
open(sys.argv[1], 'wb').write((block * (66 * 1048576 // len(block) + 1))[:66 * 1048576 + 7])
)",
                       quote(tmp / "src/big.bin")));
    ASSERT_TRUE(sh("cd " + quote(tmp / "src") + " && zip -q -1 ../big.zip big.bin"));
    auto n = extract(tmp / "big.zip", tmp / "ours");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 1u);
    ASSERT_TRUE(sh("unzip -q " + quote(tmp / "big.zip") + " -d " + quote(tmp / "ref")));
    // cmp gives just an exit status, so a difference does not print the file.
    EXPECT_TRUE(sh("cmp -s " + quote(tmp / "ours/big.bin") + " " + quote(tmp / "ref/big.bin")));
}

TEST(ZipPeers, Zip64RecordsAndExtraFields) {
    TempDir tmp;
    // Crafted Zip64 layout, checked against unzip.
    ZipBuilder b;
    b.zip64 = true;
    b.stored("a.txt", "zip64 stored");
    CraftEntry d;
    d.name = "d/b.txt";
    d.method = 8;
    d.plain = repetitive_bytes(5000, 4);
    BitWriter w;
    // A deflate stream written by hand: final-block bit 1, block type 0 for stored, padding to a
    // whole byte, then the length 5000 and its complement 60535. The plain bytes follow unchanged,
    // so the entry has method 8 without a compressor.
    w.bits(1, 1).bits(0, 2).align().bits(5000, 16).bits(~5000u & 0xFFFF, 16);
    d.data = w.out;
    d.data.insert(d.data.end(), d.plain.begin(), d.plain.end());
    b.add(d);
    b.write(tmp / "z64.zip");
    ASSERT_TRUE(sh("unzip -q " + quote(tmp / "z64.zip") + " -d " + quote(tmp / "ref")));
    auto n = extract(tmp / "z64.zip", tmp / "ours");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, 2u);
    EXPECT_TRUE(tree(tmp / "ours") == tree(tmp / "ref"));

    // More than 65535 entries: python writes the Zip64 end record.
    ASSERT_TRUE(python(tmp, R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(70000):
        z.writestr('f%05d' % i, b'')
)",
                       quote(tmp / "many.zip")));
    auto many = open_zip(tmp / "many.zip");
    ASSERT_TRUE(many) << many.error();
    // An ASSERT, because back() on an empty list would be undefined. 70000 does not fit the 16-bit
    // count of the plain end record, so a reader relying on that field alone could not reach this
    // number.
    ASSERT_EQ(many->entries.size(), 70000u);
    EXPECT_EQ(many->entries.back().name, "f69999");
}

TEST(ZipReader, EndRecordAndDirectoryEdges) {
    TempDir tmp;
    auto open_bytes = [&](const Bytes& b) {
        write_text(tmp / "t.zip", to_string(b));
        return open_zip(tmp / "t.zip");
    };
    // Gives an archive with one entry and n bytes of comment. The length field has 16 bits, so
    // above 65535 the surplus is padding that no field accounts for.
    auto with_comment = [](std::size_t n) {
        ZipBuilder b;
        b.stored("x", "1");
        b.comment = std::string(n, 'c');
        return b.build();
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error; // empty: opens
    };
    ZipBuilder zero;
    ZipBuilder cd_past_end;
    cd_past_end.stored("x", "1");
    cd_past_end.cd_offset_override = 0x7FFFFFFF;
    ZipBuilder no_name;
    no_name.stored("", "1");
    // A file shorter than a Zip64 end record whose locator points far away.
    Bytes far_locator;
    // A 20-byte Zip64 locator and a 22-byte end record, 42 bytes in all, less than the 56 bytes of
    // the Zip64 record the locator promises. The counts of 0xFFFF are what sends a reader to the
    // locator. In unsigned arithmetic 42 - 56 wraps to a huge number, so a bounds check written as
    // file size minus record size would let the offset pass.
    put32(far_locator, 0x07064b50);
    put32(far_locator, 0);
    put64(far_locator, 0xFFFFFFFFFFFFFF00ull);
    put32(far_locator, 1);
    put32(far_locator, 0x06054b50);
    put32(far_locator, 0);
    put16(far_locator, 0xFFFF);
    put16(far_locator, 0xFFFF);
    put32(far_locator, 0);
    put32(far_locator, 0);
    put16(far_locator, 0);
    // The end record is 22 bytes without its comment, hence the 21-byte case. With 65535 bytes of
    // comment it starts 65557 bytes before the end, and 70000 bytes after it are still accepted,
    // but 135536 are not.
    std::vector<Case> cases = {
        {"empty file", Bytes{}, "not a zip archive"},
        {"21 bytes", Bytes(21, 0), "not a zip archive"},
        {"no end record", Bytes(5000, 'z'), "not a zip archive"},
        {"65535-byte comment", with_comment(65535), ""},
        {"70000 bytes after the record: a full comment and padding", with_comment(70000), ""},
        {"no end record in the last 64 KiB after the largest comment", with_comment(70000 + 65536),
         "not a zip archive"},
        {"zero entries", zero.build(), "no entries"},
        {"directory offset past the end: found where it ends at the record", cd_past_end.build(), ""},
        {"only an empty name", no_name.build(), "no entries"},
        {"short file, Zip64 locator past the end", far_locator, "no entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto z = open_bytes(c.bytes);
        if (c.error.empty())
            EXPECT_TRUE(z) << z.error();
        else
            EXPECT_EQ(z.error(), c.error);
    }
    // Failures of the system keep its own message and number rather than "not a zip archive".
    EXPECT_EQ(open_zip(tmp / "missing.zip").error(), "No such file or directory (os error 2)");

    // Folder and file; CP437 name; a directory that ends early keeps what was read.
    ZipBuilder b;
    // The third name is split into two literals because a hex escape takes every hex digit that
    // follows: "\x81be" would be read as one character.
    b.stored("dir/", "")
        .stored("dir/a.txt", "abc")
        .stored("\x81"
                "ber \xB0.txt",
                "u");
    // The end record claims nine entries where three exist. Opening still succeeds with the three;
    // extraction is what reports a wrong count, as the count-9 case further down shows.
    b.count_override = 9;
    auto z = open_bytes(b.build());
    ASSERT_TRUE(z) << z.error();
    ASSERT_EQ(z->entries.size(), 3u);
    EXPECT_EQ(z->entries[0].name, "dir/");
    EXPECT_EQ(z->entries[0].size, 0u);
    EXPECT_EQ(z->entries[1].size, 3u);
    // Two local headers of 30 bytes, the 4 bytes of "dir/", which has no data, and the 9 bytes of
    // "dir/a.txt" give 73.
    EXPECT_EQ(z->entries[1].data_offset, 30u + 4 + 30 + 9);
    // Without the UTF-8 flag the bytes are read as CP437, where 0x81 is "ü" and 0xB0 is "░".
    EXPECT_EQ(z->entries[2].name, "über ░.txt");
    EXPECT_EQ(cp437_to_utf8("\x80\xFF"), "Ç\u00A0");

    // A UTF-8 flagged name with an invalid byte gets U+FFFD.
    CraftEntry bad;
    bad.name = "a\xFFz";
    bad.flags = 0x0800;
    bad.data = to_bytes("q");
    ZipBuilder u;
    u.add(bad);
    auto zu = open_bytes(u.build());
    ASSERT_TRUE(zu);
    EXPECT_EQ(zu->entries[0].name, "a\uFFFDz");
}

// The cursor over the directory gives the list's entries, field for field:
// local headers in directory order and out of it, legacy names, records
// without a name, Zip64 fields; and extraction refuses overlapping entries
// found only by sorting.
TEST(ZipReader, StreamedEntriesAreTheListedOnes) {
    TempDir tmp;
    // The script cuts the directory into records, each 46 bytes plus the name, extra and comment
    // lengths found at offset 28, and writes them back in another order. The local headers and
    // data before offset q stay put, so every stored offset remains valid. Bytes 42 to 46 of a
    // record hold its local header offset; copying them from the record of "dir/a.txt" makes two
    // entries share one header.
    ASSERT_TRUE(python(tmp, R"(
import sys, os, zipfile, struct
d = sys.argv[1]
p = lambda n: os.path.join(d, n)
with zipfile.ZipFile(p('mixed.zip'), 'w') as z:
    z.writestr('dir/', b'')
    z.writestr('dir/a.txt', b'alpha' * 1000, zipfile.ZIP_DEFLATED)
    z.writestr('dir/b.bin', bytes(range(256)))
    z.writestr('\u4e2d\u6587.txt', b'wide')
    z.writestr('empty', b'')
b = open(p('mixed.zip'), 'rb').read()
end = b.rfind(b'PK\x05\x06')
n, size, q = struct.unpack_from('<HII', b, end + 10)
recs = []
at = q
while b[at:at + 4] == b'PK\x01\x02':
    ln = 46 + sum(struct.unpack_from('<HHH', b, at + 28))
    recs.append(bytearray(b[at:at + ln]))
    at += ln
def save(name, rs):
    cd = b''.join(rs)
    open(p(name), 'wb').write(b[:q] + cd + b[end:end + 12] + struct.pack('<II', len(cd), q) + b[end + 20:])
save('reversed.zip', list(reversed(recs)))
# Out of order, and the last entry's header is the second one's.
rs = [recs[4], recs[0], recs[1], recs[2], bytearray(recs[3])]
rs[4][42:46] = rs[2][42:46]
save('reversed-overlap.zip', rs)
)",
                       quote(tmp.path)));
    // The nameless record stands between two good ones, so a way of reading that stopped at it, or
    // returned it, would differ in the number of entries.
    ZipBuilder legacy;
    legacy.stored("\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt", "gbk")
        .stored("", "nameless")
        .stored("plain.txt", "p");
    legacy.write(tmp / "legacy.zip");
    ZipBuilder wide;
    wide.zip64 = true;
    wide.stored("one", "1").stored("two", "22");
    wide.write(tmp / "zip64.zip");

    // Lists the fields by hand. A field added to ZipEntry is compared only once it is added here
    // too.
    auto same = [](const ZipEntry& a, const ZipEntry& b) {
        return a.name == b.name && a.size == b.size && a.compressed_size == b.compressed_size &&
               a.local_offset == b.local_offset && a.data_offset == b.data_offset && a.crc32 == b.crc32 &&
               a.method == b.method && a.flags == b.flags && a.size_modulo == b.size_modulo &&
               a.aes_version == b.aes_version && a.aes_strength == b.aes_strength &&
               a.aes_method == b.aes_method && a.made_by == b.made_by && a.external_attr == b.external_attr;
    };
    for (const char* name :
         {"mixed.zip", "reversed.zip", "reversed-overlap.zip", "legacy.zip", "zip64.zip"}) {
        SCOPED_TRACE(name);
        auto listed = open_zip(tmp / name);
        auto streamed = open_zip_streamed(tmp / name);
        ASSERT_TRUE(listed && streamed);
        // The streamed archive carries no list; its entries come from the cursor alone.
        EXPECT_TRUE(streamed->entries.empty());
        EXPECT_EQ(listed->count_mismatch, streamed->count_mismatch);
        std::size_t i = 0;
        ZipCursor cursor(*streamed);
        for (;;) {
            auto e = cursor.next();
            // The result has two layers: the outer one fails on an error, and the inner one is
            // empty after the last entry.
            ASSERT_TRUE(e);
            if (!*e) break;
            // Stops the test before an extra entry from the cursor would index past the list. The
            // check after the loop catches the opposite, a cursor that ends early.
            ASSERT_LT(i, listed->entries.size());
            EXPECT_TRUE(same(**e, listed->entries[i])) << (*e)->name;
            ++i;
        }
        EXPECT_EQ(i, listed->entries.size());
    }
    // The same bytes under a chosen code page: D6 D0 CE C4 is "中文" in GBK and must come out as E4
    // B8 AD E6 96 87 in UTF-8.
    auto legacy_zip = open_zip_streamed(tmp / "legacy.zip", Codepage::Gbk);
    ASSERT_TRUE(legacy_zip);
    ZipCursor cursor(*legacy_zip);
    auto first = cursor.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->name, "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE4\xBB\xB6.txt");

    auto r = extract(tmp / "reversed.zip", tmp / "r");
    ASSERT_TRUE(r) << r.error();
    // Five entries, but "dir/" is a folder and folders are not counted.
    EXPECT_EQ(*r, 4u);
    std::string alpha;
    for (int k = 0; k < 1000; ++k)
        alpha += "alpha";
    EXPECT_EQ(read_text(tmp / "r/dir/a.txt"), alpha);
    auto o = extract(tmp / "reversed-overlap.zip", tmp / "o");
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error(), "overlapping entries");
    // The overlap is found before anything is written: not even the destination folder is made.
    EXPECT_FALSE(fs::exists(tmp / "o"));
}

TEST(ZipReader, FoldersAndPipesAreRefusedWithoutWaiting) {
    TempDir tmp;
    fs::create_directory(tmp / "dir.zip");
    EXPECT_EQ(open_zip(tmp / "dir.zip").error(), "Is a directory (os error 21)");

    const std::string fifo = tmp / "pipe.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should open_zip wait for a writer, this thread becomes one after a
    // while, so that the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::atomic<bool> had_to_unblock{false};
    std::thread unblock([&] {
        std::unique_lock lock(m);
        // Returns at once when the flag is already set, so it does not matter which thread gets
        // the lock first. After five seconds without it the wait gives false and the thread goes
        // on to open the pipe.
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return returned; })) return;
        had_to_unblock = true;
        // With O_NONBLOCK this open fails instead of waiting when nobody reads the pipe, so the
        // helper cannot hang itself. If open_zip is waiting as the reader, the open succeeds and
        // releases it, and the close then gives it an end of file.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    auto z = open_zip(fifo);
    {
        // Set under the mutex so that the change cannot fall between the waiting thread's test of
        // the flag and its sleep, which would lose the wake-up.
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_one();
    // Joined before the ASSERT below, since destroying a joinable std::thread ends the program.
    unblock.join();
    EXPECT_FALSE(had_to_unblock);
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error(), "not a zip archive");
}

TEST(Extract, EntryNamesAreCleanedAndUnsafeOnesSkipped) {
    struct Case {
        std::string name;
        std::optional<std::string> rel;
    };
    // A path that climbs above its start is refused whole. A leading slash, "." parts and doubled
    // slashes are dropped, and a backslash separates folders like a slash. Names with nothing
    // left, such as "./", give no path, while "..." is an ordinary file name.
    std::vector<Case> cases = {
        {"a.txt", "a.txt"},
        {"../evil.txt", std::nullopt},
        {"a/../../b", std::nullopt},
        {"/abs/x", "abs/x"},
        {"a/./b.txt", "a/b.txt"},
        {"dir\\file.txt", "dir/file.txt"},
        {"..\\..\\x", std::nullopt},
        {"./", std::nullopt},
        {"//", std::nullopt},
        {"a//b/", "a/b"},
        {"...", "..."},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safe_relative_path(c.name), c.rel) << c.name;

    TempDir tmp;
    ZipBuilder b;
    for (const auto& c : cases)
        if (!c.name.empty()) b.stored(c.name, c.name.ends_with('/') ? "" : "data of " + c.name);
    b.write(tmp / "slip.zip");
    // The destination lies one level down, so "../evil.txt" would land in "out" and show up in the
    // tree taken there.
    auto n = extract(tmp / "slip.zip", tmp / "out/dest");
    ASSERT_TRUE(n) << n.error();
    auto got = tree(tmp / "out");
    std::map<std::string, std::string> want = {
        {"dest", "dir"},
        {"dest/a.txt", "data of a.txt"},
        {"dest/abs", "dir"},
        {"dest/abs/x", "data of /abs/x"},
        {"dest/a", "dir"},
        {"dest/a/b.txt", "data of a/./b.txt"},
        {"dest/a/b", "dir"},
        {"dest/dir", "dir"},
        {"dest/dir/file.txt", "data of dir\\file.txt"},
        {"dest/...", "data of ..."},
    };
    EXPECT_EQ(got, want);
    // The files "a.txt", "/abs/x", "a/./b.txt", "dir\file.txt" and "..." count. The folder "a//b/"
    // does not, and the refused names are passed over without an error.
    EXPECT_EQ(*n, 5u);
}

TEST(Extract, FailuresStopAndLeaveNoPartialFile) {
    TempDir tmp;
    Bytes deflated;
    {
        BitWriter w;
        // Final-block bit 1 and block type 1, the fixed Huffman codes; then one code per letter
        // and 256, the end-of-block symbol.
        w.bits(1, 1).bits(1, 2);
        for (char c : std::string("payload"))
            w.fixed(static_cast<unsigned char>(c));
        w.fixed(256);
        deflated = w.out;
    }
    auto deflate_entry = [&](std::string name, Bytes data, Bytes plain) {
        CraftEntry e;
        e.name = std::move(name);
        e.method = 8;
        e.data = std::move(data);
        e.plain = std::move(plain);
        return e;
    };
    struct Case {
        const char* what;
        CraftEntry entry;
        std::string error;
    };
    CraftEntry imploded;
    imploded.name = "b.bin";
    imploded.method = 6;
    imploded.data = to_bytes("imploded");
    CraftEntry bad_crc;
    bad_crc.name = "b.bin";
    bad_crc.data = to_bytes("stored bytes");
    bad_crc.crc = 0x12345678;
    CraftEntry bad_crc_deflate = deflate_entry("b.bin", deflated, to_bytes("payload"));
    bad_crc_deflate.crc = 1;
    CraftEntry local_past_end;
    local_past_end.name = "b.bin";
    local_past_end.data = to_bytes("x");
    local_past_end.local_offset = 0x7FFFFF00;
    // The low three bits of 0x07 are all set: the final-block bit and block type 3, which deflate
    // reserves.
    CraftEntry bad_block = deflate_entry("b.bin", Bytes{0x07, 0, 0}, to_bytes(""));
    std::vector<Case> cases = {
        {"method 6", imploded, "unsupported method 6"},
        {"stored crc mismatch", bad_crc, "bad crc"},
        {"deflate crc mismatch", bad_crc_deflate, "bad crc"},
        {"local header past the end", local_past_end, "bad entry"},
        {"inflate error", bad_block, "bad block type"},
    };
    // The failing entry sits between two good ones. The first must remain and the third must not
    // appear, which shows that extraction stops at the error and keeps what was finished.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZipBuilder b;
        b.stored("a.txt", "first");
        b.add(c.entry);
        b.stored("c.txt", "never reached");
        std::string z = tmp / "f.zip", dest = tmp / (std::string("out-") + c.what);
        b.write(z);
        auto n = extract(z, dest);
        ASSERT_FALSE(n);
        EXPECT_EQ(n.error(), c.error);
        std::map<std::string, std::string> want = {{"a.txt", "first"}};
        EXPECT_EQ(tree(dest), want); // no partial or temporary file
    }

    // A deflate entry cut short inside a stored block: the decoder runs on
    // through the directory to the end of the file; the earlier file stays.
    BitWriter w;
    // The block announces 60000 bytes, with 5535 as the complement, but the entry brings just 100.
    w.bits(1, 1).bits(0, 2).align().bits(60000, 16).bits(~60000u & 0xFFFF, 16);
    for (int i = 0; i < 100; ++i)
        w.byte('s');
    ZipBuilder b;
    b.stored("a.txt", "first");
    b.add(deflate_entry("cut.txt", w.out, Bytes(60000, 's')));
    b.write(tmp / "cut.zip");
    auto zip = open_zip(tmp / "cut.zip");
    ASSERT_TRUE(zip);
    auto n = extract_zip(*zip, tmp / "out-cut", [] { return false; });
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "truncated");
    EXPECT_EQ(tree(tmp / "out-cut"), (std::map<std::string, std::string>{{"a.txt", "first"}}));

    // The check is asked before every entry.
    EXPECT_EQ(extract_zip(*zip, tmp / "out-stop", [] { return true; }).error(), "cancelled");
    // A stop at the very first question leaves no trace, not even the destination folder.
    EXPECT_FALSE(fs::exists(tmp / "out-stop"));

    // ... and between the slices of one large entry, stored or deflated: the
    // stop is seen long before the entry ends, nothing is left of it, and a
    // go-on extraction stops too instead of counting it as a failed entry.
    const std::string big(4 << 20, 'b');
    // Each letter "b" becomes an 8-bit literal code, with no repeats used, so the compressed data
    // is about as long as the 4 MiB it stands for. A real compressor would shrink it to a few
    // kilobytes, leaving little to interrupt.
    BitWriter fixed_codes;
    fixed_codes.bits(1, 1).bits(1, 2);
    for (char c : big)
        fixed_codes.fixed(static_cast<unsigned char>(c));
    fixed_codes.fixed(256);
    ZipBuilder stored_big, deflated_big;
    for (ZipBuilder* zb : {&stored_big, &deflated_big})
        zb->stored("a.txt", "first");
    stored_big.stored("big.bin", big);
    deflated_big.add(deflate_entry("big.txt", fixed_codes.out, to_bytes(big)));
    stored_big.write(tmp / "large.zip");
    deflated_big.write(tmp / "deflated.zip");
    for (const char* name : {"large.zip", "deflated.zip"}) {
        SCOPED_TRACE(name);
        auto archive = open_zip(tmp / name);
        ASSERT_TRUE(archive);
        // The callback says go on for the first three questions and stop from the fourth.
        int asks = 0;
        std::atomic<std::uint64_t> bytes{0};
        ExtractExtras extras;
        extras.bytes_done = &bytes;
        // Asked once before each of the two first entries, then it says stop.
        auto stop = [&asks] { return ++asks > 3; };
        const std::string out = tmp / (std::string("out-mid-") + name);
        auto each = extract_zip_each(*archive, out, stop, {}, nullptr, &extras);
        ASSERT_FALSE(each);
        EXPECT_EQ(each.error(), "cancelled");
        // Less than 2 MiB of the 4 MiB may be done, so the stop cannot have waited for the end of
        // the entry.
        EXPECT_LT(bytes.load(), big.size() / 2);
        EXPECT_EQ(tree(out), (std::map<std::string, std::string>{{"a.txt", "first"}}));
    }
}

TEST(Extract, StoredEntryPastTheEndAndRepeatedPaths) {
    TempDir tmp;
    // The entry's local header sits in the archive comment, so its data runs
    // to the end of the file; the declared size is larger than what exists.
    ZipBuilder b;
    b.stored("same.txt", "old");
    b.stored("same.txt", "new");
    CraftEntry e;
    e.name = "short.bin";
    e.size = 1000;
    // The checksum covers the three bytes that exist, not the 1000 declared. This is what lets the
    // short entry count as good.
    e.crc = crc32_update(0, reinterpret_cast<const std::uint8_t*>("abc"), 3);
    b.add(e);
    // Built once only to learn the length: without a comment the archive ends where the comment
    // will begin. The local header placed there is 30 bytes with zero name and extra lengths, so
    // "abc" starts at probe.size() + 30 and ends the file. Setting the offset afterwards works
    // because it is a fixed-width field and moves nothing.
    Bytes probe = b.build();
    Bytes local;
    put32(local, 0x04034b50);
    local.resize(30, 0);
    b.entries.back().local_offset = static_cast<std::uint32_t>(probe.size());
    b.comment = to_string(local) + "abc";
    b.write(tmp / "s.zip");
    auto n = extract(tmp / "s.zip", tmp / "out");
    ASSERT_TRUE(n) << n.error();
    // Both entries named "same.txt" count, although the later one replaces the earlier on disk.
    EXPECT_EQ(*n, 3u);
    EXPECT_EQ(read_text(tmp / "out/short.bin"), "abc");
    EXPECT_EQ(read_text(tmp / "out/same.txt"), "new");
}

TEST(Extract, DirectoryPointingIntoItselfFailsInsideTheDestination) {
    TempDir tmp;
    for (std::uint16_t method : {0, 8}) {
        ZipBuilder b;
        b.stored("a.txt", "first");
        Bytes probe = b.build();
        CraftEntry e;
        e.name = "loop";
        e.method = method;
        e.size = 0xFFFFFFF0;                                                     // huge declared size
        // Counted back from the end of probe: the 22-byte end record, then its single directory
        // record of 46 bytes and the five of "a.txt".
        e.local_offset = static_cast<std::uint32_t>(probe.size() - 22 - 46 - 5); // start of the directory
        b.add(e);
        b.write(tmp / "loop.zip");
        auto n = extract(tmp / "loop.zip", tmp / "out/dest");
        EXPECT_FALSE(n);
        for (const auto& p : fs::recursive_directory_iterator(tmp / "out"))
            EXPECT_TRUE(p.path().string().starts_with(tmp / "out/dest")) << p.path();
    }
}

using ExtractResult = std::expected<std::uint64_t, std::string>;

// Extraction on a thread of its own; nothing when it has not returned within
// the limit (the thread is left behind so that the test fails, not hangs).
std::optional<ExtractResult> extract_within(const std::string& archive, const std::string& dest,
                                            std::chrono::seconds limit) {
    // Shared with the thread, which may still run after this function has given up and returned.
    // For the same reason the lambda copies both strings. A future from a packaged_task does not
    // wait in its destructor, as one from std::async would, so giving up takes no longer than the
    // limit.
    auto task = std::make_shared<std::packaged_task<ExtractResult()>>(
        [archive, dest] { return extract(archive, dest); });
    auto result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// Archives from hostile or foreign writers: python3 zipfile output with byte
// patches, Info-ZIP zip, and crafted ones.
TEST(ExtractHostile, EachArchiveGivesItsFilesOrItsError) {
    TempDir tmp;
    // The patches keep every length, so no offset has to be mended: "dirQ/" and "dir\0/" are both
    // five bytes, and replace() changes the local and the directory name alike. The 1000 records
    // of bomb.zip would unpack to about 98 GiB from one entry. For grow.zip only the directory's
    // size field, at offset 24, is changed. many.zip loses its Zip64 records and states 70000 %
    // 65536 = 4464 entries. The flags lie at offset 6 of a local header and 8 of a directory
    // record, hence the + 2.
    ASSERT_TRUE(python(tmp, R"(
import sys, os, zipfile, struct
d = sys.argv[1]
p = lambda n: os.path.join(d, n)
def make(name, entries, method=zipfile.ZIP_STORED):
    with zipfile.ZipFile(p(name), 'w', method) as z:
        for n, data in entries:
            z.writestr(n, data)
    return bytearray(open(p(name), 'rb').read())
def central(b):
    end = b.rfind(b'PK\x05\x06')
    q, out = struct.unpack_from('<I', b, end + 16)[0], []
    while b[q:q + 4] == b'PK\x01\x02':
        out.append(q)
        q += 46 + sum(struct.unpack_from('<HHH', b, q + 28))
    return out
def save(name, b):
    open(p(name), 'wb').write(bytes(b))

# NUL inside a folder name; inside a file name after a good entry.
save('nul-dir.zip', make('t.zip', [('dirQ/b.txt', b'bee')]).replace(b'dirQ/', b'dir\0/'))
save('nul-file.zip', make('t.zip', [('ok.txt', b'ok'), ('AQ.txt', b'aaa')]).replace(b'AQ.txt', b'A\0.txt'))

# 1000 central entries that all point at one 100 MiB entry of zeros.
b = make('t.zip', [('z0000', bytes(100 << 20))], zipfile.ZIP_DEFLATED)
q = central(b)[0]
end = b.rfind(b'PK\x05\x06')
cd = b''.join(bytes(b[q:end]).replace(b'z0000', b'z%04d' % i) for i in range(1000))
save('bomb.zip', b[:q] + cd + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1000, 1000, len(cd), q, 0))

# A deflate entry that inflates past its declared size.
b = make('t.zip', [('ok.txt', b'ok'), ('grow.txt', b'x' * 100000)], zipfile.ZIP_DEFLATED)
struct.pack_into('<I', b, central(b)[1] + 24, 1000)
save('grow.zip', b)

# 70,000 entries with the count stored modulo 65536 and no Zip64 records.
b = make('t.zip', [('d%02d/f%05d' % (i // 1000, i), b'') for i in range(70000)])
z64 = b.rfind(b'PK\x06\x06')
cd_size, cd_off = struct.unpack_from('<QQ', b, z64 + 40)
save('many.zip', b[:z64] + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 70000 % 65536, 70000 % 65536, cd_size, cd_off, 0))
# 65,536 entries: the stored count is 0.
b = make('t.zip', [('e%05d' % i, b'') for i in range(65536)])
z64 = b.rfind(b'PK\x06\x06')
cd_size, cd_off = struct.unpack_from('<QQ', b, z64 + 40)
save('wrap.zip', b[:z64] + struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0, 0, cd_size, cd_off, 0))

# A UTF-8 name written without the UTF-8 flag.
b = make('t.zip', [('中文/游戏.txt', b'game')])
for at in (0, central(b)[0] + 2):
    struct.pack_into('<H', b, at + 6, struct.unpack_from('<H', b, at + 6)[0] & ~0x800)
save('unflagged.zip', b)
os.remove(p('t.zip'))
)",
                       quote(tmp.path)));
    fs::create_directories(tmp / "src/sub");
    write_text(tmp / "src/中文 游戏.txt", "hi");
    write_text(tmp / "src/sub/secret.txt", std::string(5000, 's'));
    ASSERT_TRUE(sh("cd " + quote(tmp / "src") + " && zip -q ../infozip-cn.zip '中文 游戏.txt'"));
    ASSERT_TRUE(sh("cd " + quote(tmp / "src") + " && zip -q -P pw ../zipcrypto.zip sub/secret.txt"));
    // With -0 the encrypted entry is stored, so both methods meet the password check.
    ASSERT_TRUE(sh("cd " + quote(tmp / "src") + " && zip -q -0 -P pw ../zipcrypto0.zip sub/secret.txt"));

    auto craft = [&](const std::string& name, const ZipBuilder& b) { b.write(tmp / name); };
    {
        // The second entry's local header lies inside the first entry's data.
        ZipBuilder b;
        CraftEntry a;
        a.name = "a.txt";
        a.data = to_bytes(std::string(100, 'a'));
        // Twice the 100 bytes that are there, so the stated range runs on over the header of
        // "b.txt".
        a.size = 200;
        b.add(a).stored("b.txt", "bee");
        craft("header-in-data.zip", b);
    }
    {
        ZipBuilder b;
        b.zip64 = true;
        CraftEntry e;
        e.name = "huge.bin";
        e.method = 8;
        // A complete but empty deflate stream: final block, fixed codes, end-of-block at once. As
        // it yields no bytes, the "No space left" error expected below can come only from the
        // declared size of 2^60, which needs the Zip64 fields.
        e.data = {0x03, 0x00};
        e.size = 1ull << 60;
        b.add(e);
        craft("no-space.zip", b);
    }
    // One count too high and one too low for three entries.
    for (std::uint16_t n : {9, 2}) {
        ZipBuilder b;
        b.stored("a", "1").stored("b", "2").stored("c", "3");
        b.count_override = n;
        craft("count-" + std::to_string(n) + ".zip", b);
    }
    // Builds the Info-ZIP Unicode Path extra field: id, length, version 1, the CRC-32 of the raw
    // name, then the UTF-8 name. The length counts the version and CRC as 5, so "新名字.txt" with 13
    // bytes gives 18.
    auto unicode_path = [](std::string_view raw, std::string_view utf8, std::uint32_t crc) {
        Bytes x;
        put16(x, 0x7075);
        put16(x, static_cast<std::uint32_t>(5 + utf8.size()));
        x.push_back(1);
        put32(x, crc);
        x.insert(x.end(), utf8.begin(), utf8.end());
        CraftEntry e;
        e.name = std::string(raw);
        e.data = to_bytes("u");
        e.central_extra = x;
        return e;
    };
    const std::string raw = "\x81"
                            "ber.txt";
    // The checksum ties the extra field to the raw name. If it does not match, as with raw_crc ^
    // 1, the field belongs to an older name and is ignored, leaving the CP437 reading "über.txt".
    const std::uint32_t raw_crc =
        crc32_update(0, reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    craft("unicode-path.zip", ZipBuilder().add(unicode_path(raw, "新名字.txt", raw_crc)));
    craft("unicode-path-stale.zip", ZipBuilder().add(unicode_path(raw, "新名字.txt", raw_crc ^ 1)));
    {
        CraftEntry aes;
        aes.name = "aes.bin";
        aes.method = 99;
        aes.data = to_bytes("not really aes");
        craft("method99.zip", ZipBuilder().stored("ok.txt", "ok").add(aes));
    }

    using Tree = std::map<std::string, std::string>;
    Tree many;
    for (int i = 0; i < 70000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d%02d/f%05d", i / 1000, i);
        many[name] = "";
        // The first three characters are the folder: entry 69999 is "d69/f69999" in "d69". Setting
        // the same folder again changes nothing.
        many[std::string(name, 3)] = "dir";
    }
    struct Case {
        const char* archive;
        std::string error; // empty: succeeds with `files` files
        Tree want;         // the destination afterwards
        std::uint64_t files = 0;
    };
    // A wrong count is reported although all three files are written, while overlaps are refused
    // with nothing written. The encrypted entries leave "sub" behind, so the folder is made before
    // the entry is refused, but no file.
    const std::vector<Case> cases = {
        {"nul-dir.zip", "invalid name", {}},
        {"nul-file.zip", "invalid name", {{"ok.txt", "ok"}}},
        {"bomb.zip", "overlapping entries", {}},
        {"header-in-data.zip", "overlapping entries", {}},
        {"grow.zip", "bad size", {{"ok.txt", "ok"}}},
        {"no-space.zip", "No space left on device (os error 28)", {}},
        {"count-9.zip", "bad entry count", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"count-2.zip", "bad entry count", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"many.zip", "", many, 70000},
        {"infozip-cn.zip", "", {{"中文 游戏.txt", "hi"}}, 1},
        {"unflagged.zip", "", {{"中文", "dir"}, {"中文/游戏.txt", "game"}}, 1},
        {"unicode-path.zip", "", {{"新名字.txt", "u"}}, 1},
        {"unicode-path-stale.zip", "", {{"über.txt", "u"}}, 1},
        {"zipcrypto.zip", "encrypted entry", {{"sub", "dir"}}},
        {"zipcrypto0.zip", "encrypted entry", {{"sub", "dir"}}},
        {"method99.zip", "encrypted entry", {{"ok.txt", "ok"}}},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // A numbered folder for each case with the destination inside it, so a file written beside
        // "dest" is seen by the last check.
        const std::string out = tmp / ("out" + std::to_string(i++)), dest = out + "/dest";
        // The limit turns an endless or hugely repeated extraction into a failed test.
        auto r = extract_within(tmp / c.archive, dest, std::chrono::seconds(60));
        ASSERT_TRUE(r) << "extraction did not end";
        if (c.error.empty()) {
            ASSERT_TRUE(*r) << r->error();
            EXPECT_EQ(**r, c.files);
        } else {
            ASSERT_FALSE(*r);
            EXPECT_EQ(r->error(), c.error);
        }
        // Prints the number of entries only, as the tree of many.zip has 70070 of them.
        EXPECT_TRUE(tree(dest) == c.want) << tree(dest).size() << " entries";
        for (const auto& [rel, _] : tree(out))
            EXPECT_TRUE(rel == "dest" || rel.starts_with("dest/")) << rel;
    }
    auto wrap = open_zip(tmp / "wrap.zip");
    ASSERT_TRUE(wrap) << wrap.error();
    // The stored count is 65536 % 65536 = 0, yet the archive is not taken as empty, and no
    // mismatch is noted because the counts agree modulo 65536.
    EXPECT_EQ(wrap->entries.size(), 65536u);
    EXPECT_FALSE(wrap->count_mismatch);
    EXPECT_EQ(wrap->entries.back().name, "e65535");
}

TEST(ExtractHostile, LeftoversOfAKilledExtractionAreRemoved) {
    TempDir tmp;
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // After the child has been waited for, its process number no longer belongs to a running
    // process; until then it would still exist as a zombie.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const std::string dest = tmp / "dest";
    const std::string dead = ".vek-part-" + std::to_string(gone) + "-7";
    // Carries this process's own number. It is expected to go as well, since no running extraction
    // here uses it.
    const std::string mine = ".vek-part-" + std::to_string(getpid()) + "-99999";
    write_text(dest + "/" + dead, std::string(10000, 'x'));
    write_text(dest + "/sub/" + mine, "y");
    // Process 1 is always running, so its temporary file must be kept. The next name shares the
    // beginning but has no process number after it.
    write_text(dest + "/.vek-part-1-0", "a running process's");
    write_text(dest + "/.vek-partial.txt", "not ours");
    write_text(dest + "/untouched/" + dead, "a folder the archive does not write into");
    ZipBuilder b;
    b.stored("a.txt", "a").stored("sub/b.txt", "b");
    b.write(tmp / "l.zip");
    // The destination exists already, so extract() runs just once here and does not compare with a
    // second folder.
    auto n = extract(tmp / "l.zip", dest);
    ASSERT_TRUE(n) << n.error();
    std::map<std::string, std::string> want = {
        {"a.txt", "a"},
        {"sub", "dir"},
        {"sub/b.txt", "b"},
        {".vek-part-1-0", "a running process's"},
        {".vek-partial.txt", "not ours"},
        {"untouched", "dir"},
        {"untouched/" + dead, "a folder the archive does not write into"},
    };
    EXPECT_EQ(tree(dest), want);
}

} // namespace
