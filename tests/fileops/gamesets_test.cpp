/*
 * Checks how a disc sheet (.cue, .gdi, .m3u, .ccd) is turned into the set of files that belong to
 * it, and what is built on that set. read_game_set sorts the names in a sheet into members,
 * missing, refused and shared. with_sets widens a selection by those members, and rename_game_set
 * moves them together with the sheet and rewrites the names inside it. The rest deals with disc
 * numbers in file names: reading them, grouping discs of one game and writing a playlist. The
 * tests work on real files in a temporary folder and often compare whole folders or texts.
 */
#include "fileops/gamesets.h"
#include "testutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct Files {
    std::vector<std::pair<std::string, std::string>> items; // relative path, content
};

void make_files(const TempDir& d, const Files& f) {
    for (const auto& [rel, content] : f.items)
        write_text(d / rel, content);
}

// Full paths under `base` back to relative ones.
std::vector<std::string> rel(const std::string& base, const std::vector<std::string>& v) {
    std::vector<std::string> out;
    out.reserve(v.size());
    // A path outside the base gets a "!" in front, so it cannot pass for an expected name. The
    // slash after the base matters: "/tmp/ab" is not below "/tmp/a".
    for (const auto& p : v)
        out.push_back(p.starts_with(base + "/") ? p.substr(base.size() + 1) : "!" + p);
    return out;
}

using Names = std::vector<std::string>;

struct SheetCase {
    const char* what;
    std::string sheet; // relative path of the sheet
    std::string text;
    Names files; // other files, relative, created empty
    // Members and missing are relative to the temporary folder, refused names stand as the sheet
    // wrote them. All three are compared in order.
    Names members, missing, refused;
};

// Each case gets its own folder, so no file of one case can serve another. A fatal failure returns
// from here only, and the caller's loop goes on with the next case.
void check_sheet(const SheetCase& c) {
    TempDir d;
    write_text(d / c.sheet, c.text);
    for (const auto& f : c.files)
        write_text(d / f, "x");
    auto s = read_game_set(d / c.sheet);
    ASSERT_TRUE(s) << c.what << ": " << s.error();
    EXPECT_EQ(s->head, d / c.sheet) << c.what;
    EXPECT_EQ(rel(d.path, s->members), c.members) << c.what;
    EXPECT_EQ(rel(d.path, s->missing), c.missing) << c.what;
    // No rel() here: a refused name is kept as text and not turned into a path.
    EXPECT_EQ(s->refused, c.refused) << c.what;
    EXPECT_TRUE(s->shared.empty()) << c.what;
}

// Files in a folder (recursively) with their contents.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Keys are paths below the root and folders have "/" as their content, so an added or lost
    // empty folder shows up too. The map sorts them, which makes two snapshots comparable whatever
    // order the iterator gives.
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root))
        out[e.path().string().substr(root.size())] = e.is_regular_file() ? read_text(e.path().string()) : "/";
    return out;
}

// The immutable flag (honoured even for root); false where the file system has none.
bool set_immutable(const std::string& path, bool on) {
    // Opens folders only; for a plain file this returns false.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The flags are read first and written back with one bit changed, so the folder's other
        // flags survive.
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// Keeps a folder from changing for the life of the object: nothing in it can be created, renamed
// or removed. Test `ok` before relying on it, since neither way may work on a given system.
struct Frozen {
    std::string path;
    bool ok;
    explicit Frozen(std::string p) : path(std::move(p)) {
        ok = set_immutable(path, true);
        // The fallback takes away write permission. Root is not held back by permission bits, so
        // for root it would freeze nothing and is not tried.
        if (!ok && ::geteuid() != 0) ok = ::chmod(path.c_str(), 0555) == 0;
    }
    // Undoes both ways whichever one was used; the results do not matter. Without this the
    // temporary folder could not be removed.
    ~Frozen() {
        set_immutable(path, false);
        ::chmod(path.c_str(), 0755);
    }
};

} // namespace

// Only the last extension counts, in any letter case: "a.b.cue" is a sheet, "a.cue.bin" is not. A
// name that is nothing but ".cue" has no extension, and m3u8 is not taken for m3u.
TEST(GameSetHeads, ByExtension) {
    for (const char* yes : {"a.cue", "A.CUE", "x.Gdi", "list.m3u", "Game.CcD", "a.b.cue"})
        EXPECT_TRUE(is_set_head(yes)) << yes;
    for (const char* no : {"cue", ".cue", "a.cue.bin", "a.m3u8", "a.iso", ""})
        EXPECT_FALSE(is_set_head(no)) << no;
}

// An unquoted name runs up to the last word of its line, so "My Game 2.bin BINARY" gives "My Game
// 2.bin". Names are matched to the files on disk without regard to case, and the members carry the
// spelling found on disk.
TEST(GameSetSheets, Cue) {
    // In the fourth case a name is refused for leaving the sheet's folder, being absolute, being a
    // folder or being empty; "sub/../../x.bin" starts inside but ends outside. In the fifth,
    // "Sub\T.bin" and "./sub/t.bin" are one file and listed once, and the sheet does not list
    // itself. The REM line is skipped although not.bin exists. An unclosed quote takes the rest of
    // the line as the name, which then counts as missing.
    const SheetCase cases[] = {
        {"quoted names with spaces",
         "set/Game.cue",
         "FILE \"Game (Track 01).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
         "FILE \"Game (Track 02).bin\" BINARY\n  TRACK 02 AUDIO\n",
         {"set/Game (Track 01).bin", "set/Game (Track 02).bin"},
         {"set/Game (Track 01).bin", "set/Game (Track 02).bin"},
         {},
         {}},
        {"unquoted, lower-case keyword, CRLF, BOM",
         "set/Game.cue",
         "\xEF\xBB\xBF"
         "file Game.bin binary\r\n  TRACK 01 MODE2/2352\r\n\tFile My Game 2.bin BINARY\r\n",
         {"set/Game.bin", "set/My Game 2.bin"},
         {"set/Game.bin", "set/My Game 2.bin"},
         {},
         {}},
        {"letter case resolved, Unicode too",
         "set/Game.cue",
         "FILE \"GAME.BIN\" BINARY\nFILE \"ÉTÉ.bin\" BINARY\n",
         {"set/game.bin", "set/été.bin"},
         {"set/game.bin", "set/été.bin"},
         {},
         {}},
        {"missing, climbing out, absolute, a folder",
         "set/Game.cue",
         "FILE \"Gone.bin\" BINARY\nFILE \"../x.bin\" BINARY\nFILE \"/etc/passwd\" BINARY\n"
         "FILE \"sub/../../x.bin\" BINARY\nFILE \"..\\x.bin\" BINARY\nFILE \"C:\\x.bin\" BINARY\n"
         "FILE \"sub\" BINARY\nFILE \"\" BINARY\n",
         {"x.bin", "set/sub/y.bin"},
         {},
         {"set/Gone.bin"},
         {"../x.bin", "/etc/passwd", "sub/../../x.bin", "..\\x.bin", "C:\\x.bin", "sub", ""}},
        {"subfolders, backslashes, repeats, the sheet itself",
         "set/Game.cue",
         "FILE \"Sub\\T.bin\" BINARY\nFILE \"./sub/t.bin\" BINARY\nFILE \"Game.cue\" BINARY\n"
         "REM FILE \"not.bin\" BINARY\nFILE \"unclosed.bin BINARY\n",
         {"set/sub/t.bin", "set/not.bin"},
         {"set/sub/t.bin"},
         {"set/unclosed.bin BINARY"},
         {}},
    };
    for (const auto& c : cases)
        check_sheet(c);
}

TEST(GameSetSheets, Gdi) {
    // The name is the fifth column. The second case has a file called "2", which would turn up as
    // a member if the count line were read as a name. The line "1 0 4" is too short to hold a name
    // and is skipped without being reported.
    const SheetCase cases[] = {
        {"quoted and unquoted, CRLF",
         "g/Game.gdi",
         "3\r\n1 0 4 2352 track01.bin 0\r\n2 600 0 2352 \"Track 02.raw\" 0\r\n3 45000 4 2352 TRACK03.BIN "
         "0\r\n",
         {"g/track01.bin", "g/Track 02.raw", "g/track03.bin"},
         {"g/track01.bin", "g/Track 02.raw", "g/track03.bin"},
         {},
         {}},
        {"count line not a track, short lines, missing, climbing",
         "g/Game.gdi",
         "\xEF\xBB\xBF  2\n\n1 0 4\n1 0 4 2352 ../x.bin 0\n2 600 0 2352 \"gone.raw\" 0\n",
         {"x.bin", "g/2"},
         {},
         {"g/gone.raw"},
         {"../x.bin"}},
    };
    for (const auto& c : cases)
        check_sheet(c);
}

TEST(GameSetSheets, M3u) {
    // "Game (Disc 3).chd" exists, so it would show up if the comment line were read as a name. In
    // the second case the cue's track follows the cue directly, and the cue's missing "gone.bin"
    // is reported for the whole playlist.
    const SheetCase cases[] = {
        {"comments, blanks, CRLF, subfolders, trimmed",
         "Game.m3u",
         "\xEF\xBB\xBF#EXTM3U\r\n\r\ndiscs/Game (Disc 1).chd\r\n  Game (Disc 2).chd \r\n# Game (Disc "
         "3).chd\n",
         {"discs/Game (Disc 1).chd", "Game (Disc 2).chd", "Game (Disc 3).chd"},
         {"discs/Game (Disc 1).chd", "Game (Disc 2).chd"},
         {},
         {}},
        {"a cue among the discs brings its tracks, one level",
         "Game.m3u",
         "Game (Disc 1).cue\ngame (disc 2).CHD\ninner.m3u\n../out.chd\n",
         {"Game (Disc 1).bin", "Game (Disc 2).chd", "out.chd"},
         {"Game (Disc 1).cue", "Game (Disc 1).bin", "Game (Disc 2).chd", "inner.m3u"},
         {"gone.bin"},
         {"../out.chd"}},
    };
    // The nested sheets of the second case.
    for (const auto& c : cases) {
        // This case needs real text in its inner sheets, while check_sheet fills extra files with
        // "x". It is picked by its label: with another label it would go through check_sheet,
        // where the inner sheets are never written, and fail.
        if (std::string(c.what).starts_with("a cue")) {
            TempDir d;
            write_text(d / "Game (Disc 1).cue",
                       "FILE \"Game (Disc 1).bin\" BINARY\nFILE \"gone.bin\" BINARY\n");
            write_text(d / "inner.m3u", "nested-only.chd\n");
            // The file exists but is expected in no list: inner.m3u is a member itself, yet its
            // lines are not followed.
            write_text(d / "nested-only.chd", "x");
            write_text(d / c.sheet, c.text);
            for (const auto& f : c.files)
                write_text(d / f, "x");
            auto s = read_game_set(d / c.sheet);
            ASSERT_TRUE(s) << s.error();
            EXPECT_EQ(rel(d.path, s->members), c.members);
            EXPECT_EQ(rel(d.path, s->missing), c.missing);
            EXPECT_EQ(s->refused, c.refused);
        } else {
            check_sheet(c);
        }
    }
}

TEST(GameSetSheets, Ccd) {
    // The sheet's text names no files here; the companions are found by the sheet's own name. An
    // absent .sub is reported as missing, an absent .cue is not.
    const SheetCase cases[] = {
        {"image, subchannel and cue, any case",
         "c/Game.ccd",
         "[CloneCD]\n",
         {"c/Game.img", "c/GAME.SUB", "c/Game.cue"},
         {"c/Game.img", "c/GAME.SUB", "c/Game.cue"},
         {},
         {}},
        {"no cue, no subchannel",
         "c/Game.ccd",
         "[CloneCD]\n",
         {"c/Game.img"},
         {"c/Game.img"},
         {"c/Game.sub"},
         {}},
    };
    for (const auto& c : cases)
        check_sheet(c);
}

TEST(GameSetSheets, LinksOutOfTheFolderAreRefused) {
    TempDir d;
    write_text(d / "outside/x.bin", "secret");
    write_text(d / "set/in/y.bin", "y");
    // The link sits inside the set's folder but leads out of it. Its name has no ".." to give it
    // away, so the refusal has to come from where the path really ends.
    fs::create_directory_symlink(d / "outside", d / "set/link");
    write_text(d / "set/Game.cue", "FILE \"link/x.bin\" BINARY\nFILE \"in/y.bin\" BINARY\n");
    auto s = read_game_set(d / "set/Game.cue");
    ASSERT_TRUE(s);
    EXPECT_EQ(rel(d.path, s->members), Names{"set/in/y.bin"});
    EXPECT_EQ(s->refused, Names{"link/x.bin"});
}

TEST(GameSetSheets, Errors) {
    TempDir d;
    // Neither path is created, so both calls must return an error and not an empty set.
    EXPECT_FALSE(read_game_set(d / "none.cue"));
    EXPECT_FALSE(read_game_set(d / "plain.txt"));
    // One byte over 1 MiB: 1,048,576 plus 1.
    write_text(d / "big.cue", std::string((1 << 20) + 1, ' '));
    auto r = read_game_set(d / "big.cue");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("too large"), std::string::npos);
    // Bytes that are no text at all give an empty set, not a failure.
    std::string junk;
    // The factor is odd, so 256 steps in a row give each byte value once; 4096 steps give each one
    // 16 times, line ends and zero bytes included.
    for (int i = 0; i < 4096; ++i)
        junk += static_cast<char>((i * 7919) & 0xff);
    for (const char* name : {"junk.cue", "junk.gdi", "junk.m3u"}) {
        // The zero byte is added as a one-character string, because a literal containing it would
        // be cut off there. Only success is checked below, not what the set holds.
        write_text(d / name, junk + "\nFILE \"" + std::string(1, '\0') + "x\" B\n");
        EXPECT_TRUE(read_game_set(d / name)) << name;
    }
}

TEST(GameSetShared, MembersOfAnotherSheetAreLeftAlone) {
    TempDir d;
    // The two sheets spell the common track differently, so sharing has to be found by the file
    // each name leads to and not by the text.
    make_files(d, {{{"A.cue", "FILE \"a.bin\" BINARY\nFILE \"common.bin\" BINARY\n"},
                    {"B.cue", "FILE \"COMMON.bin\" BINARY\nFILE \"b.bin\" BINARY\n"},
                    {"a.bin", "a"},
                    {"b.bin", "b"},
                    {"common.bin", "c"},
                    {"notes.txt", "n"}}});
    auto a = read_game_set(d / "A.cue");
    ASSERT_TRUE(a);
    // A shared file is listed apart from the members. Code that deletes or moves the members
    // therefore leaves it in place.
    EXPECT_EQ(rel(d.path, a->members), Names{"a.bin"});
    ASSERT_EQ(a->shared.size(), 1u);
    EXPECT_EQ(a->shared[0].path, d / "common.bin");
    EXPECT_EQ(a->shared[0].other, d / "B.cue");

    // Two selected sheets take what they share along; other paths pass through once.
    EXPECT_EQ(rel(d.path, with_sets({d / "A.cue", d / "notes.txt", d / "a.bin"})),
              (Names{"A.cue", "notes.txt", "a.bin"}));
    // The given paths come first in their order, then what the sheets add: a.bin and common.bin
    // from A.cue, b.bin from B.cue. common.bin is held back only when a sheet outside the
    // selection needs it.
    EXPECT_EQ(rel(d.path, with_sets({d / "A.cue", d / "B.cue"})),
              (Names{"A.cue", "B.cue", "a.bin", "common.bin", "b.bin"}));
    // A sheet that cannot be read stays in the list as a plain path and adds nothing.
    EXPECT_EQ(rel(d.path, with_sets({d / "notes.txt", d / "missing.cue"})),
              (Names{"notes.txt", "missing.cue"}));
}

TEST(GameSetShared, APlaylistAndItsDiscSheets) {
    TempDir d;
    make_files(d, {{{"Game.m3u", "Game (Disc 1).cue\nGame (Disc 2).cue\n"},
                    {"Game (Disc 1).cue", "FILE \"Game (Disc 1).bin\" BINARY\n"},
                    {"Game (Disc 2).cue", "FILE \"Game (Disc 2).bin\" BINARY\n"},
                    {"Game (Disc 1).bin", "1"},
                    {"Game (Disc 2).bin", "2"},
                    {"Best.m3u", "Game (Disc 2).cue\n"}}});
    // The playlist's own disc sheets do not share their tracks with it; another
    // playlist naming disc 2 keeps that disc and its track.
    auto m = read_game_set(d / "Game.m3u");
    ASSERT_TRUE(m);
    EXPECT_EQ(rel(d.path, m->members), (Names{"Game (Disc 1).cue", "Game (Disc 1).bin"}));
    // Best.m3u names only the disc 2 sheet, but its track is held back as well, since that sheet
    // would be useless without it. The track's `other` is the playlist, not the cue that names it
    // directly.
    ASSERT_EQ(m->shared.size(), 2u);
    EXPECT_EQ(m->shared[0].path, d / "Game (Disc 2).cue");
    EXPECT_EQ(m->shared[1].path, d / "Game (Disc 2).bin");
    EXPECT_EQ(m->shared[1].other, d / "Best.m3u");
    // A disc sheet deleted alone takes its track: the playlist names the sheet only.
    auto one = read_game_set(d / "Game (Disc 1).cue");
    ASSERT_TRUE(one);
    EXPECT_EQ(rel(d.path, one->members), Names{"Game (Disc 1).bin"});
    EXPECT_TRUE(one->shared.empty());
}

TEST(GameSetRename, CueTextKeptByteForByte) {
    TempDir d;
    // Mixes what a rewrite could spoil: a byte order mark, both kinds of line end, odd spacing, an
    // unquoted name in another letter case and no line end at the close. The REM line contains
    // "Game" but names no file, so it must stay.
    const std::string before = "\xEF\xBB\xBFREM GENRE \"Game\"\r\nFILE \"Game (Track 01).bin\" BINARY\r\n"
                               "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                               "file   game (track 02).bin   BINARY\r\n  TRACK 02 AUDIO\r\n"
                               "FILE \"extra.bin\" BINARY\r\nFILE \"Game (Track 03).bin\" BINARY\n"
                               "FILE \"gone.bin\" BINARY";
    make_files(d, {{{"Game.cue", before},
                    {"Game (Track 01).bin", "1"},
                    {"Game (Track 02).bin", "2"},
                    {"extra.bin", "e"},
                    {"Game (Track 03).bin", "3"},
                    {"Other.cue", "FILE \"Game (Track 03).bin\" BINARY\n"}}});
    // The spaces around the typed name are dropped, and its .cue is not added a second time.
    auto r = rename_game_set(d / "Game.cue", "  New Game.cue ");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->head, d / "New Game.cue");
    // Only names of renamed files differ. The unquoted name gains quotes and takes its spelling
    // from the disk: "game (track 02).bin" becomes "New Game (Track 02).bin". The spaces around it
    // stay as they were.
    EXPECT_EQ(read_text(d / "New Game.cue"),
              "\xEF\xBB\xBFREM GENRE \"Game\"\r\nFILE \"New Game (Track 01).bin\" BINARY\r\n"
              "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
              "file   \"New Game (Track 02).bin\"   BINARY\r\n  TRACK 02 AUDIO\r\n"
              "FILE \"extra.bin\" BINARY\r\nFILE \"Game (Track 03).bin\" BINARY\n"
              "FILE \"gone.bin\" BINARY");
    // Track 03 belongs to Other.cue too and keeps its name.
    EXPECT_EQ(names_in(d.path), (Names{"Game (Track 03).bin", "New Game (Track 01).bin",
                                       "New Game (Track 02).bin", "New Game.cue", "Other.cue", "extra.bin"}));
    EXPECT_EQ(read_text(d / "New Game (Track 02).bin"), "2");
    // Two tracks and the sheet, with the sheet last; track 03 and extra.bin did not move.
    ASSERT_EQ(r->moved.size(), 3u);
    EXPECT_EQ(r->moved.back(), std::make_pair(d / "Game.cue", d / "New Game.cue"));
}

TEST(GameSetRename, PlaylistWithSubfolderAndDiscSheets) {
    TempDir d;
    // The new name has to reach three places: a file in a subfolder, a cue next to the playlist
    // and the track that only this cue names.
    make_files(d, {{{"Game.m3u", "#EXTM3U\ndiscs/Game (Disc 1).chd\nGame (Disc 2).cue\n"},
                    {"discs/Game (Disc 1).chd", "1"},
                    {"Game (Disc 2).cue", "FILE \"Game (Disc 2).bin\" BINARY\n"},
                    {"Game (Disc 2).bin", "2"}}});
    auto r = rename_game_set(d / "Game.m3u", "Neu");
    ASSERT_TRUE(r) << r.error();
    // Only the file name part of a line changes; the folder "discs" keeps its name, in the text
    // and on disk.
    EXPECT_EQ(read_text(d / "Neu.m3u"), "#EXTM3U\ndiscs/Neu (Disc 1).chd\nNeu (Disc 2).cue\n");
    // The inner sheet is both moved and rewritten, otherwise it would still ask for the old track.
    EXPECT_EQ(read_text(d / "Neu (Disc 2).cue"), "FILE \"Neu (Disc 2).bin\" BINARY\n");
    EXPECT_EQ(names_in(d.path), (Names{"Neu (Disc 2).bin", "Neu (Disc 2).cue", "Neu.m3u", "discs"}));
    EXPECT_EQ(names_in(d / "discs"), Names{"Neu (Disc 1).chd"});
}

TEST(GameSetRename, APlaylistNamingTheSheetFollows) {
    TempDir d;
    // The playlist writes the cue's name in lower case, so its line has to be found by the file it
    // leads to.
    const std::string list = "#EXTM3U\r\nGame (Disc 1).chd\r\ngame (disc 2).cue\r\n";
    make_files(d, {{{"Game.m3u", list},
                    {"Game (Disc 1).chd", "1"},
                    {"Game (Disc 2).cue", "FILE \"Game (Disc 2).bin\" BINARY\n"},
                    {"Game (Disc 2).bin", "2"}}});
    auto r = rename_game_set(d / "Game (Disc 2).cue", "Second");
    ASSERT_TRUE(r) << r.error();
    // One line is replaced and the CRLF line ends stay. The playlist itself is no part of the
    // cue's set, so it is still called Game.m3u.
    EXPECT_EQ(read_text(d / "Game.m3u"), "#EXTM3U\r\nGame (Disc 1).chd\r\nSecond.cue\r\n");
    // The whole stem "Game (Disc 2)" is replaced, not only "Game", so the track becomes
    // "Second.bin".
    EXPECT_EQ(read_text(d / "Second.cue"), "FILE \"Second.bin\" BINARY\n");
    EXPECT_EQ(names_in(d.path), (Names{"Game (Disc 1).chd", "Game.m3u", "Second.bin", "Second.cue"}));
}

TEST(GameSetRename, CcdAndGdi) {
    TempDir d;
    // Game.cue belongs to the .ccd set and is a sheet of its own that names Game.img. Its text
    // must follow the rename too.
    make_files(d, {{{"Game.ccd", "[CloneCD]\r\n"},
                    {"Game.img", "i"},
                    {"Game.sub", "s"},
                    {"Game.cue", "FILE \"Game.img\" BINARY\n"},
                    {"Dc.gdi", "2\n1 0 4 2352 Dc1.bin 0\n2 600 0 2352 \"Dc 2.raw\" 0\n"},
                    {"Dc1.bin", "1"},
                    {"Dc 2.raw", "2"}}});
    auto r = rename_game_set(d / "Game.ccd", "New");
    ASSERT_TRUE(r) << r.error();
    // The .ccd text names no files, so it moves unchanged.
    EXPECT_EQ(read_text(d / "New.ccd"), "[CloneCD]\r\n");
    EXPECT_EQ(read_text(d / "New.cue"), "FILE \"New.img\" BINARY\n");
    auto g = rename_game_set(d / "Dc.gdi", "Sea Dc");
    ASSERT_TRUE(g) << g.error();
    // "Dc1.bin" stood without quotes; with the space in "Sea Dc1.bin" it needs them, or the name
    // would split into two columns. The stem is replaced only at the start of a name.
    EXPECT_EQ(read_text(d / "Sea Dc.gdi"),
              "2\n1 0 4 2352 \"Sea Dc1.bin\" 0\n2 600 0 2352 \"Sea Dc 2.raw\" 0\n");
    EXPECT_EQ(names_in(d.path), (Names{"New.ccd", "New.cue", "New.img", "New.sub", "Sea Dc 2.raw",
                                       "Sea Dc.gdi", "Sea Dc1.bin"}));
}

TEST(GameSetRename, RefusedBeforeAnythingChanges) {
    struct Case {
        std::string typed, occupied, error;
    };
    // The first case blocks a track's new name and the second the sheet's own. A double quote is
    // refused since names are written between quotes. In the last case 250 letters plus ".cue"
    // make 254 bytes, which fits the usual limit of 255, but " (Track 01).bin" adds 15 and makes
    // 265. Linux reports that as error 36, name too long.
    const Case cases[] = {
        {"New", "New (Track 02).bin", "exists"},
        {"New", "New.cue", "exists"},
        {"", "", "empty name"},
        {"a/b", "", "invalid name"},
        {"..", "", "invalid name"},
        {"Say \"hi\"", "", "invalid name"},
        {std::string(250, 'n'), "", "(os error 36)"},
    };
    for (const auto& c : cases) {
        TempDir d;
        make_files(
            d, {{{"Game.cue", "FILE \"Game (Track 01).bin\" BINARY\nFILE \"Game (Track 02).bin\" BINARY\n"},
                 {"Game (Track 01).bin", "1"},
                 {"Game (Track 02).bin", "2"}}});
        if (!c.occupied.empty()) write_text(d / c.occupied, "taken");
        // Taken after the occupying file is written, so the comparison also shows that this file
        // was not overwritten.
        auto before = snapshot(d.path);
        auto r = rename_game_set(d / "Game.cue", c.typed);
        ASSERT_FALSE(r) << c.typed;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.typed << ": " << r.error();
        EXPECT_EQ(snapshot(d.path), before) << c.typed;
    }
}

TEST(GameSetRename, SameNameAndLetterCase) {
    TempDir d;
    make_files(d, {{{"game.cue", "FILE \"game.bin\" BINARY\n"}, {"game.bin", "b"}}});
    // The unchanged name is a success with no moves, not an "exists" error.
    auto same = rename_game_set(d / "game.cue", "game");
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->moved.empty());
    // A change of letter case alone is a real rename: both files move, and the sheet's text
    // follows.
    auto r = rename_game_set(d / "game.cue", "Game");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(names_in(d.path), (Names{"Game.bin", "Game.cue"}));
    EXPECT_EQ(read_text(d / "Game.cue"), "FILE \"Game.bin\" BINARY\n");
}

TEST(GameSetRename, AFailingStepLeavesTheSetAsItWas) {
    // A track in a folder that cannot change fails the second rename (the
    // first track is taken back); a sheet folder that cannot change fails the
    // first write.
    for (const char* frozen : {"sub", ""}) {
        TempDir d;
        make_files(d, {{{"Game.cue",
                         "FILE \"Game (Track 1).bin\" BINARY\r\nFILE \"sub/Game (Track 2).bin\" BINARY\r\n"},
                        {"Game (Track 1).bin", "1"},
                        {"sub/Game (Track 2).bin", "2"}}});
        // Taken before the freeze; afterwards names and contents must match it exactly, so a
        // leftover temporary file would fail the test as well.
        auto before = snapshot(d.path);
        std::string r_error;
        {
            // An empty string stands for the sheet's own folder. The inner block ends the freeze
            // before the checks, and the error text is kept outside it because the result goes
            // with the block.
            Frozen f(*frozen ? d / frozen : d.path);
            // Skipping leaves the whole test, not just this round; the destructor still lifts
            // whatever was set.
            if (!f.ok) GTEST_SKIP() << "no immutable folders here";
            auto r = rename_game_set(d / "Game.cue", "New");
            ASSERT_FALSE(r) << frozen;
            r_error = r.error();
        }
        // With "sub" frozen, track 1 has already moved when track 2 fails, so track 1 has to be
        // moved back. With the sheet's folder frozen, the failure comes earlier, at the first
        // write.
        EXPECT_NE(r_error.find(*frozen ? "renaming 'Game (Track 2).bin'" : "writing 'Game.cue'"),
                  std::string::npos)
            << r_error;
        EXPECT_NE(r_error.find("nothing was changed"), std::string::npos) << r_error;
        EXPECT_EQ(snapshot(d.path), before) << frozen;
    }
}

TEST(DiscNames, GameAndNumber) {
    struct Case {
        std::string name, game;
        unsigned number; // 0: no disc part
    };
    // The disc part is cut out and what follows it stays: "Game (CD 2) (Europe).cue" gives "Game
    // (Europe)". In "3 of 4" the first number counts. The part must be in brackets, hold a number
    // and leave some game name over, so "(Disc 1).iso" is no disc; a number of seven digits is
    // turned down too.
    const Case cases[] = {
        {"Final Game (USA) (Disc 1).chd", "Final Game (USA)", 1},
        {"Final Game (USA) (disc 10).chd", "Final Game (USA)", 10},
        {"Game (CD 2) (Europe).cue", "Game (Europe)", 2},
        {"Game (DISK 3 of 4).m3u", "Game", 3},
        {"Game ( Disc 2 ).iso", "Game", 2},
        {"Game(Disc3).iso", "Game", 3},
        {"Game (Discs 2).iso", "", 0},
        {"Game (Disc).iso", "", 0},
        {"Game (Disc A).iso", "", 0},
        {"Game Disc 1.iso", "", 0},
        {"(Disc 1).iso", "", 0},
        {"Game (Disc 1234567).iso", "", 0},
    };
    for (const auto& c : cases) {
        auto dn = disc_name(c.name);
        if (c.number == 0) {
            EXPECT_FALSE(dn) << c.name;
            // There is no value to look into here, so the checks below are skipped.
            continue;
        }
        ASSERT_TRUE(dn) << c.name;
        EXPECT_EQ(dn->game, c.game) << c.name;
        EXPECT_EQ(dn->number, c.number) << c.name;
    }
}

TEST(MakeM3u, OrderedByNumberAndNamedAfterTheGame) {
    TempDir d;
    Names discs;
    // The numbers must be compared as numbers: as text, "10" would come before "2". The one .cue
    // shows that the discs of a playlist may differ in extension.
    for (const char* n : {"Final Game (USA) (Disc 10).chd", "Final Game (USA) (Disc 2).chd",
                          "Final Game (USA) (disc 1).chd", "Final Game (USA) (Disc 9).cue"}) {
        write_text(d / n, "x");
        discs.push_back(d / n);
    }
    auto r = make_m3u(discs);
    ASSERT_TRUE(r) << r.error();
    // The playlist is put in the discs' folder, and its name is the game's without the disc part.
    EXPECT_EQ(*r, d / "Final Game (USA).m3u");
    EXPECT_EQ(read_text(*r), "Final Game (USA) (disc 1).chd\nFinal Game (USA) (Disc 2).chd\n"
                             "Final Game (USA) (Disc 9).cue\nFinal Game (USA) (Disc 10).chd\n");
    EXPECT_EQ(names_in(d.path).size(), 5u); // no temporary file left
    // The playlist is a set whose members are the discs.
    auto s = read_game_set(*r);
    // The .cue among the discs holds only "x", which names no track, so the set has just the four
    // discs.
    ASSERT_TRUE(s);
    EXPECT_EQ(s->members.size(), 4u);
    // A second one is refused and the first stays.
    write_text(*r, "kept\n");
    // A playlist the user may have edited is not overwritten; the error leaves its text alone.
    auto again = make_m3u(discs);
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().find("exists"), std::string::npos);
    EXPECT_EQ(read_text(*r), "kept\n");
}

TEST(MakeM3u, Errors) {
    TempDir d;
    fs::create_directory(d / "other");
    struct Case {
        Names discs;
        std::string error;
    };
    // The discs are never created, so these errors come from the names and folders alone. Each
    // message names the disc at fault, and with another game or the same number also the disc it
    // clashes with. "Disc 1" and "CD 1" count as one number.
    const Case cases[] = {
        {{}, "no discs"},
        {{"A (Disc 1).chd", "B (Disc 2).chd"}, "'B (Disc 2).chd': another game than 'A (Disc 1).chd'"},
        {{"A (Disc 1).chd", "A (CD 1).cue"}, "'A (Disc 1).chd' and 'A (CD 1).cue': the same disc number"},
        {{"A (Disc 1).chd", "A.chd"}, "'A.chd': no disc number"},
        {{"A (Disc 1).chd", "other/A (Disc 2).chd"}, "'A (Disc 2).chd': in another folder"},
    };
    for (const auto& c : cases) {
        Names full;
        for (const auto& n : c.discs)
            full.push_back(d / n);
        auto r = make_m3u(full);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // A refused call leaves no playlist behind, not even a partial one.
    EXPECT_EQ(names_in(d.path), Names{"other"});
}

TEST(DiscSiblings, SameGameSameExtension) {
    TempDir d;
    // Near misses around one game: another extension, a track file, a name without a number and a
    // game with a single disc.
    for (const char* n : {"Game (Disc 2).chd", "Game (Disc 10).chd", "game (disc 1).CHD", "Game (Disc 1).cue",
                          "Game (Disc 1) (Track 1).bin", "Other (Disc 1).chd", "Other (Disc 2).chd",
                          "Game.chd", "Solo (Disc 1).iso"})
        write_text(d / n, "x");
    // It is named like a third disc of Other but is a folder, so it must not join that group
    // below.
    fs::create_directory(d / "Other (Disc 3).chd");
    // The file asked about is in the result, sorted in by its number. Letter case is ignored in
    // both name and extension, so "game (disc 1).CHD" belongs here.
    EXPECT_EQ(rel(d.path, disc_siblings(d.path, "Game (Disc 2).chd")),
              (Names{"game (disc 1).CHD", "Game (Disc 2).chd", "Game (Disc 10).chd"}));
    // A full path works as well as a bare name. The .chd discs of the same game are left out
    // because their extension differs.
    EXPECT_EQ(rel(d.path, disc_siblings(d.path, d / "Game (Disc 1).cue")), Names{"Game (Disc 1).cue"});
    EXPECT_TRUE(disc_siblings(d.path, "Game.chd").empty());
    // Only two or more discs make a group, so Solo, the lone .cue and the track file give none.
    auto groups = disc_groups(d.path);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(rel(d.path, groups[0]),
              (Names{"game (disc 1).CHD", "Game (Disc 2).chd", "Game (Disc 10).chd"}));
    EXPECT_EQ(rel(d.path, groups[1]), (Names{"Other (Disc 1).chd", "Other (Disc 2).chd"}));
}
