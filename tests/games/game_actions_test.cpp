// "Make .m3u" and "Clean game list" through the state: where the menu shows
// them, what running them writes, toasts and asks.
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/state.h"
#include "testutil.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {
// The tests compare whole files, so these pieces and game() must match the expected text byte for
// byte, indents and newlines included.
const std::string kHead = "<?xml version=\"1.0\"?>\n<gameList>\n";
const std::string kTail = "</gameList>\n";

// Path and name go in as they are, without escaping, which also lets a test write a broken byte
// into a name.
std::string game(const std::string& path, const std::string& name) {
    return "  <game>\n    <path>" + path + "</path>\n    <name>" + name + "</name>\n  </game>\n";
}

// Each test works on real files in its own temporary folder and on a full AppState: open() lists
// the folder, cursor_on() and st.marks choose the files, run() performs the action, and the toast,
// the question and the files on disk are checked afterwards.
struct GameActions : ::testing::Test {
    TempDir d;
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        update_screen_metrics(st, 640, 480);
    }
    void files(std::initializer_list<const char*> names) {
        for (const char* n : names)
            write_text(d / n, "x");
    }
    void open() { enter_folder(st, d.path); }
    // Needs a listed, non-empty folder, so open() or a reload comes first. An unknown name leaves
    // the cursor where it was, and the assertion then reports it.
    void cursor_on(const std::string& name) {
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
        ASSERT_EQ(st.entries[st.cursor].name, name);
    }
    std::vector<Action> menu() {
        build_action_menu(st);
        return st.menu_items;
    }
    std::string toast() const { return st.toast ? st.toast->text : "<none>"; }
    // The menu is built before the action runs, as when a user picks an item. Whether the item is
    // in that menu is not checked here.
    void run(Action a) {
        build_action_menu(st);
        run_action(st, a);
    }
    // Answers the open question: yes takes the action button, no the cancel one.
    void answer(bool yes) {
        ASSERT_TRUE(st.confirm);
        // The question opens with cancel selected, so A alone answers no, and Left has to move to
        // the action button before A for a yes.
        if (yes) confirm_screen_input(st, tap({Button::Left}));
        confirm_screen_input(st, tap({Button::A}));
    }
};
} // namespace

TEST_F(GameActions, MenuShowsTheItemsWhereTheyApplyAfterEveryOtherItem) {
    files({"Run (Disc 1).chd", "Run (Disc 2).chd", "Run (Disc 1).cue", "Solo (Disc 1).chd", "notes.txt"});
    fs::create_directories(d / "sub");
    struct Case {
        const char* what;
        std::vector<std::string> marks; // names
        const char* cursor;
        bool game_list; // a gamelist.xml file in the folder
        bool m3u, clean;
    };
    // Marks take the place of the cursor: one marked disc gives no playlist item even when the
    // cursor's disc has a sibling. Two marked discs are enough to show it even for different
    // games; that mismatch is reported when the action runs. The clean item depends on the list
    // file alone.
    const Case cases[] = {
        {"cursor on a disc with a sibling", {}, "Run (Disc 1).chd", false, true, false},
        {"cursor on a disc without a sibling (other extension)", {}, "Run (Disc 1).cue", false, false, false},
        {"cursor on a lone disc", {}, "Solo (Disc 1).chd", true, false, true},
        {"cursor on a plain file", {}, "notes.txt", true, false, true},
        {"cursor on a folder", {}, "sub", false, false, false},
        {"two marked discs", {"Run (Disc 1).chd", "Solo (Disc 1).chd"}, "notes.txt", true, true, true},
        {"one marked disc, cursor on a disc with a sibling",
         {"Run (Disc 1).chd"},
         "Run (Disc 2).chd",
         false,
         false,
         false},
        {"a marked disc and a plain file",
         {"Run (Disc 2).chd", "notes.txt"},
         "Run (Disc 1).chd",
         false,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the list of the case before; removing a file that is not there is no error.
        fs::remove(d / "gamelist.xml");
        if (c.game_list) write_text(d / "gamelist.xml", kHead + kTail);
        // Entering the folder again has to drop the marks of the case before. Otherwise "one
        // marked disc" would still have Solo marked too and show the playlist item.
        open();
        cursor_on(c.cursor);
        for (const auto& n : c.marks)
            st.marks.insert(d / n);
        auto m = menu();
        auto quit = std::find(m.begin(), m.end(), Action::Quit);
        ASSERT_NE(quit, m.end());
        // Only other late items (checksums, compress) may come between Quit and them.
        std::vector<Action> tail;
        // Keeps the menu's own order, so the comparison below also checks that the playlist item
        // comes before the clean item.
        for (auto it = quit + 1; it != m.end(); ++it)
            if (*it == Action::MakeM3u || *it == Action::CleanGameList) tail.push_back(*it);
        std::vector<Action> want;
        if (c.m3u) want.push_back(Action::MakeM3u);
        if (c.clean) want.push_back(Action::CleanGameList);
        EXPECT_EQ(tail, want);
        // Compares from the back, so the wanted items must be the very last ones. With nothing
        // wanted this holds for any menu.
        EXPECT_TRUE(std::equal(want.rbegin(), want.rend(), m.rbegin())); // they end the menu
    }
    // A folder named like the list is not one.
    fs::remove(d / "gamelist.xml");
    fs::create_directories(d / "gamelist.xml");
    open();
    cursor_on("notes.txt");
    auto m = menu();
    EXPECT_EQ(std::count(m.begin(), m.end(), Action::CleanGameList), 0);
}

TEST_F(GameActions, MakeM3uFromMarksAndFromSiblings) {
    files(
        {"Run (USA) (Disc 2).chd", "Run (USA) (Disc 1).chd", "Run (USA) (Disc 3).chd", "Other (Disc 1).chd"});
    open();
    // Marks: only the marked discs, in disc order.
    cursor_on("Other (Disc 1).chd");
    // Disc 2 is named before disc 1, and the cursor is on another game, so the result shows both
    // the sorting and that the cursor's file stays out.
    st.marks = {d / "Run (USA) (Disc 2).chd", d / "Run (USA) (Disc 1).chd"};
    run(Action::MakeM3u);
    EXPECT_EQ(read_text(d / "Run (USA).m3u"), "Run (USA) (Disc 1).chd\nRun (USA) (Disc 2).chd\n");
    EXPECT_EQ(toast(), "Created 'Run (USA).m3u' (2 discs)");
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // After success the marks are gone and the listing already holds the new file, with the cursor
    // on it.
    EXPECT_TRUE(st.marks.empty());
    ASSERT_LT(st.cursor, st.entries.size());
    EXPECT_EQ(st.entries[st.cursor].name, "Run (USA).m3u");

    // Siblings: the cursor's disc and every other of its game.
    fs::remove(d / "Run (USA).m3u");
    // The playlist was deleted behind the state's back, so the listing is read again before the
    // cursor is placed. Leaving the file there would end in the "Already exists" error.
    reload_listing(st);
    cursor_on("Run (USA) (Disc 3).chd");
    st.lang_zh = true;
    run(Action::MakeM3u);
    EXPECT_EQ(read_text(d / "Run (USA).m3u"),
              "Run (USA) (Disc 1).chd\nRun (USA) (Disc 2).chd\nRun (USA) (Disc 3).chd\n");
    EXPECT_EQ(toast(), "已创建“Run (USA).m3u”（3 张光盘）");
    EXPECT_EQ(st.entries[st.cursor].name, "Run (USA).m3u");
}

TEST_F(GameActions, MakeM3uErrorsAreToastedInBothLanguages) {
    files({"Run (Disc 1).chd", "Run (Disc 2).chd", "Run (Disc 2).iso", "Walk (Disc 2).chd"});
    // Run.m3u exists through all the cases, yet two copies of disc 2 are reported as a repeated
    // number: that check wins over the one for an existing file.
    write_text(d / "Run.m3u", "kept\n");
    struct Case {
        std::vector<std::string> marks;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {{"Run (Disc 1).chd", "Run (Disc 2).chd"}, "Already exists: 'Run.m3u'", "已存在：'Run.m3u'"},
        {{"Run (Disc 2).chd", "Run (Disc 2).iso"},
         "The same disc number twice: 'Run (Disc 2).chd', 'Run (Disc 2).iso'",
         "光盘编号重复：'Run (Disc 2).chd', 'Run (Disc 2).iso'"},
        {{"Run (Disc 1).chd", "Walk (Disc 2).chd"},
         "Not the same game: 'Walk (Disc 2).chd', 'Run (Disc 1).chd'",
         "不是同一款游戏：'Walk (Disc 2).chd', 'Run (Disc 1).chd'"},
    };
    for (const Case& c : cases) {
        for (bool zh : {false, true}) {
            SCOPED_TRACE(c.en);
            st.lang_zh = zh;
            open();
            for (const auto& n : c.marks)
                st.marks.insert(d / n);
            run(Action::MakeM3u);
            EXPECT_EQ(toast(), zh ? c.zh : c.en);
            EXPECT_EQ(st.screen, Screen::ListScreen);
        }
    }
    // Checked after six refused runs: the old playlist keeps its text and no other file has
    // appeared.
    EXPECT_EQ(read_text(d / "Run.m3u"), "kept\n");
    EXPECT_EQ(names_in(d.path),
              (std::vector<std::string>{"Run (Disc 1).chd", "Run (Disc 2).chd", "Run (Disc 2).iso", "Run.m3u",
                                        "Walk (Disc 2).chd"}));
}

TEST_F(GameActions, CleanGameListWithNothingStale) {
    files({"a.cue"});
    const std::string text = kHead + game("./a.cue", "A") + kTail;
    write_text(d / "gamelist.xml", text);
    open();
    run(Action::CleanGameList);
    // With nothing to remove there is no question to answer; the toast comes at once and the list
    // is not rewritten.
    EXPECT_FALSE(st.confirm);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(toast(), "No entries whose file is gone");
    EXPECT_EQ(read_text(d / "gamelist.xml"), text);
}

TEST_F(GameActions, CleanGameListAsksThenRemovesOrKeeps) {
    files({"a.cue"});
    const std::string text = kHead + game("./a.cue", "A") + game("./gone1.cue", "Gone One") +
                             game("./gone2.cue", "Gone Two") + game("./gone3.cue", "Gone Three") +
                             game("./gone4.cue", "Gone Four") + kTail;
    write_text(d / "gamelist.xml", text);
    open();
    // No comes first because it must leave the list as it was, which the yes round then needs for
    // its own four stale entries.
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        run(Action::CleanGameList);
        ASSERT_TRUE(st.confirm);
        EXPECT_EQ(st.screen, Screen::ConfirmScreen);
        EXPECT_EQ(st.confirm->kind, ConfirmKind::CleanGameList);
        EXPECT_EQ(st.confirm->message_text, "Remove 4 entries whose file is gone?");
        // Three names are shown and the fourth becomes the ellipsis, while the count in the
        // message covers all four.
        EXPECT_EQ(st.confirm->subject, "Gone One, Gone Two, Gone Three, …");
        EXPECT_TRUE(st.confirm->choice); // cancel first
        answer(yes);
        EXPECT_FALSE(st.confirm);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        if (!yes) {
            EXPECT_EQ(read_text(d / "gamelist.xml"), text);
        }
    }
    EXPECT_EQ(read_text(d / "gamelist.xml"), kHead + game("./a.cue", "A") + kTail);
    // The backup holds the list as it was before the removal, including the four entries.
    EXPECT_EQ(read_text(d / "gamelist.xml.bak"), text);
    EXPECT_EQ(toast(), "Removed 4 entries from the game list");

    // One entry, in Chinese.
    write_text(d / "gamelist.xml", kHead + game("./gone.cue", "Gone") + kTail);
    st.lang_zh = true;
    run(Action::CleanGameList);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->message_text, "移除 1 个文件已不存在的条目？");
    EXPECT_EQ(st.confirm->subject, "Gone");
    answer(true);
    EXPECT_EQ(toast(), "已从游戏列表移除 1 个条目");
    EXPECT_EQ(read_text(d / "gamelist.xml"), kHead + kTail);
}

TEST_F(GameActions, CleanGameListLeavesABadListAlone) {
    const struct {
        std::string text;
        const char* en;
        const char* zh;
    } cases[] = {
        {kHead + game("./gone.cue", "Gone"), "The game list is damaged and was not changed",
         "游戏列表已损坏，未作更改"},
        {kHead + game("./gone.cue", "G\xff") + kTail, "The game list is not UTF-8 text and was not changed",
         "游戏列表不是 UTF-8 文本，未作更改"},
        {"<?xml version=\"1.0\"?>\n<list>\n" + game("./gone.cue", "Gone") + "</list>\n",
         "The game list has no gameList root and was not changed", "游戏列表缺少 gameList 根元素，未作更改"},
    };
    // Every list here names a missing file, so a readable one would have led to the question. The
    // three fail for different reasons: no closing root tag, a byte that cannot occur in UTF-8,
    // and a well-formed file with another root.
    for (const auto& c : cases) {
        for (bool zh : {false, true}) {
            SCOPED_TRACE(c.en);
            write_text(d / "gamelist.xml", c.text);
            st.lang_zh = zh;
            open();
            run(Action::CleanGameList);
            EXPECT_FALSE(st.confirm);
            EXPECT_EQ(st.screen, Screen::ListScreen);
            EXPECT_EQ(toast(), zh ? c.zh : c.en);
            EXPECT_EQ(read_text(d / "gamelist.xml"), c.text);
            // No backup either: the refusal comes before anything is written to the folder.
            EXPECT_FALSE(fs::exists(d / "gamelist.xml.bak"));
        }
    }
}
