/*
 * Drives the file list, and the menu, confirmation and sort screens reached from it, by feeding
 * made-up button frames to their input functions and reading the shared AppState afterwards. The
 * fixture usually fills a real temporary folder and loads it with enter_folder; tests that need
 * many or special rows put entries into the state by hand. Actions are started either through
 * buttons or directly with run_action. Held buttons are timed by the dt passed with the frames, so
 * a test sends the press first, then the held frames, and an empty frame to release.
 */
#include "app/screens.h"
#include "browser/browser.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/sort.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so cursor, marks, clipboard and settings
// don't carry over from one test to the next.
struct List : ::testing::Test {
    TempDir dir;
    // Has to be declared after dir, whose path it uses: members are initialised in order of
    // declaration. DetailFlipIsSaved reads settings.conf back from this folder.
    ScopedEnv save{"MORVEL_SAVE_DIR", (dir / "cfg").c_str()};
    AppState st;
    void SetUp() override {
        // Toast texts are compared word for word, so the language is fixed to English here; a test
        // that wants Chinese switches it on itself.
        st.lang_zh = false;
        // The page size, the scroll positions and the fastest repeat speed expected below all
        // follow from this row count.
        update_screen_metrics(st, 640, 480); // 12 rows
    }
    // A folder may be nested, as in "sub/hit", because create_directories also makes the missing
    // parents.
    void folder_with(int files, std::initializer_list<const char*> folders = {}) {
        std::filesystem::create_directories(dir / "root");
        for (const char* f : folders)
            std::filesystem::create_directories(dir / ("root/" + std::string(f)));
        for (int i = 0; i < files; ++i) {
            char name[32];
            // Padding to three digits makes name order equal to creation order, so with no folders
            // entries[2] is f002.txt.
            std::snprintf(name, sizeof name, "f%03d.txt", i);
            write_text(dir / ("root/" + std::string(name)), "x");
        }
        // Comes last so that the listing it loads already contains the files and folders made
        // above.
        enter_folder(st, dir / "root");
    }
    void frame(const InputFrame& in, double dt = 1.0 / 60) { list_screen_input(st, in, dt); }
    // Returns a copy, so a test can keep one menu and compare it after the state has changed and
    // the menu was built again. Building it also switches to the menu screen.
    std::vector<Action> menu() {
        build_action_menu(st);
        return st.menu_items;
    }
    static bool has(const std::vector<Action>& v, Action a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    }
};
} // namespace

TEST_F(List, HoldingDownRepeatsAfterTheDelay) {
    folder_with(50);
    // Frames of 10 ms: one step at once, the next after 0.34 s, then every 0.06 s.
    std::vector<std::size_t> steps_at;
    // The press moves the cursor by itself and counts as the step at time 0; the later steps come
    // from held frames.
    frame(push({Button::Down}), 0.01);
    steps_at.push_back(0);
    std::size_t last = st.cursor;
    for (int i = 1; i <= 60; ++i) {
        frame(held(Button::Down), 0.01);
        // Stores the frame number, which secs() turns into seconds: frame 34 gives 0.34.
        if (st.cursor != last) steps_at.push_back(static_cast<std::size_t>(i));
        last = st.cursor;
    }
    ASSERT_GE(steps_at.size(), 4u);
    auto secs = [&](std::size_t i) { return static_cast<double>(steps_at[i]) * 0.01; };
    // A step can be seen only at the end of a 10 ms frame, so the tolerance is just over one
    // frame.
    EXPECT_NEAR(secs(1), 0.34, 0.011);
    EXPECT_NEAR(secs(2) - secs(1), 0.06, 0.011);
    EXPECT_NEAR(secs(3) - secs(2), 0.06, 0.011);
    // The list holds the press plus one item for each frame that moved the cursor. The two numbers
    // agree only if each of those steps was a single row.
    EXPECT_EQ(st.cursor, steps_at.size());

    // Releasing and pressing again restarts the long delay.
    frame(InputFrame{}, 0.01);
    std::size_t before = st.cursor;
    frame(push({Button::Down}), 0.01);
    EXPECT_EQ(st.cursor, before + 1);
    // 30 frames of 10 ms make 0.30 s, still short of the 0.34 s delay. Had the fast repeat carried
    // over from the first hold, the cursor would have moved again by now.
    for (int i = 0; i < 30; ++i)
        frame(held(Button::Down), 0.01);
    EXPECT_EQ(st.cursor, before + 1);
}

TEST_F(List, MovementClampsAndUpWins) {
    folder_with(5);
    frame(push({Button::Up}));
    EXPECT_EQ(st.cursor, 0u);
    frame(push({Button::Down}));
    frame(push({Button::Down}));
    // The cursor is on row 2 here. Ending on 1 means that Up was used and Down ignored; if both
    // had applied, it would be back on 2.
    frame(push({Button::Up, Button::Down}));
    EXPECT_EQ(st.cursor, 1u);
    for (int i = 0; i < 10; ++i)
        frame(push({Button::Down}));
    EXPECT_EQ(st.cursor, 4u); // no wrap
    frame(push({Button::R2}));
    EXPECT_EQ(st.cursor, 4u);
    frame(push({Button::L2}));
    EXPECT_EQ(st.cursor, 0u);
    frame(push({Button::End}));
    EXPECT_EQ(st.cursor, 4u);
    frame(push({Button::Home}));
    EXPECT_EQ(st.cursor, 0u);
    EXPECT_EQ(st.scroll_top, 0u);
}

TEST_F(List, PagingAndWindow) {
    folder_with(30);
    // A page is 12 rows, and the window moves just enough to keep the cursor visible. R1 from 3
    // goes to 15, so the top becomes 15 - 11 = 4. From 25 it would reach 37 and stops at the last
    // row, 29, with the top at 30 - 12 = 18. L1 from 29 gives 17, one row above that window, so
    // the top follows to 17.
    const struct {
        Button b;
        std::size_t from, to, top;
    } cases[] = {
        {Button::L1, 3, 0, 0},    {Button::R1, 3, 15, 4}, {Button::R1, 25, 29, 18},
        {Button::L1, 29, 17, 17}, {Button::L1, 11, 0, 0}, {Button::R2, 0, 29, 18},
    };
    for (auto c : cases) {
        set_cursor(st, c.from);
        frame(push({c.b}));
        EXPECT_EQ(st.cursor, c.to) << c.from;
        EXPECT_EQ(st.scroll_top, c.top) << c.from;
    }
    // An empty list ignores the movement keys.
    st.entries.clear();
    // The last case left the cursor on row 29. Clearing the entries doesn't touch it, so it is put
    // back by hand.
    st.cursor = st.scroll_top = 0;
    // With no rows, a last index computed as size() - 1 would wrap round to a huge unsigned
    // number; the cursor has to stay at 0 instead.
    frame(push({Button::Down}));
    frame(push({Button::R1}));
    frame(push({Button::R2}));
    EXPECT_EQ(st.cursor, 0u);
}

TEST_F(List, GoingUpLandsOnTheFolderLeft) {
    folder_with(40, {"a", "m", "zz"});
    enter_folder(st, dir / "root/zz");
    frame(push({Button::B}));
    EXPECT_EQ(st.cwd, dir / "root");
    ASSERT_LT(st.cursor, st.entries.size());
    EXPECT_EQ(st.entries[st.cursor].name, "zz");
    // Together with the next check this means that the row lies inside the 12 visible ones, so the
    // folder just left is on screen and not merely selected.
    EXPECT_LE(st.scroll_top, st.cursor);
    EXPECT_GT(st.scroll_top + 12, st.cursor);

    enter_folder(st, dir / "root/m");
    // Left goes up just as B does, and Right below opens a row just as A does.
    frame(push({Button::Left}));
    EXPECT_EQ(st.entries[st.cursor].name, "m");

    // A then lands inside; A on a file toasts.
    set_cursor(st, 0);
    frame(push({Button::A}));
    EXPECT_EQ(st.cwd, dir / "root/a");
    enter_folder(st, dir / "root");
    auto f = std::find_if(st.entries.begin(), st.entries.end(), [](const FsEntry& e) { return !e.is_dir; });
    // f points into st.entries, so it is used before reload_listing refills that vector. Until the
    // reload the list still holds the old name.
    std::filesystem::rename(f->path, dir / "root/song.mp3");
    reload_listing(st);
    // The new name may sort to another row, so the file is looked up again by name.
    for (std::size_t i = 0; i < st.entries.size(); ++i)
        if (st.entries[i].name == "song.mp3") set_cursor(st, i);
    frame(push({Button::Right}));
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Cannot preview song.mp3");

    // A on an archive asks whether to extract it.
    std::string was = "song.mp3";
    // One file is renamed from name to name, and was remembers what it is called now. The names
    // cover an upper-case extension and a double one: ".tar.gz" is dropped as a whole, which
    // leaves "Game" as the target in the question.
    for (const char* name : {"Game.ZIP", "Game.tar.gz", "Game.7z"}) {
        SCOPED_TRACE(name);
        std::filesystem::rename(dir / ("root/" + was), dir / ("root/" + std::string(name)));
        was = name;
        reload_listing(st);
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) set_cursor(st, i);
        // The pass before left the question open, and the music file left a toast. Without these
        // resets the checks below could succeed on old state.
        st.toast.reset();
        st.screen = Screen::ListScreen;
        st.confirm.reset();
        frame(push({Button::A}));
        EXPECT_FALSE(st.toast);
        EXPECT_EQ(st.screen, Screen::ConfirmScreen);
        ASSERT_TRUE(st.confirm);
        EXPECT_EQ(st.confirm->kind, ConfirmKind::Extract);
        EXPECT_EQ(st.confirm->subject, std::string(name) + "  →  Game");
    }
}

TEST_F(List, UpAtRootAndFromSearch) {
    // The root has no parent, so going up must leave the current folder as it is.
    st.cwd = "/";
    reload_listing(st);
    frame(push({Button::B}));
    EXPECT_EQ(st.cwd, "/");

    folder_with(3);
    st.search = "f0";
    // Stands for a search that found one of the three files. B ends the search and loads the same
    // folder again, which brings back all 3 rows; it does not climb to the parent as well.
    st.entries.resize(1);
    frame(push({Button::B}));
    EXPECT_FALSE(st.search);
    EXPECT_EQ(st.cwd, dir / "root");
    EXPECT_EQ(st.entries.size(), 3u);
}

TEST_F(List, MarksByPath) {
    folder_with(3);
    // X toggles the mark and then moves one row down, so repeated presses mark a run of files.
    frame(push({Button::X}));
    EXPECT_TRUE(st.marks.contains(st.entries[0].path));
    EXPECT_EQ(st.cursor, 1u);
    set_cursor(st, 2);
    frame(push({Button::X})); // last row: marked, cursor stays
    EXPECT_EQ(st.cursor, 2u);
    EXPECT_EQ(st.marks.size(), 2u);
    reload_listing(st); // marks survive a reload of the same folder
    EXPECT_EQ(st.marks.size(), 2u);
    set_cursor(st, 0);
    frame(push({Button::X})); // unmark
    EXPECT_EQ(st.marks.size(), 1u);
    // The marks win over the cursor: the result is the marked third file, although the cursor was
    // last set to the first row.
    EXPECT_EQ(selected_paths(st), std::vector<std::string>{st.entries[2].path});
    st.marks.clear();
    set_cursor(st, 1);
    // Without marks, the row under the cursor is the selection.
    EXPECT_EQ(selected_paths(st), std::vector<std::string>{st.entries[1].path});
    enter_folder(st, dir.path);
    // With neither marks nor rows there is nothing to fall back on, and the result must be empty
    // rather than read past the end of the list.
    st.entries.clear();
    EXPECT_TRUE(selected_paths(st).empty());
}

TEST_F(List, DetailFlipIsSaved) {
    folder_with(1);
    // The flip is checked against "detail=0", so the setting has to start out on.
    ASSERT_TRUE(st.settings.detail);
    frame(push({Button::L3}));
    EXPECT_FALSE(st.settings.detail);
    // The file is read right after the key press: the change is written at once, not when the
    // program ends.
    EXPECT_NE(read_text(dir / "cfg/settings.conf").find("detail=0\n"), std::string::npos);
}

TEST_F(List, ButtonsThatSwitchScreens) {
    folder_with(2);
    // A leftover scroll position, to show that opening the help starts again at the top.
    st.help_scroll = 5;
    frame(push({Button::Select}));
    EXPECT_EQ(st.screen, Screen::HelpScreen);
    EXPECT_EQ(st.help_scroll, 0u);
    // The screens opened here are never left by their own keys, so the test goes back to the list
    // by hand before the next button.
    st.screen = Screen::ListScreen;
    frame(push({Button::Y}));
    EXPECT_EQ(st.screen, Screen::MenuScreen);
    st.screen = Screen::ListScreen;
    set_cursor(st, 0);
    frame(push({Button::A})); // a text file opens its preview
    EXPECT_EQ(st.screen, Screen::PreviewScreen);
    st.screen = Screen::ListScreen;
    // Start quits at once even with something in the clipboard, whereas Quit in the menu asks
    // first.
    st.clipboard = {"/x"};
    frame(push({Button::Start}));
    EXPECT_TRUE(st.quit); // no confirmation
}

TEST_F(List, CopyCutAndClipboard) {
    folder_with(5);
    for (std::size_t i : {0u, 2u, 4u})
        st.marks.insert(st.entries[i].path);
    // This switches to the menu screen, so finding the list screen after Copy shows that the
    // action closed the menu.
    build_action_menu(st);
    run_action(st, Action::Copy);
    EXPECT_EQ(st.clipboard.size(), 3u);
    EXPECT_FALSE(st.clipboard_cut);
    EXPECT_TRUE(st.marks.empty());
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(st.toast->text, "In clipboard: 3 items");

    set_cursor(st, 1);
    run_action(st, Action::Cut); // no marks: the row under the cursor
    // Cut replaces the three copied paths instead of adding to them.
    EXPECT_EQ(st.clipboard, std::vector<std::string>{st.entries[1].path});
    EXPECT_TRUE(st.clipboard_cut);

    st.marks = {"/elsewhere/kept-from-a-search"};
    run_action(st, Action::SelectAll); // replaces the old marks
    EXPECT_EQ(st.marks.size(), 5u);
    EXPECT_FALSE(st.marks.contains("/elsewhere/kept-from-a-search"));
    EXPECT_EQ(st.toast->text, "Selected 5 items");
    run_action(st, Action::ClearMarks);
    EXPECT_TRUE(st.marks.empty());

    // The new dot file stays out of the list after a refresh, which still counts 5. HiddenFiles
    // then reloads by itself and shows 6.
    write_text(dir / "root/.hidden", "h");
    run_action(st, Action::Refresh);
    EXPECT_EQ(st.toast->text, "Refreshed");
    EXPECT_EQ(st.entries.size(), 5u);
    run_action(st, Action::HiddenFiles);
    EXPECT_EQ(st.entries.size(), 6u);
    EXPECT_EQ(st.screen, Screen::ListScreen);

    st.entries.clear();
    // Known content, so that a Copy that wrongly stored an empty selection would be noticed.
    st.clipboard = {"/keep"};
    run_action(st, Action::Copy); // empty selection: nothing happens
    EXPECT_EQ(st.clipboard, std::vector<std::string>{"/keep"});
}

TEST_F(List, MenuContents) {
    using A = Action;
    // The folder "x.zip" and the file "X.ZIP" differ only in case, so this test needs a
    // case-sensitive file system.
    folder_with(3, {"x.zip"});
    write_text(dir / "root/X.ZIP", "z");
    reload_listing(st);
    // Both returns must have the type std::size_t, or the lambda's return type could not be
    // deduced.
    auto row = [&](std::string_view name) {
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) return i;
        return std::size_t{999};
    };

    set_cursor(st, row("x.zip")); // a folder named like an archive
    EXPECT_FALSE(has(menu(), A::ExtractHere));
    set_cursor(st, row("X.ZIP"));
    EXPECT_TRUE(has(menu(), A::ExtractHere));

    // Two marks: counted actions and batch rename, no rename/properties/extract.
    st.marks = {st.entries[row("f000.txt")].path, st.entries[row("f001.txt")].path};
    // The cursor is still on X.ZIP, yet two marks take "extract" off the menu.
    auto two = menu();
    EXPECT_EQ((std::vector<A>(two.begin(), two.begin() + 3)), (std::vector<A>{A::Copy, A::Cut, A::Delete}));
    EXPECT_TRUE(has(two, A::BatchRename));
    EXPECT_TRUE(has(two, A::ClearMarks));
    for (A a : {A::Rename, A::Properties, A::ExtractHere, A::SelectAll})
        EXPECT_FALSE(has(two, a));

    // One mark elsewhere: rename and properties stay offered.
    st.marks = {st.entries[row("f002.txt")].path};
    auto one = menu();
    EXPECT_EQ((std::vector<A>(one.begin(), one.begin() + 5)),
              (std::vector<A>{A::Copy, A::Cut, A::Rename, A::Delete, A::Properties}));
    // Extraction goes by the row under the cursor, still X.ZIP, and not by the marked text file.
    EXPECT_TRUE(has(one, A::ExtractHere));
    EXPECT_FALSE(has(one, A::BatchRename));

    // Empty folder, empty clipboard: starts with New folder; ends with Refresh, Quit.
    enter_folder(st, dir / "root/x.zip");
    auto empty = menu();
    // A selection would put Copy first, so the mark set in the parent folder no longer counts
    // here.
    EXPECT_EQ(empty.front(), A::NewFolder);
    EXPECT_FALSE(has(empty, A::SelectAll));
    // Quit is last because Checksums and CompressZip, which follow it in the full menu below, are
    // missing when nothing is selected.
    EXPECT_EQ(empty.back(), A::Quit);
    EXPECT_EQ(empty[empty.size() - 2], A::Refresh);
    st.clipboard = {"/x"};
    EXPECT_EQ(menu().front(), A::Paste);
    EXPECT_EQ(st.menu_cursor, 0u);
    EXPECT_EQ(st.screen, Screen::MenuScreen);
}

TEST_F(List, MenuOrderInFull) {
    using A = Action;
    folder_with(2);
    set_cursor(st, 0);
    // A filled clipboard brings in Paste. The cursor is on a plain text file and nothing is
    // marked, so ExtractHere, BatchRename and ClearMarks don't appear. An action added to the menu
    // has to be added to this list at the same place.
    st.clipboard = {"/x"};
    st.last_deleted = "/bin/1";
    EXPECT_EQ(menu(), (std::vector<A>{A::Copy,
                                      A::Cut,
                                      A::Rename,
                                      A::Delete,
                                      A::Properties,
                                      A::Paste,
                                      A::NewFolder,
                                      A::NewFile,
                                      A::Search,
                                      A::SelectAll,
                                      A::SortBy,
                                      A::Theme,
                                      A::RestoreLastDelete,
                                      A::HiddenFiles,
                                      A::BookmarkFolder,
                                      A::Bookmarks,
                                      A::Places,
                                      A::GoToPath,
                                      A::ShareWifi,
                                      A::StorageReport,
                                      A::PortsManager,
                                      A::Settings,
                                      A::About,
                                      A::ConnectFtp,
                                      A::MountSmb,
                                      A::Controls,
                                      A::EmptyTrash,
                                      A::Refresh,
                                      A::Quit,
                                      A::Checksums,
                                      A::CompressZip}));
}

TEST_F(List, MenuWrapsAndConfirmationFlips) {
    folder_with(2);
    build_action_menu(st);
    std::size_t n = st.menu_items.size();
    menu_screen_input(st, push({Button::Up}));
    EXPECT_EQ(st.menu_cursor, n - 1);
    EXPECT_EQ(st.menu_items[st.menu_cursor], Action::CompressZip);
    EXPECT_EQ(st.menu_items[st.menu_cursor - 1], Action::Checksums); // the cursor is on a file
    menu_screen_input(st, push({Button::Down}));
    EXPECT_EQ(st.menu_cursor, 0u);
    // From the first row, three presses of Up pass CompressZip and Checksums and reach Quit.
    menu_screen_input(st, push({Button::Up}));
    menu_screen_input(st, push({Button::Up}));
    menu_screen_input(st, push({Button::Up}));
    EXPECT_EQ(st.menu_items[st.menu_cursor], Action::Quit);

    // Quit asks first, with Cancel preselected.
    menu_screen_input(st, push({Button::A}));
    EXPECT_EQ(st.screen, Screen::ConfirmScreen);
    ASSERT_TRUE(st.confirm);
    // choice is true while Cancel is selected, so pressing A straight away closes the question
    // without quitting.
    EXPECT_TRUE(st.confirm->choice);
    confirm_screen_input(st, push({Button::A}));
    EXPECT_FALSE(st.quit);
    EXPECT_EQ(st.screen, Screen::ListScreen);

    run_action(st, Action::Quit);
    // Five flips are an odd number, so the choice ends on the quitting side. B then still cancels,
    // whatever is selected.
    for (Button b : {Button::Left, Button::Right, Button::Up, Button::Down, Button::X}) {
        bool before = st.confirm->choice;
        confirm_screen_input(st, push({b}));
        EXPECT_NE(st.confirm->choice, before);
    }
    confirm_screen_input(st, push({Button::B}));
    EXPECT_FALSE(st.confirm);
    EXPECT_FALSE(st.quit);

    run_action(st, Action::Quit);
    // One flip moves from Cancel to the other answer, and A now carries it out.
    confirm_screen_input(st, push({Button::Right}));
    confirm_screen_input(st, push({Button::A}));
    EXPECT_TRUE(st.quit);

    build_action_menu(st);
    menu_screen_input(st, push({Button::B, Button::A}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(List, SortChooserPicksKeysAndFlipsDirection) {
    std::filesystem::create_directories(dir / "root");
    // The sizes 1, 100 and 10 give three different orders: a, b, c by name, a, c, b from the
    // largest, and b, c, a from the smallest. A wrong key or direction therefore always shows.
    write_text(dir / "root/b-small", "1");
    write_text(dir / "root/a-big", std::string(100, 'x'));
    write_text(dir / "root/c-mid", std::string(10, 'x'));
    enter_folder(st, dir / "root");
    auto names = [&] {
        std::vector<std::string> v;
        for (const auto& e : st.entries)
            v.push_back(e.name);
        return v;
    };
    using V = std::vector<std::string>;
    ASSERT_EQ(names(), (V{"a-big", "b-small", "c-mid"}));

    run_action(st, Action::SortBy);
    EXPECT_EQ(st.screen, Screen::SortScreen);
    EXPECT_EQ(st.sort_cursor, 0);
    sort_screen_input(st, push({Button::Up})); // wraps to the last key
    EXPECT_EQ(st.sort_cursor, 3);
    // From the last key, 3, Down wraps to 0 and the second Down reaches 1, which is Size.
    sort_screen_input(st, push({Button::Down}));
    sort_screen_input(st, push({Button::Down}));
    sort_screen_input(st, push({Button::A})); // Size from Name: largest first
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(names(), (V{"a-big", "c-mid", "b-small"}));
    EXPECT_EQ(st.toast->text, "Sort: Size ▼");

    run_action(st, Action::SortBy);
    // The chooser opens on the key in use, so pressing A at once picks Size again, and that
    // reverses the direction.
    EXPECT_EQ(st.sort_cursor, 1);
    sort_screen_input(st, push({Button::A})); // Size again: smallest first
    EXPECT_EQ(names(), (V{"b-small", "c-mid", "a-big"}));
    EXPECT_EQ(st.toast->text, "Sort: Size ▲");

    st.lang_zh = true;
    run_action(st, Action::SortBy);
    // Moves from Size, 1, to Name, 0. X accepts just as A does, and a newly picked key starts in
    // its own direction: ascending for Name, descending for Size.
    sort_screen_input(st, push({Button::Up}));
    sort_screen_input(st, push({Button::X})); // Name from Size: ascending
    EXPECT_EQ(names(), (V{"a-big", "b-small", "c-mid"}));
    EXPECT_EQ(st.toast->text, "排序: 名称 ▲");

    run_action(st, Action::SortBy);
    // Down and B arrive in the same frame. The sort key must remain 0 even though the cursor was
    // asked to move.
    sort_screen_input(st, push({Button::Down, Button::B})); // B leaves without sorting
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(st.sort_key, 0);
}

TEST_F(List, OneMarkElsewhere) {
    // Rename and Properties take the row under the cursor; Copy, Cut and
    // Delete take the marked row.
    folder_with(3);
    // The cursor and the mark are on different rows, so the path an action picked up tells which
    // of the two it used.
    set_cursor(st, 0);
    st.marks = {st.entries[2].path};
    run_action(st, Action::Rename);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->paths, std::vector<std::string>{st.entries[0].path});
    st.text_entry.reset();
    run_action(st, Action::Properties);
    EXPECT_EQ(st.screen, Screen::PropertiesScreen);
    ASSERT_FALSE(st.properties.rows.empty());
    EXPECT_EQ(st.properties.rows[0].second, "f000.txt");
    // Makes Delete stop at a question, whose paths can be read while the files remain.
    st.settings.confirm_delete = true;
    run_action(st, Action::Delete);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->paths, std::vector<std::string>{st.entries[2].path});
    st.confirm.reset();
    // Delete was not confirmed, so the file is still marked and Cut can take it.
    run_action(st, Action::Cut);
    EXPECT_EQ(st.clipboard, std::vector<std::string>{st.entries[2].path});
}

namespace {
// Builds entries in memory for letter_step; the paths under /x need not exist.
std::vector<FsEntry> named(std::initializer_list<const char*> names) {
    std::vector<FsEntry> v;
    for (const char* n : names) {
        FsEntry e;
        e.name = n;
        e.path = std::string("/x/") + n;
        v.push_back(e);
    }
    return v;
}
} // namespace

TEST_F(List, HoldingADirectionAccelerates) {
    // Made in memory, since the scrolling tested here needs nothing from the disk.
    for (int i = 0; i < 50000; ++i) {
        FsEntry e;
        e.name = "f" + std::to_string(i);
        e.path = "/x/" + e.name;
        st.entries.push_back(std::move(e));
    }
    // Rows moved in half a second of holding, starting at the given second.
    frame(push({Button::Down}));
    // The press above took one frame of the clock.
    double t = 1.0 / 60;
    // The clock t and the cursor carry on from one call to the next, with the button held
    // throughout. The calls therefore have to be made with rising start times.
    auto rows_over = [&](double from) {
        while (t < from) {
            frame(held(Button::Down));
            t += 1.0 / 60;
        }
        std::size_t before = st.cursor;
        while (t < from + 0.5) {
            frame(held(Button::Down));
            t += 1.0 / 60;
        }
        return st.cursor - before;
    };
    // Declarators in one declaration are initialised from left to right, so the three measurements
    // run in time order.
    std::size_t slow = rows_over(0.4), fast = rows_over(1.4), pages = rows_over(3.0);
    // Half a second holds about 8 steps of 0.06 s. Next come 30 frames of one row, then 30 frames
    // of 12 rows, or 360, where the tolerance is the page of a single frame.
    EXPECT_NEAR(static_cast<double>(slow), 8, 1);     // about 16 rows a second
    EXPECT_NEAR(static_cast<double>(fast), 30, 1);    // 60 rows a second
    EXPECT_NEAR(static_cast<double>(pages), 360, 12); // a page (12 rows) each frame
    // The middle of 50 000 rows in well under a minute of holding.
    while (st.cursor < 25000 && t < 60) {
        frame(held(Button::Down));
        t += 1.0 / 60;
    }
    EXPECT_LT(t, 40);
    // Releasing starts over at the slow pace; L2/R2 stay first and last row.
    frame(InputFrame{});
    std::size_t at = st.cursor;
    frame(push({Button::Down}));
    // 30 frames last 0.5 s, long enough for steps at 0.34, 0.40 and 0.46 s. With the press that
    // makes 4 rows.
    for (int i = 0; i < 30; ++i)
        frame(held(Button::Down));
    EXPECT_LE(st.cursor - at, 4u); // the press, then steps from 0.34 s on
    frame(push({Button::R2}));
    EXPECT_EQ(st.cursor, 49999u);
    frame(push({Button::L2}));
    EXPECT_EQ(st.cursor, 0u);
}

TEST_F(List, LetterSteps) {
    auto v = named({"apple", "Avocado", "banana", "blue", "Cherry", "cider", "date", "游戏", "游泳", "Zed"});
    // Forward goes to the first name with another initial, ignoring case: from "apple", past
    // "Avocado", to "banana". Backward goes first to the start of the current group, 3 to 2, and
    // from there to the start of the group before, 2 to 0. Both ends hold their place. The two
    // names in 游 form one group, so 9 steps back to 7.
    const struct {
        std::size_t from;
        int dir;
        std::size_t to;
    } cases[] = {{0, 1, 2},  {1, 1, 2},  {2, 1, 4},  {6, 1, 7},  {7, 1, 9},  {9, 1, 9},
                 {3, -1, 2}, {2, -1, 0}, {0, -1, 0}, {8, -1, 7}, {7, -1, 6}, {9, -1, 7}};
    for (auto c : cases)
        EXPECT_EQ(letter_step(v, c.from, c.dir), c.to) << c.from << " " << c.dir;
    EXPECT_EQ(initial_of("apple"), "A");
    EXPECT_EQ(initial_of("游戏"), "游");
    EXPECT_EQ(initial_of("9lives"), "9");
    EXPECT_EQ(initial_of(""), "");
    EXPECT_EQ(letter_step({}, 0, 1), 0u);
}

TEST_F(List, HoldingAPageButtonStepsByLetter) {
    // Ten names for each of the letters a to e.
    for (char l = 'a'; l <= 'e'; ++l)
        for (int i = 0; i < 10; ++i) {
            FsEntry e;
            e.name = std::string(1, l) + std::to_string(i);
            e.path = "/x/" + e.name;
            st.entries.push_back(std::move(e));
        }
    frame(push({Button::R1}));
    EXPECT_EQ(st.cursor, 12u); // the press pages
    // 25 frames are 0.42 s and the 6 after them make 0.52 s, so the first letter step falls
    // between the two checks.
    for (int i = 0; i < 25; ++i)
        frame(held(Button::R1)); // under half a second: nothing more
    EXPECT_EQ(st.cursor, 12u);
    EXPECT_TRUE(st.jump_letter.empty());
    for (int i = 0; i < 6; ++i)
        frame(held(Button::R1));
    EXPECT_EQ(st.cursor, 20u); // the start of "c"
    EXPECT_EQ(st.jump_letter, "C");
    EXPECT_GT(st.jump_letter_seconds, 0);
    // 16 more frames, about 0.27 s, bring exactly one more letter.
    for (int i = 0; i < 16; ++i)
        frame(held(Button::R1));
    EXPECT_EQ(st.cursor, 30u);
    EXPECT_EQ(st.jump_letter, "D");
    frame(InputFrame{});
    // Back with L1: a page, then the letters before.
    frame(push({Button::L1}));
    EXPECT_EQ(st.cursor, 18u);
    // Row 18 lies inside the names in "b", so the first step back goes to their start, row 10, and
    // not yet to "a".
    for (int i = 0; i < 31; ++i)
        frame(held(Button::L1));
    EXPECT_EQ(st.cursor, 10u);
    EXPECT_EQ(st.jump_letter, "B");
}

TEST_F(List, BackFromAFolderOpenedAmongSearchResultsShowsThemAgain) {
    folder_with(3, {"sub", "sub/hit", "sub/hit/inner"});
    // Results of a search in root, set up by hand: the folder on screen stays root while one hit
    // lies deeper.
    std::vector<FsEntry> hits = {make_entry(dir / "root/f000.txt"), make_entry(dir / "root/sub/hit")};
    st.entries = hits;
    st.search = "hit";
    st.cursor = 1;
    frame(push({Button::A}));
    EXPECT_EQ(st.cwd, dir / "root/sub/hit");
    EXPECT_FALSE(st.search);
    // Deeper and back: B goes up as usual until the opened folder.
    frame(push({Button::A}));
    EXPECT_EQ(st.cwd, dir / "root/sub/hit/inner");
    frame(push({Button::B}));
    EXPECT_EQ(st.cwd, dir / "root/sub/hit");
    // Here B returns to the results and not to root/sub, the real parent. The search text, the
    // rows, the cursor and the folder searched all come back.
    frame(push({Button::B}));
    ASSERT_TRUE(st.search);
    EXPECT_EQ(*st.search, "hit");
    EXPECT_EQ(st.cwd, dir / "root");
    ASSERT_EQ(st.entries.size(), 2u);
    EXPECT_EQ(st.entries[1].path, dir / "root/sub/hit");
    EXPECT_EQ(st.cursor, 1u);
    // B from the results leaves them for the folder, as before.
    frame(push({Button::B}));
    EXPECT_FALSE(st.search);
    EXPECT_EQ(st.cwd, dir / "root");
    EXPECT_EQ(st.entries.size(), 4u);
}
