/*
 * Checks how the gamelist.xml text is built, edited and saved. The first two tests work on strings
 * alone: they fix the exact bytes of an entry and run one table of list texts through both adding
 * and removing. The third goes through add_game_entry and remove_game_entries in a temporary
 * folder and follows the list and its backup from step to step, so its steps depend on their
 * order. The last kills a child process in the middle of a write and accepts just the complete old
 * or the complete new text.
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
// These 33 bytes plus the 12 of the closing tag and its newline give the 45 that Texts expects of
// the empty list.
const std::string kHead = "<?xml version=\"1.0\"?>\n<gameList>\n";
const std::string kDoom =
    "  <game>\n    <path>./Doom.sh</path>\n    <name>Doom</name>\n    <image>./Doom.png</image>\n  </game>\n";
} // namespace

TEST(GameList, Texts) {
    EXPECT_EQ(kEmptyGameList.size(), 45u);
    EXPECT_EQ(game_entry_block("Doom"), kDoom);
    EXPECT_EQ(escape_game_name("Tom & Jerry <2> \"'"), "Tom &amp; Jerry &lt;2&gt; \"'");
    // The ampersand is escaped whatever follows it, so a name that already looks like an entity is
    // escaped again and reads back as typed.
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
    // Adding puts the block before the last closing tag; without such a tag the old text is
    // dropped and a fresh list is started, so the X entry is lost. A path that occurs anywhere,
    // even outside a block, counts as listed and stops the adding. Removing is stricter: it cuts
    // only from a game's opening tag to its own closing tag, and leaves the text alone when
    // another block opens first or none closes.
    const Case cases[] = {
        {"empty list", empty, "Doom", withDoom, empty},
        {"already listed", withDoom, "Doom", withDoom, kHead + "  \n</gameList>\n"},
        {"closed twice", kHead + "</gameList>\n</gameList>\n", "Doom",
         kHead + "</gameList>\n" + kDoom + "</gameList>\n", kHead + "</gameList>\n</gameList>\n"},
        {"no closing tag", kHead + "  <game><path>./X.sh</path></game>\n", "Doom", withDoom,
         kHead + "  <game><path>./X.sh</path></game>\n"},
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
    // Both functions get the same input text, so the removed column is the result for the text
    // before the adding, not after it.
    for (const Case& c : cases) {
        EXPECT_EQ(game_list_with(c.text, c.name), c.added) << c.what;
        EXPECT_EQ(game_list_without(c.text, c.name), c.removed) << c.what;
    }
    // Removing the only entry of a file written by the installer.
    EXPECT_EQ(game_list_without(game_list_with(empty, "Doom"), "Doom"), kHead + "  \n</gameList>\n");
}

TEST(GameList, FilesAndBackups) {
    TempDir d;
    const std::string list = d / "gamelist.xml", bak = d / "gamelist.xml.bak";

    // No list yet: the backup holds the empty list.
    ASSERT_TRUE(add_game_entry(d.path, "Doom"));
    EXPECT_EQ(read_text(bak), std::string(kEmptyGameList));
    EXPECT_EQ(read_text(list), kHead + kDoom + "</gameList>\n");

    // Listed already: unchanged, backup untouched.
    write_text(bak, "older");
    ASSERT_TRUE(add_game_entry(d.path, "Doom"));
    EXPECT_EQ(read_text(bak), "older");
    EXPECT_EQ(read_text(list), kHead + kDoom + "</gameList>\n");

    // The backup test looks for the unescaped name, which the escaped entry does not hold.
    ASSERT_TRUE(add_game_entry(d.path, "Tom & Jerry <2>"));
    const std::string two = kHead + kDoom + game_entry_block("Tom & Jerry <2>") + "</gameList>\n";
    EXPECT_EQ(read_text(list), two);
    write_text(bak, "older");
    ASSERT_TRUE(add_game_entry(d.path, "Tom & Jerry <2>"));
    // The marker is gone although the list did not change: the name with its plain ampersand was
    // not found in the text, so the backup was written again from the current list.
    EXPECT_EQ(read_text(bak), two);
    EXPECT_EQ(read_text(list), two);

    // Removal backs up what it read, even when nothing was removed.
    ASSERT_TRUE(remove_game_entries(d.path, "Nothing"));
    EXPECT_EQ(read_text(bak), two);
    ASSERT_TRUE(remove_game_entries(d.path, "Doom"));
    EXPECT_EQ(read_text(bak), two);
    EXPECT_EQ(read_text(list), kHead + "  \n" + game_entry_block("Tom & Jerry <2>") + "</gameList>\n");
    // Nothing but the list and its backup may remain, so a temporary file left by one of the
    // writes above fails here.
    for (const auto& e : fs::directory_iterator(d.path))
        EXPECT_TRUE(e.path().filename() == "gamelist.xml" || e.path().filename() == "gamelist.xml.bak")
            << e.path();

    // A list in another encoding is never replaced.
    const std::string latin1 = kHead + "  <game><name>Caf\xe9</name></game>\n</gameList>\n";
    write_text(list, latin1);
    write_text(bak, "older");
    auto r = add_game_entry(d.path, "Doom2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "gamelist.xml is not UTF-8 text");
    // Adding reports the encoding as an error, while removing returns success; both leave the list
    // and the backup as they were.
    EXPECT_TRUE(remove_game_entries(d.path, "Doom"));
    EXPECT_EQ(read_text(list), latin1);
    EXPECT_EQ(read_text(bak), "older");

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
    // The ports folder itself must exist: adding an entry does not succeed in a folder that is not
    // there.
    EXPECT_FALSE(add_game_entry(f / "missing", "Doom"));
}

// A writer killed at any moment leaves the old or the new list whole, and the
// backup absent or whole.
TEST(GameList, KilledWriterLeavesOldOrNewFile) {
    TempDir d;
    const std::string list = d / "gamelist.xml", bak = d / "gamelist.xml.bak";
    std::string old_text = kHead;
    // The 60000 entries make a list of about 6.9 MB, so that writing it takes long enough for a
    // kill to land in the middle.
    for (int i = 0; i < 60000; ++i)
        old_text += game_entry_block("Port " + std::to_string(i));
    old_text += "</gameList>\n";
    const std::string new_text = game_list_with(old_text, "Doom");
    // The delays spread the kill from before the child has done much to a point where it may have
    // finished; either outcome is accepted.
    for (int delay_us : {0, 200, 1000, 4000, 15000, 50000}) {
        write_text(list, old_text);
        std::error_code ec;
        // Without this a backup from an earlier round could be taken for one written by this
        // round's child.
        fs::remove(bak, ec);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            (void)add_game_entry(d.path, "Doom");
            // Leaves at once, so the child neither flushes the stdio buffers it inherited nor goes
            // on with the parent's tests.
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        // The kill has to come before waitpid: until the child is reaped its pid cannot be given
        // to another process, even if it has already exited.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        std::string now = read_text(list);
        EXPECT_TRUE(now == old_text || now == new_text)
            << "size " << now.size() << " after " << delay_us << " us";
        if (fs::exists(bak)) {
            EXPECT_EQ(read_text(bak), old_text) << "after " << delay_us << " us";
        }
    }
}
