/*
 * Checks how names are classified, lowercased and ordered, how folders are read into entries, and
 * the helpers for paths, start folder and disk space. Most checks are tables run through one
 * function. Sorting is checked on entries made up in memory, both against fixed expected orders
 * and by comparing neighbours with natural_compare, which asks the same ordering one pair at a
 * time. The listing tests use real files, links and permissions, since there the shown name and
 * the path on disk can differ.
 */
#include "base/paths.h"
#include "fsentry/fsentry.h"
#include "fsentry/natural_compare.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(Kinds, ByExtension) {
    // The text after the last dot decides, regardless of case, so archive.tar.gz is judged by
    // "gz". A dot at the very start or end gives no extension, and the whole extension must match:
    // "jpgx" is not "jpg".
    const std::pair<const char*, FileKind> cases[] = {
        {"IMG_0001.JPG", FileKind::Image}, {"archive.tar.gz", FileKind::Archive},
        {"Makefile", FileKind::Other},     {"notes.", FileKind::Other},
        {".bashrc", FileKind::Other},      {"..", FileKind::Other},
        {"a.webp", FileKind::Image},       {"save.state", FileKind::Text},
        {"x.SQFS", FileKind::Binary},      {"clip.webm", FileKind::Video},
        {"song.opus", FileKind::Audio},    {"a.jpgx", FileKind::Other},
        {"Save.STATE", FileKind::Text},    {"a.states", FileKind::Other},
        {"a.abcdefgh", FileKind::Other},   {"clip.M\u212AV", FileKind::Video}, // Kelvin sign lowers to k
        {"a.\u00C9", FileKind::Other},
    };
    for (auto [name, kind] : cases)
        EXPECT_EQ(kind_of_name(name), kind) << name;
}

TEST(NaturalCompare, Table) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // Digit runs compare by value, so 9 comes before 10 and leading zeros do not count: "a007"
    // equals "a7". Letters compare without case in several scripts, and a name that is a prefix of
    // another comes first.
    const Case cases[] = {
        {"file2", "file10", -1}, {"File", "file", 0}, {"a007", "a7", 0},
        {"x9", "x10", -1},       {"x010", "x10", 0},  {"abc", "abd", -1},
        {"ab", "abc", -1},       {"ÄBC", "äbc", 0},   {"ΣΟΦΙΑ", "σοφια", 0},
        {"ЯБЛОКО", "яблоко", 0}, {"ԱԲ", "աբ", 0},     {"b", "a", 1},
        {"a10b", "a10c", -1},    {"", "", 0},         {"2", "", 1},
    };
    for (const Case& c : cases) {
        int got = natural_compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, because only its sign is promised.
        EXPECT_EQ((got > 0) - (got < 0), c.want) << c.a << " vs " << c.b;
    }
}

TEST(Lowercase, Scripts) {
    // The result may differ in byte length from the input: "ẞ" takes three bytes and "ß" two, and
    // "İ" turns into two code points. Code must not assume that offsets carry over.
    const std::pair<const char*, const char*> cases[] = {
        {"ABC-xyz_09", "abc-xyz_09"},
        {"ÀÉÎÕÜ Þ ×", "àéîõü þ ×"}, // Latin-1; the multiplication sign has no case
        {"ĀĊŁŇŸŽ", "āċłňÿž"},       // Latin Extended-A
        {"ƁƑǄǅȀɃ", "ɓƒǆǆȁƀ"},       // Latin Extended-B
        {"ẞḀỸ", "ßḁỹ"},             // Latin Extended Additional
        {"ΑΩΆΪ", "αωάϊ"},           // Greek
        {"ЁЖЯ Ѡ Ґ", "ёжя ѡ ґ"},     // Cyrillic
        {"ԱՖ", "աֆ"},               // Armenian
        {"ႠჅ", "ⴀⴥ"},               // Georgian
        {"ⅠⅫ ⒶⓏ", "ⅰⅻ ⓐⓩ"},         // number forms, circled letters
        {"ＡＺ", "ａｚ"},           // full-width Latin
        {"𐐀𐐧", "𐐨𐑏"},               // Deseret (four-byte sequences)
        {"İ", "i\u0307"},           // one code point becomes two
        {"中文 かな", "中文 かな"},
        {"a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(unicode_lower(in), want) << in;
}

// Overlong forms, surrogates and values above U+10FFFF are invalid bytes, each
// lowered to U+FFFD: an overlong '.' does not make a name end in ".zip".
TEST(Lowercase, InvalidBytesBecomeReplacementCharacters) {
    // Each rejected byte gives its own replacement, so C0 AE yields two and ED A0 80 three.
    // Decoding resumes right afterwards: in D0 96 BF the first two bytes are a valid letter and
    // only the stray BF is replaced.
    const std::pair<const char*, const char*> cases[] = {
        {"a\xC0\xAEzip", "a\uFFFD\uFFFDzip"},
        {"A\xE0\x80\xAEZIP", "a\uFFFD\uFFFD\uFFFDzip"},
        {"\xC3\x89\xED\xA0\x80", "\u00E9\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80\xC3", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xD0\x96\xBF", "\u0436\uFFFD"},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(unicode_lower(in), want) << in;
    EXPECT_FALSE(unicode_lower("a\xC0\xAEzip").ends_with(".zip"));
    EXPECT_NE(kind_of_name("a\xC0\xAEzip"), FileKind::Archive);
    EXPECT_NE(kind_of_name("a\xC0\xAEZIP"), FileKind::Archive);
    EXPECT_EQ(kind_of_name("a.ZIP"), FileKind::Archive);
}

// The committed table is what the generator makes of this python3's Unicode database.
TEST(Lowercase, TableMatchesItsGenerator) {
    TempDir tmp;
    const std::string src = std::string(VEK_SOURCE_DIR) + "/src/fsentry/";
    // Needs python3 at this path and the source tree at test time. A python3 with a different
    // Unicode database can produce another table, which fails the next check although no code
    // changed.
    const std::string cmd = "/usr/bin/python3 '" + src + "gen_lowercase.py' > '" + (tmp / "t.inc") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Compares inside EXPECT_TRUE, so a mismatch does not print both whole tables.
    EXPECT_TRUE(read_text(tmp / "t.inc") == read_text(src + "lowercase_table.inc"));
}

namespace {
// Builds an entry without touching the disk; the path is made up, and the kind follows from the
// name unless it is a folder.
FsEntry E(std::string name, bool dir, std::uint64_t size = 0, std::uint64_t mtime = 0) {
    FsEntry e;
    e.name = name;
    e.path = "/x/" + name;
    e.is_dir = dir;
    e.size = size;
    e.mtime = mtime;
    e.kind = dir ? FileKind::Folder : kind_of_name(name);
    return e;
}
std::vector<std::string> names(const std::vector<FsEntry>& v) {
    std::vector<std::string> r;
    for (auto& e : v)
        r.push_back(e.name);
    return r;
}
} // namespace

TEST(Sort, KeysDirectionsAndFoldersFirst) {
    std::vector<FsEntry> base = {E("b.txt", false, 5, 30), E("dir2", true, 4096, 10),
                                 E("a10.png", false, 9, 20), E("a9.png", false, 5, 40),
                                 E("dir10", true, 4096, 50)};
    struct Case {
        int key;
        bool desc, dirs_first;
        std::vector<std::string> want;
    };
    // Key 0 sorts by name, 1 by size and 2 by time; key 3 puts folders, then the png files, then
    // the txt file. Descending order reverses neither the folders-first rule nor ties: b.txt and
    // a9.png both have size 5 and keep their input order in both directions. Key 3 does order its
    // groups by name, since a9.png precedes a10.png although the input has them the other way
    // round.
    const Case cases[] = {
        {0, false, true, {"dir2", "dir10", "a9.png", "a10.png", "b.txt"}},
        {0, true, true, {"dir10", "dir2", "b.txt", "a10.png", "a9.png"}},
        {0, false, false, {"a9.png", "a10.png", "b.txt", "dir2", "dir10"}},
        {1, true, true, {"dir2", "dir10", "a10.png", "b.txt", "a9.png"}}, // equal sizes keep their order
        {1, false, false, {"b.txt", "a9.png", "a10.png", "dir2", "dir10"}},
        {2, false, false, {"dir2", "a10.png", "b.txt", "a9.png", "dir10"}},
        {3, false, false, {"dir2", "dir10", "a9.png", "a10.png", "b.txt"}},
    };
    for (const Case& c : cases) {
        auto v = base;
        sort_entries(v, c.key, c.desc, c.dirs_first);
        EXPECT_EQ(names(v), c.want) << c.key << c.desc << c.dirs_first;
    }
}

// The sort must order names exactly as natural_compare does, digit runs next to
// punctuation, zeros, upper case and non-ASCII text included, in both directions
// and on both sort paths (up to 20 entries and above).
TEST(Sort, NameOrderAgreesWithNaturalCompare) {
    const std::vector<std::string> tricky = {
        "a",     "a0",     "a00",    "A1",  "a01",  "a001b", "a1b",  "a:1",
        "a.1",   "a 1",    "a9",     "a10", "a010", "ä1",    "Ä01",  "x12345678901234567890",
        "x9999", "x0",     "x000",   "1",   "01",   "a-",    "a_",   "b",
        "a1",    "a1.TXT", "a1.txt", "a1~", "a1/",  "é2",    "e2",   "z0z",
        "IMG_2", "img_10", "Img_02", "É10", "ÉB2",  "Zz9",   "zZ10",
    };
    // The full table has 39 names and takes the path for more than 20 entries; 12 names take the
    // other one.
    for (std::size_t n : {tricky.size(), std::size_t{12}}) {
        for (bool desc : {false, true}) {
            std::vector<FsEntry> v;
            // Steps through the table by 7. As 7 and 39 share no factor, no index repeats before
            // all 39 are used (0, 7, 14, 21, 28, 35, 3, ...), so the input is shuffled the same
            // way on each run and holds no name twice.
            for (std::size_t i = 0; i < n; ++i)
                v.push_back(E(tricky[(i * 7) % tricky.size()], false));
            auto input = v;
            sort_entries(v, 0, desc, true);
            // Finds an entry's input position by name, which works because the names are distinct
            // as exact strings even where they compare equal.
            auto pos = [&](const FsEntry& e) {
                for (std::size_t k = 0; k < input.size(); ++k)
                    if (input[k].name == e.name) return k;
                return input.size();
            };
            for (std::size_t i = 0; i + 1 < v.size(); ++i) {
                int c = natural_compare(v[i].name, v[i + 1].name);
                // Only the comparison is turned round for descending order. Equal names such as
                // "a1" and "a01" must still follow their input order, so the position check below
                // is the same for both directions.
                if (desc) c = -c;
                EXPECT_LE(c, 0) << v[i].name << " before " << v[i + 1].name << " desc=" << desc;
                if (c == 0) {
                    EXPECT_LT(pos(v[i]), pos(v[i + 1])) << v[i].name << " / " << v[i + 1].name;
                }
            }
        }
    }
}

TEST(Sort, StableAboveTwentyEntries) {
    // Many equal sizes: the merge sort path must keep the original order.
    std::vector<FsEntry> v;
    // Names count down from f49 while sizes cycle through 0, 1, 2. Entries of equal size, such as
    // f49 and f46, therefore stand in reverse name order, and a sort that broke ties by name would
    // fail.
    for (int i = 0; i < 50; ++i)
        v.push_back(E("f" + std::to_string(49 - i), false, static_cast<std::uint64_t>(i % 3)));
    auto sorted = v;
    sort_entries(sorted, 1, false, true);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        ASSERT_LE(sorted[i - 1].size, sorted[i].size);
        if (sorted[i - 1].size == sorted[i].size) {
            // earlier in input order
            auto pos = [&](const FsEntry& e) {
                for (std::size_t k = 0; k < v.size(); ++k)
                    if (v[k].name == e.name) return k;
                return v.size();
            };
            EXPECT_LT(pos(sorted[i - 1]), pos(sorted[i]));
        }
    }
}

TEST(Listing, EntriesLinksHiddenAndBadNames) {
    TempDir d;
    write_text(d / "file.txt", "hello");
    write_text(d / ".profile", "x");
    mkdir((d / "sub").c_str(), 0755);
    symlink((d / "sub").c_str(), (d / "link_to_dir").c_str());
    symlink((d / "missing").c_str(), (d / "dangling").c_str());
    write_text(d / "bad\xff.txt", "z");

    // Hidden files are off, so .profile is missing and five of the six entries remain. The link to
    // a folder counts as a folder and sorts among them.
    auto v = list_folder(d.path, false, 0, false, true);
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].name, "link_to_dir");
    EXPECT_TRUE(v[0].is_dir);
    EXPECT_TRUE(v[0].is_link);
    EXPECT_EQ(v[0].kind, FileKind::Folder);
    EXPECT_EQ(v[1].name, "sub");
    // The invalid byte is replaced only in the name to display. The path keeps the raw byte, so
    // files must be opened by path and never by a path rebuilt from the name.
    EXPECT_EQ(v[2].name, "bad\xEF\xBF\xBD.txt");
    EXPECT_EQ(read_text(v[2].path), "z"); // raw path still opens the file
    EXPECT_EQ(v[3].name, "dangling");
    EXPECT_FALSE(v[3].is_dir);
    EXPECT_TRUE(v[3].is_link);
    // With no target to measure, a dangling link reports its own size as lstat gives it.
    struct stat lst;
    lstat((d / "dangling").c_str(), &lst);
    EXPECT_EQ(v[3].size, static_cast<std::uint64_t>(lst.st_size));
    EXPECT_EQ(v[4].name, "file.txt");
    EXPECT_EQ(v[4].size, 5u);
    EXPECT_GT(v[4].mtime, 0u);

    EXPECT_EQ(list_folder(d.path, true, 0, false, true).size(), 6u);
    EXPECT_TRUE(list_folder(d / "nope", true, 0, false, true).empty());
    // A path that does not exist still yields an entry, with zeros and no folder flag, so callers
    // cannot use make_entry as an existence test.
    FsEntry missing = make_entry(d / "nope");
    EXPECT_EQ(missing.size, 0u);
    EXPECT_EQ(missing.mtime, 0u);
    EXPECT_FALSE(missing.is_dir);
    EXPECT_EQ(make_entry("/").name, "/");
}

TEST(StartFolder, Choice) {
    TempDir d;
    mkdir((d / "data").c_str(), 0755);
    write_text(d / "afile", "");
    StartEnv env;
    env.candidates = {d / "roms", d / "data"};
    env.home = d.path;
    // The first candidate that exists wins, so the missing "roms" is passed over. Below, an
    // explicit choice outranks the candidates, and if it is not a folder the result is "/" with no
    // further search; the argument outranks the environment value. Home counts only when no
    // candidate exists.
    EXPECT_EQ(choose_start_folder(std::nullopt, env), d / "data");
    env.vek_start_dir = d / "afile";
    EXPECT_EQ(choose_start_folder(std::nullopt, env), "/");
    EXPECT_EQ(choose_start_folder(d.path, env), d.path);
    EXPECT_EQ(choose_start_folder(d / "afile", env), "/");
    env.vek_start_dir.reset();
    env.candidates = {d / "none"};
    EXPECT_EQ(choose_start_folder(std::nullopt, env), d.path);
    env.home.reset();
    EXPECT_EQ(choose_start_folder(std::nullopt, env), "/");
}

TEST(DiskSpace, ReadsAndFails) {
    auto s = disk_space("/");
    ASSERT_TRUE(s);
    EXPECT_GT(s->total, 0u);
    EXPECT_LE(s->available, s->total);
    EXPECT_FALSE(disk_space("/definitely/not/here"));
}

TEST(Paths, Components) {
    EXPECT_EQ(parent_path("/a/b"), "/a");
    EXPECT_EQ(parent_path("/a"), "/");
    // The root has no parent and gives an empty string, which lets a walk upwards end. A trailing
    // slash is ignored: "/a/b/" behaves like "/a/b".
    EXPECT_EQ(parent_path("/"), "");
    EXPECT_EQ(parent_path("/a/b/"), "/a");
    EXPECT_EQ(last_component("/a/b/"), "b");
    EXPECT_EQ(join_path("/", "x"), "/x");
    EXPECT_EQ(join_path("/a", "x"), "/a/x");
}

// An unreadable folder lists empty. Root reads anything, so the listing runs
// in a child that drops to an unprivileged user first.
TEST(Listing, UnreadableFolderListsEmpty) {
    TempDir d;
    write_text(d / "locked/inside.txt", "x");
    chmod((d / "locked").c_str(), 0);
    // Opens the outer folder to other users, so that the child is stopped by "locked" itself and
    // not on the way to it.
    chmod(d.path.c_str(), 0755);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group must go first, since after setuid the process may no longer change it. Exit
        // code 3 marks a failed drop, 1 a wrong listing and 0 success; _exit skips the destructors
        // and exit handlers that belong to the parent.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        auto v = list_folder(d / "locked", true, 0, false, true);
        FsEntry e = make_entry(d / "locked");
        _exit(v.empty() && e.is_dir ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives the permissions back before the assertions, which may leave the test early, so the
    // temporary folder can be removed.
    chmod((d / "locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
