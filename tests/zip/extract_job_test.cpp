#include "app/app.h"
#include "browser/browser.h"
#include "fileops/menu.h"
#include "zip/extract.h"
#include "zip_fixture.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(ExtractJob, FolderNames) {
    const std::pair<std::string, std::string> cases[] = {
        {"Game.ZIP", "Game"},       {"roms.zip", "roms"},       {".zip", "extracted"},
        {".ZIP", "extracted"},      {"", "extracted"},          {"a.zip", "a"},
        {"notes.txt", "notes.txt"}, {"x.zip.bak", "x.zip.bak"}, {"zip", "zip"},
        {"my.zip.zip", "my.zip"},
    };
    for (const auto& [name, folder] : cases)
        EXPECT_EQ(extraction_folder_name(name), folder) << name;
}

struct ExtractHere : ::testing::Test {
    TempDir dir;
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
    }
    void point_at(const std::string& name) {
        reload_listing(st);
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
        ASSERT_EQ(st.entries[st.cursor].name, name);
    }
    // Confirms "Extract here" on the entry and waits for the task to report.
    void extract_and_wait() {
        run_action(st, Action::ExtractHere);
        ASSERT_EQ(st.screen, Screen::ConfirmScreen);
        ASSERT_TRUE(st.confirm);
        carry_out_confirm(st, *st.confirm);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        for (int i = 0; i < 1000 && st.task; ++i) {
            collect_task(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(st.task);
    }
};

TEST_F(ExtractHere, AsksThenExtractsIntoAFreeFolderAndToasts) {
    ZipBuilder b;
    b.stored("saves/", "").stored("saves/a.srm", "a").stored("b.txt", "bb");
    b.write(dir / "Roms.zip");
    fs::create_directory(dir / "Roms");
    point_at("Roms.zip");

    run_action(st, Action::ExtractHere);
    ASSERT_TRUE(st.confirm);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::Extract);
    EXPECT_EQ(st.confirm->subject, "Roms.zip  →  Roms");
    EXPECT_EQ(st.confirm->message.en, "Extract into a new folder");
    EXPECT_EQ(st.confirm->message.zh, "解压到新建文件夹");
    EXPECT_FALSE(st.confirm->choice); // the confirm choice is preselected

    extract_and_wait();
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Extracted 2 files");
    EXPECT_EQ(read_text(dir / "Roms (2)/saves/a.srm"), "a");
    EXPECT_EQ(read_text(dir / "Roms (2)/b.txt"), "bb");
    EXPECT_TRUE(fs::is_empty(dir / "Roms"));
    bool listed = false;
    for (const auto& e : st.entries)
        listed |= e.name == "Roms (2)";
    EXPECT_TRUE(listed); // the listing was reloaded
}

TEST_F(ExtractHere, FailuresAreToastedWithTheLabel) {
    CraftEntry e;
    e.name = "x.imp";
    e.method = 6;
    e.data = to_bytes("imploded");
    ZipBuilder b;
    b.add(e);
    b.write(dir / "odd.zip");
    write_text(dir / "fake.zip", "this is not an archive at all");
    const std::pair<const char*, const char*> cases[] = {
        {"odd.zip", "Extracting: 0 extracted · 1 failed: 'x.imp' unsupported method 6"},
        {"fake.zip", "Extracting: not a zip archive"},
    };
    for (const auto& [name, toast] : cases) {
        point_at(name);
        extract_and_wait();
        ASSERT_TRUE(st.toast);
        EXPECT_EQ(st.toast->text, toast);
    }
    st.lang_zh = true;
    point_at("fake.zip");
    extract_and_wait();
    EXPECT_EQ(st.toast->text, "正在解压: not a zip archive");
}

} // namespace
