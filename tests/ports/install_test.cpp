/*
 * Runs packages through inspection, installation, upgrade and uninstallation, and compares the
 * resulting folders as whole trees. Packages are built either from a source folder or entry by
 * entry, then go through inspect_package and install_package into a ports folder that also holds
 * the game list. Uninstalling moves a port into a batch in the bin, from which restore_batch and
 * then settle_pending_entries bring back the files and the list entry. Many tests take a snapshot
 * of the ports folder first and require the same tree after a refusal, a cancellation or a damaged
 * archive. The last two tests mount small file systems to meet full, read-only and separate
 * volumes.
 */
#include "base/error.h"
#include "fileops/trash.h"
#include "ports/ports.h"
#include "ports_fixture.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Tree = std::map<std::string, std::string>;

namespace {
// Lists are expected as this head, then blocks, then the closing tag.
const std::string kHead = "<?xml version=\"1.0\"?>\n<gameList>\n";

// Gives each test its own temporary folder with the places a package passes through: src is packed
// into inbox, installed into ports and uninstalled into the bin.
struct Install : ::testing::Test {
    TempDir d;
    // These initialisers use d, so d has to be declared before them: members are initialised in
    // the order of their declaration.
    std::string ports = d / "ports", inbox = d / "inbox", src = d / "src", bin = d / "trash";
    // The ports folder and the bin are deliberately not made here, so a first install has to
    // create the ports folder itself.
    void SetUp() override {
        fs::create_directories(inbox);
        fs::create_directories(src);
    }
    // Packs the files of src (Info-ZIP) into the inbox.
    std::string pack(const std::string& zip_name) {
        std::string z = inbox + "/" + zip_name;
        zip_folder(z, src);
        return z;
    }
    // Inspects and installs in one step. A failed inspection gets the prefix "inspect: ", so a
    // test that compares the bare error text also proves that the package got past inspection.
    std::expected<std::string, std::string> install(const std::string& zip) {
        auto pkg = inspect_package(zip);
        if (!pkg) return std::unexpected("inspect: " + pkg.error());
        // The bin receives whatever an upgrade displaces. The empty function means that nothing
        // cancels, and the null pointer that no bytes are counted.
        return install_package(*pkg, ports, InstallOptions{bin, {}, nullptr});
    }
    // The exact text of a list whose entries were added in this order with default details,
    // without the blank lines that removals leave behind.
    static std::string listed(const std::vector<std::string>& names) {
        std::string t = kHead;
        for (const std::string& n : names)
            t += game_entry_block(n);
        return t + "</gameList>\n";
    }
};
} // namespace

TEST_F(Install, PackageLayoutLandsAsUnzipped) {
    // The ecosystem's layout: a launcher and the game's folder at the top.
    write_text(src + "/Port Name.sh", "#!/bin/sh\nGAMEDIR=/roms/ports/portname\n");
    write_text(src + "/portname/port.json", R"({"version": 4, "items": ["Port Name.sh", "portname"]})");
    write_text(src + "/portname/game.bin", "v1");
    write_text(src + "/portname/data/level.wad", "WAD1");
    write_text(src + "/portname/old-only.txt", "from v1");
    std::string zip = pack("portname.zip");
    auto r = install(zip);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, ports + "/portname");
    // tree maps each relative path to the file's content, or to "d" for a folder. The list and its
    // backup are taken out because the list is checked by itself below.
    Tree t = tree(ports);
    t.erase("gamelist.xml");
    t.erase("gamelist.xml.bak");
    EXPECT_EQ(t, (Tree{{"Port Name.sh", "#!/bin/sh\nGAMEDIR=/roms/ports/portname\n"},
                       {"portname", "d"},
                       {"portname/port.json", R"({"version": 4, "items": ["Port Name.sh", "portname"]})"},
                       {"portname/game.bin", "v1"},
                       {"portname/data", "d"},
                       {"portname/data/level.wad", "WAD1"},
                       {"portname/old-only.txt", "from v1"}}));
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), listed({"Port Name"}));
    EXPECT_TRUE(fs::exists(zip)); // the package stays in the inbox
    struct stat sb{};
    ASSERT_EQ(::stat((ports + "/Port Name.sh").c_str(), &sb), 0);
    // All three execute bits must be set, for owner, group and others.
    EXPECT_EQ(sb.st_mode & 0111, 0111u); // packed without x bits, runnable all the same

    // The player's saves and settings inside the folder.
    write_text(ports + "/portname/saves/slot1.sav", "my save");
    write_text(ports + "/portname/conf.ini", "my settings");
    // Version 2: new launcher and files, a folder where a file was, no old-only.txt.
    fs::remove_all(src);
    // The source folder was just removed, so the second version carries just what is written from
    // here on.
    write_text(src + "/Port Name.sh", "#!/bin/sh\necho v2\n");
    write_text(src + "/portname/game.bin", "v2");
    write_text(src + "/portname/data/level.wad", "WAD2");
    // Makes old-only.txt a folder, where the installed version has a file of that name.
    write_text(src + "/portname/old-only.txt/now-a-folder", "v2");
    // Info-ZIP adds to an archive that already exists, so without this the new package would still
    // carry entries of the first version.
    fs::remove(zip);
    pack("portname.zip");
    // Taken before the upgrade: an equal inode number afterwards shows that the save was left in
    // place, not copied and put back.
    ino_t save_inode = inode(ports + "/portname/saves/slot1.sav");
    r = install(zip);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(ports + "/Port Name.sh"), "#!/bin/sh\necho v2\n");
    EXPECT_EQ(read_text(ports + "/portname/game.bin"), "v2");
    EXPECT_EQ(read_text(ports + "/portname/data/level.wad"), "WAD2");
    EXPECT_EQ(read_text(ports + "/portname/old-only.txt/now-a-folder"), "v2");
    EXPECT_EQ(read_text(ports + "/portname/saves/slot1.sav"), "my save");
    EXPECT_EQ(inode(ports + "/portname/saves/slot1.sav"), save_inode);
    EXPECT_EQ(read_text(ports + "/portname/conf.ini"), "my settings");
    // The launcher has kept its name, so the upgrade must not list it a second time.
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), listed({"Port Name"}));
    // The file in the way went to the bin, not away.
    bool binned = false;
    // Paths in the bin begin with a batch folder whose name is not known here, so just the end of
    // the path and the content are compared.
    for (const auto& [rel, content] : tree(bin))
        binned = binned || (rel.ends_with("/old-only.txt") && content == "from v1");
    EXPECT_TRUE(binned) << ::testing::PrintToString(tree(bin));
    // Extraction goes through a folder named ".install-" plus the port's name, which must be gone
    // after success.
    for (const auto& e : fs::directory_iterator(ports))
        EXPECT_FALSE(e.path().filename().string().starts_with(".install-")) << e.path();
}

// port.json's items are what the port owns: an upgrade sends to the bin what
// the installed version listed and the new one no longer carries.
TEST_F(Install, AnUpgradeRetiresTheItemsTheOldVersionOwnedAndTheNewOneDropped) {
    // The installed port.json is what the upgrade compares with. It names three items and one
    // optional item, and all four are carried by the first package.
    const char* v1_json =
        R"({"version": 4, "items": ["Old Name.sh", "pn", "pn-extra"], "items_opt": ["pn-opt"]})";
    write_text(src + "/Old Name.sh", "v1 launcher");
    write_text(src + "/pn/port.json", v1_json);
    write_text(src + "/pn/game.bin", "v1");
    write_text(src + "/pn-extra/lib.so", "v1 lib");
    write_text(src + "/pn-opt/opt.dat", "v1 opt");
    std::string zip = pack("pn.zip");
    ASSERT_TRUE(install(zip));
    write_text(ports + "/pn/saves/slot1.sav", "my save");
    write_text(ports + "/Other.sh", "another port"); // not listed by pn: stays
    // Puts a second port into the list, to show that the upgrade touches just the entry of the
    // launcher it retires.
    write_text(ports + "/gamelist.xml", listed({"Old Name", "Other"}));

    // Version 2: a new launcher name, pn-extra gone, pn-opt still carried; a
    // listed name the package carries in another case is the same entry.
    fs::remove_all(src);
    fs::remove(zip);
    write_text(src + "/New Name.sh", "v2 launcher");
    // "PN-OPT" differs from the installed "pn-opt" in case alone. The comparison ignores case, so
    // the old folder does not count as dropped and is not sent to the bin.
    write_text(src + "/pn/port.json", R"({"version": 4, "items": ["New Name.sh", "pn", "PN-OPT"]})");
    write_text(src + "/pn/game.bin", "v2");
    write_text(src + "/PN-OPT/opt.dat", "v2 opt");
    pack("pn.zip");
    // Makes sure the folder is there before the upgrade; otherwise the later check that it was
    // kept would say nothing about the upgrade.
    ASSERT_TRUE(fs::is_directory(ports + "/pn-opt"));
    auto r = install(zip);
    ASSERT_TRUE(r) << r.error();
    // One write of the list: its backup is the list as it was before the upgrade.
    EXPECT_EQ(read_text(ports + "/gamelist.xml.bak"), listed({"Old Name", "Other"}));
    Tree t = tree(ports);
    t.erase("gamelist.xml.bak");
    // Both spellings of the optional folder exist side by side, since the names differ on a
    // case-sensitive file system. In the list the old launcher's block leaves its blank "  \n",
    // and the new launcher's block comes last, after the other port.
    EXPECT_EQ(t, (Tree{{"New Name.sh", "v2 launcher"},
                       {"Other.sh", "another port"},
                       {"PN-OPT", "d"},
                       {"PN-OPT/opt.dat", "v2 opt"},
                       {"pn", "d"},
                       {"pn/port.json", R"({"version": 4, "items": ["New Name.sh", "pn", "PN-OPT"]})"},
                       {"pn/game.bin", "v2"},
                       {"pn/saves", "d"},
                       {"pn/saves/slot1.sav", "my save"},
                       {"pn-opt", "d"},
                       {"pn-opt/opt.dat", "v1 opt"},
                       {"gamelist.xml", kHead + "  \n" + game_entry_block("Other") +
                                            game_entry_block("New Name") + "</gameList>\n"}}))
        << ::testing::PrintToString(t);
    // The dropped items are in the bin, whole.
    std::set<std::string> binned;
    // Cuts off the batch folder and joins path and content, so "<batch>/pn-extra/lib.so" becomes
    // "pn-extra/lib.so=v1 lib". Folders, whose content reads "d", are left out.
    for (const auto& [rel, content] : tree(bin))
        if (content != "d") binned.insert(rel.substr(rel.find('/') + 1) + "=" + content);
    EXPECT_TRUE(binned.count("Old Name.sh=v1 launcher")) << ::testing::PrintToString(binned);
    EXPECT_TRUE(binned.count("pn-extra/lib.so=v1 lib")) << ::testing::PrintToString(binned);
}

TEST_F(Install, GameInfoGivesTheEntry) {
    // The commented block names another script and must be ignored. The image is given relative to
    // the game's folder, the thumbnail relative to the ports folder, and the video exists in
    // neither.
    const std::string info =
        "<?xml version=\"1.0\"?>\n<gameList>\n<!-- <game><path>./Wrong.sh</path></game> -->\n"
        "\t<game>\n\t\t<path>./Port Name.sh</path>\n\t\t<name>Port &amp; Name</name>\n"
        "\t\t<image>./cover.png</image>\n"
        "\t\t<thumbnail>./portname/shot.png</thumbnail>\n"
        "\t\t<video>./missing.mp4</video>\n\t</game>\n</gameList>\n";
    zip_items(inbox + "/p.zip", {{"Port Name.sh", "run"},
                                 {"portname/gameinfo.xml", info},
                                 {"portname/cover.png", "c"},
                                 {"portname/shot.png", "s"}});
    // A list with CRLF line ends and no XML line, to show that the entry adapts to the list and
    // not the other way round.
    write_text(ports + "/gamelist.xml", "<gameList>\r\n</gameList>\r\n");
    auto r = install(inbox + "/p.zip");
    ASSERT_TRUE(r) << r.error();
    // "./cover.png" has become "./portname/cover.png", because the picture lies in the game's
    // folder. The thumbnail's path was right already, and the missing video's path stays as
    // written. The block as a whole gets two spaces in front instead of the tab, while its inner
    // lines keep their tabs.
    EXPECT_EQ(
        read_text(ports + "/gamelist.xml"),
        "<gameList>\r\n  <game>\r\n\t\t<path>./Port Name.sh</path>\r\n\t\t<name>Port &amp; Name</name>\r\n"
        "\t\t<image>./portname/cover.png</image>\r\n\t\t<thumbnail>./portname/shot.png</thumbnail>\r\n"
        "\t\t<video>./missing.mp4</video>\r\n\t</game>\r\n</gameList>\r\n");
    // Installed again: listed once.
    ASSERT_TRUE(install(inbox + "/p.zip"));
    std::string list = read_text(ports + "/gamelist.xml");
    // The first and the last match are at the same position, so there is exactly one.
    EXPECT_EQ(list.find("<path>./Port Name.sh</path>"), list.rfind("<path>./Port Name.sh</path>"));

    // An upgrade brings new details: its block takes the old one's place, the
    // other entries stay.
    const std::string other = "  <game>\r\n    <path>./Other.sh</path>\r\n  </game>\r\n";
    // Cuts the list off at its closing tag, then adds the other entry and the tag again. The other
    // entry now follows the port's, so a block that was removed and appended instead of replaced
    // would show up in the wrong order.
    write_text(ports + "/gamelist.xml",
               list.substr(0, list.rfind("</gameList>")) + other + "</gameList>\r\n");
    std::string v2 = info;
    // 15 is the length of "Port &amp; Name" in its escaped form.
    v2.replace(v2.find("Port &amp; Name"), 15, "Port Name 2");
    // This package carries no pictures, yet the expected paths still lead into portname, where the
    // first install put them.
    zip_items(inbox + "/p2.zip", {{"Port Name.sh", "run"}, {"portname/gameinfo.xml", v2}});
    ASSERT_TRUE(install(inbox + "/p2.zip"));
    EXPECT_EQ(read_text(ports + "/gamelist.xml"),
              "<gameList>\r\n  <game>\r\n\t\t<path>./Port Name.sh</path>\r\n\t\t<name>Port Name 2</name>\r\n"
              "\t\t<image>./portname/cover.png</image>\r\n\t\t<thumbnail>./portname/shot.png</thumbnail>\r\n"
              "\t\t<video>./missing.mp4</video>\r\n\t</game>\r\n" +
                  other + "</gameList>\r\n");
    // Without a gameinfo.xml the listed entry stays as it is.
    const std::string before = read_text(ports + "/gamelist.xml");
    // With a new launcher text and no details, this separates the two effects: the file must
    // change and the list must not.
    zip_items(inbox + "/p3.zip", {{"Port Name.sh", "run3"}, {"portname/data", "d"}});
    ASSERT_TRUE(install(inbox + "/p3.zip"));
    EXPECT_EQ(read_text(ports + "/Port Name.sh"), "run3");
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), before);
}

TEST_F(Install, CancelledOrFailedLeavesTheEarlierVersionAsItWas) {
    zip_items(inbox + "/v1.zip", {{"Run.sh", "v1"}, {"run/a", "a1"}, {"run/b", "b1"}});
    ASSERT_TRUE(install(inbox + "/v1.zip"));
    // A file the package does not know, so the snapshot also covers what the player added.
    write_text(ports + "/run/save", "mine");
    const Tree before = tree(ports);
    zip_items(inbox + "/v2.zip", {{"Run.sh", "v2"}, {"run/a", "a2"}, {"run/b", "b2"}, {"run/c", "c2"}});
    auto pkg = inspect_package(inbox + "/v2.zip");
    ASSERT_TRUE(pkg);
    // The cancel function answers no stop_after times and then yes: with 2, the first two calls
    // return false and the third returns true. Since the install must fail even with 4, it has to
    // ask at least five times for this package.
    for (int stop_after : {0, 1, 2, 3, 4}) {
        int checks = 0;
        InstallOptions o{bin, [&] { return checks++ >= stop_after; }, nullptr, nullptr};
        auto r = install_package(*pkg, ports, o);
        ASSERT_FALSE(r) << stop_after;
        EXPECT_EQ(r.error(), "cancelled");
        // The snapshot has no ".install-" folder, so a leftover temporary folder would fail this
        // too.
        EXPECT_EQ(tree(ports), before) << stop_after;
    }
    // A damaged copy of v2 fails part-way: the same.
    std::string bytes = read_text(inbox + "/v2.zip");
    // The first match is the local header, because the central directory with its copy of the name
    // follows after all the entries.
    std::size_t at = bytes.find("run/c"); // the local header's name, its data right after it
    ASSERT_NE(at, std::string::npos);
    // The name "run/c" is five bytes long, so the four bytes inverted here start right behind it.
    for (std::size_t i = at + 5; i < at + 9; ++i)
        bytes[i] = static_cast<char>(~bytes[i]);
    write_text(inbox + "/v2.zip", bytes);
    std::atomic<std::uint64_t> bytes_done{0}, files_done{0};
    // Reuses the package inspected before the damage, so the failure comes from the extraction and
    // not from the inspection.
    auto r = install_package(*pkg, ports, InstallOptions{bin, {}, &bytes_done, &files_done});
    EXPECT_FALSE(r);
    EXPECT_EQ(tree(ports), before);
    // Run.sh, run/a and run/b were unpacked before run/c failed, each two bytes long, which makes
    // 3 files and 6 bytes. The failure does not set the counters back.
    EXPECT_EQ(files_done.load(), 3u); // counted while it ran
    EXPECT_EQ(bytes_done.load(), 6u);
}

TEST_F(Install, LooseFilesGoIntoTheGameFolder) {
    write_text(src + "/Doom.sh", "#!/bin/sh\necho doom\n");
    write_text(src + "/Doom.png", "PNG");
    write_text(src + "/level.wad", "WAD");
    std::string zip = pack("doom.zip");
    auto r = install(zip);
    ASSERT_TRUE(r) << r.error();
    // The name comes from the launcher "Doom.sh", not from "doom.zip".
    EXPECT_EQ(*r, ports + "/Doom");
    // The launcher is moved out of the game's folder, so there is no Doom/Doom.sh, while the
    // picture exists in both places.
    EXPECT_EQ(tree(ports), (Tree{{"Doom", "d"},
                                 {"Doom/Doom.png", "PNG"},
                                 {"Doom/level.wad", "WAD"},
                                 {"Doom.sh", "#!/bin/sh\necho doom\n"},
                                 {"Doom.png", "PNG"},
                                 {"gamelist.xml", listed({"Doom"})},
                                 {"gamelist.xml.bak", std::string(kEmptyGameList)}}));
    // Different inode numbers rule out a hard link, so changing one picture cannot change the
    // other.
    EXPECT_NE(inode(ports + "/Doom.png"), inode(ports + "/Doom/Doom.png")); // a copy

    // Again: the files are renamed over the old ones, the player's stay, one game-list entry.
    write_text(ports + "/Doom/level.wad", "changed");
    write_text(ports + "/Doom/save.dat", "mine");
    write_text(ports + "/Doom.sh", "old launcher");
    ASSERT_TRUE(install(zip));
    EXPECT_EQ(read_text(ports + "/Doom/level.wad"), "WAD");
    EXPECT_EQ(read_text(ports + "/Doom/save.dat"), "mine");
    EXPECT_EQ(read_text(ports + "/Doom.sh"), "#!/bin/sh\necho doom\n");
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), listed({"Doom"}));
    EXPECT_FALSE(fs::exists(ports + "/.install-Doom"));
}

TEST_F(Install, ReservedNamesAreRefusedBeforeAnythingIsWritten) {
    // Puts real content at reserved places, so the unchanged tree below shows that none of it was
    // overwritten or merged into.
    write_text(ports + "/gamelist.xml", listed({"Other"}));
    write_text(ports + "/portsgamer/waiting.zip", "zip");
    write_text(ports + "/.vek-files-trash/batch/x", "binned");
    const Tree before = tree(ports);
    struct Case {
        std::vector<ZipItem> items;
        std::string refused;
    };
    // A name can be refused in two ways. In the first four rows it comes from the launcher without
    // ".sh", which would name the game's folder: "gamelist.xml.sh" gives "gamelist.xml". In the
    // others it is a further entry at the top of the archive. "PortsGamer2" shows that neither
    // another case nor a digit at the end avoids the rule, and ".hidden" that a leading dot is
    // enough.
    const std::vector<Case> cases = {
        {{{"gamelist.xml.sh", "x"}}, "gamelist.xml"},
        {{{"portsgamer.sh", "x"}}, "portsgamer"},
        {{{"PortsGamer2.sh", "x"}}, "PortsGamer2"},
        {{{".vek-files-trash.sh", "x"}}, ".vek-files-trash"},
        {{{"Run.sh", "x"}, {"gamelist.xml", "<gameList/>"}, {"run/a", "a"}}, "gamelist.xml"},
        {{{"Run.sh", "x"}, {"gamelist.xml.bak", "old"}, {"run/a", "a"}}, "gamelist.xml.bak"},
        {{{"Run.sh", "x"}, {"portsgamer/evil.zip", "z"}}, "portsgamer"},
        {{{"Run.sh", "x"}, {".hidden/a", "z"}}, ".hidden"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string z = inbox + "/r" + std::to_string(i) + ".zip";
        zip_items(z, cases[i].items);
        auto r = install(z);
        ASSERT_FALSE(r) << i;
        // The text names the refused item as the package spells it, after the fixed message.
        EXPECT_EQ(r.error(), std::string(kReservedName) + ": " + cases[i].refused) << i;
        EXPECT_EQ(tree(ports), before) << i;
    }
}

TEST_F(Install, ScriptInsideTopFolder) {
    write_text(src + "/Doom/Doom.sh", "run");
    write_text(src + "/Doom/gamedata/x.dat", "x");
    write_text(src + "/Doom.png", "PNG");
    // An unrelated file in a folder of the same name: the package's folder has to be merged into
    // it and must not replace it.
    write_text(ports + "/Doom/old.txt", "an older install");
    auto r = install(pack("doom.zip"));
    ASSERT_TRUE(r) << r.error();
    // The package's top folder becomes the game's folder itself, so there is no Doom/Doom. The
    // script moves up beside it and the loose picture is copied into it.
    EXPECT_EQ(tree(ports), (Tree{{"Doom", "d"},
                                 {"Doom/Doom.png", "PNG"},
                                 {"Doom/gamedata", "d"},
                                 {"Doom/gamedata/x.dat", "x"},
                                 {"Doom/old.txt", "an older install"}, // not the package's: kept
                                 {"Doom.sh", "run"},
                                 {"Doom.png", "PNG"},
                                 {"gamelist.xml", listed({"Doom"})},
                                 {"gamelist.xml.bak", std::string(kEmptyGameList)}}));
    EXPECT_NE(inode(ports + "/Doom.png"), inode(ports + "/Doom/Doom.png"));
}

TEST_F(Install, ScriptChoiceAndLaunchers) {
    // 'b.sh' before 'a.sh' in the central directory: the name and the script are 'b'.
    zip_items(inbox + "/ab.zip", {{"b.sh", "b script"}, {"a.sh", "a script"}});
    ASSERT_TRUE(install(inbox + "/ab.zip"));
    EXPECT_EQ(read_text(ports + "/b.sh"), "b script");
    // The second script is an ordinary file of the game: it stays in the folder and gets no
    // launcher.
    EXPECT_EQ(read_text(ports + "/b/a.sh"), "a script");
    EXPECT_FALSE(fs::exists(ports + "/b/b.sh"));

    // An older launcher is replaced, the script leaves the game folder.
    write_text(ports + "/Doom.sh", "older launcher");
    zip_items(inbox + "/doom.zip", {{"Doom.sh", "new"}, {"wad", "w"}});
    ASSERT_TRUE(install(inbox + "/doom.zip"));
    EXPECT_EQ(read_text(ports + "/Doom.sh"), "new");
    EXPECT_FALSE(fs::exists(ports + "/Doom/Doom.sh"));
    EXPECT_FALSE(fs::exists(ports + "/Doom.png")); // no cover
    // Entries are appended in the order of installation.
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), listed({"b", "Doom"}));

    // An older picture is replaced, the cover stays inside the folder; a
    // folder where the picture goes is moved to the bin.
    write_text(ports + "/Q.png", "older");
    zip_items(inbox + "/q.zip", {{"Q.sh", "q"}, {"cover.png", "cover"}});
    ASSERT_TRUE(install(inbox + "/q.zip"));
    // The cover is found under the name cover.png and put beside the launcher under the port's
    // name.
    EXPECT_EQ(read_text(ports + "/Q.png"), "cover");
    EXPECT_EQ(read_text(ports + "/Q/cover.png"), "cover");
    fs::remove(ports + "/Q.png");
    // Writing a file below it makes Q.png a folder, which a plain rename of a file cannot replace.
    write_text(ports + "/Q.png/inside", "a folder in the way");
    ASSERT_TRUE(install(inbox + "/q.zip"));
    EXPECT_EQ(read_text(ports + "/Q.png"), "cover");

    // Only a nested 'start.SH': its folder becomes the game folder, which gets a launcher.
    zip_items(inbox + "/start.zip",
              {{"readme.txt", "read me"}, {"port/start.SH", "start"}, {"port/lib.so", "so"}});
    auto r = install(inbox + "/start.zip");
    ASSERT_TRUE(r) << r.error();
    // Just a lower-case ".sh" is cut from the name, so the port is called "start.SH" and its
    // launcher "start.SH.sh".
    EXPECT_EQ(*r, ports + "/start.SH");
    // The contents of "port" moved up into the game's folder next to the readme, and the script
    // left it to become the launcher.
    EXPECT_EQ(tree(ports + "/start.SH"), (Tree{{"lib.so", "so"}, {"readme.txt", "read me"}}));
    EXPECT_EQ(read_text(ports + "/start.SH.sh"), "start");

    // A script deeper than the top folder gets no launcher.
    zip_items(inbox + "/deep.zip", {{"Deep/bin/Deep.sh", "deep"}});
    ASSERT_TRUE(install(inbox + "/deep.zip"));
    EXPECT_EQ(read_text(ports + "/Deep/bin/Deep.sh"), "deep");
    EXPECT_FALSE(fs::exists(ports + "/Deep.sh"));

    // A top-level 'RUN.SH' is a top-level script whatever its case.
    zip_items(inbox + "/run.zip", {{"RUN.SH", "upper"}, {"data.bin", "d"}});
    ASSERT_TRUE(install(inbox + "/run.zip"));
    // As with "start.SH", the upper-case suffix stays part of the folder's name, and the script is
    // no longer inside.
    EXPECT_EQ(tree(ports + "/RUN.SH"), (Tree{{"data.bin", "d"}}));
    EXPECT_EQ(read_text(ports + "/RUN.SH.sh"), "upper");

    for (const auto& e : fs::directory_iterator(ports))
        EXPECT_FALSE(e.path().filename().string().starts_with(".install-")) << e.path();
}

TEST_F(Install, EscapedName) {
    write_text(src + "/Tom & Jerry <2>.sh", "tj");
    write_text(src + "/Tom & Jerry <2>.png", "pic");
    // Escaping belongs to the XML alone: the files on disk keep the raw characters, and the list
    // holds the escaped ones.
    ASSERT_TRUE(install(pack("tj.zip")));
    EXPECT_EQ(read_text(ports + "/Tom & Jerry <2>.sh"), "tj");
    EXPECT_EQ(read_text(ports + "/Tom & Jerry <2>.png"), "pic");
    EXPECT_EQ(read_text(ports + "/Tom & Jerry <2>/Tom & Jerry <2>.png"), "pic");
    EXPECT_EQ(read_text(ports + "/gamelist.xml"),
              kHead + "  <game>\n    <path>./Tom &amp; Jerry &lt;2&gt;.sh</path>\n    <name>Tom &amp; Jerry "
                      "&lt;2&gt;</name>\n"
                      "    <image>./Tom &amp; Jerry &lt;2&gt;.png</image>\n  </game>\n</gameList>\n");
}

TEST_F(Install, Failures) {
    // Only folder entries: nothing extracted.
    zip_items(inbox + "/dirs.zip", {{"Doom.sh/", "", 'd'}, {"data/", "", 'd'}});
    // Built by hand, so that the install gets a script entry that is really a folder. Such an
    // archive has entries but unpacks no file, which counts as empty.
    PortPackage dirs{inbox + "/dirs.zip", "Doom", "Doom.sh/", std::nullopt};
    auto r = install_package(dirs, ports);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the archive was empty");
    EXPECT_FALSE(fs::exists(ports + "/.install-Doom"));

    // The script's entry escapes the archive and is skipped: no script left.
    zip_items(inbox + "/slip.zip", {{"../evil.sh", "evil"}, {"sub/me \"1\".txt", "r"}});
    // Inspection accepts this package and names it "evil". The extraction then skips the script's
    // entry, so the failure shows up when the script is looked for among the unpacked files.
    r = install(inbox + "/slip.zip");
    ASSERT_FALSE(r);
    const std::string temp = ports + "/.install-evil";
    // The message lists what was unpacked as quoted paths, with the quotes inside a name escaped,
    // and counts files but not folders: "sub" is listed, yet the count is 1.
    EXPECT_EQ(r.error(), "no .sh entry script inside ([\"" + temp + "/sub\", \"" + temp +
                             "/sub/me \\\"1\\\".txt\"], unpacked 1)")
        << r.error();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_FALSE(fs::exists(d / "evil.sh"));
    EXPECT_FALSE(fs::exists(ports + "/../evil.sh"));

    // Names that would point at the ports folder itself or outside it.
    write_text(ports + "/keep.txt", "keep");
    zip_items(inbox + "/dot.zip", {{"x.sh", "x"}});
    // An empty name or "." would lead to the ports folder itself and ".." to the folder above it.
    // The last name is given with its length, because a plain literal would end at the null
    // character and become "a".
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("a\0b", 3)}) {
        PortPackage p{inbox + "/dot.zip", bad, "x.sh", std::nullopt};
        auto e = install_package(p, ports);
        ASSERT_FALSE(e) << bad;
        EXPECT_EQ(e.error(), "invalid package name");
        // Uninstalling applies the same rule, and it matters as much there: the folder of that
        // name would be moved to the bin.
        auto u = uninstall_port(bad, ports, bin, 1);
        ASSERT_FALSE(u) << bad;
        EXPECT_EQ(u.error(), "invalid package name");
    }
    // Also shows that the two failed installs before this loop left nothing behind.
    EXPECT_EQ(tree(ports), (Tree{{"keep.txt", "keep"}}));
    // The name is checked before the bin is touched, so not even an empty bin is made.
    EXPECT_FALSE(fs::exists(bin));

    // A damaged or vanished archive.
    write_text(inbox + "/bad.zip", "PK\x05\x06 damaged");
    PortPackage bad{inbox + "/bad.zip", "Bad", "Bad.sh", std::nullopt};
    // The package is built by hand, so no inspection rejects the archive first and the install has
    // to notice the damage itself.
    EXPECT_FALSE(install_package(bad, ports));
    PortPackage gone{inbox + "/gone.zip", "Gone", "Gone.sh", std::nullopt};
    EXPECT_FALSE(install_package(gone, ports));

    // A damaged entry fails the extraction and leaves nothing behind.
    std::string big(200000, 'q');
    // Fills the file with a repeating pattern of letters, so that misplaced or missing parts would
    // show in the comparison below.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7919) % 26);
    zip_items(inbox + "/trunc.zip", {{"T.sh", "t"}, {"T.bin", big}});
    std::string whole = inbox + "/trunc-whole.zip";
    // An intact copy kept aside before the damage, for the repeated install further down.
    fs::copy_file(inbox + "/trunc.zip", whole);
    {
        std::string bytes = read_text(inbox + "/trunc.zip");
        // Inverts 64 bytes in the middle of the archive. Inspection still has to succeed, so the
        // damage is met during the extraction.
        for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
            bytes[i] = static_cast<char>(~bytes[i]);
        write_text(inbox + "/trunc.zip", bytes);
    }
    auto pkg = inspect_package(inbox + "/trunc.zip");
    ASSERT_TRUE(pkg);
    auto e = install_package(*pkg, ports);
    EXPECT_FALSE(e);
    EXPECT_FALSE(fs::exists(ports + "/.install-T"));
    EXPECT_FALSE(fs::exists(ports + "/T"));
    // Points the same inspected package at the intact copy. The install now succeeds, which shows
    // that the failure left nothing that blocks another try.
    pkg->zip_path = whole;
    ASSERT_TRUE(install_package(*pkg, ports));
    EXPECT_EQ(read_text(ports + "/T/T.bin"), big);
    EXPECT_FALSE(fs::exists(ports + "/.install-T"));

    // A game list in another encoding: the files stay installed, the list is kept.
    const std::string latin1 = kHead + "<name>Caf\xe9</name>\n</gameList>\n";
    write_text(ports + "/gamelist.xml", latin1);
    zip_items(inbox + "/g.zip", {{"G.sh", "g"}});
    r = install(inbox + "/g.zip");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "gamelist.xml is not UTF-8 text");
    // The files are put in place before the list is written, so a failure with the list returns an
    // error although the port is installed.
    EXPECT_EQ(read_text(ports + "/G.sh"), "g");
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), latin1);

    // A ports folder that is a file.
    TempDir f;
    write_text(f / "ports", "file");
    zip_items(inbox + "/h.zip", {{"H.sh", "h"}});
    // The ports path is an ordinary file here, so no folder can be made in it and the system's own
    // error text has to come through.
    r = install_package(*inspect_package(inbox + "/h.zip"), f / "ports");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("(os error "), std::string::npos) << r.error();
}

TEST_F(Install, HostileEntriesStayInside) {
    // One proper script among entries that climb out of the folder, start at the root or are a
    // symbolic link. The install has to succeed without letting those take effect outside.
    zip_items(inbox + "/h.zip", {{"H.sh", "h"},
                                 {"../../outside.txt", "no"},
                                 {"/abs/path.txt", "abs"},
                                 {"link", "/etc/passwd", 'l'},
                                 {"dir/../../up.txt", "no"}});
    auto r = install(inbox + "/h.zip");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(fs::exists(d / "outside.txt"));
    EXPECT_FALSE(fs::exists(d.path + "/../outside.txt"));
    EXPECT_FALSE(fs::exists(d / "up.txt"));
    EXPECT_FALSE(fs::exists("/abs/path.txt"));
    // Looks at the whole temporary folder: whatever exists must lie below one of the known places.
    // tree marks a link with "l:", so the archive's link must not have been created as one.
    for (const auto& [rel, kind] : tree(d.path)) {
        EXPECT_TRUE(rel.starts_with("ports") || rel.starts_with("inbox") || rel.starts_with("src")) << rel;
        EXPECT_FALSE(kind.starts_with("l:")) << rel << " is a link";
    }
}

TEST_F(Install, UninstallMovesWhatThePortOwnsAndRestoreBringsItBack) {
    write_text(src + "/Doom/Doom.sh", "doom");
    write_text(src + "/Doom.png", "PNG");
    write_text(src + "/Doom/data/x", "x");
    std::string zip = pack("doom.zip");
    ASSERT_TRUE(install(zip));
    zip_items(inbox + "/q.zip", {{"Quake.sh", "quake"}});
    ASSERT_TRUE(install(inbox + "/q.zip"));
    // Taken before the uninstall, which must leave exactly this text as the backup.
    const std::string both = read_text(ports + "/gamelist.xml");

    // The last argument is the time in seconds and gives the batch its folder name.
    auto b = uninstall_port("Doom", ports, bin, 1700000000);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, bin + "/1700000000");
    const std::string entry = std::string(kPendingEntryPrefix) + "Doom.xml";
    // The port's list entry is saved as a file of the batch. In .restore each moved item has a
    // line with the folder it came from, a tab and its name, so four items give four lines.
    EXPECT_EQ(tree(*b), (Tree{{"Doom", "d"},
                              {"Doom/Doom.png", "PNG"},
                              {"Doom/data", "d"},
                              {"Doom/data/x", "x"},
                              {"Doom.sh", "doom"},
                              {"Doom.png", "PNG"},
                              {entry, game_entry_block("Doom")},
                              {".restore", ports + "\tDoom\n" + ports + "\tDoom.sh\n" + ports +
                                               "\tDoom.png\n" + ports + "\t" + entry + "\n"}}));
    // The other port is untouched, and the removed block leaves its blank line in the list.
    EXPECT_EQ(tree(ports),
              (Tree{{"Quake", "d"},
                    {"Quake.sh", "quake"},
                    {"gamelist.xml", kHead + "  \n" + game_entry_block("Quake") + "</gameList>\n"},
                    {"gamelist.xml.bak", both}}));
    EXPECT_TRUE(fs::exists(zip));

    // The bin's restore brings the whole port back; the Ports screen's next
    // open puts its entry back into the list.
    auto n = restore_batch(*b);
    ASSERT_TRUE(n) << n.error();
    // One for each line of .restore: the folder, the launcher, the picture and the saved entry.
    EXPECT_EQ(*n, 4u);
    // restore_batch puts the saved entry back as a file in the ports folder. This call moves its
    // block into the list and deletes the file, and returns how many entries it settled.
    EXPECT_EQ(settle_pending_entries(ports), 1u);
    EXPECT_EQ(read_text(ports + "/Doom.sh"), "doom");
    EXPECT_EQ(read_text(ports + "/Doom/data/x"), "x");
    // The entry comes back at the end, after Quake, and not at its former place, so the blank line
    // stays.
    EXPECT_EQ(read_text(ports + "/gamelist.xml"),
              kHead + "  \n" + game_entry_block("Quake") + game_entry_block("Doom") + "</gameList>\n");
    EXPECT_FALSE(fs::exists(ports + "/" + entry));

    // A port of the package layout: port.json's items go, the player's other files stay.
    write_text(src + "/../src2/Port Name.sh", "launch");
    // A second source folder beside src, so the files of the first package do not get into this
    // one.
    write_text(src + "/../src2/portname/port.json",
               R"({"version": 4, "items": ["Port Name.sh", "portname"], "items_opt": ["portname.cfg"],
                   "attr": {"title": "The Port"}})");
    zip_folder(inbox + "/pn.zip", src + "/../src2");
    ASSERT_TRUE(install(inbox + "/pn.zip"));
    // The package names this optional item without carrying it, so it is made by hand after the
    // install. It belongs to the port all the same and has to go with it.
    write_text(ports + "/portname.cfg", "optional item");
    write_text(ports + "/mine.txt", "not the port's");
    auto installed = list_installed(ports);
    // The port is found by its folder's name; the title shown for it comes from port.json.
    auto it = std::find_if(installed.begin(), installed.end(), [](auto& p) { return p.name == "portname"; });
    ASSERT_NE(it, installed.end());
    EXPECT_EQ(it->title, "The Port");
    // The folder comes first although port.json names the launcher first, and the optional items
    // follow the others.
    EXPECT_EQ(owned_items("portname", ports),
              (std::vector<std::string>{"portname", "Port Name.sh", "portname.cfg"}));
    auto batches = uninstall_port_batches("portname", ports, bin, 1700000001);
    ASSERT_TRUE(batches) << batches.error();
    EXPECT_FALSE(fs::exists(ports + "/Port Name.sh"));
    EXPECT_FALSE(fs::exists(ports + "/portname"));
    EXPECT_FALSE(fs::exists(ports + "/portname.cfg"));
    EXPECT_EQ(read_text(ports + "/mine.txt"), "not the port's");
    EXPECT_EQ(read_text(batches->front() + "/Port Name.sh"), "launch");
    EXPECT_EQ(read_text(ports + "/gamelist.xml").find("Port Name"), std::string::npos);

    // Nothing there at all still succeeds; the clock before the epoch reads 0.
    b = uninstall_port("Nothing", ports, bin, -3);
    ASSERT_TRUE(b);
    // A negative time is counted as 0, which appears at the end of the batch's name.
    EXPECT_EQ(*b, bin + "/Nothing-0");
    EXPECT_TRUE(fs::is_empty(*b));

    // The bin cannot be made.
    write_text(d / "filebin", "x");
    // The bin's path is an ordinary file, so no batch folder can be made. The port, its list entry
    // and the ports folder must be as before, without a saved entry file.
    auto f = uninstall_port("Quake", ports, d / "filebin", 7);
    ASSERT_FALSE(f);
    EXPECT_NE(f.error().find("(os error "), std::string::npos);
    EXPECT_EQ(read_text(ports + "/Quake.sh"), "quake");
    EXPECT_NE(read_text(ports + "/gamelist.xml").find("./Quake.sh"), std::string::npos);
    EXPECT_FALSE(fs::exists(ports + "/" + std::string(kPendingEntryPrefix) + "Quake.xml"));
}

TEST_F(Install, UninstallIsAllOrNothingAndCountsBytes) {
    zip_items(inbox + "/p.zip",
              {{"Port Name.sh", "run"},
               {"portname/port.json", R"({"version": 4, "items": ["Port Name.sh", "portname"]})"},
               {"portname/data", std::string(5000, 'd')}});
    ASSERT_TRUE(install(inbox + "/p.zip"));
    zip_items(inbox + "/q.zip", {{"Quake.sh", "quake"}});
    ASSERT_TRUE(install(inbox + "/q.zip"));
    write_text(ports + "/portname/save", "mine");
    // Includes the list and its backup, so a cancelled uninstall must leave those unchanged as
    // well.
    const Tree before = tree(ports);
    const std::string entry = std::string(kPendingEntryPrefix) + "portname.xml";

    // Stopped before anything moved, after the folder went, after the launcher went.
    using Stop = std::function<bool()>;
    // Each condition looks at the disk and not at the number of calls, so the stop comes right
    // after the named item has left the ports folder, however often the function is asked.
    const std::pair<const char*, Stop> stops[] = {
        {"at once", [] { return true; }},
        {"after the folder", [&] { return !fs::exists(ports + "/portname"); }},
        {"after the launcher", [&] { return !fs::exists(ports + "/Port Name.sh"); }},
    };
    for (const auto& [what, stop] : stops) {
        auto r = uninstall_port_batches("portname", ports, bin, 1700000000, UninstallOptions{stop});
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error(), "cancelled") << what;
        // What had been moved already was moved back, and the saved entry file was cleared away.
        EXPECT_EQ(tree(ports), before) << what;
        EXPECT_EQ(tree(bin), Tree{}) << what; // no batch left behind
    }

    // Not stopped: all of it in one batch, the bar full by bytes and entries.
    std::atomic<std::uint64_t> bytes_total{0}, items_total{0}, bytes_done{0}, items_done{0};
    std::atomic<bool> sized{false};
    // The saved list entry counts as bytes too. It is looked up by the launcher's name, "Port
    // Name", and not by the folder's name.
    const std::uint64_t listed_bytes = game_blocks_of(read_text(ports + "/gamelist.xml"), "Port Name").size();
    auto r = uninstall_port_batches(
        "portname", ports, bin, 1700000000,
        UninstallOptions{{}, &bytes_total, &items_total, &sized, &bytes_done, &items_done});
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE(sized.load());
    // "run" has 3 bytes, the data file 5000 and the player's "mine" 4, with the size of port.json
    // added. The save counts, since it is moved with the folder.
    const std::uint64_t port_bytes = 3 + 5000 + 4 + read_text(r->front() + "/portname/port.json").size();
    EXPECT_EQ(bytes_total.load(), port_bytes + listed_bytes);
    EXPECT_EQ(bytes_done.load(), bytes_total.load());
    EXPECT_EQ(items_total.load(), 3u); // folder, launcher, game-list entry
    EXPECT_EQ(items_done.load(), 3u);
    EXPECT_EQ(read_text(r->front() + "/portname/save"), "mine");
    EXPECT_TRUE(fs::exists(r->front() + "/" + entry));
    EXPECT_FALSE(fs::exists(ports + "/portname"));
    EXPECT_FALSE(fs::exists(ports + "/Port Name.sh"));
    EXPECT_EQ(read_text(ports + "/Quake.sh"), "quake");

    // Restored, it is the port it was.
    ASSERT_TRUE(restore_batch(r->front()));
    EXPECT_EQ(settle_pending_entries(ports), 1u);
    // The lists are taken out of the comparison, because the restored entry goes to the end and
    // the backup has been renewed. The list must exist, and its entry is checked by itself below.
    Tree now = tree(ports), was = before;
    now.erase("gamelist.xml.bak");
    was.erase("gamelist.xml.bak");
    EXPECT_EQ(now.erase("gamelist.xml"), 1u);
    was.erase("gamelist.xml");
    EXPECT_EQ(now, was);
    EXPECT_NE(read_text(ports + "/gamelist.xml").find("<path>./Port Name.sh</path>"), std::string::npos);
}

TEST_F(Install, FullAndReadOnlyMediaAndAnotherVolume) {
    // Mounting needs rights that an ordinary test run lacks, so the test is skipped there instead
    // of failing.
    if (!mount_namespaces()) GTEST_SKIP() << "needs root and mount namespaces";
    std::string noise(1 << 20, 0);
    // Takes bits 13 to 20 of the product. They repeat after 2^21 steps, so the 2^20 bytes here
    // contain no full repetition that would let the archive hide the file's real size.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    zip_items(inbox + "/big.zip", {{"Big.sh", "b"}, {"Big.bin", noise}});
    zip_items(inbox + "/small.zip", {{"Small.sh", "s"}, {"Small.png", "png"}});
    // Makes the list a little over 70,000 bytes. On the 128 KiB volume below, the old list and a
    // complete new copy need about 140,000 bytes together and do not fit.
    std::string list(70000, 'x');
    list = kHead + "<!--" + list + "-->\n</gameList>\n";
    // The checks run in a child process, where a failed gtest assertion would not reach this test.
    // They are therefore passed on through the return value, with 0 for success.
    int rc = in_mount_namespace([&]() -> int {
        // Too big for the medium: the system's text, and the next install clears the leftovers.
        CHILD_CHECK(mount_tmpfs(ports, "size=256k"));
        auto r = install(inbox + "/big.zip");
        // Compared with the exact text for a full volume, so another failure would not be taken
        // for this one.
        CHILD_CHECK(!r && r.error() == os_error(ENOSPC));
        // Works on the same full volume, so whatever the failed install left there must have been
        // cleared to make room.
        CHILD_CHECK(install(inbox + "/small.zip"));
        CHILD_CHECK(read_text(ports + "/Small.sh") == "s");

        // No room for the new game list: the files stay installed, the old list stays whole.
        CHILD_CHECK(::umount(ports.c_str()) == 0);
        // A fresh and smaller volume, with nothing left from the install before.
        CHILD_CHECK(mount_tmpfs(ports, "size=128k"));
        write_text(ports + "/gamelist.xml", list);
        r = install(inbox + "/small.zip");
        CHILD_CHECK(!r && r.error() == os_error(ENOSPC));
        CHILD_CHECK(read_text(ports + "/Small.sh") == "s");
        // The old list can be whole only if the new text was not written over it in place.
        CHILD_CHECK(read_text(ports + "/gamelist.xml") == list);

        // The recycle bin on another volume: the folder is copied over, then removed.
        fs::remove(ports + "/gamelist.xml");
        // The bin lies outside the mounted volume, and a rename cannot cross from one file system
        // to another.
        auto b = uninstall_port("Small", ports, bin, 42);
        CHILD_CHECK(b);
        CHILD_CHECK(read_text(*b + "/Small/Small.png") == "png");
        CHILD_CHECK(!fs::exists(ports + "/Small"));
        CHILD_CHECK(read_text(*b + "/Small.sh") == "s");
        CHILD_CHECK(read_text(*b + "/Small.png") == "png");
        CHILD_CHECK(!fs::exists(ports + "/Small.sh") && !fs::exists(ports + "/Small.png"));

        // A read-only medium.
        CHILD_CHECK(::mount(nullptr, ports.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        r = install(inbox + "/small.zip");
        CHILD_CHECK(!r && r.error() == os_error(EROFS));
        ::umount(ports.c_str());
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(Install, UninstallAcrossVolumesCopiesAndStopsWhole) {
    if (!mount_namespaces()) GTEST_SKIP() << "needs root and mount namespaces";
    std::string noise(3 << 20, 0);
    // The same formula as in the test before. Three MiB are large enough for the copy to be
    // interrupted between its parts.
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    zip_items(inbox + "/big.zip", {{"Big.sh", "b"}, {"Big/data.bin", noise}, {"Big.png", "png"}});
    int rc = in_mount_namespace([&]() -> int {
        // Has to hold the 3 MiB file with room to spare, since running out of space is not the
        // subject here.
        CHILD_CHECK(mount_tmpfs(ports, "size=16m"));
        CHILD_CHECK(install(inbox + "/big.zip"));
        // No bin can be made on the port's volume: the home bin takes it, by copy.
        write_text(ports + "/.vek-files-trash", "in the way");
        // The snapshot includes the file that stands in the way of a bin on this volume, so it
        // must survive every round unchanged.
        const Tree before = tree(ports);
        bool stopped_part_way = false;
        // Lets the uninstall go one check further in each round and ends at the first one that
        // completes; 100 is meant to be beyond the last check. A cancelled round must restore the
        // tree, so the next one starts from the same state.
        for (int stop_after : {0, 1, 2, 3, 4, 5, 6, 100}) {
            int checks = 0;
            std::atomic<std::uint64_t> bytes_total{0}, items_total{0}, bytes_done{0}, items_done{0};
            std::atomic<bool> sized{false};
            UninstallOptions o{[&] { return checks++ >= stop_after; },
                               &bytes_total,
                               &items_total,
                               &sized,
                               &bytes_done,
                               &items_done};
            auto r = uninstall_port_batches("Big", ports, bin, 9, o);
            if (!r) {
                CHILD_CHECK(r.error() == "cancelled");
                CHILD_CHECK(tree(ports) == before);
                CHILD_CHECK(tree(bin).empty());
                // Items counted as done in a cancelled round show that the stop came after
                // something had already been moved, so the unchanged tree proves a real way back.
                stopped_part_way = stopped_part_way || items_done.load() > 0;
                continue;
            }
            // Whole in the bin, the bar full: the copy counted its bytes.
            CHILD_CHECK(r->size() == 1 && r->front().starts_with(bin + "/"));
            // At least the size of the large file, since the small files and the list entry add to
            // it.
            CHILD_CHECK(bytes_total.load() >= noise.size());
            // The steps done must add up to the total exactly, also when the bytes are copied and
            // not just renamed.
            CHILD_CHECK(bytes_done.load() == bytes_total.load());
            CHILD_CHECK(items_done.load() == items_total.load());
            CHILD_CHECK(read_text(r->front() + "/Big/data.bin") == noise);
            CHILD_CHECK(!fs::exists(ports + "/Big") && !fs::exists(ports + "/Big.sh"));
            CHILD_CHECK(!fs::exists(ports + "/Big.png"));
            break;
        }
        // Without this the test could pass although no stop ever fell between two items.
        CHILD_CHECK(stopped_part_way);
        ::umount(ports.c_str());
        return 0;
    });
    EXPECT_EQ(rc, 0);
}
