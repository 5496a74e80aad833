/*
 * Tests how the folders for ports are found, how the entry names of an archive become a named
 * package, and how the inbox and the installed ports are listed. The package rules are tried first
 * on plain lists of names, with no archive on disk, and then met again through real zip files in a
 * temporary inbox. The folder tests build small trees and check names, order and sizes. Where a
 * result is indexed or dereferenced, an ASSERT on it comes first, so a wrong result ends the test
 * instead of reading past it.
 */
#include "ports/ports.h"
#include "ports_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(PortsLocations, VariableCandidatesFallback) {
    TempDir d;
    fs::create_directories(d / "second");
    write_text(d / "first", "a file, not a folder");
    // Three kinds of candidate: a regular file, a real folder and a path that is never created.
    // The strings are named variables because the lists below hold only their c_str pointers.
    std::string first = d / "first", second = d / "second", third = d / "third";
    EXPECT_EQ(first_folder(nullptr, {first.c_str(), second.c_str(), third.c_str()}, "/last"), second);
    // With no folder among the candidates the fallback is returned, whether or not it exists.
    EXPECT_EQ(first_folder(nullptr, {first.c_str(), third.c_str()}, "/last"), "/last");
    // A value given as the first argument wins over an existing candidate and is not checked on
    // disk.
    EXPECT_EQ(first_folder("/no/such/place", {second.c_str()}, "/last"), "/no/such/place");
    fs::create_symlink(second, d / "link");
    std::string link = d / "link";
    EXPECT_EQ(first_folder(nullptr, {link.c_str()}, "/last"), link); // links are followed

    // Read on every call, never cached.
    {
        ScopedEnv a("VEK_PORTS", (d / "missing").c_str());
        ScopedEnv b("VEK_PORTS_INBOX", second.c_str());
        EXPECT_EQ(ports_folder(), d / "missing");
        EXPECT_EQ(ports_inbox(), second);
        EXPECT_TRUE(list_installed(ports_folder()).empty());
    }
    // The inner block has ended its overrides by now, so these two hold until the end of the test
    // and leave the choice to the candidates.
    ScopedEnv a("VEK_PORTS", nullptr);
    ScopedEnv b("VEK_PORTS_INBOX", nullptr);
    // The machine running the test may really have one of the candidate folders, so the final
    // fallbacks are expected only when none exists.
    bool any_ports = false, any_inbox = false;
    for (const std::string& c : ports_folder_candidates("/etc/fstab"))
        any_ports |= fs::is_directory(c);
    for (const std::string& c : ports_inbox_candidates("/etc/fstab"))
        any_inbox |= fs::is_directory(c);
    if (!any_ports) {
        EXPECT_EQ(ports_folder(), "/data/roms/ports");
    }
    if (!any_inbox) {
        EXPECT_EQ(ports_inbox(), "/data/device/inbox");
    }
}

TEST(PortsPackage, FromEntryNames) {
    using V = std::vector<std::string>;
    struct Case {
        V names;
        std::string name, script, cover; // cover "" = none; name "" = the error below
        std::string error;
    };
    // The script is matched in any case, but only a lowercase .sh is cut from the name: RUN.SH
    // stays whole, while a.sh.sh loses both endings. The name is checked after the cut, so "..sh"
    // fails as "." and "...sh" as "..". Folders are dropped from the name but kept in the script
    // path. For covers, list order decides between Game.png and cover.png, and art/Game.png and
    // shot.png both lose to MY-GAME.PNG.
    const Case cases[] = {
        {{"Doom.sh", "Doom.png", "data/x"}, "Doom", "Doom.sh", "Doom.png", ""},
        {{"tools/Doom.sh"}, "Doom", "tools/Doom.sh", "", ""},
        {{"a.sh.sh"}, "a", "a.sh.sh", "", ""},
        {{"RUN.SH"}, "RUN.SH", "RUN.SH", "", ""},
        {{"readme.txt", "port/start.SH"}, "start.SH", "port/start.SH", "", ""},
        {{"b.sh", "a.sh"}, "b", "b.sh", "", ""},
        {{"x/deep.sh", "top.sh"}, "top", "top.sh", "", ""}, // a top-level script first
        {{"Game.sh", "Game.png", "cover.png"}, "Game", "Game.sh", "Game.png", ""},
        {{"Game.sh", "cover.png", "Game.png"}, "Game", "Game.sh", "cover.png", ""},
        {{"Game.sh", "art/Game.png", "shot.png", "MY-GAME.PNG"}, "Game", "Game.sh", "MY-GAME.PNG", ""},
        {{"Game.sh", "game.jpg"}, "Game", "Game.sh", "", ""},
        {{"readme.txt", "data/"}, "", "", "", "no .sh entry script inside"},
        {{".sh"}, "", "", "", "invalid package name"},
        {{"..sh"}, "", "", "", "invalid package name"},
        {{"...sh"}, "", "", "", "invalid package name"},
        {{"dir/.sh.sh"}, "", "", "", "invalid package name"},
        {{"a\\b.sh"}, "", "", "", "invalid package name"},
        {{std::string("a\0b.sh", 6)}, "", "", "", "invalid package name"},
        {{"../evil.sh"}, "evil", "../evil.sh", "", ""},
    };
    for (const Case& c : cases) {
        auto r = package_from_names("/in/p.zip", c.names);
        if (c.name.empty()) {
            ASSERT_FALSE(r) << c.names.front();
            EXPECT_EQ(r.error(), c.error) << c.names.front();
            continue;
        }
        ASSERT_TRUE(r) << c.names.front() << ": " << r.error();
        EXPECT_EQ(r->zip_path, "/in/p.zip");
        EXPECT_EQ(r->name, c.name) << c.names.front();
        EXPECT_EQ(r->script, c.script) << c.names.front();
        EXPECT_EQ(r->cover.value_or(""), c.cover) << c.names.front();
    }
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"})
        EXPECT_FALSE(safe_port_name(bad)) << bad;
    // The explicit length keeps the zero byte in the view; without it the text would end at "a", a
    // valid name.
    EXPECT_FALSE(safe_port_name(std::string_view("a\0b", 3)));
    for (const char* good : {"Doom", "Tom & Jerry <2>", "...x", ".hidden"})
        EXPECT_TRUE(safe_port_name(good)) << good;
}

// The extension matches in any case but needs something before it: "..zip" passes with "." in
// front, ".zip" alone does not.
TEST(PortsPackage, ZipExtension) {
    for (const char* yes : {"Game.zip", "Game.ZIP", "a.b.Zip", "..zip"})
        EXPECT_TRUE(has_zip_extension(yes)) << yes;
    for (const char* no : {".zip", "..", "notes.zip.txt", "zip", "game.zipx", "game."})
        EXPECT_FALSE(has_zip_extension(no)) << no;
}

TEST(PortsListing, InboxPackages) {
    TempDir d;
    std::string inbox = d / "inbox";
    fs::create_directories(inbox);
    zip_items(inbox + "/Game.ZIP", {{"Game.sh", "#!/bin/sh\n"}});
    zip_items(inbox + "/notes.zip.txt", {{"n.sh", "x"}});
    zip_items(inbox + "/.zip", {{"hidden.sh", "x"}});
    // Starts with the zip signature, so the extension and first bytes look right and only opening
    // the archive shows it is unusable.
    write_text(inbox + "/bad.zip", "PK\x03\x04 this is not an archive");
    zip_items(inbox + "/noscript.zip", {{"readme.txt", "x"}});
    zip_items(inbox + "/dots.zip", {{"..sh", "x"}});
    // A folder whose name ends in .zip must not be taken for a package.
    fs::create_directories(inbox + "/folder.zip");
    auto pk = list_packages(inbox);
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0].name, "Game");
    EXPECT_EQ(pk[0].zip_path, inbox + "/Game.ZIP");
    EXPECT_TRUE(list_packages(d / "missing").empty());
    EXPECT_FALSE(inspect_package(inbox + "/bad.zip"));
    EXPECT_EQ(inspect_package(inbox + "/dots.zip").error(), "invalid package name");

    // Byte order with case counting; equal names keep their listing order.
    TempDir e;
    for (const char* n : {"b", "A", "alpha", "Beta"})
        zip_items(e / (std::string(n) + ".zip"), {{n + std::string(".sh"), n}});
    std::vector<std::string> names;
    for (const PortPackage& p : list_packages(e.path))
        names.push_back(p.name);
    // Capitals have lower byte values than small letters (B is 66, a is 97), so Beta comes before
    // alpha. Installed ports are sorted differently, ignoring case.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "Beta", "alpha", "b"}));
}

TEST(PortsListing, InstalledFoldersAndSizes) {
    TempDir d;
    std::string f = d / "ports";
    write_text(f + "/Doom/a", std::string(100, 'a'));
    write_text(f + "/Doom/sub/b", std::string(23, 'b'));
    fs::create_symlink("a", f + "/Doom/link"); // counts its own size: 1 byte
    fs::create_directories(f + "/.cache");
    fs::create_directories(f + "/PortsGamer");
    write_text(f + "/Doom.sh", "x");
    write_text(d / "elsewhere/q", "qq");
    // A link to a folder counts as an installed port, while the dangling one below is left out, as
    // are .cache, PortsGamer and the plain file Doom.sh.
    fs::create_symlink(d / "elsewhere", f + "/quake");
    fs::create_symlink(d / "nothing", f + "/dangling");
    auto ports = list_installed(f);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].name, "Doom");
    EXPECT_EQ(ports[0].path, f + "/Doom");
    // 100 + 23 + 1 bytes: the subfolder's file is included, and the inner link adds only the
    // length of its target "a". Following it would give 223 or more.
    EXPECT_EQ(ports[0].size, 124u);
    EXPECT_EQ(ports[1].name, "quake");
    EXPECT_EQ(ports[1].size, 2u); // listed through the link
    EXPECT_EQ(folder_bytes(f + "/Doom"), 124u);
    // A regular file gives 0 although it holds one byte, the same answer as for a missing path.
    EXPECT_EQ(folder_bytes(f + "/Doom.sh"), 0u);
    EXPECT_EQ(folder_bytes(d / "missing"), 0u);

    TempDir e;
    for (const char* n : {"b", "A", "c", "Émile", "ébène"})
        fs::create_directories(e / n);
    // The byte 0xFF is never valid UTF-8; the listing shows it as the replacement character, EF BF
    // BD.
    fs::create_directories(e / std::string("bad\xff"));
    std::vector<std::string> names;
    for (const InstalledPort& p : list_installed(e.path))
        names.push_back(p.name);
    // Case is ignored for accented letters too: É and é compare equal, so b against m puts ébène
    // before Émile. Both follow c, since their first byte is above ASCII.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "bad\xEF\xBF\xBD", "c", "ébène", "Émile"}));
}

TEST(PortsLocations, CandidatesOfTheKnownImagesAndTheSecondCard) {
    TempDir d;
    const std::vector<std::string> one_card = {
        "/storage/roms/ports", "/userdata/roms/ports", "/mnt/mmc/ROMS/Ports", "/mnt/sdcard/ROMS/Ports",
        "/roms/ports",         "/storage/roms/Ports",  "/data/roms/ports"};
    // This file is never created: a missing fstab means no second card, not an error.
    EXPECT_EQ(ports_folder_candidates(d / "no-fstab"), one_card);
    struct Case {
        const char* fstab;
        bool second_card;
    };
    // The mount point must match as a whole field, so /roms2/x does not count, nor does a
    // commented line. Tabs and a missing final newline are accepted.
    const std::vector<Case> cases = {
        {"/dev/mmcblk0p1 /boot vfat defaults 0 0\n/dev/mmcblk1p1 /roms2 exfat defaults 0 0\n", true},
        {"/dev/mmcblk1p1\t/roms2\tvfat\tdefaults\t0 0", true},
        {"#/dev/mmcblk1p1 /roms2 vfat defaults 0 0\n", false},
        {"/dev/mmcblk0p3 /roms exfat defaults 0 0\n", false},
        {"/dev/mmcblk1p1 /roms2/x vfat defaults 0 0\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The same path is rewritten on each pass, so the candidates must be read from it afresh.
        write_text(d / "fstab", c.fstab);
        EXPECT_EQ(fstab_mounts(d / "fstab", "/roms2"), c.second_card) << c.fstab;
        auto folders = ports_folder_candidates(d / "fstab");
        auto inboxes = ports_inbox_candidates(d / "fstab");
        // Gives the position of a path, or the list's size if absent, so a missing /roms2 entry
        // fails the less-than checks.
        auto at = [](const std::vector<std::string>& v, const char* s) {
            return std::find(v.begin(), v.end(), s) - v.begin();
        };
        if (c.second_card) {
            EXPECT_LT(at(folders, "/roms2/ports"), at(folders, "/roms/ports")) << c.fstab;
            EXPECT_LT(at(inboxes, "/roms2/portsgamer"), at(inboxes, "/roms/portsgamer")) << c.fstab;
        } else {
            EXPECT_EQ(folders, one_card) << c.fstab;
        }
    }
    const auto inbox = ports_inbox_candidates(d / "no-fstab");
    EXPECT_EQ(inbox.front(), "/storage/roms/portsgamer");
    EXPECT_EQ(inbox.back(), "/data/device/inbox");
}
