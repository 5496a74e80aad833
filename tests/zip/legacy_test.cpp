// Zips as other tools and systems write them: names in legacy code pages,
// MS-DOS folders, padding and self-extractor stubs, sizes written modulo
// 2^32, and entries that fail among good ones. Each fixture is extracted by
// bsdtar too and the trees compared.
#include "app/app.h"
#include "app/screens.h"
#include "browser/browser.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "ui/textentry.h"
#include "zip/codepage.h"
#include "zip/extract.h"
#include "zip_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Maps each path below root to the file's content, or to "dir" for a folder, so that two
// extractions can be compared as values. A file whose content is the word dir would look like a
// folder.
Tree tree(const std::string& root) {
    Tree t;
    // Extraction may make no folder at all; recursive_directory_iterator would throw on a path
    // that does not exist.
    if (!fs::exists(root)) return t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        t[rel] = e.is_directory() ? std::string("dir") : read_text(e.path().string());
    }
    return t;
}

// Writes zips with python's zipfile whose names are the given raw bytes,
// unflagged: each line of the entry list is "zip<TAB>codec<TAB>system<TAB>attr
// <TAB>name<TAB>data", the name encoded with the codec.
const char* kRawNameWriter = R"(
import sys, zipfile, os
class Raw(zipfile.ZipInfo):
    __slots__ = ('raw',)
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits & ~0x800
out, rows = sys.argv[1], sys.argv[2]
zips = {}
for line in open(rows, encoding='utf-8').read().splitlines():
    name_zip, codec, system, attr, name, data = line.split('\t')
    zips.setdefault(name_zip, []).append((name.encode(codec), int(system), int(attr), data.encode()))
for name_zip, entries in zips.items():
    with zipfile.ZipFile(os.path.join(out, name_zip), 'w', zipfile.ZIP_DEFLATED) as z:
        for raw, system, attr, data in entries:
            zi = Raw(raw.decode('latin-1'))
            zi.raw = raw
            zi.create_system = system
            zi.external_attr = attr
            zi.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(zi, data)
)";

// One entry for kRawNameWriter. The rows are joined with tabs and line breaks and split at them
// again, so name and data must hold neither.
struct RawEntry {
    std::string name; // UTF-8; stored in the zip encoded by the codec
    std::string data;
    // The host number from the zip's "version made by" field: 0 for MS-DOS, 3 for Unix.
    int system = 0;
    // External attributes. A Unix mode goes in the upper 16 bits, as in 0644u << 16; the MS-DOS
    // attributes are in the low byte.
    std::uint32_t attr = 0;
};

// Each row is zip name, codec and entry. Rows with the same zip name go into one archive in their
// given order, and they may be mixed with those of other archives. A failed ASSERT ends only this
// helper, and the caller's test goes on.
void write_raw_zips(const TempDir& tmp,
                    const std::vector<std::tuple<std::string, std::string, RawEntry>>& rows) {
    std::string list;
    for (const auto& [zip, codec, e] : rows)
        list += zip + "\t" + codec + "\t" + std::to_string(e.system) + "\t" + std::to_string(e.attr) + "\t" +
                e.name + "\t" + e.data + "\n";
    write_text(tmp / "entries.txt", list);
    ASSERT_TRUE(python(tmp, kRawNameWriter, quote(tmp.path) + " " + quote(tmp / "entries.txt")));
}

// bsdtar's tree of the archive; `charset` names the legacy code page of
// unflagged names (empty: its default).
Tree bsdtar_tree(const TempDir& tmp, const std::string& zip, const std::string& charset) {
    const std::string out = tmp / ("bsdtar-" + fs::path(zip).filename().string());
    fs::create_directories(out);
    std::string opts = charset.empty() ? "" : " --options hdrcharset=" + charset;
    // bsdtar converts names to the locale's character set: a UTF-8 one.
    EXPECT_TRUE(
        sh("LC_ALL=C.UTF-8 bsdtar" + opts + " -xf " + quote(zip) + " -C " + quote(out) + " 2>/dev/null"))
        << zip;
    return tree(out);
}

// Opens and extracts the archive with the code under test and returns its tree. `ui` is the code
// page handed to open_zip for the interface language. Failures are EXPECT, because ASSERT cannot
// be used in a function that returns a value; an archive that does not open gives an empty tree.
Tree ours_tree(const TempDir& tmp, const std::string& zip, Codepage ui, ExtractReport* report = nullptr) {
    const std::string out = tmp / ("ours-" + fs::path(zip).filename().string());
    auto z = open_zip(zip, ui);
    EXPECT_TRUE(z) << z.error();
    if (!z) return {};
    auto r = extract_zip_each(*z, out, [] { return false; });
    EXPECT_TRUE(r) << r.error();
    // Entries that fail are counted in the report while the call still succeeds, so a caller that
    // expects failures has to pass `report` and look.
    if (r && report) *report = *r;
    fs::create_directories(out);
    return tree(out);
}

TEST(LegacyNames, EachCodePageIsDetectedFromTheArchivesNames) {
    TempDir tmp;
    struct Case {
        std::string zip, codec, iconv;
        std::vector<std::string> names;
    };
    // The Russian names are the same in CP866 and KOI8-R, so only their bytes can tell the two
    // apart. gbk-short.zip has one name with two Chinese characters, which leaves detection little
    // to go by.
    const std::vector<Case> cases = {
        {"gbk.zip", "gbk", "CP936", {"游戏存档/第一关.sav", "说明.txt", "存档.txt"}},
        {"gbk-short.zip", "gbk", "CP936", {"存档.txt"}},
        {"big5.zip", "cp950", "BIG5", {"遊戲存檔/第一關.sav", "說明.txt"}},
        {"sjis.zip", "cp932", "CP932", {"ゲーム/セーブデータ.sav", "説明書.txt"}},
        {"cp949.zip", "cp949", "CP949", {"게임/저장 파일.sav", "설명서.txt", "사진/여름 휴가.jpg"}},
        {"cp866.zip", "cp866", "CP866", {"Игры/сохранение.sav", "Описание.txt"}},
        {"koi8r.zip", "koi8_r", "KOI8-R", {"Игры/сохранение.sav", "Описание.txt"}},
        {"cp437.zip", "cp437", "CP437", {"Café/Über.txt", "naïve.txt"}},
        {"cp437-box.zip", "cp437", "CP437", {"╔═╗.txt"}},
    };
    std::vector<std::tuple<std::string, std::string, RawEntry>> rows;
    for (const auto& c : cases)
        for (const auto& n : c.names)
            rows.push_back({c.zip, c.codec, RawEntry{n, "data of " + c.zip, 3, 0644u << 16}});
    write_raw_zips(tmp, rows);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        Tree want;
        for (const auto& n : c.names) {
            want[n] = "data of " + c.zip;
            if (auto slash = n.find('/'); slash != std::string::npos) want[n.substr(0, slash)] = "dir";
        }
        // The interface language must not change what is detected here: both runs expect the same
        // names, in the order of the directory.
        for (Codepage ui : {Codepage::Gbk, Codepage::Cp437}) {
            SCOPED_TRACE(ui == Codepage::Gbk ? "Chinese UI" : "English UI");
            auto z = open_zip(tmp / c.zip, ui);
            ASSERT_TRUE(z) << z.error();
            std::vector<std::string> names;
            for (const auto& e : z->entries)
                names.push_back(e.name);
            EXPECT_EQ(names, c.names);
        }
        EXPECT_EQ(ours_tree(tmp, tmp / c.zip, Codepage::Gbk), want);
        EXPECT_EQ(bsdtar_tree(tmp, tmp / c.zip, c.iconv), want);
    }
}

TEST(LegacyNames, TablesDecodeAndRefuse) {
    struct Case {
        const char* what;
        std::string raw;
        Codepage page;
        std::optional<std::string> text;
    };
    // The Gbk page also takes GB18030's four-byte sequences: 81 30 81 30 is the first of them,
    // U+0080, and 90 30 81 30 the first beyond the BMP, U+10000. The Shift-JIS case ends in 5C,
    // the code of a backslash, which must be read as half of a character and not as a path
    // separator.
    const std::vector<Case> cases = {
        {"GBK two bytes", "\xD3\xCE\xCF\xB7", Codepage::Gbk, "游戏"},
        {"GB18030 four bytes (BMP)", "\x81\x30\x81\x30", Codepage::Gbk, "\u0080"},
        {"GB18030 four bytes (beyond the BMP)", "\x90\x30\x81\x30", Codepage::Gbk, "\U00010000"},
        {"GBK lead byte at the end", "a\xD3", Codepage::Gbk, std::nullopt},
        {"GBK lead before ASCII", "\xD3/", Codepage::Gbk, std::nullopt},
        {"Big5", "\xB9\x43\xC0\xB8", Codepage::Big5, "遊戲"},
        {"Shift-JIS with half-width katakana", "\x83\x51\xB1", Codepage::ShiftJis, "ゲｱ"},
        {"Shift-JIS trail byte is a backslash", "\x95\x5C", Codepage::ShiftJis, "表"},
        {"CP949 extended syllable", "\x81\x41", Codepage::Cp949, "갂"},
        {"CP866", "\x88\xA3\xE0\xEB", Codepage::Cp866, "Игры"},
        {"KOI8-R", "\xE9\xC7\xD2\xD9", Codepage::Koi8r, "Игры"},
        {"CP437", "\x80\xB0\xFF", Codepage::Cp437, "Ç░\u00A0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_codepage(c.raw, c.page), c.text);
    }
    // CP437 stays the answer where nothing reads better, and for nothing.
    EXPECT_EQ(detect_codepage({}, Codepage::Gbk), Codepage::Cp437);
    // 82 is é in CP437. In GBK and Shift-JIS it is a lead byte, and the '.' after it is no valid
    // trail byte, so neither can read the name.
    EXPECT_EQ(detect_codepage({"Caf\x82.txt"}, Codepage::Gbk), Codepage::Cp437);
}

// The committed tables are what the generator makes of this python3's codecs.
TEST(LegacyNames, TablesMatchTheirGenerator) {
    TempDir tmp;
    const std::string src = std::string(VEK_SOURCE_DIR) + "/src/zip/";
    ASSERT_TRUE(sh("python3 " + quote(src + "gen_codepages.py") + " > " + quote(tmp / "t.inc")));
    // EXPECT_TRUE with == does not print the values; EXPECT_EQ would print both tables when they
    // differ.
    EXPECT_TRUE(read_text(tmp / "t.inc") == read_text(src + "codepages_table.inc"));
}

TEST(MsDosFolders, TheFolderAttributeMakesAFolderOnDosWindowsAndOs2Hosts) {
    TempDir tmp;
    std::vector<std::tuple<std::string, std::string, RawEntry>> rows;
    for (int host : {0, 6, 11, 14, 3}) {
        std::string z = "host" + std::to_string(host) + ".zip";
        // "GAMES" has no slash at its end, so only attribute 0x10, the MS-DOS folder bit, can make
        // it a folder. 0x20 is the archive bit of a plain file.
        rows.push_back({z, "ascii", RawEntry{"GAMES", "", host, 0x10}});
        rows.push_back({z, "ascii", RawEntry{"GAMES/SAVE.DAT", "save", host, 0x20}});
        rows.push_back({z, "ascii", RawEntry{"README.TXT", "read", host, 0x20}});
    }
    write_raw_zips(tmp, rows);
    const Tree folder = {{"GAMES", "dir"}, {"GAMES/SAVE.DAT", "save"}, {"README.TXT", "read"}};
    for (int host : {0, 6, 11, 14}) {
        SCOPED_TRACE(host);
        const std::string z = tmp / ("host" + std::to_string(host) + ".zip");
        ExtractReport report;
        EXPECT_EQ(ours_tree(tmp, z, Codepage::Gbk, &report), folder);
        // The folder is not counted: written is the two files.
        EXPECT_EQ(report.written, 2u);
        EXPECT_EQ(report.failed, 0u);
        // bsdtar honours the attribute on MS-DOS hosts only.
        if (host == 0) {
            EXPECT_EQ(bsdtar_tree(tmp, z, ""), folder);
        }
    }
    // On a Unix host the bit means nothing: the entry is a file, and the one
    // inside it fails alone.
    ExtractReport report;
    EXPECT_EQ(ours_tree(tmp, tmp / "host3.zip", Codepage::Gbk, &report),
              (Tree{{"GAMES", ""}, {"README.TXT", "read"}}));
    EXPECT_EQ(report.written, 2u);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_EQ(report.first_name, "GAMES/SAVE.DAT");
    // Making GAMES/SAVE.DAT under the file GAMES fails with ENOTDIR, which is 20 on Linux.
    EXPECT_EQ(report.first_error, "Not a directory (os error 20)");
}

Bytes read_bytes(const std::string& path) {
    return to_bytes(read_text(path));
}

TEST(EndRecord, PaddingAndSelfExtractorStubs) {
    TempDir tmp;
    // The 18-byte comment follows the end record, so even without padding the record is not at the
    // very end.
    ASSERT_TRUE(python(tmp, R"(
import sys, zipfile, os
with zipfile.ZipFile(os.path.join(sys.argv[1], 'plain.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('game/level1.dat', b'l' * 1000)
    z.writestr('readme.txt', b'read me')
    z.comment = b'an archive comment'
)",
                       quote(tmp.path)));
    const Bytes plain = read_bytes(tmp / "plain.zip");
    // Offsets in the archive count from its own start. Behind this stub each of them is 20000 too
    // small, and the reader has to work out the shift.
    const Bytes stub = random_bytes(20000, 5);
    ZipBuilder b64;
    b64.zip64 = true;
    b64.stored("game/level1.dat", std::string(1000, 'l')).stored("readme.txt", "read me");
    const Bytes zip64 = b64.build();
    ZipBuilder full_comment;
    full_comment.stored("readme.txt", "read me");
    // The longest comment the 16-bit length can give. With 1000 bytes of padding the end record
    // starts 22 + 65535 + 1000 = 66557 bytes before the end.
    full_comment.comment = std::string(0xFFFF, 'c');

    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // A stray end-record signature in the padding that names no directory.
    Bytes stray = Bytes(3000, 0);
    // A search from the end of the file meets this record before the real one. The bytes after it
    // are zeros, so it gives no entries, and the search has to go on.
    stray[100] = 'P', stray[101] = 'K', stray[102] = 5, stray[103] = 6;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error; // empty: extracts
        bool peer = true;  // bsdtar extracts it too (not through a stray record, nor Zip64 behind a stub)
    };
    // Padding of 70000 bytes is still searched through, though it is more than the 65557 bytes
    // that an end record with the longest comment can take. 140000 bytes are too many, and the
    // archive is refused.
    const std::vector<Case> cases = {
        {"padded.zip", cat({plain, Bytes(4096, 0)}), ""},
        {"padded-70000.zip", cat({plain, Bytes(70000, 0)}), ""},
        {"padded-stray.zip", cat({plain, stray}), "", false},
        {"full-comment-padded.zip", cat({full_comment.build(), Bytes(1000, 0)}), ""},
        {"sfx.zip", cat({stub, plain}), ""},
        {"sfx-padded.zip", cat({stub, plain, Bytes(512, 0)}), ""},
        {"sfx-zip64.zip", cat({stub, zip64}), "", false},
        {"padding-past-the-window.zip", cat({plain, Bytes(140000, 0)}), "not a zip archive"},
    };
    const Tree want = {
        {"game", "dir"}, {"game/level1.dat", std::string(1000, 'l')}, {"readme.txt", "read me"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(tmp / c.name, to_string(c.bytes));
        if (!c.error.empty()) {
            EXPECT_EQ(open_zip(tmp / c.name).error(), c.error);
            continue;
        }
        Tree ours = ours_tree(tmp, tmp / c.name, Codepage::Gbk);
        const bool one = std::string_view(c.name).starts_with("full-comment");
        EXPECT_EQ(ours, one ? Tree({{"readme.txt", "read me"}}) : want);
        if (c.peer) {
            EXPECT_EQ(ours, bsdtar_tree(tmp, tmp / c.name, ""));
        }
    }
}

TEST(WrappedSizes, TheLengthThatMeetsTheNextRecord) {
    constexpr std::uint64_t G = std::uint64_t{1} << 32;
    struct Case {
        const char* what;
        std::uint64_t start, next;
        std::uint32_t declared;
        bool descriptor;
        // The real size, or nullopt if the declared size stands or no whole number of wraps fits.
        std::optional<std::uint64_t> real;
    };
    // The room from start to next must be the declared size plus one or more times 2^32. From 100
    // to 100 + G + 5 it is G + 5, one wrap more than 5; with G + 6 a byte is left over and nothing
    // fits. If the descriptor flag is set, the room may also hold 16 bytes (signature, CRC and two
    // 32-bit sizes) or 24 with 64-bit sizes.
    const std::vector<Case> cases = {
        {"one wrap", 100, 100 + G + 5, 5, false, G + 5},
        {"two wraps", 100, 100 + 2 * G + 5, 5, false, 2 * G + 5},
        {"declared size is right", 100, 105, 5, false, std::nullopt},
        {"no whole wrap", 100, 100 + G + 6, 5, false, std::nullopt},
        {"a descriptor follows", 100, 100 + G + 5 + 16, 5, true, G + 5},
        {"Zip64 descriptor", 100, 100 + G + 5 + 24, 5, true, G + 5},
        {"descriptor room without the flag", 100, 100 + G + 5 + 16, 5, false, std::nullopt},
        {"next record before the data", 100, 50, 5, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wrapped_length(c.start, c.next, c.declared, c.descriptor), c.real);
    }
}

// An archive of more than 4 GiB written without Zip64: a stored entry of
// 2^32 + 7 bytes (a hole of the sparse file), then a small one, sizes and
// offsets all modulo 2^32. Only the directory and the small entry are read.
TEST(WrappedSizes, ASparseArchivePastFourGibibytes) {
    TempDir tmp;
    constexpr std::uint64_t G = std::uint64_t{1} << 32;
    const std::uint64_t big = G + 7;
    // A local header of 30 bytes and the name. Method 0 means stored, so one size serves for both
    // the compressed and the plain field.
    auto local = [](std::string_view name, std::uint32_t crc, std::uint32_t size) {
        Bytes h;
        put32(h, 0x04034b50);
        put16(h, 20);
        put16(h, 0);
        put16(h, 0);
        put32(h, 0);
        put32(h, crc);
        put32(h, size);
        put32(h, size);
        put16(h, static_cast<std::uint32_t>(name.size()));
        put16(h, 0);
        h.insert(h.end(), name.begin(), name.end());
        return h;
    };
    // Appends a central directory record of 46 bytes and the name. The size and offset parameters
    // are 32 bits wide, so callers pass values already reduced modulo 2^32.
    auto central = [](Bytes& cd, std::string_view name, std::uint32_t crc, std::uint32_t size,
                      std::uint32_t offset) {
        put32(cd, 0x02014b50);
        put16(cd, 20);
        put16(cd, 20);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, 0);
        put32(cd, crc);
        put32(cd, size);
        put32(cd, size);
        put16(cd, static_cast<std::uint32_t>(name.size()));
        // Two 16-bit fields at once: the lengths of the extra field and of the comment.
        put32(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, 0);
        put32(cd, offset);
        cd.insert(cd.end(), name.begin(), name.end());
    };
    const std::string path = tmp / "big.zip";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // pwrite puts the bytes at an absolute position, so what lies between the pieces is never
    // written and stays a hole that reads as zeros.
    auto put = [&](std::uint64_t at, const Bytes& b) {
        return ::pwrite(fd, b.data(), b.size(), static_cast<off_t>(at)) == static_cast<ssize_t>(b.size());
    };
    const Bytes after = to_bytes("after");
    const std::uint32_t after_crc = crc32_update(0, after.data(), after.size());
    const Bytes h1 = local("big.bin", 0, static_cast<std::uint32_t>(big));
    // h1 has 30 + 7 = 37 bytes, so the second header is at 2^32 + 44 and the directory, after 44
    // more, at 2^32 + 88. Their 32-bit fields hold 44 and 88.
    const std::uint64_t second = h1.size() + big;
    Bytes h2 = local("after.txt", after_crc, 5);
    h2.insert(h2.end(), after.begin(), after.end());
    const std::uint64_t cd_at = second + h2.size();
    Bytes cd;
    central(cd, "big.bin", 0, static_cast<std::uint32_t>(big), 0);
    central(cd, "after.txt", after_crc, 5, static_cast<std::uint32_t>(second));
    Bytes end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, 2);
    put16(end, 2);
    put32(end, static_cast<std::uint32_t>(cd.size()));
    put32(end, static_cast<std::uint32_t>(cd_at));
    put16(end, 0);
    cd.insert(cd.end(), end.begin(), end.end());
    // The result is kept until after the close: an ASSERT returns from the test and would leave
    // the descriptor open.
    bool written = put(0, h1) && put(second, h2) && put(cd_at, cd);
    ::close(fd);
    ASSERT_TRUE(written);

    auto z = open_zip(path);
    ASSERT_TRUE(z) << z.error();
    ASSERT_EQ(z->entries.size(), 2u);
    // The data starts at 37 and the next record at 2^32 + 44. The room of 2^32 + 7 is the declared
    // 7 and one wrap.
    EXPECT_EQ(z->entries[0].size, big);
    EXPECT_EQ(z->entries[0].compressed_size, big);
    EXPECT_EQ(z->entries[1].local_offset, second);
    EXPECT_EQ(z->entries[1].size, 5u);
    // The small entry alone extracts from where its header really is.
    ZipArchive only = *z;
    // Leaves out the big entry, whose extraction would read four gibibytes of zeros.
    only.entries.erase(only.entries.begin());
    auto n = extract_zip(only, tmp / "out", [] { return false; });
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(tree(tmp / "out"), (Tree{{"after.txt", "after"}}));
}

// Drives extraction as the file browser does: confirm answers the question and so starts a job or
// asks for a password, wait collects the job, and the outcome is read from st.toast. The steps
// work on one AppState, so they have to come in this order.
struct PartialExtract : ::testing::Test {
    TempDir dir;
    AppState st;
    void SetUp() override { st.cwd = dir.path; }
    // Confirms "Extract here" on the entry.
    void confirm(const std::string& name) {
        reload_listing(st);
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
        ASSERT_EQ(st.entries[st.cursor].name, name);
        // The action only puts the question into st.confirm; carry_out_confirm is what answers it
        // with yes.
        run_action(st, Action::ExtractHere);
        ASSERT_TRUE(st.confirm);
        carry_out_confirm(st, *st.confirm);
    }
    void wait() {
        // At most 1000 turns of 5 ms, about five seconds; a job still there after that fails the
        // test instead of hanging it.
        for (int i = 0; i < 1000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st.job);
        ASSERT_TRUE(st.toast);
    }
    void extract(const std::string& name) {
        confirm(name);
        wait();
    }
    // Accepts the open text entry with `text`, as the keyboard does.
    void accept(const std::string& text) {
        ASSERT_TRUE(st.text_entry);
        ASSERT_EQ(st.screen, Screen::TextEntryScreen);
        // The request is moved out and st.text_entry cleared before finish_text_entry runs, so an
        // entry found open afterwards is one that it opened itself.
        TextEntryRequest req = std::move(*st.text_entry);
        st.text_entry.reset();
        req.text = text;
        finish_text_entry(st, std::move(req));
    }
};

TEST_F(PartialExtract, AnEncryptedArchiveAsksForItsPasswordOnce) {
    fs::create_directories(dir / "src/saves");
    write_text(dir / "src/saves/a.srm", "save data");
    write_text(dir / "src/readme.txt", "read me");
    // The password begins and ends with a space, which shows whether the text is trimmed on the
    // way.
    ASSERT_TRUE(sh("cd " + quote(dir / "src") + " && zip -q -r -P ' pass ' ../locked.zip ."));
    fs::remove_all(dir / "src");
    st.lang_zh = false;

    confirm("locked.zip");
    ASSERT_EQ(st.screen, Screen::TextEntryScreen);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->title.en, "Archive password");
    EXPECT_EQ(st.text_entry->title.zh, "压缩包密码");
    st.text_entry->text = "abc";
    EXPECT_EQ(shown_entry_text(*st.text_entry), "***");
    accept("pass");
    wait();
    EXPECT_EQ(st.toast->text, "Extracting: wrong password");
    // A wrong password must leave no folder behind; the second try then gets the plain name
    // "locked".
    EXPECT_FALSE(fs::exists(dir / "locked"));

    confirm("locked.zip");
    accept(" pass "); // spaces are part of it
    ASSERT_FALSE(st.text_entry);
    wait();
    EXPECT_EQ(st.toast->text, "Extracted 2 files");
    EXPECT_EQ(tree(dir / "locked"),
              (Tree{{"readme.txt", "read me"}, {"saves", "dir"}, {"saves/a.srm", "save data"}}));
}

TEST_F(PartialExtract, OneBadEntryDoesNotStopTheRest) {
    // Twelve good entries, with one bad entry in their middle and one at the end.
    ZipBuilder b;
    for (int i = 0; i < 6; ++i)
        b.stored("a" + std::to_string(i) + ".txt", "a");
    CraftEntry bad;
    bad.name = "b.txt";
    bad.data = to_bytes("stored bytes");
    // Not the CRC of the data, so the entry fails after its bytes have been read.
    bad.crc = 0x12345678;
    b.add(bad);
    for (int i = 0; i < 6; ++i)
        b.stored("dir/c" + std::to_string(i) + ".txt", "c");
    CraftEntry imploded;
    imploded.name = "dir/old.txt";
    imploded.method = 6;
    imploded.data = to_bytes("xx");
    b.add(imploded);
    b.write(dir / "mixed.zip");

    st.lang_zh = false;
    extract("mixed.zip");
    EXPECT_EQ(st.toast->text, "Extracting: 12 extracted · 2 failed: 'b.txt' bad crc");
    Tree t = tree(dir / "mixed");
    EXPECT_EQ(t.size(), 13u); // 12 files and dir/, nothing under the failed names
    EXPECT_FALSE(t.contains("b.txt"));
    EXPECT_FALSE(t.contains("dir/old.txt"));
    for (const auto& [rel, _] : t)
        EXPECT_EQ(rel.find(".vek-part-"), std::string::npos) << rel;

    st.lang_zh = true;
    // The folder mixed exists from the first run, so this one goes to "mixed (2)".
    extract("mixed.zip");
    EXPECT_EQ(st.toast->text, "正在解压: 已解压 12 个 · 2 个失败：'b.txt' bad crc");
    EXPECT_EQ(tree(dir / "mixed (2)"), t);
}

} // namespace

namespace {

// Entries in bzip2, LZMA, PPMd and xz as 7-Zip and python write them, and
// zstd: extracted like bsdtar does, where the build has libarchive.
TEST(OtherMethods, EveryCommonMethodExtractsLikeBsdtar) {
    TempDir tmp;
    fs::create_directories(tmp / "src/dir");
    write_text(tmp / "src/dir/text.txt", to_string(repetitive_bytes(300000, 21)));
    write_text(tmp / "src/noise.bin", to_string(random_bytes(70000, 22)));
    const std::string src = tmp / "src";
    struct Case {
        std::string zip;
        std::uint16_t method;
    };
    std::vector<Case> cases;
    // The method's name for 7z and its number in the zip format. The number comes back in the
    // error text when the build cannot decode it.
    for (const auto& [m, code] : std::vector<std::pair<std::string, std::uint16_t>>{
             {"BZip2", 12}, {"LZMA", 14}, {"xz", 95}, {"PPMd", 98}}) {
        const std::string z = tmp / ("7z-" + m + ".zip");
        ASSERT_TRUE(sh("cd " + quote(src) + " && 7z a -tzip -mm=" + m + " " + quote(z) + " . >/dev/null"));
        cases.push_back({"7z-" + m + ".zip", code});
    }
    ASSERT_TRUE(python(tmp, R"(
import sys, zipfile, os
d = sys.argv[1]
for name, method in (('py-bzip2.zip', zipfile.ZIP_BZIP2), ('py-lzma.zip', zipfile.ZIP_LZMA)):
    with zipfile.ZipFile(os.path.join(d, name), 'w', method) as z:
        z.write(os.path.join(d, 'src/dir/text.txt'), 'dir/text.txt')
        z.write(os.path.join(d, 'src/noise.bin'), 'noise.bin')
)",
                       quote(tmp.path)));
    cases.push_back({"py-bzip2.zip", 12});
    cases.push_back({"py-lzma.zip", 14});
    {
        ZipBuilder b;
        for (const char* name : {"dir/text.txt", "noise.bin"}) {
            // No archiver is used for zstd: the entry's data is a frame made by the zstd tool, and
            // `plain` is the content it decodes to.
            ASSERT_TRUE(sh("zstd -q -19 -c " + quote(src + "/" + name) + " > " + quote(tmp / "frame.zst")));
            CraftEntry e;
            e.name = name;
            e.method = 93;
            e.data = to_bytes(read_text(tmp / "frame.zst"));
            e.plain = to_bytes(read_text(src + "/" + name));
            b.add(e);
        }
        b.write(tmp / "zstd.zip");
        cases.push_back({"zstd.zip", 93});
    }
    const Tree want = tree(src);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        ExtractReport report;
        Tree ours = ours_tree(tmp, tmp / c.zip, Codepage::Gbk, &report);
        if (VEK_HAVE_LIBARCHIVE) {
            EXPECT_EQ(report.failed, 0u) << report.first_error;
            EXPECT_EQ(report.written, 2u);
            EXPECT_TRUE(ours == want);
            EXPECT_TRUE(ours == bsdtar_tree(tmp, tmp / c.zip, ""));
        } else {
            EXPECT_EQ(report.first_error, "unsupported method " + std::to_string(c.method));
        }
    }

    // A damaged bzip2 entry fails alone and leaves nothing under its name.
    if (!VEK_HAVE_LIBARCHIVE) return;
    Bytes z = to_bytes(read_text(tmp / "py-bzip2.zip"));
    // Start of a bzip2 stream with the largest block size. The first match is in dir/text.txt,
    // which the script writes first.
    const std::string mark = "BZh9";
    auto at = std::search(z.begin(), z.end(), mark.begin(), mark.end());
    ASSERT_NE(at, z.end());
    // Starts 20 bytes in, behind the 4-byte stream header and the block's 10 bytes of magic and
    // checksum, so compressed data is hit and not the format's marks. XOR with a value other than
    // 0 changes each of the 64 bytes.
    for (int i = 0; i < 64; ++i)
        at[20 + i] ^= 0x5A;
    write_text(tmp / "damaged.zip", to_string(z));
    ExtractReport report;
    Tree ours = ours_tree(tmp, tmp / "damaged.zip", Codepage::Gbk, &report);
    EXPECT_EQ(report.failed, 1u);
    EXPECT_EQ(report.first_name, "dir/text.txt");
    // The folder dir stays, though the one file in it failed.
    EXPECT_EQ(ours, (Tree{{"dir", "dir"}, {"noise.bin", want.at("noise.bin")}}));

    // A zstd frame cut short fails alone too.
    {
        ASSERT_TRUE(sh("zstd -q -19 -c " + quote(src + "/dir/text.txt") + " > " + quote(tmp / "frame.zst")));
        Bytes frame = to_bytes(read_text(tmp / "frame.zst"));
        ZipBuilder b;
        CraftEntry cut;
        cut.name = "dir/text.txt";
        cut.method = 93;
        // Half a frame, while `plain` still has the whole text, so the decoder runs out of input
        // before the full content is there.
        cut.data = Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2));
        cut.plain = to_bytes(read_text(src + "/dir/text.txt"));
        b.add(cut);
        CraftEntry whole;
        whole.name = "noise.bin";
        whole.method = 0;
        whole.data = to_bytes(read_text(src + "/noise.bin"));
        whole.plain = whole.data;
        b.add(whole);
        b.write(tmp / "cut-zstd.zip");
        ExtractReport r;
        Tree got = ours_tree(tmp, tmp / "cut-zstd.zip", Codepage::Gbk, &r);
        EXPECT_EQ(r.failed, 1u);
        EXPECT_EQ(r.first_name, "dir/text.txt");
        EXPECT_EQ(got, (Tree{{"dir", "dir"}, {"noise.bin", want.at("noise.bin")}}));
    }
}

} // namespace

namespace {

// Encrypted archives of Info-ZIP and 7-Zip: ZipCrypto (also with a data
// descriptor, where the check byte is the time's) and AES-128/256, stored
// and deflated; extracted like bsdtar with the password, refused whole with
// a wrong one.
TEST(Passwords, ZipCryptoAndAesExtractLikeBsdtar) {
    TempDir tmp;
    fs::create_directories(tmp / "src/dir");
    write_text(tmp / "src/dir/text.txt", to_string(repetitive_bytes(100000, 31)));
    write_text(tmp / "src/noise.bin", to_string(random_bytes(30000, 32)));
    const std::string src = tmp / "src";
    struct Case {
        std::string zip, make;
        // AES needs a build with Nettle; the ZipCrypto cases are expected to extract without it.
        bool aes = false;
    };
    const std::vector<Case> cases = {
        {"infozip.zip", "zip -q -r -P 'pass word' {} ."},
        {"infozip-stored.zip", "zip -q -r -0 -P 'pass word' {} ."},
        {"7z-zipcrypto.zip", "7z a -tzip '-ppass word' -mem=ZipCrypto {} . >/dev/null"},
        {"7z-aes128.zip", "7z a -tzip '-ppass word' -mem=AES128 {} . >/dev/null", true},
        {"7z-aes192.zip", "7z a -tzip '-ppass word' -mem=AES192 {} . >/dev/null", true},
        {"7z-aes256.zip", "7z a -tzip '-ppass word' -mem=AES256 {} . >/dev/null", true},
        {"7z-aes256-stored.zip", "7z a -tzip '-ppass word' -mem=AES256 -mm=Copy {} . >/dev/null", true},
    };
    const Tree want = tree(src);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zip);
        std::string cmd = c.make;
        cmd.replace(cmd.find("{}"), 2, quote(tmp / c.zip));
        ASSERT_TRUE(sh("cd " + quote(src) + " && " + cmd));
        auto z = open_zip(tmp / c.zip);
        ASSERT_TRUE(z) << z.error();
        EXPECT_TRUE(has_encrypted_entries(*z));
        const std::string out = tmp / ("out-" + c.zip);
        auto r = extract_zip_each(*z, out, [] { return false; }, "pass word");
        // Without Nettle the AES entries fail one by one under the text for encrypted entries, and
        // there is no tree to compare.
        if (c.aes && !VEK_HAVE_NETTLE) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->first_error, "encrypted entry");
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->failed, 0u) << r->first_name << ": " << r->first_error;
        EXPECT_TRUE(tree(out) == want);
        const std::string peer = tmp / ("bsdtar-" + c.zip);
        fs::create_directories(peer);
        ASSERT_TRUE(sh("bsdtar --passphrase 'pass word' -xf " + quote(tmp / c.zip) + " -C " + quote(peer)));
        EXPECT_TRUE(tree(out) == tree(peer));

        const std::string wrong = tmp / ("wrong-" + c.zip);
        auto w = extract_zip_each(*z, wrong, [] { return false; }, "pass wort");
        // Unlike a damaged entry, a wrong password fails the whole call, and no target folder is
        // made.
        ASSERT_FALSE(w);
        EXPECT_EQ(w.error(), "wrong password");
        EXPECT_FALSE(fs::exists(wrong));
    }

    // Streamed in: a data descriptor, the check byte from the time.
    ASSERT_TRUE(sh("(cd " + quote(src) + " && cat noise.bin | zip -q -P 'pass word' " +
                   quote(tmp / "piped.zip") + " -)"));
    auto z = open_zip(tmp / "piped.zip");
    ASSERT_TRUE(z) << z.error();
    // Makes sure that zip did set bit 3, the data descriptor flag; otherwise the case would test
    // nothing new.
    ASSERT_TRUE(z->entries[0].flags & 0x0008);
    auto r = extract_zip_each(*z, tmp / "out-piped", [] { return false; }, "pass word");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->failed, 0u) << r->first_error;
    EXPECT_EQ(read_text(tmp / "out-piped/-"), want.at("noise.bin"));

    // Without a password the encrypted entries fail alone.
    ZipBuilder b;
    CraftEntry enc;
    enc.name = "secret.txt";
    // Bit 0 marks the entry as encrypted. Its 20 bytes are zeros and not real ciphertext, which
    // does not matter as no password is given.
    enc.flags = 0x0001;
    enc.data = Bytes(20, 0);
    b.stored("open.txt", "open").add(enc);
    b.write(tmp / "mixed.zip");
    auto m = open_zip(tmp / "mixed.zip");
    ASSERT_TRUE(m);
    auto n = extract_zip_each(*m, tmp / "out-mixed", [] { return false; });
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(n->written, 1u);
    EXPECT_EQ(n->first_error, "encrypted entry");
}

} // namespace
