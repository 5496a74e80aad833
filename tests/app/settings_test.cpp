/*
 * Checks how settings and bookmarks are read from text, written back and located on disk. Parsing
 * is tested on strings alone; the rest works in temporary folders and reads the written files back
 * byte for byte. Locations are derived from a passed-in environment, so the real home folder is
 * not involved.
 */
#include "state/settings.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(Settings, Parse) {
    // Supplies the defaults that keys absent from the text must keep.
    Settings d;
    Settings s = parse_settings("detail=0\n");
    EXPECT_FALSE(s.detail);
    EXPECT_EQ(s.dirs_first, d.dirs_first);
    EXPECT_EQ(s.font_size, 1);

    // Numbers from 0 to 255 are accepted, with a plus sign or leading zeros, and then capped at 2,
    // so 7 and 255 give 2. Anything else, such as 256 or -1, falls back to the default 1.
    const std::pair<const char*, int> fonts[] = {
        {"7", 2},          {"-1", 1},  {"abc", 1},  {"+0", 0},    {"", 1},
        {"256", 1},        {"255", 2}, {"0001", 1}, {"+0000", 0}, {"00000000000000000002", 2},
        {"99999999999", 1}};
    for (auto [v, want] : fonts)
        EXPECT_EQ(parse_settings(std::string("font_size=") + v).font_size, want) << v;

    // Blanks and \r around keys and values are dropped, a line without = is skipped, and the space
    // inside "/a b" stays.
    s = parse_settings("  swap_ab  =  1  \r\nuse_trash=true\nno equals\nuse_trash=1\nshare_root= /a b \n");
    EXPECT_TRUE(s.swap_ab);
    EXPECT_TRUE(s.use_trash); // later line wins
    EXPECT_EQ(s.share_root, "/a b");
    // Only 1 means on, so "true" switches off even a setting that is on by default.
    EXPECT_FALSE(parse_settings("confirm_delete=true").confirm_delete);

    // The open share: off unless the file says exactly 1 (older files do not have the key).
    EXPECT_FALSE(parse_settings("dirs_first=1\nswap_xy=0\n").open_share);
    EXPECT_FALSE(parse_settings("open_share=true\n").open_share);
    EXPECT_FALSE(parse_settings("open_share=\n").open_share);
    EXPECT_TRUE(parse_settings("open_share = 1\r\n").open_share);
}

TEST(Settings, WriteIsFixedAndAtomic) {
    TempDir d;
    write_text(d / "settings.conf", "extra=1\ndetail=0\n");
    Settings s = load_settings(d.path);
    EXPECT_FALSE(s.detail);
    s.font_size = 2;
    s.share_root = "/roms";
    // The save returns something truthy on error, so false means it worked.
    ASSERT_FALSE(save_settings(s, d.path));
    // Keys come out in a fixed order, and the unknown "extra" is not carried over.
    EXPECT_EQ(
        read_text(d / "settings.conf"),
        "dirs_first=1\ndetail=0\nconfirm_delete=1\nuse_trash=1\nshare_root=/roms\nno_sleep=0\nfont_size=2\n"
        "swap_ab=0\nswap_xy=0\nopen_share=0\n");
    s.open_share = true;
    ASSERT_FALSE(save_settings(s, d.path));
    EXPECT_TRUE(read_text(d / "settings.conf").ends_with("swap_xy=0\nopen_share=1\n"));
    EXPECT_TRUE(load_settings(d.path).open_share);
    // no temporary left behind
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(d.path))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
    // folder created with parents
    ASSERT_FALSE(save_settings(s, d / "x/y"));
    EXPECT_TRUE(std::filesystem::exists(d / "x/y/settings.conf"));
    // unwritable place reports an error
    write_text(d / "file", "");
    // A regular file stands where the parent folder would be, so it cannot be created.
    EXPECT_TRUE(save_settings(s, d / "file/sub"));
}

TEST(Settings, ConfigLocations) {
    ConfigEnv none;
    EXPECT_EQ(config_dir(none), ".");
    EXPECT_EQ(bookmarks_location(none), "vek-files-bookmarks.txt");
    TempDir d;
    // The first field is the save folder, the second the home folder; the save folder wins when
    // both are given.
    ConfigEnv home{std::nullopt, d.path};
    EXPECT_EQ(config_dir(home), d / ".config/vek-files");
    EXPECT_EQ(bookmarks_location(home), d / ".config/vek-files/bookmarks.txt");
    // The lookups above created this folder, unlike those for a save folder below.
    EXPECT_TRUE(std::filesystem::is_directory(d / ".config/vek-files"));
    ConfigEnv save{d / "save", d.path};
    EXPECT_EQ(config_dir(save), d / "save");
    EXPECT_EQ(bookmarks_location(save), d / "save/bookmarks.txt");
    EXPECT_FALSE(std::filesystem::exists(d / "save")); // not created for bookmarks
    EXPECT_EQ(ensure_config_dir(save), d / "save");
    EXPECT_TRUE(std::filesystem::is_directory(d / "save"));
}

TEST(Bookmarks, RoundTripDropsMissingFolders) {
    TempDir d;
    std::filesystem::create_directories(d / "a");
    std::filesystem::create_directories(d / "b c");
    // Covers outer blanks, \r, an empty line, a missing folder and a last line without a newline.
    // The space inside "b c" belongs to the name.
    write_text(d / "bm/bookmarks.txt", "  " + (d / "a") + "  \r\n\n" + (d / "gone") + "\n" + (d / "b c"));
    auto bm = load_bookmarks(d / "bm/bookmarks.txt");
    EXPECT_EQ(bm, (std::vector<std::string>{d / "a", d / "b c"}));
    save_bookmarks(bm, d / "new/dir/bookmarks.txt");
    // Newlines separate entries and none follows the last; missing parent folders are created.
    EXPECT_EQ(read_text(d / "new/dir/bookmarks.txt"), (d / "a") + "\n" + (d / "b c"));
    EXPECT_TRUE(load_bookmarks(d / "none.txt").empty());
}
