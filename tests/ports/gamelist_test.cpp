/*
 * Checks the text functions that add, remove and refresh entries of a game list, and then the
 * functions that apply them to gamelist.xml on disk. The text tests feed whole lists in and
 * compare whole lists out, so a stray space or line end fails them. The disk tests work in
 * temporary folders and read back three things after a call: the list, its backup gamelist.xml.bak
 * and, where the list is a link, the link's target. The last test kills a forked writer after
 * various delays and accepts just the complete old or the complete new text.
 */
#include "ports/ports.h"
#include "ports_fixture.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The empty list without its closing tag. Tests build an expected list as this head, then blocks,
// then "</gameList>\n".
const std::string kHead = "<?xml version=\"1.0\"?>\n<gameList>\n";
// Spelled out by hand rather than made by game_entry_block, so that the comparison in Texts checks
// that function against an independent text.
const std::string kDoom =
    "  <game>\n    <path>./Doom.sh</path>\n    <name>Doom</name>\n    <image>./Doom.png</image>\n  </game>\n";
} // namespace

TEST(GameList, Texts) {
    // 22 bytes for the XML line, 11 for "<gameList>" and 12 for "</gameList>", line feeds
    // included.
    EXPECT_EQ(kEmptyGameList.size(), 45u);
    EXPECT_EQ(game_entry_block("Doom"), kDoom);
    EXPECT_EQ(escape_game_name("Tom & Jerry <2> \"'"), "Tom &amp; Jerry &lt;2&gt; \"'");
    // Escaping is not idempotent: the ampersand of "&lt;" is escaped again. Callers must therefore
    // pass the raw name and escape it once.
    EXPECT_EQ(escape_game_name("&lt;"), "&amp;lt;");
    EXPECT_EQ(game_entry_block("Tom & Jerry <2>"),
              "  <game>\n    <path>./Tom &amp; Jerry &lt;2&gt;.sh</path>\n    <name>Tom &amp; Jerry "
              "&lt;2&gt;</name>\n"
              "    <image>./Tom &amp; Jerry &lt;2&gt;.png</image>\n  </game>\n");
}

TEST(GameList, AddAndRemoveEdgeCases) {
    const std::string empty(kEmptyGameList);
    const std::string withDoom = kHead + kDoom + "</gameList>\n";
    const std::string quake = game_entry_block("Quake");
    struct Case {
        const char* what;
        std::string text, name, added, removed;
    };
    // Both results start from the same text; the removal is not applied to the result of the
    // addition. Removal cuts from "<game" to "</game>" and leaves the indent and the line feed
    // around it, hence the "  \n" in the expected texts. A path outside comments counts as listed
    // even when its block is broken, so adding changes nothing there, while removal needs a
    // complete block. A new block goes before the last closing tag that is not in a comment, and
    // takes over the list's CRLF line ends.
    const Case cases[] = {
        {"empty list", empty, "Doom", withDoom, empty},
        {"already listed", withDoom, "Doom", withDoom, kHead + "  \n</gameList>\n"},
        {"closed twice", kHead + "</gameList>\n</gameList>\n", "Doom",
         kHead + "</gameList>\n" + kDoom + "</gameList>\n", kHead + "</gameList>\n</gameList>\n"},
        {"no closing tag: left as it is", kHead + "  <game><path>./X.sh</path></game>\n", "Doom",
         kHead + "  <game><path>./X.sh</path></game>\n", kHead + "  <game><path>./X.sh</path></game>\n"},
        {"closing tag only in a comment", kHead + quake + "<!-- </gameList> -->\n", "Doom",
         kHead + quake + "<!-- </gameList> -->\n", kHead + quake + "<!-- </gameList> -->\n"},
        {"closing tag in a trailing comment", kHead + quake + "</gameList>\n<!-- was </gameList> -->\n",
         "Doom", kHead + quake + kDoom + "</gameList>\n<!-- was </gameList> -->\n",
         kHead + quake + "</gameList>\n<!-- was </gameList> -->\n"},
        {"path inside a comment", kHead + "<!-- <game><path>./Doom.sh</path></game> -->\n</gameList>\n",
         "Doom", kHead + "<!-- <game><path>./Doom.sh</path></game> -->\n" + kDoom + "</gameList>\n",
         kHead + "<!-- <game><path>./Doom.sh</path></game> -->\n</gameList>\n"},
        {"line feeds and carriage returns", "<gameList>\r\n</gameList>\r\n", "Doom",
         "<gameList>\r\n  <game>\r\n    <path>./Doom.sh</path>\r\n    <name>Doom</name>\r\n"
         "    <image>./Doom.png</image>\r\n  </game>\r\n</gameList>\r\n",
         "<gameList>\r\n</gameList>\r\n"},
        {"listed twice", kHead + kDoom + quake + kDoom + "</gameList>\n", "Doom",
         kHead + kDoom + quake + kDoom + "</gameList>\n", kHead + "  \n" + quake + "  \n</gameList>\n"},
        {"opening tag with attributes",
         kHead + "  <game id=\"3\">\n    <path>./Doom.sh</path>\n  </game>\n" + quake + "</gameList>\n",
         "Doom",
         kHead + "  <game id=\"3\">\n    <path>./Doom.sh</path>\n  </game>\n" + quake + "</gameList>\n",
         kHead + "  \n" + quake + "</gameList>\n"},
        {"block never closed before the next",
         kHead + "  <game>\n    <path>./Doom.sh</path>\n" + quake + "</gameList>\n", "Doom",
         kHead + "  <game>\n    <path>./Doom.sh</path>\n" + quake + "</gameList>\n",
         kHead + "  <game>\n    <path>./Doom.sh</path>\n" + quake + "</gameList>\n"},
        {"block never closed at all", kHead + "  <game>\n    <path>./Doom.sh</path>\n</gameList>\n", "Doom",
         kHead + "  <game>\n    <path>./Doom.sh</path>\n</gameList>\n",
         kHead + "  <game>\n    <path>./Doom.sh</path>\n</gameList>\n"},
        {"path outside any block", kHead + quake + "  <path>./Doom.sh</path>\n</gameList>\n", "Doom",
         kHead + quake + "  <path>./Doom.sh</path>\n</gameList>\n",
         kHead + quake + "  <path>./Doom.sh</path>\n</gameList>\n"},
        {"escaped name", empty, "Tom & Jerry <2>",
         kHead + game_entry_block("Tom & Jerry <2>") + "</gameList>\n", empty},
        {"other port only", kHead + quake + "</gameList>\n", "Doom", kHead + quake + kDoom + "</gameList>\n",
         kHead + quake + "</gameList>\n"},
        {"empty file", "", "Doom", withDoom, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_list_with(c.text, c.name), c.added) << c.what;
        EXPECT_EQ(game_list_without(c.text, c.name), c.removed) << c.what;
    }
    // Removing the only entry of a file written by the installer.
    EXPECT_EQ(game_list_without(game_list_with(empty, "Doom"), "Doom"), kHead + "  \n</gameList>\n");
}

TEST(GameList, RefreshReplacesTheListedBlock) {
    const std::string quake = game_entry_block("Quake");
    const std::string fresh = "  <game>\n    <path>./Doom.sh</path>\n    <name>Doom II</name>\n  </game>\n";
    // The fresh block without its leading two spaces and final line feed. A replacement swaps just
    // this part, so the list keeps its own indent in front and its own line end behind.
    const std::string fresh_body = "<game>\n    <path>./Doom.sh</path>\n    <name>Doom II</name>\n  </game>";
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> want;
    };
    // An empty optional means that the text has no usable closing tag, even if the entry itself is
    // listed. In the CRLF row the tab before "<game>" belongs to the list and stays, while the
    // lines inside come from the fresh block with its spaces, their line feeds turned into CRLF.
    const Case cases[] = {
        {"listed: replaced in place", kHead + quake + kDoom + "</gameList>\n",
         kHead + quake + "  " + fresh_body + "\n</gameList>\n"},
        {"not listed: added", kHead + quake + "</gameList>\n", kHead + quake + fresh + "</gameList>\n"},
        {"empty file", "", kHead + fresh + "</gameList>\n"},
        {"listed twice: the first replaced", kHead + kDoom + quake + kDoom + "</gameList>\n",
         kHead + "  " + fresh_body + "\n" + quake + kDoom + "</gameList>\n"},
        {"listed only in a comment: added",
         kHead + "<!-- <game><path>./Doom.sh</path></game> -->\n</gameList>\n",
         kHead + "<!-- <game><path>./Doom.sh</path></game> -->\n" + fresh + "</gameList>\n"},
        {"tab indent and CRLF kept",
         "<gameList>\r\n\t<game>\r\n\t\t<path>./Doom.sh</path>\r\n\t</game>\r\n</gameList>\r\n",
         "<gameList>\r\n\t<game>\r\n    <path>./Doom.sh</path>\r\n    <name>Doom II</name>\r\n  "
         "</game>\r\n</gameList>\r\n"},
        {"damaged: nothing", kHead + kDoom, std::nullopt},
        {"closing tag only in a comment: nothing", kHead + kDoom + "<!-- </gameList> -->\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(game_list_refreshed(c.text, "Doom", fresh), c.want) << c.what;

    // Through the file: backup of the old list, a link's target written.
    TempDir l;
    fs::create_directories(l / "real");
    const std::string old_list = kHead + kDoom + quake + "</gameList>\n";
    write_text(l / "real/gamelist.xml", old_list);
    // The relative target is resolved from the link's own folder, so it leads to
    // l/real/gamelist.xml.
    fs::create_symlink("real/gamelist.xml", l / "gamelist.xml");
    ASSERT_TRUE(add_game_block(l.path, "Doom", fresh, true));
    EXPECT_TRUE(fs::is_symlink(l / "gamelist.xml"));
    EXPECT_EQ(read_text(l / "real/gamelist.xml"), kHead + "  " + fresh_body + "\n" + quake + "</gameList>\n");
    // The backup is made beside the link, not beside the file the link points to.
    EXPECT_EQ(read_text(l / "gamelist.xml.bak"), old_list);
    // Without refresh the listed block stays.
    ASSERT_TRUE(add_game_block(l.path, "Doom", kDoom, false));
    // The block passed in names the game "Doom", so finding "Doom II" shows that the earlier
    // refreshed block was kept.
    EXPECT_NE(read_text(l / "real/gamelist.xml").find("Doom II"), std::string::npos);
    // Has the entry but no closing tag, so a refresh finds something to replace and must still
    // refuse.
    const std::string cut = kHead + kDoom;
    write_text(l / "real/gamelist.xml", cut);
    auto r = add_game_block(l.path, "Doom", fresh, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kGameListDamaged);
    EXPECT_EQ(read_text(l / "real/gamelist.xml"), cut);
}

TEST(GameList, FilesAndBackups) {
    TempDir d;
    const std::string list = d / "gamelist.xml", bak = d / "gamelist.xml.bak";
    // A complete list that no call here would produce. Written over the backup, it acts as a
    // marker: if it is still there after a call, that call made no backup.
    const std::string older = kHead + "<!-- an older list -->\n</gameList>\n";

    // No list yet: the backup holds the empty list.
    ASSERT_TRUE(add_game_entry(d.path, "Doom"));
    EXPECT_EQ(read_text(bak), std::string(kEmptyGameList));
    EXPECT_EQ(read_text(list), kHead + kDoom + "</gameList>\n");

    // Listed already: unchanged, backup untouched.
    write_text(bak, older);
    ASSERT_TRUE(add_game_entry(d.path, "Doom"));
    EXPECT_EQ(read_text(bak), older);
    EXPECT_EQ(read_text(list), kHead + kDoom + "</gameList>\n");

    // The backup test looks for the unescaped name, which the escaped entry does not hold.
    ASSERT_TRUE(add_game_entry(d.path, "Tom & Jerry <2>"));
    // The second game is appended after the first, just before the closing tag, with its name
    // escaped.
    const std::string two = kHead + kDoom + game_entry_block("Tom & Jerry <2>") + "</gameList>\n";
    EXPECT_EQ(read_text(list), two);
    write_text(bak, older);
    ASSERT_TRUE(add_game_entry(d.path, "Tom & Jerry <2>"));
    EXPECT_EQ(read_text(bak), older); // nothing changed, nothing backed up
    EXPECT_EQ(read_text(list), two);

    // Removal backs up what it read when it changes the list.
    ASSERT_TRUE(remove_game_entries(d.path, "Nothing"));
    EXPECT_EQ(read_text(bak), older);
    ASSERT_TRUE(remove_game_entries(d.path, "Doom"));
    // The backup holds the list as it was just before the removal, with both games in it.
    EXPECT_EQ(read_text(bak), two);
    EXPECT_EQ(read_text(list), kHead + "  \n" + game_entry_block("Tom & Jerry <2>") + "</gameList>\n");
    // Beside the list and its backup nothing may remain, which also rules out a leftover temporary
    // file.
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_TRUE(e.path().filename() == "gamelist.xml" || e.path().filename() == "gamelist.xml.bak")
            << e.path();

    // A list in another encoding is never replaced.
    const std::string latin1 = kHead + "  <game><name>Caf\xe9</name></game>\n</gameList>\n";
    // The byte E9 opens a three-byte sequence in UTF-8 and must be followed by two continuation
    // bytes. Here "<" follows, so the text cannot be decoded.
    write_text(list, latin1);
    write_text(bak, older);
    auto r = add_game_entry(d.path, "Doom2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "gamelist.xml is not UTF-8 text");
    // Unlike adding, removal reports success on a list it cannot decode, and leaves both the list
    // and the backup as they were.
    EXPECT_TRUE(remove_game_entries(d.path, "Doom"));
    EXPECT_EQ(read_text(list), latin1);
    EXPECT_EQ(read_text(bak), older);

    // A list cut short (no "</gameList>") is left alone, and so is the first
    // backup of it, which an earlier version made before replacing the list.
    const std::string cut = kHead + "  <game><path>./Foreign.sh</path></game>\n  <game><pa";
    write_text(list, cut);
    r = add_game_entry(d.path, "Doom2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the game list is damaged and was not changed");
    EXPECT_EQ(read_text(list), cut);
    // The list is now complete again but the backup is a damaged one. The three successful changes
    // below would each renew an ordinary backup; this one has to survive them all.
    write_text(bak, cut);
    write_text(list, kHead + "</gameList>\n");
    ASSERT_TRUE(add_game_entry(d.path, "Doom2"));
    ASSERT_TRUE(add_game_entry(d.path, "Doom3"));
    ASSERT_TRUE(remove_game_entries(d.path, "Doom2"));
    EXPECT_EQ(read_text(bak), cut);

    // A list that is a link: the target gets the entry, the link stays.
    TempDir l;
    fs::create_directories(l / "real");
    write_text(l / "real/gamelist.xml", kHead + "</gameList>\n");
    fs::create_symlink("real/gamelist.xml", l / "gamelist.xml");
    ASSERT_TRUE(add_game_entry(l.path, "Doom"));
    EXPECT_TRUE(fs::is_symlink(l / "gamelist.xml"));
    EXPECT_EQ(read_text(l / "real/gamelist.xml"), kHead + kDoom + "</gameList>\n");
    ASSERT_TRUE(remove_game_entries(l.path, "Doom"));
    EXPECT_TRUE(fs::is_symlink(l / "gamelist.xml"));
    EXPECT_EQ(read_text(l / "real/gamelist.xml"), kHead + "  \n</gameList>\n");
    // The target's folder is checked too, since a replacement for the target may be prepared there
    // rather than beside the link.
    for (const auto& e : fs::directory_iterator(l / "real"))
        EXPECT_EQ(e.path().filename(), "gamelist.xml"); // no temporary file left beside it

    // Nothing to read: the removal does nothing.
    TempDir e;
    EXPECT_TRUE(remove_game_entries(e.path, "Doom"));
    EXPECT_TRUE(fs::is_empty(e.path));

    // A folder in the list's place: the write fails with the system's text.
    TempDir f;
    fs::create_directories(f / "gamelist.xml");
    auto w = add_game_entry(f.path, "Doom");
    ASSERT_FALSE(w);
    EXPECT_NE(w.error().find("(os error "), std::string::npos) << w.error();
    // The folder must exist beforehand: adding an entry does not create it.
    EXPECT_FALSE(add_game_entry(f / "missing", "Doom"));
}

// A writer killed at any moment leaves the old or the new list whole, and the
// backup absent or whole.
TEST(GameList, KilledWriterLeavesOldOrNewFile) {
    TempDir d;
    const std::string list = d / "gamelist.xml", bak = d / "gamelist.xml.bak";
    std::string old_text = kHead;
    // A block with a five-digit number takes 116 bytes, so the list comes to nearly 7 MB. Writing
    // that much takes long enough for some of the kills to fall in the middle of it.
    for (int i = 0; i < 60000; ++i)
        old_text += game_entry_block("Port " + std::to_string(i));
    old_text += "</gameList>\n";
    // Worked out before the fork, so the parent knows the complete new text whatever becomes of
    // the child.
    const std::string new_text = game_list_with(old_text, "Doom");
    for (int delay_us : {0, 200, 1000, 4000, 15000, 50000}) {
        write_text(list, old_text);
        std::error_code ec;
        // Removed in each round, so a backup found afterwards was made by this round's child.
        fs::remove(bak, ec);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            (void)add_game_entry(d.path, "Doom");
            // Leaves the child without running destructors or exit handlers, so it neither cleans
            // up the parent's folder nor goes on with the remaining tests.
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        // The child may have finished already. Until waitpid collects it, its process number stays
        // taken, so the signal cannot reach another process.
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is really gone; reading the files earlier could race with a write
        // still under way.
        waitpid(pid, &status, 0);
        std::string now = read_text(list);
        EXPECT_TRUE(now == old_text || now == new_text)
            << "size " << now.size() << " after " << delay_us << " us";
        if (fs::exists(bak)) {
            EXPECT_EQ(read_text(bak), old_text) << "after " << delay_us << " us";
        }
    }
}
