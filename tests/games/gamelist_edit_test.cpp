/*
 * Runs the edits of a gamelist.xml on real files in temporary folders and compares the file's text
 * before and after. Removal, repathing and cleaning take full paths or look at the disk, match
 * them against the paths written in the list, and report counts, names and leftover media. The
 * text a removal hands back is what put_back_game_entries() takes later. Through these tests runs
 * one rule: a list is written, and its backup made, when an entry changes, while a list that
 * cannot be read gives an error and keeps every byte. The last lookups find which lists cover a
 * given file.
 */
#include "ports/gamelist_edit.h"
#include "ports/ports.h"
#include "testutil.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
const std::string kHead = "<?xml version=\"1.0\"?>\n<gameList>\n";
const std::string kTail = "</gameList>\n";

// Path and extra lines go in as raw markup, so a caller writes &amp; itself and gives the extra
// lines their own indent and newline.
std::string entry(const std::string& path, const std::string& more = "") {
    return "  <game>\n    <path>" + path + "</path>\n" + more + "  </game>\n";
}

// Callers pass paths such as images/A.png without making the folder first, so they count on
// write_text() creating it.
void touch(const std::string& path) {
    write_text(path, "x");
}

// For results compared as sets, such as the leftover media, where the order is not part of what is
// tested.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}
} // namespace

// One list entry against one removed path, in the many ways a list may spell it.
TEST(GameListEdit, PathForms) {
    struct Case {
        const char* what;
        std::string value;  // the listed <path>
        std::string target; // the removed file, below the folder ("@" + name: a link to the folder)
        bool match;
    };
    // Values are decoded, trimmed and resolved before they are compared: "./sub/../././Game.cue"
    // becomes Game.cue although no folder sub exists. Letter case counts. A removed folder takes
    // the entries below it, but by whole name: "sub" covers sub/Game.cue and not sub2/Game.cue.
    // The removed files are never created, so matching cannot depend on them being on disk.
    const Case cases[] = {
        {"dot slash", "./Game.cue", "Game.cue", true},
        {"bare", "Game.cue", "Game.cue", true},
        {"subfolder", "./sub/Game.cue", "sub/Game.cue", true},
        {"subfolder removed whole", "./sub/Game.cue", "sub", true},
        {"folder of the same prefix only", "./sub2/Game.cue", "sub", false},
        {"entities", "./Tom &amp; Jerry &#x26; &#38;co &lt;1&gt;.cue", "Tom & Jerry & &co <1>.cue", true},
        {"CDATA", "<![CDATA[./A&B.cue]]>", "A&B.cue", true},
        {"spaces around", "\n      ./Game.cue  ", "Game.cue", true},
        {"dots inside", "./sub/../././Game.cue", "Game.cue", true},
        {"doubled slashes", ".//sub//Game.cue", "sub/Game.cue", true},
        {"absolute", "@/Game.cue", "Game.cue", true},
        {"absolute through the real folder", "@real/Game.cue", "@link/Game.cue", true},
        {"other file", "./Game.cue", "Other.cue", false},
        {"same name in a subfolder", "./Game.cue", "sub/Game.cue", false},
        {"letter case differs", "./game.cue", "Game.cue", false},
        {"empty path", "", "Game.cue", false},
    };
    for (const Case& c : cases) {
        TempDir d;
        fs::create_directories(d / "real");
        // Two names for one folder, so the list and the removed file can be given through
        // different ones and must still meet.
        fs::create_symlink(d / "real", d / "link");
        const std::string folder = d / "real";
        std::string value = c.value;
        // The longer prefix is tested first, since "@real" also starts with "@" and would
        // otherwise leave "real" in the path.
        if (value.starts_with("@real"))
            value = folder + value.substr(5);
        else if (value.starts_with("@"))
            value = folder + value.substr(1);
        // A second entry that no case names; it shows that a match removes one entry and not its
        // neighbour.
        const std::string keep = entry("./Keep.cue");
        const std::string list_text = kHead + entry(value) + keep + kTail;
        write_text(folder + "/gamelist.xml", list_text);
        // The list is opened through the link, the removed file named through the real folder or the link.
        std::string target =
            c.target.starts_with("@link/") ? d / ("link/" + c.target.substr(6)) : folder + "/" + c.target;
        auto r = remove_game_list_entries(d / "link/gamelist.xml", {target});
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(r->removed, c.match ? 1u : 0u) << c.what;
        // Without a match the file is not rewritten at all, and so no backup appears either.
        EXPECT_EQ(r->written, c.match) << c.what;
        EXPECT_EQ(read_text(folder + "/gamelist.xml"), c.match ? kHead + keep + kTail : list_text) << c.what;
        EXPECT_EQ(fs::exists(folder + "/gamelist.xml.bak"), c.match) << c.what;
    }
}

// A removal must take out its own entry and leave the rest of the text as it stood, whatever style
// the list is in.
TEST(GameListEdit, LayoutKept) {
    const std::string game = "<game><path>./Game.cue</path></game>";
    const std::string keep = "<game><path>./Keep.cue</path></game>";
    struct Case {
        const char* what;
        std::string before, after;
    };
    // An entry alone on its lines goes with its indent and line ending, so no blank line stays: "
    // game, newline, two spaces, keep" becomes "  keep". On a shared line just the element goes. A
    // ">" inside quotes or in the doctype does not end a tag, a commented entry is no entry, and a
    // folder element with the same path is removed like a game.
    const Case cases[] = {
        {"own lines", kHead + "  " + game + "\n  " + keep + "\n" + kTail, kHead + "  " + keep + "\n" + kTail},
        {"CRLF and tabs",
         "<gameList>\r\n\t<game>\r\n\t\t<path>./Game.cue</path>\r\n\t</game>\r\n\t" + keep +
             "\r\n</gameList>\r\n",
         "<gameList>\r\n\t" + keep + "\r\n</gameList>\r\n"},
        {"one line", "<gameList>" + game + keep + "</gameList>", "<gameList>" + keep + "</gameList>"},
        {"byte order mark", "\xEF\xBB\xBF" + kHead + game + "\n" + kTail, "\xEF\xBB\xBF" + kHead + kTail},
        {"comments stay, a commented entry too",
         kHead + "<!-- scraped -->\n<!-- " + game + " -->\n" + game + "\n" + kTail,
         kHead + "<!-- scraped -->\n<!-- " + game + " -->\n" + kTail},
        {"comment inside the entry goes with it",
         kHead + "<game><!-- <path>./Keep.cue</path> --><path>./Game.cue</path></game>\n" + keep + "\n" +
             kTail,
         kHead + keep + "\n" + kTail},
        {"attributes and other elements",
         kHead + "<provider><System>psx</System></provider>\n" +
             "<game id=\"7\" source='a>b'><path>./Game.cue</path><desc>a &amp; "
             "b</desc><rating>0.8</rating></game>\n" +
             kTail,
         kHead + "<provider><System>psx</System></provider>\n" + kTail},
        {"folder entry with the game",
         kHead + "<folder><path>./Game.cue</path></folder>\n" + game + "\n" + kTail, kHead + kTail},
        {"doctype", "<!DOCTYPE gameList [<!ENTITY x \"y\">]>\n<gameList>\n" + game + "\n</gameList>",
         "<!DOCTYPE gameList [<!ENTITY x \"y\">]>\n<gameList>\n</gameList>"},
        {"empty-tagged list", "<gameList/>\n", "<gameList/>\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_text(d / "gamelist.xml", c.before);
        auto r = remove_game_list_entries(d / "gamelist.xml", {d / "Game.cue"});
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(read_text(d / "gamelist.xml"), c.after) << c.what;
        // The one case where both texts are equal is the list without entries, which must succeed
        // and report that nothing was written.
        EXPECT_EQ(r->written, c.before != c.after) << c.what;
    }
}

// Files that belonged to a removed entry are offered for deletion, not deleted. The entry for A
// names nine media values, and two files are left to offer.
TEST(GameListEdit, RemovalOffersOnlyUnsharedMedia) {
    TempDir d;
    TempDir outside;
    for (const char* f :
         {"A.cue", "images/A.png", "videos/A.mp4", "images/shared.png", "images/B-marquee.png"})
        touch(d / f);
    touch(outside / "out.png");
    touch(outside / "x.png");
    // A link inside the list's folder that leads out of it: linked/x.png looks local but its file
    // is elsewhere, so it must not be offered.
    fs::create_symlink(outside.path, d / "linked");
    // A folder with a picture's name, to show that a directory is not offered as media.
    fs::create_directories(d / "images/dir.png");
    // What keeps a value out: another entry still uses it (shared.png), it lies outside the folder
    // (out.png, x.png), it is missing, or it is a directory. images/A.png appears twice, once
    // relative and once absolute, and must be offered once.
    const std::string a = entry("./A.cue", "    <name>Alpha &amp; Co</name>\n"
                                           "    <image>./images/A.png</image>\n"
                                           "    <video>videos/A.mp4</video>\n"
                                           "    <thumbnail>./images/shared.png</thumbnail>\n"
                                           "    <marquee>../" +
                                               last_component(outside.path) +
                                               "/out.png</marquee>\n"
                                               "    <fanart>./linked/x.png</fanart>\n"
                                               "    <boxart>./images/missing.png</boxart>\n"
                                               "    <wheel>./images/dir.png</wheel>\n"
                                               "    <manual>" +
                                               d.path + "/images/A.png</manual>\n");
    const std::string b = entry("./B.cue", "    <image>./images/shared.png</image>\n"
                                           "    <marquee>./images/B-marquee.png</marquee>\n");
    write_text(d / "gamelist.xml", kHead + a + b + kTail);
    // Unlisted.cue matches no entry and adds nothing to the count or to the removed paths; it is
    // not an error.
    auto r = remove_game_list_entries(d / "gamelist.xml", {d / "A.cue", d / "Unlisted.cue"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->removed, 1u);
    EXPECT_EQ(r->removed_paths, std::vector<std::string>{d / "A.cue"});
    EXPECT_EQ(r->removed_names, std::vector<std::string>{"Alpha & Co"});
    EXPECT_EQ(sorted(r->orphan_media), sorted({d / "images/A.png", d / "videos/A.mp4"}));
    EXPECT_EQ(read_text(d / "gamelist.xml"), kHead + b + kTail);

    // The last user of the shared picture goes: now it is offered.
    r = remove_game_list_entries(d / "gamelist.xml", {d / "B.cue"});
    ASSERT_TRUE(r) << r.error();
    // An entry without a name element is reported by its file name.
    EXPECT_EQ(r->removed_names, std::vector<std::string>{"B.cue"});
    EXPECT_EQ(sorted(r->orphan_media), sorted({d / "images/shared.png", d / "images/B-marquee.png"}));
    EXPECT_EQ(read_text(d / "gamelist.xml"), kHead + kTail);
}

// Follows renames and moves in one call: files, a whole folder, a picture, and files that leave
// the list's folder.
TEST(GameListEdit, Repath) {
    TempDir d;
    TempDir away;
    touch(d / "images/D.png");
    touch(d / "images/shared.png");
    const std::string abs = d.path;
    write_text(d / "gamelist.xml", kHead + entry("./A.cue", "    <image>./images/A.png</image>\n") +
                                       entry("B.cue") + entry(abs + "/C.cue") +
                                       entry("./sub/x.cue", "    <image>./sub/x.png</image>\n") +
                                       entry("./D.cue", "    <image>./images/D.png</image>\n"
                                                        "    <thumbnail>./images/shared.png</thumbnail>\n") +
                                       entry("./E.cue", "    <image>./images/shared.png</image>\n") +
                                       "<!-- <path>./A.cue</path> -->\n" + kTail);
    // Six values change: the paths of A, B and C, then both the path and the image below sub, and
    // the image of A. D.cue moves out of the folder, so its entry is removed and not repathed. The
    // last pair concerns no listed file.
    auto r = repath_game_entries(d / "gamelist.xml", {{d / "A.cue", d / "A & 2.cue"},
                                                      {d / "B.cue", d / "sub2/B.cue"},
                                                      {d / "C.cue", d / "C2.cue"},
                                                      {d / "sub", d / "disc"},
                                                      {d / "images/A.png", away / "A.png"},
                                                      {d / "D.cue", away / "D.cue"},
                                                      {d / "Unlisted.cue", d / "U.cue"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->repathed, 6u);
    EXPECT_EQ(r->removed, 1u);
    // The moved-out game is reported by its old path. Its own picture is left without a user,
    // while shared.png is still named by E.
    EXPECT_EQ(r->moved_out, std::vector<std::string>{d / "D.cue"});
    EXPECT_EQ(r->orphan_media, std::vector<std::string>{d / "images/D.png"});
    // Each value keeps its form: "./" stays, a bare path stays bare, an absolute one stays
    // absolute, and "&" is written as an entity. The picture that went outside the folder can no
    // longer be relative and becomes absolute. The path in the comment is not touched.
    EXPECT_EQ(read_text(d / "gamelist.xml"),
              kHead + entry("./A &amp; 2.cue", "    <image>" + away.path + "/A.png</image>\n") +
                  entry("sub2/B.cue") + entry(abs + "/C2.cue") +
                  entry("./disc/x.cue", "    <image>./disc/x.png</image>\n") +
                  entry("./E.cue", "    <image>./images/shared.png</image>\n") +
                  "<!-- <path>./A.cue</path> -->\n" + kTail);

    // Renames that touch nothing listed write nothing.
    fs::remove(d / "gamelist.xml.bak");
    const std::string now = read_text(d / "gamelist.xml");
    // Nor does the list's own folder moving (the list goes with it).
    r = repath_game_entries(d / "gamelist.xml", {{d / "Z.cue", d / "Y.cue"}, {d.path, away / "psx"}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->written);
    EXPECT_EQ(read_text(d / "gamelist.xml"), now);
    EXPECT_FALSE(fs::exists(d / "gamelist.xml.bak"));
    // Removing the list's own folder matches none of the entries, although they all lie below it;
    // the trailing slash must not change that.
    r = remove_game_list_entries(d / "gamelist.xml", {d.path + "/"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->written);
    EXPECT_EQ(read_text(d / "gamelist.xml"), now);
}

TEST(GameListEdit, CleanDryRunAndReal) {
    TempDir d;
    touch(d / "Here.cue");
    touch(d / "sub/Here.cue");
    fs::create_directories(d / "Disc folder");
    // The link itself exists even though its target does not, so its entry counts as present and
    // stays.
    fs::create_symlink("nowhere", d / "Dangling.cue");
    TempDir out;
    touch(out / "There.cue");
    // What cleaning must keep: files, a folder, a dangling link, a file outside the list's folder,
    // an absolute path whose folders do not exist, an entry with an empty path, and an entry
    // inside a comment.
    const std::string kept = entry("./Here.cue") + entry("sub/Here.cue") + entry("./Disc folder") +
                             entry("./Dangling.cue") + entry(out.path + "/There.cue") +
                             entry("/no-such-card-vek/roms/psx/Away.cue") + entry("") + "<!-- " +
                             entry("./Gone3.cue") + " -->\n";
    // Three entries are stale. Gone4.cue is outside as well, but its folder is there, so the file
    // is known to be missing. Gone2.cue lies below the list's own folder and goes even though
    // missing-sub does not exist.
    const std::string text = kHead + entry("./Gone.cue", "    <name> Gone </name>\n") + kept +
                             entry("./missing-sub/Gone2.cue") + entry(out.path + "/Gone4.cue") + kTail;
    write_text(d / "gamelist.xml", text);

    // The dry run reports the same count and names that the real run will act on, but leaves both
    // the list and the backup alone.
    auto dry = clean_game_list(d / "gamelist.xml", true);
    ASSERT_TRUE(dry) << dry.error();
    EXPECT_EQ(dry->removed, 3u);
    // In list order. The spaces around the written name are trimmed, and entries without a name
    // show their file name.
    EXPECT_EQ(dry->removed_names, (std::vector<std::string>{"Gone", "Gone2.cue", "Gone4.cue"}));
    EXPECT_FALSE(dry->written);
    EXPECT_EQ(read_text(d / "gamelist.xml"), text);
    EXPECT_FALSE(fs::exists(d / "gamelist.xml.bak"));

    auto real = clean_game_list(d / "gamelist.xml", false);
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(real->removed, 3u);
    // Reported as full paths: "./missing-sub/Gone2.cue" is resolved against the folder of the
    // list.
    EXPECT_EQ(real->removed_paths,
              (std::vector<std::string>{d / "Gone.cue", d / "missing-sub/Gone2.cue", out / "Gone4.cue"}));
    EXPECT_TRUE(real->written);
    EXPECT_EQ(read_text(d / "gamelist.xml"), kHead + kept + kTail);
    EXPECT_EQ(read_text(d / "gamelist.xml.bak"), text);

    // Clean already: nothing written, the backup stays the one before.
    write_text(d / "gamelist.xml.bak", "older");
    real = clean_game_list(d / "gamelist.xml", false);
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(real->removed, 0u);
    EXPECT_FALSE(real->written);
    EXPECT_EQ(read_text(d / "gamelist.xml.bak"), "older");
}

// A list that cannot be read in full is refused by every edit, since rewriting it could lose
// entries.
TEST(GameListEdit, DamagedListsLeftAlone) {
    const std::string game = "<game><path>./Game.cue</path></game>\n";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // The whole list is checked and not just the entry to remove: the stray ampersand sits in
    // another game, and the undefined entity in a name. A root tag that closes only inside a
    // comment does not count as closed. A list in another encoding, declared or found by its
    // bytes, gets its own error, as does a different root element.
    const Case cases[] = {
        {"cut short", kHead + game, kGameListDamaged},
        {"cut inside an entry", kHead + "<game><path>./Game.cue</pa", kGameListDamaged},
        {"closing tags crossed", kHead + "<game><path>./Game.cue</game></path>\n" + kTail, kGameListDamaged},
        {"unknown entity", kHead + "<game><path>./Game.cue</path><name>&eacute;</name></game>\n" + kTail,
         kGameListDamaged},
        {"stray ampersand", kHead + "<game><path>./A & B.cue</path></game>\n" + game + kTail,
         kGameListDamaged},
        {"reference to NUL", kHead + "<game><path>./Game&#0;.cue</path></game>\n" + kTail, kGameListDamaged},
        {"comment never closed", kHead + game + "<!-- " + kTail, kGameListDamaged},
        {"second root", kHead + game + kTail + "<gameList></gameList>\n", kGameListDamaged},
        {"text after the root", kHead + game + kTail + "junk\n", kGameListDamaged},
        {"closing tag only in a comment", kHead + game + "<!-- </gameList> -->\n", kGameListDamaged},
        {"another root", "<games>\n" + game + "</games>\n", kGameListNotGameList},
        {"not UTF-8", kHead + "<game><path>./Game.cue</path><name>Caf\xe9</name></game>\n" + kTail,
         kGameListNotUtf8},
        {"another encoding declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<gameList>\n" + game + kTail, kGameListNotUtf8},
    };
    for (const Case& c : cases) {
        TempDir d;
        write_text(d / "gamelist.xml", c.text);
        // Game.cue is listed in each text, so a lenient reader would find something to remove and
        // change the file.
        auto r = remove_game_list_entries(d / "gamelist.xml", {d / "Game.cue"});
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
        auto cl = clean_game_list(d / "gamelist.xml", false);
        ASSERT_FALSE(cl) << c.what;
        EXPECT_EQ(cl.error(), c.error) << c.what;
        EXPECT_FALSE(repath_game_entries(d / "gamelist.xml", {{d / "Game.cue", d / "G.cue"}})) << c.what;
        EXPECT_EQ(read_text(d / "gamelist.xml"), c.text) << c.what;
        // The list is the sole file in the folder: no backup and no half-written copy is left
        // behind.
        EXPECT_EQ(names_in(d.path), std::vector<std::string>{"gamelist.xml"}) << c.what;
    }
    // A blank list has no entries; no list at all is nothing to do.
    TempDir d;
    // Both cases succeed with a count of 0, unlike the damaged texts above, and neither creates a
    // file.
    write_text(d / "gamelist.xml", " \n");
    EXPECT_EQ(clean_game_list(d / "gamelist.xml", false)->removed, 0u);
    EXPECT_EQ(remove_game_list_entries(d / "none.xml", {d / "Game.cue"})->removed, 0u);
    EXPECT_EQ(names_in(d.path), std::vector<std::string>{"gamelist.xml"});
}

TEST(GameListEdit, LinksAndBackups) {
    // A list that is a link: as with the Ports list, the target is written, the
    // link stays, the backup sits beside the link; values are relative to the
    // link's folder, where the front-end reads the list.
    TempDir d;
    TempDir store;
    const std::string text = kHead + entry("./Game.cue") + entry("./Keep.cue") + kTail;
    write_text(store / "psx.xml", text);
    fs::create_symlink(store / "psx.xml", d / "gamelist.xml");
    // The removed file is named in the link's folder, not in the one that holds psx.xml; resolving
    // "./Game.cue" against the target's folder would find no match.
    auto r = remove_game_list_entries(d / "gamelist.xml", {d / "Game.cue"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::is_symlink(d / "gamelist.xml"));
    EXPECT_EQ(read_text(store / "psx.xml"), kHead + entry("./Keep.cue") + kTail);
    EXPECT_EQ(read_text(d / "gamelist.xml.bak"), text);
    // Writing through the link leaves nothing extra beside the target.
    EXPECT_EQ(names_in(store.path), std::vector<std::string>{"psx.xml"});

    // A backup that holds a damaged list may hold what the list lost: it stays.
    const std::string cut = kHead + entry("./Lost.cue");
    write_text(d / "gamelist.xml.bak", cut);
    write_text(store / "psx.xml", text);
    ASSERT_TRUE(remove_game_list_entries(d / "gamelist.xml", {d / "Keep.cue"}));
    EXPECT_EQ(read_text(d / "gamelist.xml.bak"), cut);
    EXPECT_EQ(read_text(store / "psx.xml"), kHead + entry("./Game.cue") + kTail);

    // A link to nowhere and a folder in the list's place fail with the system's text.
    TempDir e;
    // A link whose target is gone is an error and not the "no list, nothing to do" case, because
    // something does stand in the list's place.
    fs::create_symlink("nowhere.xml", e / "gamelist.xml");
    auto bad = clean_game_list(e / "gamelist.xml", false);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("(os error "), std::string::npos) << bad.error();
    TempDir f;
    fs::create_directories(f / "gamelist.xml");
    bad = remove_game_list_entries(f / "gamelist.xml", {f / "Game.cue"});
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("(os error "), std::string::npos) << bad.error();
}

// A list can cover files in its own folder and one level further down, so a file may belong to two
// lists.
TEST(GameListEdit, GoverningLists) {
    TempDir d;
    touch(d / "psx/gamelist.xml");
    touch(d / "psx/multi/gamelist.xml");
    touch(d / "psx/multi/deep/x.cue");
    touch(d / "snes/y.sfc");
    EXPECT_EQ(game_lists_for(d / "psx/Game.cue"), std::vector<std::string>{d / "psx/gamelist.xml"});
    EXPECT_EQ(game_lists_for(d / "psx/sub/Game.cue"), std::vector<std::string>{d / "psx/gamelist.xml"});
    // Nearest list first: the one in multi, then the one above it.
    EXPECT_EQ(game_lists_for(d / "psx/multi/x.cue"),
              (std::vector<std::string>{d / "psx/multi/gamelist.xml", d / "psx/gamelist.xml"}));
    // From deep, the list in multi is one level up and applies; the one in psx is two levels up
    // and does not.
    EXPECT_EQ(game_lists_for(d / "psx/multi/deep/x.cue"),
              std::vector<std::string>{d / "psx/multi/gamelist.xml"});
    EXPECT_TRUE(game_lists_for(d / "snes/y.sfc").empty());
    // Turns the lookup around: one group per list, with the paths it covers. B.cue is in two
    // groups, y.sfc in none. The psx group comes first because A.cue already opened it, even
    // though multi is nearer to B.cue.
    auto groups = game_lists_for_paths({d / "psx/A.cue", d / "snes/y.sfc", d / "psx/multi/B.cue"});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, d / "psx/gamelist.xml");
    EXPECT_EQ(groups[0].second, (std::vector<std::string>{d / "psx/A.cue", d / "psx/multi/B.cue"}));
    EXPECT_EQ(groups[1].first, d / "psx/multi/gamelist.xml");
    EXPECT_EQ(groups[1].second, std::vector<std::string>{d / "psx/multi/B.cue"});
}

// What a removal took out goes back whole: before the list's end, in its own
// lines and line endings, never twice, into a new list when there is none,
// and never into a list that cannot be read.
TEST(GameListEdit, RemovedEntriesGoBack) {
    const std::string a =
        entry("./a.zip", "    <name>Tom &amp; Jerry</name>\n    <playcount>7</playcount>\n");
    // The same entry with the other line ending, as it must look after going into a CRLF list,
    // though it was taken from a list with plain newlines.
    const std::string a_crlf = "  <game>\r\n    <path>./a.zip</path>\r\n    <name>Tom &amp; Jerry</name>\r\n"
                               "    <playcount>7</playcount>\r\n  </game>\r\n";
    const std::string b = entry("./b.zip");
    const std::string crlf = "<gameList>\r\n<game><path>./b.zip</path></game>\r\n</gameList>\r\n";
    struct Case {
        const char* what;
        std::string before; // the list when the entries come back; empty: no list
        std::string after;
        std::size_t back;  // entries put back
        std::string error; // when refused
    };
    // The entry goes in just before the closing root tag, which first gets a line of its own when
    // it shares one. "a.zip" and "./a.zip" are the same file, so that case adds nothing and leaves
    // the present entry without the old name and play count. Where no list exists a new one is
    // made with the usual head and tail.
    const Case cases[] = {
        {"beside another", kHead + b + kTail, kHead + b + a + kTail, 1, ""},
        {"into an empty list", kHead + kTail, kHead + a + kTail, 1, ""},
        {"no list", "", kHead + a + kTail, 1, ""},
        {"already back, written another way", kHead + entry("a.zip") + kTail, kHead + entry("a.zip") + kTail,
         0, ""},
        {"closing tag after an entry on its line", kHead + "  <game><path>./b.zip</path></game></gameList>\n",
         kHead + "  <game><path>./b.zip</path></game>\n" + a + "</gameList>\n", 1, ""},
        {"CRLF", crlf, "<gameList>\r\n<game><path>./b.zip</path></game>\r\n" + a_crlf + "</gameList>\r\n", 1,
         ""},
        {"damaged", kHead + "  <game>\n", kHead + "  <game>\n", 0, kGameListDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        touch(d / "a.zip");
        write_text(d / "gamelist.xml", kHead + a + kTail);
        auto removed = remove_game_list_entries(d / "gamelist.xml", {d / "a.zip"});
        ASSERT_TRUE(removed) << removed.error();
        // Asserted because the rest of the test feeds this text back in: it must be the entry with
        // its indent and its last newline.
        ASSERT_EQ(removed->removed_text, a);
        // The list may have changed or vanished since the removal, so it is replaced or deleted
        // here before the entry comes back.
        if (c.before.empty())
            fs::remove(d / "gamelist.xml");
        else
            write_text(d / "gamelist.xml", c.before);
        auto r = put_back_game_entries(d / "gamelist.xml", removed->removed_text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            // The result is the number of entries put back, so 0 is a success that found the game
            // already listed.
            EXPECT_EQ(*r, c.back);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        }
        // Checked on failure too: the damaged list must still read exactly as before.
        EXPECT_EQ(read_text(d / "gamelist.xml"), c.after);
    }
}
