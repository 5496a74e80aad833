/*
 * Drives the Ports screen the way a user does and checks the resulting state, drawn commands and
 * files on disk. Button presses go into ports_screen_input, which changes st.ports or starts a job
 * in st.job; collect_job has to be polled until that job is gone, and its outcome is then read
 * from st.toast. Some tests fill st.ports with made-up entries, while others scan real folders and
 * zips under a temporary directory. The last test repeats the flow on two mounted cards inside a
 * child process, so its mounts and state changes stay there.
 */
#include "app/app.h"
#include "app/screens.h"
#include "fileops/trash.h"
#include "ports_fixture.h"
#include "screens/file_actions.h"
#include "screens/menu.h"
#include "screens/ports.h"
#include "state/state.h"
#include "ui/measure.h"
#include "ui/theme.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace fs = std::filesystem;

namespace {
// The path is only a string and nothing is created on disk, so such a port is fit for painting and
// cursor tests but not for an uninstall. The default 2048 bytes are what the page shows as "2 K".
InstalledPort port(const std::string& name, std::uint64_t size = 2048) {
    return {name, "/ports/" + name, size};
}
PortPackage package(const std::string& name) {
    return {"/inbox/" + name + ".zip", name, name + ".sh", std::nullopt};
}

// Members are initialised in the order they are declared, and that order matters here: d must
// exist before the three paths are built from it, and the paths before the ScopedEnv members take
// their c_str(). Destruction runs in reverse, so the environment members go before the strings and
// the folder.
struct PortsScreenTest : ::testing::Test, PaintProbe {
    AppState st;
    TempDir d;
    std::string ports = d / "ports", inbox = d / "inbox", save = d / "save";
    ScopedEnv e1{"VEK_PORTS", ports.c_str()};
    ScopedEnv e2{"VEK_PORTS_INBOX", inbox.c_str()};
    ScopedEnv e3{"MORVEL_SAVE_DIR", save.c_str()};

    // A 640x480 screen gives the scale S = 1 that the plain pixel numbers in the tests below rely
    // on. The save folder is not created here.
    void SetUp() override {
        apply_theme(0);
        st.lang_zh = false;
        st.cwd = "/data";
        update_screen_metrics(st, 640, 480);
        fs::create_directories(ports);
        fs::create_directories(inbox);
    }
    // Starts from a fresh PortsState, so tab, cursor and an open question from an earlier step are
    // gone. The entries exist in memory only.
    void fill(std::size_t installed, std::size_t packages) {
        st.ports = PortsState{};
        for (std::size_t i = 0; i < installed; ++i)
            st.ports->installed.push_back(port("port" + std::to_string(i)));
        for (std::size_t i = 0; i < packages; ++i)
            st.ports->packages.push_back(package("pkg" + std::to_string(i)));
        st.screen = Screen::PortsScreen;
    }
    // A press, and the install or uninstall it started run to its end.
    void press(std::initializer_list<Button> bs) {
        // The loop is bounded, so a job that never ends makes the checks after it fail instead of
        // hanging the test: 20000 rounds of at least 1 ms are 20 seconds or more. Tests that need
        // to see a job while it runs call ports_screen_input directly.
        ports_screen_input(st, tap(bs));
        for (int i = 0; i < 20000 && st.job; ++i) {
            collect_job(st);
            // Asked again because collect_job may just have cleared the job, and then there is
            // nothing left to wait for.
            if (st.job) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void paint() {
        // Without this the commands of the previous paint would stay in the list, and checks that
        // a text is absent or counted once would see old ones.
        list.clear();
        paint_ports(st, p);
    }
    // Matches are returned as copies in drawing order, so they stay valid after the next paint.
    std::vector<std::string> texts_starting(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const DrawCmd& c : list)
            if (c.kind == DrawCmd::Kind::Text && c.text.starts_with(prefix)) out.push_back(c.text);
        return out;
    }
};
} // namespace

TEST_F(PortsScreenTest, Buttons) {
    fill(3, 2);
    press({Button::Down});
    press({Button::Down});
    press({Button::Down}); // clamps at the last row
    EXPECT_EQ(st.ports->cursor, 2u);
    press({Button::Up, Button::Down}); // Down wins
    EXPECT_EQ(st.ports->cursor, 2u);
    press({Button::Up});
    EXPECT_EQ(st.ports->cursor, 1u);
    press({Button::Right});
    EXPECT_EQ(st.ports->tab, 1);
    EXPECT_EQ(st.ports->cursor, 0u);
    press({Button::Up}); // not below 0
    EXPECT_EQ(st.ports->cursor, 0u);
    // Left takes tab 1 back to 0. Had Down acted as well, the cursor would be 1, since the
    // installed tab has three rows.
    press({Button::Left, Button::Down}); // the first matching rule acts alone
    EXPECT_EQ(st.ports->tab, 0);
    EXPECT_EQ(st.ports->cursor, 0u);
    // Left from tab 0 goes round to tab 1.
    press({Button::Left});
    EXPECT_EQ(st.ports->tab, 1);

    // A past the end of the list does nothing.
    st.ports->cursor = 5;
    press({Button::A});
    EXPECT_FALSE(st.toast);
    EXPECT_EQ(st.ports->packages.size(), 2u);

    // An empty tab ignores Up and Down.
    fill(0, 0);
    press({Button::Down});
    EXPECT_EQ(st.ports->cursor, 0u);
    press({Button::A});
    EXPECT_FALSE(st.toast);

    // X rescans and keeps the tab; the cursor goes to the first row.
    zip_items(inbox + "/a.zip", {{"A.sh", "a"}});
    zip_items(inbox + "/b.zip", {{"B.sh", "b"}});
    // The lists are emptied after the zips are written, so the two packages found later can only
    // come from the rescan. Tab and cursor are set to 1 to tell a kept tab from a reset cursor.
    fill(0, 0);
    st.ports->tab = 1;
    st.ports->cursor = 1;
    press({Button::X});
    ASSERT_TRUE(st.ports);
    EXPECT_EQ(st.ports->tab, 1);
    EXPECT_EQ(st.ports->cursor, 0u);
    ASSERT_EQ(st.ports->packages.size(), 2u);
    EXPECT_EQ(st.ports->packages[0].name, "A");
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "List refreshed");

    // B drops the state; without one only B acts.
    press({Button::B});
    EXPECT_FALSE(st.ports);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // The screen is chosen by hand with no PortsState behind it, a case in which X must neither
    // act nor create one.
    st.screen = Screen::PortsScreen;
    press({Button::X});
    EXPECT_FALSE(st.ports);
    press({Button::B});
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(PortsScreenTest, OpenFromTheMenuInstallAndUninstall) {
    zip_items(inbox + "/doom.zip", {{"Doom.sh", "doom"}, {"Doom.png", "png"}});
    fs::create_directories(ports + "/Alpha");
    // An older value is put here so that the check after the uninstall shows it was replaced by
    // the new batch.
    st.last_deleted = "/somewhere/1699999999";
    run_action(st, Action::PortsManager);
    ASSERT_EQ(st.screen, Screen::PortsScreen);
    ASSERT_TRUE(st.ports);
    EXPECT_EQ(st.ports->tab, 0);
    ASSERT_EQ(st.ports->installed.size(), 1u);
    ASSERT_EQ(st.ports->packages.size(), 1u);

    press({Button::Right});
    press({Button::A});
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Installed Doom");
    // Installing rescans both lists but stays on the packages tab; the installed count goes from
    // Alpha alone to Alpha and Doom.
    EXPECT_EQ(st.ports->tab, 1);
    EXPECT_EQ(st.ports->installed.size(), 2u);
    EXPECT_EQ(read_text(ports + "/Doom.sh"), "doom");

    press({Button::Left});
    press({Button::Down}); // 'Alpha', 'Doom'
    // A asks first, with Cancel chosen: A again, or B, changes nothing.
    st.toast.reset();
    press({Button::A});
    ASSERT_TRUE(st.ports->ask);
    EXPECT_EQ(st.ports->ask->subject, "Doom");
    press({Button::A});
    EXPECT_FALSE(st.ports->ask);
    press({Button::A});
    press({Button::B});
    EXPECT_FALSE(st.ports->ask);
    EXPECT_EQ(st.screen, Screen::PortsScreen);
    // The zip holds only a script and a picture, yet the installed port has a folder of its own,
    // named after the script.
    EXPECT_TRUE(fs::exists(ports + "/Doom"));
    EXPECT_FALSE(st.toast);
    press({Button::A});
    press({Button::Left}); // to the action button
    press({Button::A});
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Moved to the recycle bin Doom");
    EXPECT_EQ(st.ports->tab, 0);
    // The cursor was on row 1, which no longer exists once Doom is gone.
    EXPECT_EQ(st.ports->cursor, 0u);
    ASSERT_EQ(st.ports->installed.size(), 1u);
    EXPECT_EQ(st.ports->installed[0].name, "Alpha");
    EXPECT_FALSE(fs::exists(ports + "/Doom"));
    // The whole uninstall must end up in one batch folder, because last_deleted names a single
    // path and the restore below works from it.
    std::vector<std::string> batches;
    for (const auto& e : fs::directory_iterator(trash_root()))
        batches.push_back(e.path().filename().string());
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(st.last_deleted, trash_root() + "/" + batches[0]);
    // Neither the install nor the uninstall uses up the zip in the inbox.
    EXPECT_TRUE(fs::exists(inbox + "/doom.zip"));

    // "Restore last delete" brings the port back with its game-list entry.
    restore_last_delete(st);
    EXPECT_EQ(read_text(ports + "/Doom.sh"), "doom");
    EXPECT_NE(read_text(ports + "/gamelist.xml").find("<path>./Doom.sh</path>"), std::string::npos);
    // The entry kept in the pending file has gone back into gamelist.xml, so that file must not
    // stay behind in the ports folder.
    EXPECT_FALSE(fs::exists(ports + "/" + std::string(kPendingEntryPrefix) + "Doom.xml"));
    run_action(st, Action::PortsManager);
    ASSERT_EQ(st.ports->installed.size(), 2u);
    // Doom is removed by hand, without the recycle bin, so that the rescan leaves Alpha as the
    // only port for the failure cases.
    fs::remove_all(ports + "/Doom");
    fs::remove(ports + "/Doom.sh");
    fs::remove(ports + "/Doom.png");
    run_action(st, Action::PortsManager);

    // Failures keep the lists and say why.
    st.lang_zh = true;
    // The zip goes away after the scan, so the list still offers it and the install fails on a
    // file that is no longer there.
    fs::remove(inbox + "/doom.zip");
    press({Button::Right});
    press({Button::A});
    EXPECT_TRUE(st.toast->text.starts_with("安装失败: ")) << st.toast->text;
    EXPECT_EQ(st.ports->packages.size(), 1u);
    fs::remove_all(trash_root());
    // A regular file in place of the bin's root keeps the bin folder from being created, so the
    // uninstall has nowhere to move Alpha.
    write_text(trash_root(), "a file where the bin should be");
    press({Button::Left});
    press({Button::A});
    // The question opens with Cancel chosen, so Left is needed before A confirms.
    press({Button::Left});
    press({Button::A});
    EXPECT_TRUE(st.toast->text.starts_with("卸载失败: ")) << st.toast->text;
    EXPECT_TRUE(fs::exists(ports + "/Alpha"));
}

TEST_F(PortsScreenTest, TwelvePortsAt640) {
    PortsLayout l = ports_layout(640, 480, 1);
    EXPECT_EQ(l.y0, 122);
    EXPECT_EQ(l.visible, 11u);
    EXPECT_EQ(ports_layout(1280, 720, 1.5f).visible, 11u);
    EXPECT_EQ(ports_layout(640, 150, 1).visible, 1u); // never fewer than one
    EXPECT_EQ(ports_first_row(10, 11), 0u);
    // The first row moves only when the cursor would fall below the last visible one: cursor 11
    // with 11 rows gives 11 - 11 + 1 = 1, while cursor 10 still fits and gives 0.
    EXPECT_EQ(ports_first_row(11, 11), 1u);
    EXPECT_EQ(ports_first_row(0, 1), 0u);
    EXPECT_EQ(ports_first_row(4, 1), 4u);

    fill(12, 0);
    paint();
    // The twelfth port does not fit. The path line starts with a capital "Ports:" and so is not
    // counted by this lower-case prefix.
    EXPECT_EQ(texts_starting("port").size(), 11u);
    ASSERT_TRUE(text("port0"));
    EXPECT_EQ(text("port0")->r.y, 124);
    EXPECT_FALSE(text("port11"));
    for (int i = 0; i < 11; ++i)
        press({Button::Down});
    EXPECT_EQ(st.ports->cursor, 11u);
    paint();
    EXPECT_FALSE(text("port0"));
    ASSERT_TRUE(text("port1"));
    EXPECT_EQ(text("port1")->r.y, 124);
    ASSERT_TRUE(text("port11"));
    // Rows are 26 high and text sits 2 below the row's top. After scrolling by one, port11 is in
    // the eleventh slot: 122 + 260 + 2 = 384.
    EXPECT_EQ(text("port11")->r.y, 122 + 26 * 10 + 2);
    // Exactly one highlight bar may lie on the last visible slot, 12 in from each side: 640 - 24 =
    // 616 wide. A bar placed by the cursor's index without the scroll would be one row lower.
    std::size_t bars = 0;
    for (const DrawCmd& c : list)
        if (c.kind == DrawCmd::Kind::Rect && c.r == RectF{12, 122 + 260, 616, 24}) {
            ++bars;
            EXPECT_EQ(c.color, faded(palette().accent, 0.16f));
        }
    EXPECT_EQ(bars, 1u);
}

TEST_F(PortsScreenTest, PageGeometryAndTexts) {
    fill(2, 3);
    paint();
    const Palette& c = palette();
    ASSERT_TRUE(text("Ports: " + ports));
    EXPECT_EQ(text("Ports: " + ports)->r, (RectF{26, 62, 0, 0}));
    EXPECT_EQ(text("Ports: " + ports)->size, 13);

    // Tab pills: label width at 14S/0.3S plus 20S, 10S apart.
    float w0 = m.width("Installed (2)", 14, 0.3f) + 20, w1 = m.width("Packages (3)", 14, 0.3f) + 20;
    std::vector<const DrawCmd*> pills;
    // The pills are picked out by their top edge at y = 86, so another rounded shape at that
    // height would break the count below.
    for (const DrawCmd& d : list)
        if (d.kind == DrawCmd::Kind::Rounded && d.r.y == 86) pills.push_back(&d);
    ASSERT_EQ(pills.size(), 2u);
    EXPECT_EQ(pills[0]->r, (RectF{26, 86, w0, 26}));
    EXPECT_EQ(pills[0]->roundness, 0.4f);
    EXPECT_EQ(pills[0]->color, faded(c.accent, 0.85f));
    EXPECT_EQ(pills[1]->r, (RectF{26 + w0 + 10, 86, w1, 26}));
    EXPECT_EQ(pills[1]->color, c.panel_raised);
    EXPECT_EQ(text("Installed (2)")->color, c.bg_bottom);
    EXPECT_EQ(text("Installed (2)")->r, (RectF{36, 91, 0, 0}));
    EXPECT_EQ(text("Packages (3)")->color, c.text_dim);

    // Rows: name left, detail right-aligned at W - 24S.
    ASSERT_TRUE(text("port0"));
    EXPECT_EQ(text("port0")->r, (RectF{26, 124, 0, 0}));
    EXPECT_EQ(text("port0")->color, c.text);
    const DrawCmd* size = text("2 K");
    ASSERT_TRUE(size) << "detail";
    // A text command carries only its left edge, so the right edge is found by adding the measured
    // width: 640 - 24 = 616. The size and spacing given to width must be those the page draws
    // with.
    EXPECT_FLOAT_EQ(size->r.x + m.width("2 K", 13, 0.2f), 616);
    EXPECT_EQ(size->r.y, 126);
    const DrawCmd* footer = text("◀▶ switch · A uninstall · X refresh · B back");
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->r, (RectF{26, 416, 0, 0}));
    EXPECT_EQ(footer->color, faded(c.text_dim, 0.9f));

    press({Button::Right});
    paint();
    EXPECT_TRUE(text("pkg0.zip"));
    EXPECT_EQ(text("Packages (3)")->color, c.bg_bottom);
    EXPECT_TRUE(text("◀▶ switch · A install · X refresh · B back"));

    // Empty tabs, both languages.
    fill(0, 0);
    paint();
    ASSERT_TRUE(text("No Ports installed yet"));
    EXPECT_EQ(text("No Ports installed yet")->r, (RectF{26, 128, 0, 0}));
    press({Button::Right});
    paint();
    EXPECT_TRUE(text("No zip packages in the inbox"));
    st.lang_zh = true;
    paint();
    EXPECT_TRUE(text("收件目录里没有 zip 包"));
    EXPECT_TRUE(text("待安装包 (0)"));
    EXPECT_TRUE(text("◀▶ 切换 · A 安装 · X 刷新 · B 返回"));
    press({Button::Left});
    paint();
    EXPECT_TRUE(text("还没有装过 Ports"));
    EXPECT_TRUE(text("已安装 (0)"));
    EXPECT_TRUE(text("◀▶ 切换 · A 卸载到回收站 · X 刷新 · B 返回"));

    // At 1280x720 everything scales by S = 1.5.
    update_screen_metrics(st, 1280, 720);
    fill(1, 0);
    paint();
    // These are the 640x480 positions times 1.5: x 26 becomes 39, and y 124 becomes 186, written
    // here as 78 + 105 + 3.
    EXPECT_EQ(text("port0")->r, (RectF{39, 78 + 105 + 3, 0, 0}));
    EXPECT_FLOAT_EQ(text("2 K")->r.x + m.width("2 K", 19.5f, 0.3f), 1280 - 36);

    // Without a state only the frame is drawn.
    st.ports.reset();
    paint();
    EXPECT_FALSE(text("Ports: " + ports));
}

TEST_F(PortsScreenTest, GlyphsOfNamesAndFileNames) {
    fill(0, 0);
    // Each source of text gets characters of its own: port name, port title, zip file name,
    // package name and package title. If one of them were left out of the glyph set, its
    // characters would be missing below.
    st.ports->installed.push_back(port("超级"));
    st.ports->installed.back().title = "马里奥";
    st.ports->packages.push_back({inbox + "/方块.zip", "俄罗斯", "俄罗斯.sh", std::nullopt});
    st.ports->packages.back().info.title = "赛车";
    const std::vector<int>& g = collect_glyphs(st);
    for (char32_t c : std::u32string(U"超级俄罗斯方块马里奥赛车"))
        EXPECT_TRUE(std::find(g.begin(), g.end(), static_cast<int>(c)) != g.end()) << static_cast<int>(c);
}

TEST_F(PortsScreenTest, TitlesUnfitPackagesAndRefusedNames) {
    // A package that needs a newer glibc: marked, and A asks before installing.
    zip_items(inbox + "/new.zip",
              {{"New Port.sh", "run"},
               {"newport/port.json", R"({"attr": {"title": "Shiny", "min_glibc": "99.1"}})"},
               {"newport/game", "g"}});
    // Without its .sh this script is called gamelist.xml, the same as the game list in the ports
    // folder.
    zip_items(inbox + "/gl.zip", {{"gamelist.xml.sh", "x"}});
    write_text(ports + "/gamelist.xml", "<gameList>\n  <game><path>./Other.sh</path></game>\n");
    open_ports(st);
    ASSERT_EQ(st.ports->packages.size(), 2u);
    press({Button::Right}); // 'New Port' before 'gamelist.xml'
    paint();
    // Built from the running machine's glibc, since that part of the message differs between
    // hosts; 99.1 is high enough to be refused on them.
    const std::string reason = "needs glibc 99.1, this system has " + this_system().glibc;
    ASSERT_TRUE(text("Shiny"));
    ASSERT_TRUE(text(reason));
    EXPECT_EQ(text(reason)->color, palette().danger);
    press({Button::A});
    // A must open the question here, not start a job; a package that fits installs at once.
    ASSERT_TRUE(st.ports->ask);
    paint();
    EXPECT_TRUE(text("This package may not run on this system"));
    EXPECT_TRUE(text(reason));
    EXPECT_TRUE(text("Install"));
    press({Button::B});
    EXPECT_FALSE(fs::exists(ports + "/newport"));
    press({Button::A});
    // Right reaches the action button from Cancel just as Left does in the uninstall test.
    press({Button::Right});
    press({Button::A});
    EXPECT_TRUE(fs::exists(ports + "/newport/game"));
    // The list has no closing tag: the port is installed, the list is not touched.
    ASSERT_TRUE(st.toast);
    // A damaged game list does not undo the install: the toast still says Installed, with the
    // trouble added after the title.
    EXPECT_EQ(st.toast->text, "Installed Shiny: the game list is damaged and was not changed");
    EXPECT_EQ(read_text(ports + "/gamelist.xml"), "<gameList>\n  <game><path>./Other.sh</path></game>\n");
    ASSERT_EQ(st.ports->installed.size(), 1u);
    EXPECT_EQ(shown_name(st.ports->installed[0]), "Shiny");
    press({Button::Left});
    paint();
    EXPECT_TRUE(text("Shiny"));

    // A reserved name is refused with its own words, in both languages.
    press({Button::Right});
    press({Button::Down});
    press({Button::A});
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(
        st.toast->text,
        "The package uses a name the ports folder keeps for itself; nothing was installed: gamelist.xml");
    st.lang_zh = true;
    // The refusal left tab and cursor where they were, so A tries the same package again, now with
    // the Chinese text.
    press({Button::A});
    EXPECT_EQ(st.toast->text, "包里的名字是 Ports 文件夹保留的，没有安装: gamelist.xml");
    EXPECT_TRUE(fs::is_regular_file(ports + "/gamelist.xml"));

    // Leftovers of a killed install are swept when the screen opens.
    fs::create_directories(ports + "/.install-Old/x");
    write_text(ports + "/gamelist.xml.bak.tmp-999999999", "half");
    open_ports(st);
    EXPECT_FALSE(fs::exists(ports + "/.install-Old"));
    EXPECT_FALSE(fs::exists(ports + "/gamelist.xml.bak.tmp-999999999"));
}

TEST_F(PortsScreenTest, InstallRunsAsAJobWithTheProgressOverlayAndCancel) {
    // Eight MiB of varied bytes per part. Forty parts make 320 MiB to unpack, which keeps the job
    // running long enough for the B press to reach it.
    std::string noise(8 << 20, 0);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::vector<ZipItem> items = {{"Big.sh", "v2"}};
    for (int i = 0; i < 40; ++i)
        items.push_back({"big/part" + std::to_string(i), noise});
    zip_items(inbox + "/big.zip", items);
    // The earlier version covers three cases: a script and a part0 that the package would
    // overwrite, and a save file that the package does not contain. The snapshot must be taken
    // after these writes and before the job.
    write_text(ports + "/Big.sh", "v1");
    write_text(ports + "/big/part0", "old");
    write_text(ports + "/big/save", "mine");
    const auto before = tree(ports);
    open_ports(st);
    // Called directly because press would wait for the install to end and leave nothing to cancel.
    ports_screen_input(st, tap({Button::Right}));
    ports_screen_input(st, tap({Button::A}));
    ASSERT_TRUE(st.job);
    EXPECT_EQ(st.screen, Screen::PortsScreen);
    // The overlay over the page: the label, and B cancels.
    while (st.job && st.job->progress->bytes_done.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    paint();
    EXPECT_TRUE(text("Installing Big"));
    // Goes through dispatch_screen, where the running job takes the B. Given straight to the page,
    // B would mean leaving the Ports screen.
    dispatch_screen(st, tap({Button::B}), 0.016);
    // Cancelling only asks the job to stop; st.job has to be collected before the toast and the
    // folder show the outcome.
    while (st.job) {
        collect_job(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(st.toast);
    EXPECT_EQ(st.toast->text, "Cancelled");
    EXPECT_EQ(tree(ports), before); // the earlier version exactly as it was, nothing new
}

TEST_F(PortsScreenTest, LongNamesStopBeforeTheZipName) {
    // Both strings are far too long for one 640 wide row, so name and zip name have to be
    // shortened against each other.
    fill(0, 0);
    PortPackage long_one = package(std::string(80, 'p'));
    long_one.zip_path = "/inbox/" + std::string(90, 'z') + ".zip";
    st.ports->packages = {long_one, package("short")};
    st.ports->tab = 1;
    paint();
    const DrawCmd* name = nullptr;
    const DrawCmd* zip = nullptr;
    for (const DrawCmd& d : list) {
        if (d.kind != DrawCmd::Kind::Text) continue;
        if (d.text.starts_with("ppp")) name = &d;
        if (d.text.ends_with("zz.zip")) zip = &d;
    }
    ASSERT_TRUE(name && zip);
    EXPECT_TRUE(name->text.ends_with("…"));
    EXPECT_TRUE(zip->text.starts_with("…")); // the zip keeps its end, where ".zip" is
    // The name's right edge must stay at least 12 short of where the zip name begins. The 0.01
    // allows for rounding in the summed widths.
    EXPECT_LE(name->r.x + m.width(name->text, 15, 0.3f), zip->r.x - 12 + 0.01);
    EXPECT_NEAR(zip->r.x + m.width(zip->text, 13, 0.2f), 640 - 24, 0.01);
    // Short ones are drawn whole.
    EXPECT_TRUE(text("short"));
    EXPECT_TRUE(text("short.zip"));
}

// From the Ports screen on an image whose second card holds the games: the
// folder on /roms2 when fstab mounts it, a reserved name refused, an
// uninstall into that card's own bin and back, and a B that stops an
// uninstall copying into the home bin with the port left as it was.
TEST_F(PortsScreenTest, SecondCardReservedNamesRestoreAndCancelledUninstall) {
    if (!mount_namespaces()) GTEST_SKIP() << "needs root and mount namespaces";
    // These folders are skipped over only when absent; if one existed, the screen could choose it
    // instead of /roms or /roms2.
    for (const char* earlier :
         {"/storage/roms/ports", "/userdata/roms/ports", "/mnt/mmc/ROMS/Ports", "/mnt/sdcard/ROMS/Ports"})
        if (fs::exists(earlier)) GTEST_SKIP() << earlier << " exists on this machine";
    if (fs::exists("/roms") || fs::exists("/roms2") || !fs::is_regular_file("/etc/fstab"))
        GTEST_SKIP() << "/roms or /roms2 exists, or no /etc/fstab";
    zip_items(d / "doom.zip", {{"Doom.sh", "doom"}, {"Doom.png", "png"}});
    zip_items(d / "gl.zip", {{"gamelist.xml.sh", "x"}});
    // The two files differ only in the leading #, so the first also shows that a commented-out
    // line does not count as a mount.
    const std::string fstab_off = d / "fstab-off", fstab_on = d / "fstab-on";
    write_text(fstab_off, "# /dev/mmcblk1p1 /roms2 vfat defaults 0 0\n");
    write_text(fstab_on, "/dev/mmcblk1p1 /roms2 vfat defaults 0 0\n");
    std::string noise(8 << 20, 0);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Only empty mount points are made on the real system. What is written under them goes to
    // tmpfs mounts in the child's private namespace.
    fs::create_directory("/roms");
    fs::create_directory("/roms2");
    // Runs in a forked child, where a failed gtest check would not reach the parent. CHILD_CHECK
    // therefore returns a value from 1 to 90, while 99 means the namespace could not be set up and
    // 98 that the child did not exit normally.
    int rc = in_mount_namespace([&]() -> int {
        ::unsetenv("VEK_PORTS");
        ::unsetenv("VEK_PORTS_INBOX");
        // The second card needs room for the 96 MiB port written later, and the first holds only
        // empty folders.
        CHILD_CHECK(mount_tmpfs("/roms", "size=16m") && mount_tmpfs("/roms2", "size=160m"));
        fs::create_directories("/roms/ports/Old");
        fs::create_directories("/roms/portsgamer");
        fs::create_directories("/roms2/ports");
        fs::create_directories("/roms2/portsgamer");
        fs::copy_file(d / "doom.zip", "/roms2/portsgamer/doom.zip");
        fs::copy_file(d / "gl.zip", "/roms2/portsgamer/gl.zip");

        // fstab without /roms2: the first card's folder.
        CHILD_CHECK(::mount(fstab_off.c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr) == 0);
        run_action(st, Action::PortsManager);
        CHILD_CHECK(st.ports && st.ports->installed.size() == 1 && st.ports->installed[0].name == "Old");
        CHILD_CHECK(st.ports->packages.empty());
        CHILD_CHECK(::umount("/etc/fstab") == 0);

        // With it: the second card's.
        CHILD_CHECK(::mount(fstab_on.c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr) == 0);
        run_action(st, Action::PortsManager);
        // The first card had one port and no packages, so an empty list with two packages can only
        // be the second card.
        CHILD_CHECK(st.ports->installed.empty() && st.ports->packages.size() == 2);
        press({Button::Right});
        press({Button::A});
        CHILD_CHECK(st.toast && st.toast->text == "Installed Doom");
        CHILD_CHECK(read_text("/roms2/ports/Doom.sh") == "doom" && !fs::exists("/roms/ports/Doom.sh"));
        CHILD_CHECK(read_text("/roms2/ports/gamelist.xml").find("./Doom.sh") != std::string::npos);
        press({Button::Down});
        press({Button::A});
        CHILD_CHECK(st.toast->text.ends_with("nothing was installed: gamelist.xml"));
        CHILD_CHECK(fs::is_regular_file("/roms2/ports/gamelist.xml"));
        CHILD_CHECK(!fs::exists("/roms2/ports/gamelist.xml.sh"));

        // Uninstalled into the card's own bin, and brought back whole.
        press({Button::Left});
        press({Button::A});
        press({Button::Left});
        press({Button::A});
        CHILD_CHECK(st.toast->text == "Moved to the recycle bin Doom");
        CHILD_CHECK(st.last_deleted && st.last_deleted->starts_with("/roms2/.vek-files-trash/"));
        CHILD_CHECK(!fs::exists("/roms2/ports/Doom") && !fs::exists("/roms2/ports/Doom.sh"));
        CHILD_CHECK(read_text("/roms2/ports/gamelist.xml").find("./Doom.sh") == std::string::npos);
        restore_last_delete(st);
        CHILD_CHECK(read_text("/roms2/ports/Doom.sh") == "doom" &&
                    read_text("/roms2/ports/Doom.png") == "png");
        CHILD_CHECK(fs::is_directory("/roms2/ports/Doom"));
        CHILD_CHECK(read_text("/roms2/ports/gamelist.xml").find("./Doom.sh") != std::string::npos);
        CHILD_CHECK(!fs::exists("/roms2/ports/" + std::string(kPendingEntryPrefix) + "Doom.xml"));

        // No bin on the card: the uninstall copies into the home bin, and B
        // stops it with the port as it was.
        fs::remove_all("/roms2/.vek-files-trash");
        // A regular file with the bin's name keeps the card's bin from being created there.
        write_text("/roms2/.vek-files-trash", "in the way");
        for (int i = 0; i < 12; ++i)
            write_text("/roms2/ports/Big/part" + std::to_string(i), noise);
        write_text("/roms2/ports/Big.sh", "big");
        const auto before = tree("/roms2/ports");
        run_action(st, Action::PortsManager);
        CHILD_CHECK(st.ports->installed.size() == 2 && st.ports->installed[0].name == "Big");
        press({Button::A});
        press({Button::Left});
        // Given to the page directly so that the job is still running when the progress is read.
        ports_screen_input(st, tap({Button::A}));
        CHILD_CHECK(st.job);
        while (st.job && st.job->progress->bytes_done.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The total must be known by the time the first byte is counted: at least 12 x 8 MiB =
        // 100663296 bytes for the parts alone.
        CHILD_CHECK(st.job && st.job->progress->sized.load());
        CHILD_CHECK(st.job->progress->bytes_total.load() >= 12 * noise.size());
        paint();
        CHILD_CHECK(text("Uninstalling Big"));
        dispatch_screen(st, tap({Button::B}), 0.016);
        while (st.job) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        CHILD_CHECK(st.toast && st.toast->text == "Cancelled");
        CHILD_CHECK(tree("/roms2/ports") == before);
        // The cancelled copy must not leave a half-filled batch in the home bin, though an empty
        // bin folder may remain.
        CHILD_CHECK(!fs::exists(trash_root()) || fs::is_empty(trash_root()));
        return 0;
    });
    // fs::remove deletes only an empty directory, which both are here because the child's mounts
    // ended with it. This runs before rc is checked, so a failed run also removes them.
    fs::remove("/roms");
    fs::remove("/roms2");
    EXPECT_EQ(rc, 0);
}
