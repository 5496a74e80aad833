/*
 * Tests places, bookmarks, going to a typed path and searching by name, all on real temporary
 * folders. Places, bookmarks and search results are shown through the ordinary list: they fill
 * st.entries and put a title or the search text into st.search, while going to a path changes the
 * current folder. The fixture's accept stands in for the text entry screen and hands a finished
 * request straight to finish_places_entry. Other tests call place_folders and find_names directly
 * to check what they filter and where they stop.
 */
#include "app/screens.h"
#include "browser/browser.h"
#include "browser/places.h"
#include "screens/list.h"
#include "screens/places.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Makes an empty file with two system calls, which matters where a test needs 60 000 of them. The
// parent folder must exist already.
void touch(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

std::vector<std::string> names_of(const AppState& st) {
    std::vector<std::string> out;
    for (const FsEntry& e : st.entries)
        out.push_back(e.name);
    return out;
}

struct Places : ::testing::Test {
    TempDir dir;
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
        // Keeps the bookmarks inside the temporary folder, so that saving them doesn't reach a
        // user's own file.
        st.bookmarks_path = dir / "cfg/bookmarks";
        update_screen_metrics(st, 640, 480);
        reload_listing(st);
    }
    void accept(EntryPurpose purpose, std::string text) {
        TextEntryRequest req;
        req.purpose = purpose;
        req.text = std::move(text);
        finish_places_entry(st, std::move(req));
    }
};
} // namespace

TEST_F(Places, FixedPlacesWithHome) {
    for (const char* d : {"root", "tmp", "home"})
        ::mkdir((dir / d).c_str(), 0755);
    write_text(dir / "file", "x");
    // "roms" is never created and "file" is not a folder, so both drop out of the expected lists.
    // The order of the rest is kept, and a HOME not among them goes first.
    std::vector<std::string> fixed = {dir / "root", dir / "roms", dir / "file", dir / "tmp"};
    EXPECT_EQ(place_folders(dir / "home", fixed),
              (std::vector<std::string>{dir / "home", dir / "root", dir / "tmp"}));
    // HOME equal to a fixed place, also spelt with a trailing slash, stays at its place.
    EXPECT_EQ(place_folders(dir / "tmp/", fixed), (std::vector<std::string>{dir / "root", dir / "tmp"}));
    EXPECT_EQ(place_folders(dir.path + "//tmp", fixed),
              (std::vector<std::string>{dir / "root", dir / "tmp"}));
    // Missing, empty or non-folder HOME is left out.
    for (std::optional<std::string> home :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{dir / "file"}, std::optional<std::string>{dir / "gone"}})
        EXPECT_EQ(place_folders(home, fixed), (std::vector<std::string>{dir / "root", dir / "tmp"}));
}

TEST_F(Places, PlacesListShowsFullPaths) {
    ::mkdir((dir / "home").c_str(), 0755);
    // Set before open_places so that the home folder it lists is the one made here.
    ScopedEnv home("HOME", (dir / "home").c_str());
    // The mark, the cursor and the screen start with values that differ from a fresh state. This
    // shows that opening the places resets the cursor and the screen but keeps the marks.
    st.marks.insert(dir / "x");
    st.cursor = 3;
    st.screen = Screen::MenuScreen;
    open_places(st);
    ASSERT_FALSE(st.entries.empty());
    EXPECT_EQ(st.entries[0].path, dir / "home");
    EXPECT_EQ(st.entries[0].name, dir / "home");
    EXPECT_TRUE(st.entries[0].is_dir);
    // The other fixed places depend on the machine, so the test looks just for "/", which exists
    // everywhere.
    auto root =
        std::find_if(st.entries.begin(), st.entries.end(), [](const FsEntry& e) { return e.path == "/"; });
    ASSERT_NE(root, st.entries.end());
    EXPECT_EQ(root->name, "/");
    EXPECT_EQ(st.search, "Places");
    EXPECT_EQ(st.cursor, 0u);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(st.marks.size(), 1u);
    EXPECT_FALSE(st.toast);
}

TEST_F(Places, BookmarkToggleIsPersisted) {
    st.screen = Screen::MenuScreen;
    bookmark_this_folder(st);
    EXPECT_EQ(st.bookmarks, std::vector<std::string>{dir.path});
    EXPECT_EQ(read_text(st.bookmarks_path), dir.path);
    EXPECT_EQ(st.toast->text, "Bookmarked");
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // No temporary file is left beside the bookmarks.
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "cfg"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // Equal spellings of the folder are all removed by the second toggle.
    st.bookmarks.push_back(dir.path + "/");
    bookmark_this_folder(st);
    EXPECT_TRUE(st.bookmarks.empty());
    EXPECT_EQ(read_text(st.bookmarks_path), "");
    EXPECT_EQ(st.toast->text, "Bookmark removed");
    st.lang_zh = true;
    bookmark_this_folder(st);
    EXPECT_EQ(st.toast->text, "已收藏");
    // Read back from disk, which shows that saving and loading agree on the format.
    EXPECT_EQ(load_bookmarks(st.bookmarks_path), std::vector<std::string>{dir.path});
}

TEST_F(Places, BookmarksListSortedByComponents) {
    st.screen = Screen::MenuScreen;
    // With nothing to show, the list is left as it was: a toast appears and st.search stays unset.
    open_bookmarks(st);
    EXPECT_EQ(st.toast->text, "No bookmarks yet");
    EXPECT_FALSE(st.search);
    EXPECT_EQ(st.screen, Screen::ListScreen);

    for (const char* d : {"a", "a-b", "a/z"})
        std::filesystem::create_directories(dir / d);
    // Plain string order would put "a-b" before "a/z", because '-' (0x2D) is lower than '/'
    // (0x2F). "gone" doesn't exist but must still be listed, just not as a folder.
    st.bookmarks = {dir / "a-b", dir / "gone", dir / "a/z", dir / "a"};
    st.toast.reset();
    open_bookmarks(st);
    // Component order puts "a/z" right after "a", before "a-b".
    EXPECT_EQ(names_of(st), (std::vector<std::string>{dir / "a", dir / "a/z", dir / "a-b", dir / "gone"}));
    EXPECT_FALSE(st.entries.back().is_dir);
    EXPECT_EQ(st.search, "Bookmarks");
    EXPECT_FALSE(st.toast);
    EXPECT_EQ(st.bookmarks.front(), dir / "a-b"); // the stored order is kept
}

TEST_F(Places, GoToPath) {
    ::mkdir((dir / "my folder").c_str(), 0755);
    st.marks.insert(dir / "m");
    // Spaces and tabs around the path are cut off, while the space inside "my folder" has to
    // survive.
    accept(EntryPurpose::GoToPath, "   " + (dir / "my folder") + " \t");
    EXPECT_EQ(st.cwd, dir / "my folder");
    EXPECT_TRUE(st.marks.empty());

    accept(EntryPurpose::GoToPath, dir / "nothing here");
    EXPECT_EQ(st.cwd, dir / "my folder");
    EXPECT_EQ(st.toast->text, "No such directory");

    write_text(dir / "plain.txt", "x");
    // A path to a file is no folder to enter, so the current one stays.
    accept(EntryPurpose::GoToPath, dir / "plain.txt");
    EXPECT_EQ(st.cwd, dir / "my folder");

    // Clears the toast of the failed attempts, so that the check below shows blank input to be
    // ignored without a message.
    st.toast.reset();
    accept(EntryPurpose::GoToPath, "   ");
    EXPECT_EQ(st.cwd, dir / "my folder");
    EXPECT_FALSE(st.toast);

    begin_go_to_path(st);
    EXPECT_EQ(st.screen, Screen::TextEntryScreen);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->text, dir / "my folder");
    EXPECT_EQ(st.text_entry->purpose, EntryPurpose::GoToPath);
    EXPECT_EQ(st.text_entry->title.en, "Go to path");
    // The first key typed replaces the pre-filled folder.
    EXPECT_TRUE(st.text_entry->replace_on_edit);

    st.text_entry.reset();
    begin_search(st);
    EXPECT_EQ(st.screen, Screen::TextEntryScreen);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->text, "");
    EXPECT_EQ(st.text_entry->purpose, EntryPurpose::Search);
    EXPECT_EQ(st.text_entry->title.en, "Search name");
    EXPECT_FALSE(st.text_entry->replace_on_edit);
}

TEST_F(Places, SearchIsCaseInsensitiveAndSorted) {
    write_text(dir / "banana.txt", "x");
    write_text(dir / "sub/Apple.txt", "x");
    write_text(dir / "sub/ÄPFEL.md", "x");
    write_text(dir / "cherry.txt", "x");
    ::mkdir((dir / "Alpha").c_str(), 0755);
    // The text is trimmed to "A" and matched anywhere in a name: "banana.txt" counts, "cherry.txt"
    // and "sub" don't. "ÄPFEL.md" is absent because Ä is not taken for A.
    accept(EntryPurpose::Search, "  A ");
    // Folders first, then names in order; plain file names.
    EXPECT_EQ(names_of(st), (std::vector<std::string>{"Alpha", "Apple.txt", "banana.txt"}));
    EXPECT_EQ(st.search, "A");
    EXPECT_EQ(st.toast->text, "Found 3 items");
    EXPECT_EQ(st.cwd, dir.path);

    // Ignoring case must work beyond ASCII too, here for ä and Ä.
    accept(EntryPurpose::Search, "äpfel");
    EXPECT_EQ(names_of(st), std::vector<std::string>{"ÄPFEL.md"});

    st.lang_zh = true;
    accept(EntryPurpose::Search, std::string(120, 'q'));
    EXPECT_TRUE(st.entries.empty());
    EXPECT_EQ(st.toast->text, "找到 0 项");

    accept(EntryPurpose::Search, " ");
    EXPECT_FALSE(st.search);
    // A blank search ends the one before and lists the folder itself again: two text files, "sub"
    // and "Alpha".
    EXPECT_EQ(st.entries.size(), 4u);
}

TEST_F(Places, SearchStopsAt400Results) {
    for (int i = 0; i < 450; ++i)
        touch(dir / ("match" + std::to_string(i)));
    accept(EntryPurpose::Search, "MATCH");
    EXPECT_EQ(st.entries.size(), 400u);
    EXPECT_EQ(st.toast->text, "Found 400 items");
    // The third argument lowers the limit on results from its usual 400.
    EXPECT_EQ(find_names(dir.path, "match", 10).size(), 10u);
}

TEST_F(Places, SearchStopsAfter60000Entries) {
    ::mkdir((dir / "deep").c_str(), 0755);
    touch(dir / "deep/needle");
    for (int i = 0; i < 60000; ++i)
        touch(dir / ("f" + std::to_string(i)));
    // The root alone holds more than the limit: the sub-folder is never read.
    EXPECT_TRUE(find_names(dir.path, "needle").empty());
    for (int i = 0; i < 10; ++i)
        ::unlink((dir / ("f" + std::to_string(i))).c_str());
    // 59990 files + "deep" + "needle" fit.
    EXPECT_EQ(find_names(dir.path, "needle"), std::vector<std::string>{dir / "deep/needle"});
    // 59 992 entries have to be looked at to reach the needle, so a limit of 59 991 stops just
    // before it.
    EXPECT_TRUE(find_names(dir.path, "needle", 400, 59991).empty());
}

TEST_F(Places, LinksToFoldersListedNotEntered) {
    write_text(dir / "real/qfile", "x");
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "qlink").c_str()), 0);
    // Following this link would lead back to the start without end. It is matched by its own name
    // but not entered.
    ASSERT_EQ(::symlink(dir.path.c_str(), (dir / "real/up-q").c_str()), 0); // loop to an ancestor
    // The escape ends before q, which is no hex digit. The name is not valid UTF-8, yet it must
    // match and come back byte for byte.
    write_text(dir / "real/bad-\xFFq", "x");
    std::vector<std::string> got = find_names(dir.path, "Q");
    // Sorted here so that the test doesn't depend on the order in which folders are read.
    std::sort(got.begin(), got.end());
    // "qlink/qfile" is missing on purpose: the file is reported once, under its real folder.
    std::vector<std::string> want = {dir / "qlink", dir / "real/bad-\xFFq", dir / "real/qfile",
                                     dir / "real/up-q"};
    EXPECT_EQ(got, want);
    // Unreadable start folder: nothing, no failure.
    EXPECT_TRUE(find_names(dir / "missing", "q").empty());
}
