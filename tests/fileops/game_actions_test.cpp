// Delete, copy, move and rename of disc sheets with their tracks, and the
// folder's gamelist.xml kept in step, through the state.
#include "app/app.h"
#include "base/paths.h"
#include "browser/browser.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "state/state.h"
#include "testutil.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {
const std::string kListHead = "<?xml version=\"1.0\"?>\n<gameList>\n";
const std::string kListTail = "</gameList>\n";

// The extra text goes in between the path and the closing tag as it stands, so it must bring its
// own indentation and line end. The lists are compared byte for byte with what the code wrote
// back.
std::string entry(const std::string& path, const std::string& more = "") {
    return "  <game>\n    <path>" + path + "</path>\n" + more + "  </game>\n";
}

// A fresh folder and a fresh state for each test, so no marks, clipboard or last delete carry
// over. The helpers below drive the state the way the screens do: put the cursor somewhere, start
// an action, then read the toast.
struct GameActions : ::testing::Test {
    TempDir d;
    ScopedEnv save{"MORVEL_SAVE_DIR", nullptr};
    AppState st;
    std::string roms;
    void SetUp() override {
        // The save folder lies beside roms and not inside it, so names_in(roms) lists only what a
        // test put there.
        setenv("MORVEL_SAVE_DIR", (d / "save").c_str(), 1);
        // The toasts and questions are compared as whole sentences, so the language is fixed
        // first. With confirm_delete on, start_delete only leaves a question in st.confirm; tests
        // that want the delete at once switch it off.
        st.lang_zh = false;
        st.settings.confirm_delete = true;
        st.settings.use_trash = true;
        roms = d / "roms";
        fs::create_directories(roms);
        go(roms);
    }
    // Creates the folder before entering it, so a test can name a paste destination that does not
    // exist yet.
    void go(const std::string& folder) {
        fs::create_directories(folder);
        st.cwd = folder;
        reload_listing(st);
    }
    // Lists the folder again first, because tests write files after the last listing. A failed
    // assertion here returns from this helper only; the test itself runs on.
    void on(const std::string& name) {
        reload_listing(st);
        put_cursor_on(st, join_path(st.cwd, name));
        // at() throws on an empty listing instead of reading past its end, and the name check
        // catches a cursor that landed on another row.
        ASSERT_EQ(st.entries.at(st.cursor).name, name);
    }
    std::string toast() const { return st.toast ? st.toast->text : ""; }
    // Polls as a main loop would: the job counts as over once collect_job has cleared st.job. It
    // gives up after 2000 rounds of 2 ms, so a stuck job fails after some four seconds instead of
    // hanging the run. Read the toast after this call, not before.
    void finish_job() {
        for (int i = 0; i < 2000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_FALSE(st.job);
    }
    // The names in the bin's batches of the last delete, with the other volumes' ones.
    std::vector<std::string> in_bin() const {
        std::vector<std::string> out;
        std::vector<std::string> batches;
        if (st.last_deleted) batches.push_back(*st.last_deleted);
        batches.insert(batches.end(), st.last_deleted_also.begin(), st.last_deleted_also.end());
        for (const auto& b : batches)
            for (auto& n : names_in(b))
                if (n != ".restore" && n != ".game-list-entries") out.push_back(n);
        // Byte order, as the expected lists have it: "Game (Track 1).bin" comes before "Game.cue"
        // because a space sorts before a dot.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Builds the request by hand and hands it straight to finish_text_entry, with no typing screen
    // in between. The typed name may lack its extension: "Best" for Game.cue gives Best.cue.
    void rename(const std::string& name, const std::string& typed) {
        TextEntryRequest req;
        req.purpose = EntryPurpose::Rename;
        req.text = typed;
        req.paths = {join_path(st.cwd, name)};
        finish_text_entry(st, std::move(req));
    }
};

// Game.cue: two tracks of its own and one Other.cue names too.
void write_shared_cues(const std::string& roms) {
    write_text(roms + "/Game.cue", "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                   "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n"
                                   "FILE \"common.bin\" BINARY\n  TRACK 03 AUDIO\n");
    write_text(roms + "/Other.cue", "FILE \"common.bin\" BINARY\n  TRACK 01 AUDIO\n");
    // Each file holds its own name, so a later read shows which file ended up at a path.
    for (const char* n : {"Game (Track 1).bin", "Game (Track 2).bin", "common.bin"})
        write_text(roms + "/" + n, n);
    write_text(roms + "/notes.txt", "n");
}
} // namespace

TEST_F(GameActions, DeleteOfACueTakesItsTracksAndLeavesASharedOne) {
    write_shared_cues(roms);
    on("Game.cue");
    start_delete(st);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->subject, "Delete 'Game.cue' and its 2 tracks?");
    EXPECT_EQ(st.confirm->subject_name, "Game.cue");
    EXPECT_EQ(st.confirm->detail, "left alone: also part of 'Other.cue'");
    // The sheet and its two own tracks; common.bin is not among the paths, so carrying out the
    // request cannot touch it.
    EXPECT_EQ(st.confirm->paths.size(), 3u);

    // The texts are made when the request is built, so the delete is started again after the
    // language changes.
    st.lang_zh = true;
    start_delete(st);
    EXPECT_EQ(st.confirm->subject, "删除“Game.cue”及其 2 个轨道文件？");
    EXPECT_EQ(st.confirm->detail, "保留：也属于“Other.cue”");
    st.lang_zh = false;

    // Marks: the files going with the heads are counted; a sheet marked too shares nothing.
    struct Case {
        std::vector<std::string> marks;
        std::string subject, detail;
    };
    // The second number counts only files that come along unmarked. Game.cue with notes.txt brings
    // its two tracks. Game.cue with Other.cue brings those two and common.bin, so three, since no
    // sheet outside the marks needs common.bin any more. A shared track that is marked itself goes
    // without a remark.
    const Case cases[] = {
        {{"Game.cue", "notes.txt"},
         "Delete 2 items and their 2 files?",
         "left alone: also part of 'Other.cue'"},
        {{"Game.cue", "Other.cue"}, "Delete 2 items and their 3 files?", ""},
        // Its one track is Game.cue's too: it stays.
        {{"Other.cue", "notes.txt"}, "2 items", "left alone: also part of 'Game.cue'"},
        {{"notes.txt", "common.bin"}, "2 items", ""},
    };
    for (const Case& c : cases) {
        // Marks stay in the state between rounds, so the last case's have to go first.
        st.marks.clear();
        for (const auto& m : c.marks)
            st.marks.insert(join_path(roms, m));
        // The cursor is still on Game.cue, but marks take precedence over it.
        start_delete(st);
        EXPECT_EQ(st.confirm->subject, c.subject) << c.marks.front() << " " << c.marks.back();
        EXPECT_EQ(st.confirm->detail, c.detail) << c.marks.front() << " " << c.marks.back();
    }
    // Without marks the next delete goes by the cursor again.
    st.marks.clear();

    on("Game.cue");
    start_delete(st);
    // A copy, because carry_out_confirm also gets the state that owns st.confirm; a reference into
    // it would dangle once the call resets or replaces the question.
    ConfirmRequest req = *st.confirm;
    carry_out_confirm(st, req);
    EXPECT_EQ(toast(), "Moved to the recycle bin 3 items");
    EXPECT_EQ(in_bin(), (std::vector<std::string>{"Game (Track 1).bin", "Game (Track 2).bin", "Game.cue"}));
    EXPECT_EQ(names_in(roms), (std::vector<std::string>{"Other.cue", "common.bin", "notes.txt"}));

    restore_last_delete(st);
    EXPECT_EQ(toast(), "Restored 3 items");
    EXPECT_EQ(read_text(roms + "/Game (Track 2).bin"), "Game (Track 2).bin");
    EXPECT_TRUE(fs::exists(roms + "/Game.cue"));
}

TEST_F(GameActions, CopyOfAGdiPastesTheWholeSet) {
    // The name with a space is in quotes, the others are bare; both forms must reach the
    // clipboard.
    write_text(roms + "/Dc.gdi", "3\n1 0 4 2352 track01.bin 0\n2 600 0 2352 \"track 02.raw\" 0\n"
                                 "3 45000 4 2352 track03.bin 0\n");
    for (const char* n : {"track01.bin", "track 02.raw", "track03.bin"})
        write_text(roms + "/" + n, n);
    on("Dc.gdi");
    run_action(st, Action::Copy);
    // The sheet and its three tracks, though the cursor was on the sheet alone.
    EXPECT_EQ(toast(), "In clipboard: 4 items");
    EXPECT_FALSE(st.clipboard_cut);
    // The paste goes into st.cwd, so the folder is changed between copy and paste.
    go(d / "dest");
    // This only starts the job; finish_job below waits for it and brings its result into the
    // state.
    paste_clipboard(st);
    finish_job();
    EXPECT_EQ(toast(), "Done: 4 items");
    EXPECT_EQ(names_in(d / "dest"),
              (std::vector<std::string>{"Dc.gdi", "track 02.raw", "track01.bin", "track03.bin"}));
    EXPECT_EQ(read_text(d / "dest/track 02.raw"), "track 02.raw");
    EXPECT_EQ(names_in(roms).size(), 4u); // a copy leaves them
}

TEST_F(GameActions, MembersBelowTheSheetStayOffTheClipboard) {
    // The set reaches two levels: the playlist names the cue, and the cue names the bin. Both lie
    // in discs, which makes the two files of the toast.
    write_text(roms + "/Game.m3u", "discs/Game (Disc 1).cue\n");
    write_text(roms + "/discs/Game (Disc 1).cue", "FILE \"Game (Disc 1).bin\" BINARY\n");
    write_text(roms + "/discs/Game (Disc 1).bin", "b");
    on("Game.m3u");
    run_action(st, Action::Cut);
    EXPECT_EQ(toast(), "In clipboard: 1 item · 2 files in subfolders left out (a paste would flatten them)");
    // A paste puts everything into one folder, while the playlist asks for "discs/Game (Disc
    // 1).cue". Flattened members would no longer be where the sheets look for them.
    EXPECT_EQ(st.clipboard, std::vector<std::string>{roms + "/Game.m3u"});
}

TEST_F(GameActions, CutOfACcdMovesTheSetAndTheGameListFollows) {
    for (const char* n : {"Game.ccd", "Game.img", "Game.sub"})
        write_text(roms + "/" + n, n);
    // The list names only the sheet. Game.img and Game.sub have no entries, so one entry has to
    // follow a move of three files.
    write_text(roms + "/gamelist.xml",
               kListHead + entry("./Game.ccd", "    <image>./images/Game.png</image>\n") + kListTail);
    write_text(roms + "/images/Game.png", "png");
    on("Game.ccd");
    run_action(st, Action::Cut);
    EXPECT_EQ(toast(), "In clipboard: 3 items");
    // Into a folder of the list's tree: the entry follows.
    go(roms + "/sub");
    paste_clipboard(st);
    finish_job();
    EXPECT_EQ(toast(), "Done: 3 items");
    EXPECT_EQ(names_in(roms + "/sub"), (std::vector<std::string>{"Game.ccd", "Game.img", "Game.sub"}));
    // Only the path changes, relative to the list's own folder: "./Game.ccd" becomes
    // "./sub/Game.ccd". The picture was not moved, so its path stays.
    EXPECT_EQ(read_text(roms + "/gamelist.xml"),
              kListHead + entry("./sub/Game.ccd", "    <image>./images/Game.png</image>\n") + kListTail);
    // A cut is used up by its paste; the old paths no longer exist.
    EXPECT_TRUE(st.clipboard.empty());

    // Out of it: the entry goes, and the toast says so.
    on("Game.ccd");
    run_action(st, Action::Cut);
    // This folder lies beside roms, so the list has no path below its own folder for the game.
    go(d / "elsewhere");
    paste_clipboard(st);
    finish_job();
    // Three files moved but one game left: the toast counts entries here, not files.
    EXPECT_EQ(toast(), "Done: 3 items · 1 game moved out of this list's folder; its entry was removed");
    EXPECT_EQ(names_in(d / "elsewhere"), (std::vector<std::string>{"Game.ccd", "Game.img", "Game.sub"}));
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), kListHead + kListTail);
}

TEST_F(GameActions, RenameOfACueRenamesItsTracksAndTheListEntry) {
    // x.bin does not begin with the sheet's name "Game", so it keeps its own name and its line in
    // the sheet.
    write_text(roms + "/Game.cue", "FILE \"Game (Track 1).bin\" BINARY\r\nFILE \"Game (Track 2).bin\" "
                                   "BINARY\r\nFILE \"x.bin\" BINARY\r\n");
    for (const char* n : {"Game (Track 1).bin", "Game (Track 2).bin", "x.bin"})
        write_text(roms + "/" + n, n);
    write_text(roms + "/other.zip", "z");
    // One path has a leading "./" and one has none; each must keep its form when it is rewritten.
    write_text(roms + "/gamelist.xml", kListHead + entry("./Game.cue") + entry("other.zip") + kListTail);

    rename("Game.cue", "Best");
    // The sheet and two tracks; x.bin is not counted.
    EXPECT_EQ(toast(), "Renamed 3 files");
    // The cursor follows the sheet to its new name and does not stay on the old row.
    EXPECT_EQ(st.entries.at(st.cursor).name, "Best.cue");
    EXPECT_EQ(read_text(roms + "/Best.cue"), "FILE \"Best (Track 1).bin\" BINARY\r\nFILE \"Best (Track "
                                             "2).bin\" BINARY\r\nFILE \"x.bin\" BINARY\r\n");
    EXPECT_EQ(read_text(roms + "/Best (Track 2).bin"), "Game (Track 2).bin");
    EXPECT_TRUE(fs::exists(roms + "/x.bin"));
    EXPECT_FALSE(fs::exists(roms + "/Game (Track 1).bin"));

    // A plain file's rename is followed too.
    rename("other.zip", "renamed.zip");
    EXPECT_EQ(toast(), "Renamed");
    // Both renames so far are in the list, and neither disturbed the other's entry.
    EXPECT_EQ(read_text(roms + "/gamelist.xml"),
              kListHead + entry("./Best.cue") + entry("renamed.zip") + kListTail);

    // A taken name: the set's own error, nothing changed.
    write_text(roms + "/Taken.cue", "");
    rename("Best.cue", "Taken.cue");
    EXPECT_EQ(toast(), "Rename failed: 'Taken.cue': exists");
    // The tracks still have their names, so the taken name was found before the first of them
    // moved.
    EXPECT_TRUE(fs::exists(roms + "/Best (Track 1).bin"));
}

TEST_F(GameActions, DeleteDropsTheListEntryAndAsksAboutItsMedia) {
    // shared.png is named by both games and so may not go with either one while the other has an
    // entry.
    for (const char* n :
         {"a.zip", "b.zip", "images/a.png", "videos/a.mp4", "images/b.png", "images/shared.png"})
        write_text(roms + "/" + n, n);
    const std::string list =
        kListHead +
        entry("./a.zip", "    <image>./images/a.png</image>\n    <video>./videos/a.mp4</video>\n"
                         "    <thumbnail>./images/shared.png</thumbnail>\n") +
        entry("./b.zip",
              "    <image>./images/b.png</image>\n    <thumbnail>./images/shared.png</thumbnail>\n") +
        kListTail;
    write_text(roms + "/gamelist.xml", list);

    on("a.zip");
    start_delete(st);
    EXPECT_EQ(st.confirm->subject, "a.zip");
    // The question opens on cancel, so a lone A would delete nothing: Left first, then A.
    confirm_screen_input(st, tap({Button::Left})); // to the delete button
    confirm_screen_input(st, tap({Button::A}));
    EXPECT_EQ(toast(), "Moved to the recycle bin 1 item · removed 1 entry from the game list");
    EXPECT_EQ(
        read_text(roms + "/gamelist.xml"),
        kListHead +
            entry("./b.zip",
                  "    <image>./images/b.png</image>\n    <thumbnail>./images/shared.png</thumbnail>\n") +
            kListTail);
    // The first answer leads to a second question. By now a.zip and its entry are gone, and the
    // state stays on the confirm screen instead of returning to the list.
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.screen, Screen::ConfirmScreen);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::DeleteMedia);
    // Two of the three files the entry names: shared.png is left out because b.zip still uses it.
    EXPECT_EQ(st.confirm->subject, "Also delete its 2 images and videos?");
    EXPECT_TRUE(st.confirm->choice); // cancel first
    confirm_screen_input(st, tap({Button::Left}));
    confirm_screen_input(st, tap({Button::A}));
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_FALSE(fs::exists(roms + "/images/a.png"));
    EXPECT_FALSE(fs::exists(roms + "/videos/a.mp4"));
    EXPECT_TRUE(fs::exists(roms + "/images/shared.png")); // b.zip still names it
    // The media join the game's own delete instead of starting a new one, so the single restore
    // below brings back all three.
    EXPECT_EQ(in_bin(), (std::vector<std::string>{"a.mp4", "a.png", "a.zip"}));
    restore_last_delete(st);
    EXPECT_EQ(toast(), "Restored 3 items");
    EXPECT_EQ(read_text(roms + "/videos/a.mp4"), "videos/a.mp4");
    // The undo puts the game's entry back too, as it stood, before the list's end.
    const std::string a_entry =
        entry("./a.zip", "    <image>./images/a.png</image>\n    <video>./videos/a.mp4</video>\n"
                         "    <thumbnail>./images/shared.png</thumbnail>\n");
    EXPECT_EQ(
        read_text(roms + "/gamelist.xml"),
        kListHead +
            entry("./b.zip",
                  "    <image>./images/b.png</image>\n    <thumbnail>./images/shared.png</thumbnail>\n") +
            a_entry + kListTail);

    // No: the media stay where they are (shared.png is a.zip's again).
    on("b.zip");
    // With a.zip's entry restored, shared.png has a second user again. That leaves only b.png to
    // ask about.
    start_delete(st);
    confirm_screen_input(st, tap({Button::Left}));
    confirm_screen_input(st, tap({Button::A}));
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->subject, "Also delete its 1 image or video?");
    // B answers only the question about the media; the game is already deleted and stays so.
    confirm_screen_input(st, tap({Button::B}));
    EXPECT_FALSE(st.confirm);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_FALSE(fs::exists(roms + "/b.zip"));
    EXPECT_TRUE(fs::exists(roms + "/images/b.png"));
    EXPECT_TRUE(fs::exists(roms + "/images/shared.png"));
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), kListHead + a_entry + kListTail);
}

TEST_F(GameActions, DeleteOfAFolderDropsTheEntriesInsideIt) {
    // No question and no bin: start_delete removes the folder at once, and the toast says
    // "Deleted" instead of naming the bin.
    st.settings.confirm_delete = false;
    st.settings.use_trash = false;
    write_text(roms + "/multi/Game.m3u", "x");
    write_text(roms + "/keep.zip", "k");
    // The list names a file inside the folder and not the folder itself, so the entry has to be
    // found by the start of its path.
    write_text(roms + "/gamelist.xml",
               kListHead + entry("./multi/Game.m3u") + entry("./keep.zip") + kListTail);
    on("multi");
    start_delete(st);
    EXPECT_EQ(toast(), "Deleted 1 item · removed 1 entry from the game list");
    EXPECT_FALSE(st.confirm); // no media
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), kListHead + entry("./keep.zip") + kListTail);
}

TEST_F(GameActions, ADamagedListIsLeftAsItIs) {
    write_text(roms + "/a.zip", "a");
    write_text(roms + "/b.zip", "b");
    // The game element is never closed, so the list cannot be read as XML even though the path
    // inside it is the deleted file's.
    const std::string damaged = kListHead + "  <game>\n    <path>./a.zip</path>\n" + kListTail;
    write_text(roms + "/gamelist.xml", damaged);
    st.settings.confirm_delete = false;
    on("a.zip");
    start_delete(st);
    // The trouble with the list does not stop the delete; it only adds a second part to the toast.
    EXPECT_EQ(toast(), "Moved to the recycle bin 1 item · The game list is damaged and was not changed");
    EXPECT_FALSE(st.confirm);
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), damaged);
    // Not even a backup copy is made when the list is left alone.
    EXPECT_FALSE(fs::exists(roms + "/gamelist.xml.bak"));

    st.lang_zh = true;
    // A rename meets the same list and reports it too, although no entry names b.zip.
    rename("b.zip", "c.zip");
    EXPECT_EQ(toast(), "已重命名 · 游戏列表已损坏，未作更改");
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), damaged);

    // Not UTF-8: the same.
    const std::string latin = kListHead + entry("./caf\xe9.zip") + entry("./c.zip") + kListTail;
    // The byte e9 opens a three-byte sequence in UTF-8, but a dot follows it. The entry for c.zip
    // is well formed and matches the deleted file, yet the list as a whole is left alone.
    write_text(roms + "/gamelist.xml", latin);
    st.lang_zh = false;
    on("c.zip");
    start_delete(st);
    EXPECT_EQ(toast(), "Moved to the recycle bin 1 item · The game list is damaged and was not changed");
    EXPECT_EQ(read_text(roms + "/gamelist.xml"), latin);
}
