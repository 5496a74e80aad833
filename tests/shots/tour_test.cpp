/*
 * Checks which screenshots plan_tour picks for a folder, in what order and on which entries, and
 * how parse_ftp_target splits a host from a port. The plan tests create real files in a temporary
 * folder, read them back through list_folder and pass that listing on, so the expected subjects
 * depend on listing order, with folders first. Nothing is drawn: plans are compared by output file
 * name, shot kind and entry paths.
 */
#include "app/tour.h"
#include "base/paths.h"
#include "testutil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
std::vector<FsEntry> listing_of(const TempDir& dir, const std::vector<std::string>& names) {
    // A trailing slash asks for a folder. Files all hold the single letter "x", so a photo.png
    // here is no real image and the expected plans rest on names and entry types.
    for (const std::string& n : names) {
        if (n.ends_with('/'))
            mkdir((dir / n).c_str(), 0755);
        else
            write_text(dir / n, "x");
    }
    return list_folder(dir.path, false, 0, false, true);
}

std::vector<std::string> files_of(const std::vector<TourShot>& plan) {
    std::vector<std::string> out;
    for (const TourShot& s : plan)
        out.emplace_back(s.file);
    return out;
}

const TourShot* find(const std::vector<TourShot>& plan, ShotKind kind) {
    // The result points into the plan, so it is valid only while that vector lives unchanged.
    for (const TourShot& s : plan)
        if (s.kind == kind) return &s;
    return nullptr;
}

std::string subject_name(const std::vector<TourShot>& plan, ShotKind kind) {
    const TourShot* s = find(plan, kind);
    // A missing shot and one with zero or several paths give the same marker, so a wrong plan
    // shows up as a failed comparison and not as a crash.
    if (!s || s->paths.size() != 1) return "<none>";
    return last_component(s->paths.front());
}
} // namespace

TEST(TourPlan, ShotsFollowTheSubjectsOfTheFolder) {
    // The order here is the order of the plan, not of the numbers: 17 comes before 16, and 06 is
    // last.
    const std::vector<std::string> always = {
        "07-sort.png",          "08-theme.png",    "12-share.png",           "13-analyze.png",
        "14-ports.png",         "15-settings.png", "17-settings-bottom.png", "18-help.png",
        "19-help-scrolled.png", "16-about.png",    "06-keyboard.png"};
    // Every listing with an entry ends with the compression of its first two (after
    // the checksums and leftovers, added below).
    auto with = [&](std::vector<std::string> head, std::vector<std::string> tail) {
        // Must be read before the inserts below make head longer. A head of just "01-list.png"
        // stands for an empty folder, which gets no compression shot.
        bool any = head.size() > 1;
        head.insert(head.end(), always.begin(), always.end());
        head.insert(head.end(), tail.begin(), tail.end());
        if (any) head.emplace_back("22-compressed.png");
        return head;
    };
    std::vector<std::string> all =
        with({"01-list.png", "02-menu.png", "03-preview.png", "04-properties.png", "05-text.png"},
             {"10-extract.png", "11-extracted.png"});
    std::vector<std::string> all_ftp = all;
    // The five head files take indexes 0 to 4 and "07-sort.png" index 5, so inserting at 6 puts
    // the server shot between sort and theme. The assertion below guards that index.
    all_ftp.insert(all_ftp.begin() + 6, "09-ftp.png");
    ASSERT_EQ(all_ftp[5], "07-sort.png");

    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool ftp;
        std::vector<std::string> files;
    } cases[] = {
        {"empty folder", {}, false, with({"01-list.png"}, {})},
        {"empty folder, server named",
         {},
         true,
         [&] {
             // With a head of one file, "07-sort.png" sits at index 1, so the same place between
             // sort and theme is now index 2.
             auto v = with({"01-list.png"}, {});
             v.insert(v.begin() + 2, "09-ftp.png");
             return v;
         }()},
        {"folder, image, text, zip", {"sub/", "photo.png", "notes.txt", "pack.zip"}, false, all},
        {"folder, image, text, zip, server named",
         {"sub/", "photo.png", "notes.txt", "pack.zip"},
         true,
         all_ftp},
        {"text only", {"notes.txt"}, false, with({"01-list.png", "02-menu.png", "05-text.png"}, {})},
        {"upper-case zip only",
         {"GAME.ZIP"},
         false,
         with({"01-list.png", "02-menu.png"}, {"10-extract.png", "11-extracted.png"})},
        {"folder named like a zip",
         {"pack.zip/"},
         false,
         with({"01-list.png", "02-menu.png", "04-properties.png"}, {})},
        {"other files only", {"a.bin", "b.zip.txt.gz"}, false, with({"01-list.png", "02-menu.png"}, {})},
        {"disc sheet",
         {"Game.cue", "Game.bin", "disc.cue/"},
         false,
         with({"01-list.png", "02-menu.png", "04-properties.png"},
              {"23-delete-set.png", "24-delete-media.png"})},
        {"a disc", {"Run (Disc 1).chd"}, false, with({"01-list.png", "02-menu.png"}, {"25-games-menu.png"})},
        {"a game list",
         {"gamelist.xml"},
         false,
         with({"01-list.png", "02-menu.png", "05-text.png"}, {"25-games-menu.png", "26-clean-confirm.png"})},
        {"folder named like a game list",
         {"gamelist.xml/"},
         false,
         with({"01-list.png", "02-menu.png", "04-properties.png"}, {})},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The checksums of the first file, when there is one; the leftovers' report always, last.
        std::vector<std::string> want = c.files;
        // Folders do not count: "pack.zip/" alone adds no checksum shot, while "sub/" next to
        // "notes.txt" does.
        if (std::any_of(c.names.begin(), c.names.end(),
                        [](const std::string& n) { return !n.ends_with('/'); }))
            want.emplace_back("20-checksums.png");
        // The compression shot was added by the helper, so it is taken out and put back to stay
        // last. For "notes.txt" alone the plan ends with 20, 21, 22; for an empty folder only 21
        // is added.
        auto compressed = std::find(want.begin(), want.end(), "22-compressed.png");
        bool any = compressed != want.end();
        if (any) want.erase(compressed);
        want.emplace_back("21-leftovers.png");
        if (any) want.emplace_back("22-compressed.png");
        EXPECT_EQ(files_of(plan_tour(listing_of(dir, c.names), c.ftp)), want) << c.what;
    }
}

TEST(TourPlan, SubjectsAreTheFirstMatchingEntries) {
    TempDir dir;
    // The names are given out of order on purpose; the listing puts the two folders first and then
    // a.jpg, b.png and c.zip.txt.
    auto entries =
        listing_of(dir, {"b.png", "a.jpg", "dir.zip/", "sub/", "c.zip.txt", "z.txt", "Game.ZIP", "y.zip"});
    // The index-based checks below rely on this order, so a change in sorting stops the test here.
    ASSERT_EQ(last_component(entries[0].path), "dir.zip");
    ASSERT_EQ(last_component(entries[2].path), "a.jpg");
    auto plan = plan_tour(entries, false);
    EXPECT_EQ(subject_name(plan, ShotKind::Preview), "a.jpg");
    // The properties shot takes the first folder, even though its name ends like an archive.
    EXPECT_EQ(subject_name(plan, ShotKind::Properties), "dir.zip");
    // The last extension decides, so c.zip.txt counts as text and comes before z.txt.
    EXPECT_EQ(subject_name(plan, ShotKind::Text), "c.zip.txt");
    // The folder dir.zip is passed over, and the upper-case ending still counts as a zip, so
    // Game.ZIP wins over y.zip.
    EXPECT_EQ(subject_name(plan, ShotKind::Extract), "Game.ZIP");
    EXPECT_EQ(subject_name(plan, ShotKind::Extracted), "Game.ZIP");
    const TourShot* sums = find(plan, ShotKind::Checksums);
    ASSERT_NE(sums, nullptr);
    // Checksums skip the folders at indexes 0 and 1 and cover the three files that follow.
    EXPECT_EQ(sums->paths, (std::vector<std::string>{entries[2].path, entries[3].path, entries[4].path}));

    const TourShot* menu = find(plan, ShotKind::Menu);
    ASSERT_NE(menu, nullptr);
    // The menu shot marks the first two entries of the listing, here both folders.
    EXPECT_EQ(menu->paths, (std::vector<std::string>{entries[0].path, entries[1].path}));
    const TourShot* compressed = find(plan, ShotKind::Compressed);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->paths, menu->paths);
    // These shots show a screen as a whole, so they carry no entry paths.
    for (ShotKind k :
         {ShotKind::List, ShotKind::Sort, ShotKind::Share, ShotKind::Keyboard, ShotKind::Leftovers})
        EXPECT_TRUE(find(plan, k)->paths.empty());
}

TEST(TourPlan, OneEntryIsTheOnlyOneMarked) {
    TempDir dir;
    auto entries = listing_of(dir, {"only.txt"});
    auto plan = plan_tour(entries, false);
    const TourShot* menu = find(plan, ShotKind::Menu);
    ASSERT_NE(menu, nullptr);
    // With a single entry the menu marks just that one instead of two.
    EXPECT_EQ(menu->paths, std::vector<std::string>{entries[0].path});
}

TEST(FtpTarget, HostAndPortFromTheVariable) {
    struct Case {
        const char* value;
        // No value is expected only when the text has no colon. Otherwise the first colon splits
        // it, so "h:1:2" gives host "h" and the unusable port "1:2". A port that is not a whole
        // number from 0 to 65535 becomes 21, the standard FTP port; one leading plus is accepted,
        // but a minus or a blank is not. An empty host is kept, as in ":2121".
        std::optional<FtpTarget> want;
    } cases[] = {
        {"nas.local:2121", FtpTarget{"nas.local", 2121}},
        {"10.0.0.5:+2121", FtpTarget{"10.0.0.5", 2121}},
        {"h:65535", FtpTarget{"h", 65535}},
        {"h:0", FtpTarget{"h", 0}},
        {"h:65536", FtpTarget{"h", 21}},
        {"h:abc", FtpTarget{"h", 21}},
        {"h:", FtpTarget{"h", 21}},
        {"h:+", FtpTarget{"h", 21}},
        {"h:++21", FtpTarget{"h", 21}},
        {"h:-21", FtpTarget{"h", 21}},
        {"h: 21", FtpTarget{"h", 21}},
        {"h:21 ", FtpTarget{"h", 21}},
        {"h:1:2", FtpTarget{"h", 21}},
        {":2121", FtpTarget{"", 2121}},
        {"nas.local", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_ftp_target(c.value), c.want) << c.value;
}
