// Names, letter case and sizes on FAT32 and exFAT cards: copy, move,
// extraction and the checks made before anything is written.
#include "app/app.h"
#include "base/error.h"
#include "base/files.h"
#include "browser/browser.h"
#include "card.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/paste.h"
#include "net/pages.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "texts/texts.h"
#include "zip/extract.h"
#include "zip/zip_fixture.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Polls collect_job until it leaves st.job empty, for at least 10 seconds (5000 waits of 2 ms)
// before the job counts as stuck. A paste that is refused without starting a job passes straight
// through. ASSERT_FALSE returns from this helper only, so callers still check the toast
// themselves.
void finish_job(AppState& st) {
    for (int i = 0; i < 5000 && st.job; ++i) {
        collect_job(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(st.job);
}

// Sets up the state a user would have after copying or cutting paths and then opening folder, and
// runs the paste to its end. The clipboard is filled anew on each call, so a test can paste the
// same paths again after an earlier paste changed it.
void paste_into(AppState& st, const std::vector<std::string>& paths, bool cut, const std::string& folder) {
    st.clipboard = paths;
    st.clipboard_cut = cut;
    st.cwd = folder;
    paste_clipboard(st);
    finish_job(st);
}

} // namespace

TEST(CardNames, WhatFatAndExfatRefuse) {
    // Each pair is a name and whether a card takes it; FAT and exFAT must agree on all of them. A
    // dot or a space is refused at the end only, so "a.b.c" and ".hidden" pass. The tab is
    // refused, while the control character 0x7f is accepted.
    const std::pair<const char*, bool> cases[] = {
        {"Save slot 1.txt", true}, {"a:b", false},    {"q?", false},          {"x*y", false},
        {"<tag>", false},          {"pipe|d", false}, {"back\\slash", false}, {"say \"hi\"", false},
        {"end.", false},           {"end ", false},   {"tab\there", false},   {"中文.txt", true},
        {".hidden", true},         {"a.b.c", true},   {"del\x7f", true},      {"", false},
    };
    for (const auto& [name, ok] : cases) {
        EXPECT_EQ(name_allowed_on(FsKind::Fat, name), ok) << name;
        EXPECT_EQ(name_allowed_on(FsKind::Exfat, name), ok) << name;
        // Other file systems must take every name in the table that is not empty; for the empty
        // one either answer passes.
        EXPECT_TRUE(name_allowed_on(FsKind::Other, name) || std::string(name).empty()) << name;
    }
    // The path is checked piece by piece between the slashes, and the answer is the refused piece
    // alone, not the whole path. In "bad./ok.txt" the folder is at fault although the file name is
    // fine.
    EXPECT_EQ(first_refused_piece(FsKind::Exfat, "saves/Save: slot 1?.txt"), "Save: slot 1?.txt");
    EXPECT_EQ(first_refused_piece(FsKind::Exfat, "bad./ok.txt"), "bad.");
    EXPECT_FALSE(first_refused_piece(FsKind::Exfat, "saves/ok.txt"));
    EXPECT_FALSE(first_refused_piece(FsKind::Other, "a:b/c?"));
    // The kind follows from the mount's type and not from its device: the same card can appear as
    // the kernel's "vfat" or as a FUSE type.
    EXPECT_EQ(fs_kind_of_mount("vfat", "/dev/mmcblk1p1"), FsKind::Fat);
    EXPECT_EQ(fs_kind_of_mount("fuse.fusefat", "fusefat"), FsKind::Fat);
    EXPECT_EQ(fs_kind_of_mount("fuse.exfat", "/dev/sdb1"), FsKind::Exfat);
    EXPECT_EQ(fs_kind_of_mount("ext4", "/dev/sda1"), FsKind::Other);
    // The limit is the largest size that fits, 4294967295 bytes, so a file of exactly 4 GiB is
    // already too large. The 64-bit operand is needed because 4 << 30 overflows an int.
    EXPECT_EQ(max_file_size(FsKind::Fat), (std::uint64_t{4} << 30) - 1);
    EXPECT_EQ(max_file_size(FsKind::Exfat), UINT64_MAX);
}

TEST(CardNames, SummariesInBothLanguages) {
    // Only the first refused name is quoted. The "…" after it stands for the others, so it appears
    // with 2 skipped and is absent with 1.
    EXPECT_EQ(skip_summary(tr::copied_label, 41, tr::items, 2, "a:b", false),
              "Copied 41 items · 2 skipped: 'a:b' …");
    EXPECT_EQ(skip_summary(tr::copied_label, 41, tr::items, 2, "a:b", true),
              "已复制 41 项 · 跳过 2 项：'a:b' …");
    EXPECT_EQ(skip_summary(tr::extracted, 3, tr::files_unit, 1, "q?", false),
              "Extracted 3 files · 1 skipped: 'q?'");
    EXPECT_EQ(name_refused_text("Save: slot 1?.txt", false),
              "'Save: slot 1?.txt': this name is not allowed on this card");
    EXPECT_EQ(name_refused_text("Save: slot 1?.txt", true), "'Save: slot 1?.txt'：此存储卡不允许这个名称");
}

// Runs each test once per card kind with a fresh folder and state. The card is a local of each
// test rather than a member: the skip check can then come before it is made, and it is unmounted
// before tmp goes away.
struct OnCards : ::testing::TestWithParam<Card::Kind> {
    TempDir tmp;
    AppState st;
    // The toasts are compared as whole English texts; tests of the Chinese ones switch the flag
    // themselves.
    void SetUp() override { st.lang_zh = false; }
};

TEST_P(OnCards, TheKindIsKnownBelowTheMountPoint) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    FsKind want = GetParam() == Card::Fat32 ? FsKind::Fat : FsKind::Exfat;
    EXPECT_EQ(dest_fs_kind(card.dir), want);
    // A destination that is still to be made must give the same answer as the card it will be on,
    // or names could not be checked before the first write.
    EXPECT_EQ(dest_fs_kind(card / "not/made/yet"), want);
    // The folder that contains the mount point is not on the card, so a lookup that matched any
    // mount below the path would fail here.
    EXPECT_EQ(dest_fs_kind(tmp.path), FsKind::Other);
}

// fusefat loses the contents of a folder it renames (the kernel's vfat does
// not), and a copy builds a folder under a temporary name: folder copies are
// checked on exFAT, single files on both.
#define SKIP_FOLDER_RENAMES_ON_FUSEFAT()                                                                     \
    do {                                                                                                     \
        if (GetParam() == Card::Fat32) GTEST_SKIP() << "fusefat cannot rename a folder with its contents";   \
    } while (0)

TEST_P(OnCards, FilesWithRefusedNamesAreSkippedBeforeAnythingIsWritten) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    // The sources lie outside the card, on a file system that takes these names.
    write_text(tmp / "src/a:b", "1");
    write_text(tmp / "src/ok.txt", "ok");
    write_text(tmp / "src/trail.", "2");
    paste_into(st, {tmp / "src/a:b", tmp / "src/ok.txt", tmp / "src/trail."}, false, card.dir);
    ASSERT_TRUE(st.toast);
    // The quoted name is the first refused one in clipboard order; "trail." is only counted.
    EXPECT_EQ(st.toast->text, "Copied 1 items · 2 skipped: 'a:b' …");
    EXPECT_EQ(names_in(card.dir), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(read_text(card / "ok.txt"), "ok");
}

// A folder holding names the card refuses: the rest is copied, the refused
// ones are named in the result and nothing is renamed.
TEST_P(OnCards, CopySkipsRefusedNamesAndGoesOn) {
    SKIP_WITHOUT_CARDS();
    SKIP_FOLDER_RENAMES_ON_FUSEFAT();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    write_text(tmp / "src/game/a:b", "1");
    write_text(tmp / "src/game/ok1.txt", "ok");
    write_text(tmp / "src/game/q?/inner.txt", "2");
    write_text(tmp / "src/game/sub/ok2.txt", "ok");
    write_text(tmp / "src/game/sub/end.", "3");
    paste_into(st, {tmp / "src/game"}, false, card.dir);
    ASSERT_TRUE(st.toast);
    // The 4 items are game, ok1.txt, sub and ok2.txt; the 3 skipped are a:b, q? and end. The file
    // inside q? is not counted on its own, since its folder is already refused. Which of the three
    // is quoted depends on the order the folder is read in, so only the text around the name is
    // compared.
    EXPECT_TRUE(st.toast->text.starts_with("Copied 4 items · 3 skipped: '")) << st.toast->text;
    EXPECT_TRUE(st.toast->text.ends_with("' …")) << st.toast->text;
    EXPECT_EQ(read_text(card / "game/ok1.txt"), "ok");
    EXPECT_EQ(read_text(card / "game/sub/ok2.txt"), "ok");
    EXPECT_EQ(names_in(card / "game"), (std::vector<std::string>{"ok1.txt", "sub"}));
    EXPECT_EQ(names_in(card / "game/sub"), (std::vector<std::string>{"ok2.txt"}));
    // The clipboard's copy is not consumed; the source is as it was.
    EXPECT_EQ(names_in(tmp / "src/game").size(), 4u);

    st.lang_zh = true;
    write_text(tmp / "src/only?", "x");
    // With every path refused the paste still ends in a summary, with a count of 0, and not in a
    // failure. A single skipped name has no "…" after it.
    paste_into(st, {tmp / "src/only?"}, false, card.dir);
    EXPECT_EQ(st.toast->text, "已复制 0 项 · 跳过 1 项：'only?'");
}

// A move across file systems removes only what the card took; the refused
// entries stay at their old place under their own names.
TEST_P(OnCards, MoveKeepsWhatTheCardRefused) {
    SKIP_WITHOUT_CARDS();
    SKIP_FOLDER_RENAMES_ON_FUSEFAT();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    write_text(tmp / "src/game/a:b", "1");
    write_text(tmp / "src/game/ok.txt", "ok");
    write_text(tmp / "src/game/deep/x|y", "2");
    write_text(tmp / "src/game/deep/fine.txt", "f");
    write_text(tmp / "src/loose.txt", "l");
    // One folder that the card takes in part and one file that it takes whole, so that both
    // outcomes of a move meet in one paste.
    paste_into(st, {tmp / "src/game", tmp / "src/loose.txt"}, true, card.dir);
    ASSERT_TRUE(st.toast);
    EXPECT_TRUE(st.toast->text.starts_with("Moved ")) << st.toast->text;
    EXPECT_NE(st.toast->text.find("2 skipped"), std::string::npos) << st.toast->text;
    EXPECT_EQ(read_text(card / "game/ok.txt"), "ok");
    EXPECT_EQ(read_text(card / "game/deep/fine.txt"), "f");
    EXPECT_EQ(read_text(card / "loose.txt"), "l");
    // loose.txt was taken whole and is gone from the source. Below game, ok.txt is gone too, while
    // deep must stay because it still holds x|y, although its fine.txt has moved.
    EXPECT_EQ(names_in(tmp / "src"), (std::vector<std::string>{"game"}));
    EXPECT_EQ(names_in(tmp / "src/game"), (std::vector<std::string>{"a:b", "deep"}));
    EXPECT_EQ(names_in(tmp / "src/game/deep"), (std::vector<std::string>{"x|y"}));
    EXPECT_FALSE(st.clipboard.empty()); // not all of it moved
}

// An archive entry the card refuses is named and skipped; the entries after
// it are written.
TEST_P(OnCards, ExtractionSkipsRefusedNamesAndGoesOn) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    ZipBuilder b;
    // The refused entries stand between good ones: last.srm and z.txt follow them in the archive,
    // so an extraction that stopped at the first refusal would leave these two out.
    b.stored("saves/", "").stored("saves/first.srm", "1").stored("saves/Save: slot 1?.txt", "x");
    b.stored("bad:dir/", "").stored("bad:dir/in.txt", "y").stored("saves/last.srm", "2").stored("z.txt", "z");
    b.write(card / "Game.zip");
    st.cwd = card.dir;
    reload_listing(st);
    // The cursor must stand on the archive, because ExtractHere is run on the listing without any
    // marks. If the archive were not listed, the cursor would stay where it was.
    for (std::size_t i = 0; i < st.entries.size(); ++i)
        if (st.entries[i].name == "Game.zip") st.cursor = i;
    run_action(st, Action::ExtractHere);
    // The action only asks; the job starts when the confirmation is carried out.
    ASSERT_TRUE(st.confirm);
    carry_out_confirm(st, *st.confirm);
    for (int i = 0; i < 2000 && st.job; ++i) {
        collect_job(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(st.job);
    ASSERT_TRUE(st.toast);
    // The 3 files are first.srm, last.srm and z.txt. Here each refused archive entry counts, so
    // bad:dir/ and bad:dir/in.txt make two of the 3 skipped, unlike a folder copy, where a refused
    // folder counts once. The name is quoted with its path in the archive.
    EXPECT_EQ(st.toast->text, "Extracted 3 files · 3 skipped: 'saves/Save: slot 1?.txt' …");
    EXPECT_EQ(read_text(card / "Game/saves/last.srm"), "2");
    EXPECT_EQ(read_text(card / "Game/z.txt"), "z");
    EXPECT_EQ(names_in(card / "Game"), (std::vector<std::string>{"saves", "z.txt"}));
}

// A phone's upload of several files: the refused name is left out, the
// others are written.
TEST_P(OnCards, UploadsSkipRefusedNames) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    // Builds one section of a multipart/form-data body. The "XyZ" after the dashes must match the
    // boundary given to UploadWriter, and the empty line ends the headers.
    auto part = [](const std::string& name, const std::string& data) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name + "\"\r\n\r\n" +
               data + "\r\n";
    };
    std::string body = part("Save: slot 1?.txt", "bad") + part("ok.txt", "good") + "--XyZ--\r\n";
    UploadWriter w(card.dir, "XyZ");
    // Both calls return false although ok.txt arrives, so a caller has to read files_written and
    // skipped to learn what was kept.
    EXPECT_FALSE(w.feed(body));
    EXPECT_FALSE(w.finish());
    EXPECT_EQ(w.files_written(), 1);
    EXPECT_EQ(w.skipped(), std::vector<std::string>{"Save: slot 1?.txt"});
    EXPECT_EQ(names_in(card.dir), std::vector<std::string>{"ok.txt"});
}

// A file of 4 GiB or more onto FAT32 is refused by name before anything is
// written, in a copy, a move and an extraction; exFAT takes such files.
TEST_P(OnCards, TheFat32SizeLimitIsCheckedFirst) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    const bool fat = GetParam() == Card::Fat32;
    write_text(tmp / "src/small.txt", "s");
    write_text(tmp / "src/game/big.iso", "");
    fs::resize_file(tmp / "src/game/big.iso", std::uint64_t{4} << 30); // sparse
    write_text(tmp / "src/edge.bin", "");
    // One byte below the limit. The search that follows must pass over this file and name big.iso,
    // by its last component only.
    fs::resize_file(tmp / "src/edge.bin", (std::uint64_t{4} << 30) - 1);
    EXPECT_EQ(first_file_at_least(tmp / "src", std::uint64_t{4} << 30, never_cancel), "big.iso");
    if (fat) {
        // small.txt would fit and comes first in the clipboard, yet it must not reach the card:
        // the sizes of the whole paste are checked before the first write. For the cut it must
        // also still be at its source. The card holds just 64 MiB, so the text also shows that the
        // size limit is reported and not a lack of room.
        for (bool cut : {false, true}) {
            paste_into(st, {tmp / "src/small.txt", tmp / "src/game"}, cut, card.dir);
            ASSERT_TRUE(st.toast);
            EXPECT_EQ(st.toast->text, "Failed: 'big.iso': files of 4 GiB or more do not fit on a FAT32 card");
            EXPECT_TRUE(names_in(card.dir).empty());
            EXPECT_TRUE(fs::exists(tmp / "src/small.txt"));
        }
        st.lang_zh = true;
        paste_into(st, {tmp / "src/game"}, false, card.dir);
        EXPECT_EQ(st.toast->text, "失败: 'big.iso'：FAT32 存储卡放不下 4 GiB 及以上的文件");
        st.lang_zh = false;
    }
    // An archive declaring such an entry.
    CraftEntry e;
    e.name = "disc/big.iso";
    e.method = 8;
    e.data = to_bytes(std::string_view("\x03\x00", 2));
    // The entry carries two bytes of data but declares 5 GiB, so the refusal can rest on the
    // declared size alone. A size above 4294967295 does not fit the plain 32-bit zip field, hence
    // zip64 below.
    e.size = std::uint64_t{5} << 30;
    ZipBuilder b;
    b.zip64 = true;
    b.stored("first.txt", "1").add(e);
    b.write(tmp / "big.zip");
    auto zip = open_zip(tmp / "big.zip");
    ASSERT_TRUE(zip) << zip.error();
    ExtractReport report;
    auto n = extract_zip(*zip, card / "out", never_cancel, &report);
    // Extraction fails on both kinds. On exFAT the cause must be another one, so too_large stays
    // empty; on FAT32 not even the out folder may have been made, although first.txt comes before
    // the large entry.
    ASSERT_FALSE(n);
    if (fat) {
        EXPECT_EQ(report.too_large, "disc/big.iso");
        EXPECT_EQ(n.error(), "'disc/big.iso': files of 4 GiB or more do not fit on a FAT32 card");
        EXPECT_FALSE(fs::exists(card / "out"));
    } else {
        EXPECT_TRUE(report.too_large.empty());
    }
}

// A change of letter case only is a rename, not "exists".
TEST_P(OnCards, LetterCaseCanBeChanged) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    write_text(card / "a.txt", "a");
    // The card ignores case when it looks a name up, so A.txt already "exists" as the very file
    // being renamed. A plain existence check would refuse the change.
    EXPECT_TRUE(is_case_only_change(card / "a.txt", card / "A.txt"));
    auto r = rename_entry(card / "a.txt", "A.txt");
    ASSERT_TRUE(r) << r.error();
    // Only the listing shows the stored case; opening either spelling would succeed.
    EXPECT_EQ(names_in(card.dir), std::vector<std::string>{"A.txt"});
    EXPECT_EQ(read_text(card / "A.txt"), "a");
    // Through the temporary name, as when the file system ignores the plain rename.
    ASSERT_TRUE(rename_via_temporary(card / "A.txt", card / "a.TXT"));
    EXPECT_EQ(names_in(card.dir), std::vector<std::string>{"a.TXT"});
    write_text(card / "b.txt", "b");
    // A.TXT differs from b.txt in more than case and finds the entry a.TXT, so this one really is
    // taken.
    auto taken = rename_entry(card / "b.txt", "A.TXT");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "exists");
    // The share page's rename by descriptors: a change of case renames in place, a taken name is refused.
    int dir = ::open(card.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    // Both descriptors are the same folder. b.txt to B.TXT finds only itself and goes through,
    // whereas B.TXT to a.txt meets a.TXT and must give EEXIST.
    auto in_place = rename_no_replace_at(dir, "b.txt", dir, "B.TXT");
    EXPECT_TRUE(in_place) << in_place.error();
    auto refused = rename_no_replace_at(dir, "B.TXT", dir, "a.txt");
    ::close(dir);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), os_error(EEXIST));
    // The expected lists are in byte order, with capitals before small letters.
    EXPECT_EQ(names_in(card.dir), (std::vector<std::string>{"B.TXT", "a.TXT"}));
    EXPECT_EQ(read_text(card / "B.TXT"), "b");
    if (GetParam() == Card::Fat32) return; // fusefat empties a folder it renames
    write_text(card / "dir1/save.srm", "s");
    ASSERT_TRUE(rename_entry(card / "dir1", "DIR1"));
    EXPECT_EQ(read_text(card / "DIR1/save.srm"), "s");
    EXPECT_EQ(names_in(card.dir), (std::vector<std::string>{"B.TXT", "DIR1", "a.TXT"}));
    // Letters beyond ASCII have their case too.
    write_text(card / "café.sav", "c");
    // é and É take two bytes each in UTF-8, so a comparison that folds only ASCII letters would
    // call these two different names.
    EXPECT_TRUE(is_case_only_change(card / "café.sav", card / "CAFÉ.sav"));
    ASSERT_TRUE(rename_entry(card / "café.sav", "CAFÉ.sav"));
    EXPECT_EQ(names_in(card.dir), (std::vector<std::string>{"B.TXT", "CAFÉ.sav", "DIR1", "a.TXT"}));
    EXPECT_EQ(read_text(card / "CAFÉ.sav"), "c");
    EXPECT_EQ(read_text(card / "a.TXT"), "a");
}

// Names typed for a new folder, a new file or a rename are refused by name.
TEST_P(OnCards, TypedNamesAreCheckedBeforeAnythingIsMade) {
    SKIP_WITHOUT_CARDS();
    Card card(tmp, GetParam(), "card");
    ASSERT_TRUE(card.mounted);
    write_text(card / "a.txt", "a");
    const std::string refused = "'Save: slot 1?.txt': this name is not allowed on this card";
    // All three calls run before the first check, so each is refused on its own and none depends
    // on the others.
    for (auto r : {create_folder(card.dir, "Save: slot 1?.txt"), create_file(card.dir, "Save: slot 1?.txt"),
                   rename_entry(card / "a.txt", "Save: slot 1?.txt")}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), refused);
    }
    // The new name is built from the typed prefix, a number and the old extension, "x: 01.txt",
    // and the check applies to that result.
    auto b = batch_rename({card / "a.txt"}, "x:");
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error(), "'x: 01.txt': this name is not allowed on this card");
    EXPECT_EQ(names_in(card.dir), std::vector<std::string>{"a.txt"});
    st.cwd = card.dir;
    st.lang_zh = true;
    TextEntryRequest req;
    req.purpose = EntryPurpose::NewFolder;
    req.text = "q?";
    // The same refusal through the screen's path: a toast in the chosen language, with what failed
    // put before the reason.
    finish_file_entry(st, req);
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "创建失败: 'q?'：此存储卡不允许这个名称");
}

// The last argument names the runs, so a failure reads as Fat32 or Exfat instead of an index.
INSTANTIATE_TEST_SUITE_P(Cards, OnCards, ::testing::Values(Card::Fat32, Card::Exfat),
                         [](const auto& info) { return info.param == Card::Fat32 ? "Fat32" : "Exfat"; });
