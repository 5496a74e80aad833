/*
 * Tests file operations at two levels. The lower one calls the name rules, path comparison,
 * create, rename, batch rename and property functions directly and checks both the returned value
 * or error text and what is then on disk. The upper one feeds text entry requests to
 * finish_file_entry and checks the toast, the cursor and the marks in AppState. Real files in a
 * TempDir are used throughout, often with content that identifies the original file, so a mix-up
 * shows as well as a loss.
 */
#include "app/screens.h"
#include "base/error.h"
#include "base/format.h"
#include "base/paths.h"
#include "browser/browser.h"
#include "fileops/fileops.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(NameRules, TrimAndRefuse) {
    struct Case {
        std::string typed;
        bool dots_invalid;
        std::string result; // name, or "!" + error
    };
    // Trimming covers the ideographic, no-break and em spaces besides ASCII blanks, and it comes
    // before the other rules: " . " becomes "." and is then refused when dots are invalid. A slash
    // is refused in either mode, while a backslash is an ordinary character in a name.
    const Case cases[] = {
        {"  game.zip  ", false, "game.zip"},
        {"\u3000名字\u3000", false, "名字"},
        {"\t\u00a0x\u2003", false, "x"},
        {"   ", false, "!empty name"},
        {"\u3000", false, "!empty name"},
        {"", false, "!empty name"},
        {"a/b", false, "!invalid name"},
        {"/", false, "!invalid name"},
        {"back\\slash", false, "back\\slash"},
        {"..", false, ".."},
        {"..", true, "!invalid name"},
        {" . ", true, "!invalid name"},
        {"...", true, "..."},
    };
    for (const Case& c : cases) {
        auto r = check_name(c.typed, c.dots_invalid);
        // Folding name and error into one string with a "!" in front lets a single comparison
        // cover both outcomes.
        EXPECT_EQ(r ? *r : "!" + r.error(), c.result) << c.typed;
    }
}

TEST(SamePath, ComponentWise) {
    // Repeated and trailing slashes make no difference, but the leading one does, since it
    // separates an absolute path from a relative one.
    EXPECT_TRUE(same_path("a//b", "a/b/"));
    EXPECT_TRUE(same_path("/x/y", "/x//y/"));
    EXPECT_FALSE(same_path("/x/y", "x/y"));
    EXPECT_FALSE(same_path("/x/y", "/x/yz"));
    EXPECT_TRUE(path_within("/a/b/c", "/a/b"));
    // A path counts as being within itself.
    EXPECT_TRUE(path_within("/a/b/", "/a/b"));
    // "/a/bc" starts with the text "/a/b", so a plain prefix test would wrongly accept it.
    EXPECT_FALSE(path_within("/a/bc", "/a/b"));
    EXPECT_FALSE(path_within("/a", "/a/b"));
}

TEST(CreateAndRename, Operations) {
    TempDir d;
    auto f = create_folder(d.path, "  New  ");
    ASSERT_TRUE(f);
    EXPECT_EQ(*f, d / "New");
    EXPECT_TRUE(fs::is_directory(*f));
    auto again = create_folder(d.path, "New");
    ASSERT_FALSE(again);
    // An existing folder gives the operating system's text, whereas create_file and rename_entry
    // below answer with the plain word "exists".
    EXPECT_EQ(again.error(), os_error(EEXIST));
    auto nested = create_folder(d.path, "x");
    ASSERT_TRUE(nested);
    // Parents are not made on demand: a missing one is an error.
    EXPECT_EQ(create_folder(d / "missing", "y").error(), os_error(ENOENT));

    auto file = create_file(d.path, "f.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::file_size(*file), 0u);
    EXPECT_EQ(create_file(d.path, "f.txt").error(), "exists");
    // 256 bytes is one more than the usual Linux limit of 255 for a name.
    EXPECT_EQ(create_file(d.path, std::string(256, 'n')).error(), os_error(ENAMETOOLONG));

    write_text(d / "a.txt", "a");
    struct Case {
        std::string typed;
        std::string result; // new name, or "!" + error
    };
    // The cases share one file and run in order. The successful change to "b.txt" comes last, so
    // the refusals before it start from "a.txt".
    const Case cases[] = {
        {" a.txt ", "a.txt"}, // same name: nothing changes
        {"..", "!invalid name"}, {"x/y", "!invalid name"}, {"f.txt", "!exists"},
        {"New", "!exists"},      {"b.txt", "b.txt"},
    };
    std::string path = d / "a.txt";
    for (const Case& c : cases) {
        auto r = rename_entry(path, c.typed);
        if (r) {
            EXPECT_EQ(last_component(*r), c.result) << c.typed;
            // The next case has to start from the entry's new path.
            path = *r;
        } else {
            EXPECT_EQ("!" + r.error(), c.result) << c.typed;
        }
    }
    EXPECT_EQ(read_text(d / "b.txt"), "a");
    // f.txt was the target of a refused rename and must still be empty.
    EXPECT_EQ(read_text(d / "f.txt"), "");
    EXPECT_EQ(rename_entry(d / "gone", "z").error(), os_error(ENOENT));
}

TEST(BatchRename, NumberingAndExtensions) {
    struct Case {
        std::vector<std::string> files;
        std::string prefix;
        std::vector<std::string> expected;
    };
    // The part from the last dot is kept: "b.tar.gz" gives ".gz", "end." gives "." and "..x" gives
    // ".x". A single leading dot starts a hidden name, not an extension, so ".hidden" becomes
    // "Game 01".
    const Case cases[] = {
        {{"a.txt", "b.tar.gz", "c"}, "x", {"x 01.txt", "x 02.gz", "x 03"}},
        {{".hidden", "end.", "..x"}, " Game ", {"Game 01", "Game 02.", "Game 03.x"}},
    };
    for (const Case& c : cases) {
        TempDir d;
        std::vector<std::string> paths;
        for (auto& f : c.files) {
            // The content is the file's old name, which lets the loop further down tell which
            // source ended up under which number.
            write_text(d / f, f);
            paths.push_back(d / f);
        }
        auto r = batch_rename(paths, c.prefix);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.files.size());
        // A sorted copy is compared with the folder listing; c.expected itself must keep the input
        // order for the content check.
        auto want = c.expected;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names_in(d.path), want);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(read_text(d / c.expected[i]), c.files[i]);
    }
    // Width follows the count: 100 entries get three digits.
    TempDir d;
    std::vector<std::string> paths;
    // f0 becomes "x 001" and f99 "x 100". Smaller groups above still get two digits, so two is the
    // minimum width.
    for (int i = 0; i < 100; ++i) {
        write_text(d / ("f" + std::to_string(i)), "");
        paths.push_back(d / ("f" + std::to_string(i)));
    }
    ASSERT_TRUE(batch_rename(paths, "x"));
    EXPECT_TRUE(fs::exists(d / "x 001"));
    EXPECT_TRUE(fs::exists(d / "x 100"));
    EXPECT_EQ(names_in(d.path).size(), 100u);
}

TEST(BatchRename, SwapsInPlaceButNeverOverwritesOutsiders) {
    TempDir d;
    write_text(d / "x 01", "second");
    write_text(d / "x 02", "first");
    // The group is renumbered: each takes the other's current name.
    ASSERT_TRUE(batch_rename({d / "x 02", d / "x 01"}, "x"));
    // Renaming "x 02" straight to "x 01" would hit a name the group still holds. The members have
    // to leave their old names before taking the new ones.
    EXPECT_EQ(read_text(d / "x 01"), "first");
    EXPECT_EQ(read_text(d / "x 02"), "second");

    write_text(d / "a", "a");
    write_text(d / "b", "b");
    write_text(d / "y 02", "outsider");
    // "y 01" is free and "y 02" is not, yet neither member may be left renamed: the batch succeeds
    // as a whole or changes nothing.
    auto r = batch_rename({d / "a", d / "b"}, "y");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "exists");
    EXPECT_EQ(read_text(d / "a"), "a");
    EXPECT_EQ(read_text(d / "b"), "b");
    EXPECT_EQ(read_text(d / "y 02"), "outsider");

    EXPECT_EQ(batch_rename({d / "a"}, "  ").error(), "empty prefix");
    EXPECT_EQ(batch_rename({d / "a"}, "p/q").error(), "invalid prefix");
    // A vanished member stops the first pass with the OS text.
    r = batch_rename({d / "a", d / "vanished"}, "z");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_error(ENOENT));
}

TEST(Properties, FolderTotalsLimitAndUnreadableStatus) {
    TempDir d;
    write_text(d / "top/a.bin", std::string(1000, 'a'));
    write_text(d / "top/sub/b.bin", std::string(500, 'b'));
    write_text(d / "top/sub/c.bin", std::string(20, 'c'));
    FolderSize all = folder_size(d / "top", 200000);
    // 1000 + 500 + 20 bytes; folders add no bytes. The four entries are a.bin, sub, b.bin and
    // c.bin, without the top folder itself.
    EXPECT_EQ(all.bytes, 1520u);
    EXPECT_EQ(all.entries, 4u);
    FolderSize two = folder_size(d / "top", 2);
    EXPECT_EQ(two.entries, 2u);
    // Holds for any order of reading, because two entries can add up to 1500 bytes at most.
    EXPECT_LT(two.bytes, 1520u);

    FsEntry folder = make_entry(d / "top");
    Properties p = build_properties(folder, false);
    // Rows are found by position: 0 is the name, 2 the size, 3 the item count, 4 the type and 6
    // the permissions. Adding or moving a row means changing these indexes.
    ASSERT_EQ(p.rows.size(), 7u);
    EXPECT_EQ(p.rows[0], (std::pair<std::string, std::string>{"Name", "top"}));
    EXPECT_EQ(p.rows[2].second, format_size(1520));
    EXPECT_EQ(p.rows[3].second, "4 items");
    EXPECT_EQ(p.rows[4].second, "Folder");
    Properties zh = build_properties(folder, true);
    EXPECT_EQ(zh.rows[3].second, "4 项");
    EXPECT_EQ(zh.rows[4].second, "文件夹");

    ::chmod((d / "top/a.bin").c_str(), 0640);
    Properties file = build_properties(make_entry(d / "top/a.bin"), true);
    // A file keeps the item row with an empty value, so the later rows hold their positions.
    EXPECT_EQ(file.rows[3].second, "");
    EXPECT_EQ(file.rows[4].second, "Binary");
    EXPECT_EQ(file.rows[6].second, "rw-r-----");

    // This entry is built by hand and has no file behind it. The type comes from the entry's own
    // kind and survives, while rows that need the file's status show "-".
    FsEntry ghost;
    ghost.name = "ghost.png";
    ghost.path = d / "ghost.png";
    ghost.kind = FileKind::Image;
    Properties g = build_properties(ghost, false);
    EXPECT_EQ(g.rows[4].second, "Image");
    EXPECT_EQ(g.rows[5].second, "-");
    EXPECT_EQ(g.rows[6].second, "-");
}

TEST(FileEntryController, ToastsAndCursor) {
    TempDir d;
    AppState st;
    st.lang_zh = false;
    st.cwd = d.path;
    write_text(d / "a.txt", "a");
    reload_listing(st);

    // Clears the previous toast before each request, so an old message cannot pass for a new one;
    // an empty result means that no toast was shown.
    auto finish = [&](EntryPurpose p, std::string text, std::vector<std::string> paths = {}) {
        TextEntryRequest req;
        req.purpose = p;
        req.text = std::move(text);
        req.paths = std::move(paths);
        st.toast.reset();
        finish_file_entry(st, req);
        return st.toast ? st.toast->text : std::string();
    };
    EXPECT_EQ(finish(EntryPurpose::Rename, " a.txt ", {d / "a.txt"}), "Renamed");
    EXPECT_EQ(finish(EntryPurpose::Rename, "..", {d / "a.txt"}), "Rename failed: invalid name");
    // An empty name gets its own message instead of the "Rename failed:" prefix with the error
    // text.
    EXPECT_EQ(finish(EntryPurpose::Rename, "   ", {d / "a.txt"}), "Name cannot be empty");
    // An empty folder name is dropped without a message, while an empty file name falls back to a
    // default name, as shown below.
    EXPECT_EQ(finish(EntryPurpose::NewFolder, ""), "");
    EXPECT_EQ(finish(EntryPurpose::NewFolder, "zz"), "Folder created");
    // The cursor is an index into entries, so this holds only if the listing was reloaded and the
    // new entry looked up in it.
    EXPECT_EQ(st.entries[st.cursor].path, d / "zz");
    EXPECT_EQ(finish(EntryPurpose::NewFolder, "zz"), "Create failed: " + os_error(EEXIST));
    EXPECT_EQ(finish(EntryPurpose::NewFile, ""), "File created");
    EXPECT_TRUE(fs::exists(d / "新建文件.txt"));
    EXPECT_EQ(finish(EntryPurpose::NewFile, ""), "Create failed: exists");
    EXPECT_EQ(finish(EntryPurpose::Rename, "b.txt", {d / "a.txt"}), "Renamed");
    EXPECT_EQ(st.entries[st.cursor].path, d / "b.txt");

    st.marks = {d / "b.txt", d / "zz"};
    EXPECT_EQ(finish(EntryPurpose::BatchRename, "", {d / "b.txt", d / "zz"}), "Prefix cannot be empty");
    EXPECT_EQ(finish(EntryPurpose::BatchRename, "q", {d / "b.txt", d / "gone"}),
              "Batch rename failed: " + os_error(ENOENT));
    // Two failed attempts have kept the marks, so the user can try again with the same selection;
    // success clears them.
    EXPECT_EQ(st.marks.size(), 2u);
    EXPECT_TRUE(fs::exists(d / "b.txt")); // nothing left under a temporary name
    EXPECT_EQ(finish(EntryPurpose::BatchRename, "q", {d / "b.txt", d / "zz"}), "Renamed 2 items");
    EXPECT_TRUE(st.marks.empty());
    EXPECT_TRUE(fs::exists(d / "q 01.txt"));
    EXPECT_TRUE(fs::is_directory(d / "q 02"));
}
