/*
 * Builds small card trees in a temporary folder and checks which entries the Mac junk search
 * reports, in which order and with what total size. The first test covers the two building blocks,
 * the name check and the check of a file's leading bytes. The later ones run find_mac_junk over
 * real files and links, then over a clean folder, a missing one and a search cancelled at once.
 */
#include "fileops/fsops.h"
#include "fileops/junk.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// The length is passed because the first byte is zero; without it the string would be built as a C
// string and come out empty.
const std::string kMagic("\x00\x05\x16\x07", 4);
}

TEST(MacJunk, NamesAndMagic) {
    for (const char* n : {".DS_Store", ".Trashes", ".Spotlight-V100", ".fseventsd"})
        EXPECT_TRUE(is_mac_junk_name(n)) << n;
    // The match is exact and case-sensitive, and "._x" fails here because such a file is judged by
    // its neighbour or its content, not by name alone.
    for (const char* n : {".TemporaryItems", ".ds_store", "DS_Store", ".DS_Store.bak", "._x", ""})
        EXPECT_FALSE(is_mac_junk_name(n)) << n;
    EXPECT_TRUE(has_apple_double_magic(kMagic + "rest"));
    // Three of the four bytes are not enough, so a file shorter than the magic cannot match.
    EXPECT_FALSE(has_apple_double_magic(kMagic.substr(0, 3)));
    EXPECT_FALSE(has_apple_double_magic(std::string("\x00\x05\x16\x00", 4)));
}

TEST(MacJunk, FindsEachCaseAndMeasuresIt) {
    TempDir d;
    std::string r = d / "card";
    write_text(r + "/.DS_Store", std::string(10, 'd'));
    // A junk folder is reported as one path, and its size is the sum of the files below it: 100 +
    // 5 = 105.
    write_text(r + "/.Trashes/501/old.bin", std::string(100, 't'));
    write_text(r + "/.Trashes/501/more.bin", std::string(5, 't'));
    write_text(r + "/.Spotlight-V100/Store-V2/db", std::string(50, 's'));
    write_text(r + "/.fseventsd/0001", std::string(20, 'f'));
    write_text(r + "/.TemporaryItems/keep", "k"); // not one of the names
    write_text(r + "/game.bin", "g");
    write_text(r + "/._game.bin", std::string(30, 'a'));       // beside its file, no magic
    write_text(r + "/._orphan", std::string(40, 'o'));         // nothing beside, no magic: kept
    write_text(r + "/._lonely", kMagic + std::string(4, 'm')); // nothing beside, magic
    write_text(r + "/._", kMagic);                             // empty x, magic
    write_text(r + "/roms/deep/.DS_Store", std::string(7, 'n'));
    write_text(r + "/roms/deep/save.srm", "s");
    write_text(r + "/roms/deep/._save.srm", kMagic);
    write_text(r + "/._folder/inner", "i"); // a folder named ._x is not a file
    write_text(r + "/folder", "f");
    ASSERT_EQ(::symlink("game.bin", (r + "/._link").c_str()), 0); // a link, not a file
    // Junk behind a link is not reached.
    write_text(d / "outside/.DS_Store", "outside");
    ASSERT_EQ(::symlink((d / "outside").c_str(), (r + "/linked").c_str()), 0);
    // Deeper than the limit is not read.
    std::string deep = r + "/z";
    // Starts at "/z" and adds kMaxDepth more, so the file's folder lies kMaxDepth + 1 levels below
    // r.
    for (std::size_t i = 0; i < junk::kMaxDepth; ++i)
        deep += "/z";
    write_text(deep + "/.DS_Store", "too deep");

    auto rep = find_mac_junk(r, never_cancel);
    ASSERT_TRUE(rep) << rep.error();
    // Plain byte order: capitals sort before "_" and "_" before lower case, hence .Trashes, ._,
    // .fseventsd.
    std::vector<std::string> expected = {
        r + "/.DS_Store",  r + "/.Spotlight-V100",     r + "/.Trashes",
        r + "/._",         r + "/._game.bin",          r + "/._lonely",
        r + "/.fseventsd", r + "/roms/deep/.DS_Store", r + "/roms/deep/._save.srm"};
    EXPECT_EQ(rep->paths, expected);
    // The terms follow the order of creation, not of paths, and add up to 238; ._lonely counts 8,
    // four magic bytes plus four of filler.
    EXPECT_EQ(rep->bytes, 10u + 105u + 50u + 20u + 4u + 30u + 8u + 7u + 4u);
    EXPECT_FALSE(rep->truncated);

    // Searched from one level further down, the same file is within the limit.
    auto at_limit = find_mac_junk(r + "/z", never_cancel);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->paths, std::vector<std::string>{deep + "/.DS_Store"});
}

TEST(MacJunk, NothingFoundAndCancelled) {
    TempDir d;
    write_text(d / "a/b.txt", "x");
    auto none = find_mac_junk(d.path, never_cancel);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->paths.empty());
    EXPECT_EQ(none->bytes, 0u);
    // A folder that does not exist gives an empty report, not an error; only the cancelled search
    // below fails.
    auto missing = find_mac_junk(d / "gone", never_cancel);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->paths.empty());
    auto stopped = find_mac_junk(d.path, [] { return true; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), kCancelled);
}
