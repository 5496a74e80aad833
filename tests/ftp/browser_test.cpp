// The FTP browser's state machine with synthetic input, against pyftpdlib
// and a scripted server.
#include "app/app.h"
#include "app/screens.h"
#include "app/scripted_platform.h"
#include "base/error.h"
#include "base/format.h"
#include "browser/browser.h"
#include "ftp_fixture.h"
#include "screens/confirm.h"
#include "screens/ftp.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/text_entry.h"
#include "state/state.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace ftptest;

namespace {
using NoWindow = ScriptedPlatform;

// Drives the browser through its input functions and step_frame, with no real window. The local
// side starts with sub, a.txt and up.txt; tests that look for stray downloads count these three
// entries again. Each test brings its own server.
struct Browser : ::testing::Test {
    TempDir local, server_dir;
    AppState st;
    NoWindow win;

    void SetUp() override {
        st.lang_zh = false;
        st.cwd = local.path;
        write_text(local / "a.txt", "local");
        write_text(local / "up.txt", "upload me");
        std::filesystem::create_directories(local / "sub");
        reload_listing(st);
    }
    // Accepts the open text entry with `text`, as the keyboard does.
    void accept(const std::string& text) {
        ASSERT_TRUE(st.text_entry);
        ASSERT_EQ(st.screen, Screen::TextEntryScreen);
        // Takes the request out and clears the slot before finishing it. Finishing one prompt may
        // open the next in the same slot, as the host prompt does for the port, and clearing it
        // afterwards would wipe that new prompt.
        TextEntryRequest req = std::move(*st.text_entry);
        st.text_entry.reset();
        req.text = text;
        finish_text_entry(st, std::move(req));
    }
    void press(Button b) { ftp_screen_input(st, tap({b})); }
    // Presses b and lets the FTP command it started finish.
    void press_and_wait(Button b) {
        press(b);
        finish_transfer();
    }
    // Leaves the cursor where it was if the name is not listed.
    void cursor_on_local(const std::string& name) {
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].name == name) st.cursor = i;
    }
    // Returns a value, so it cannot use a fatal assertion; an unknown name records a failure and
    // falls back to row 0. It reads st.ftp, so it must not be called while a command is running.
    std::size_t remote_index(const std::string& name) {
        for (std::size_t i = 0; i < st.ftp->entries.size(); ++i)
            if (st.ftp->entries[i].name == name) return i;
        ADD_FAILURE() << name << " not listed";
        return 0;
    }
    // Frames until the transfer has reported (at most ~60 s).
    void finish_transfer() {
        // At most 6000 rounds of 10 ms make the 60 seconds. The result is picked up only by
        // step_frame, so sleeping alone would never clear the pending command.
        for (int i = 0; i < 6000 && st.ftp_pending; ++i) {
            step_frame(st, win);
            if (st.ftp_pending) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A fatal assertion ends only this helper, not the test that called it.
        ASSERT_FALSE(st.ftp_pending);
    }
    std::string toast() const { return st.toast ? st.toast->text : std::string(); }
};
} // namespace

TEST_F(Browser, PromptsChainCarryTheValues) {
    cursor_on_local("a.txt");
    // The file under the cursor is remembered as the upload candidate before the first prompt
    // opens, because the prompts then take over the screen.
    run_action(st, Action::ConnectFtp);
    EXPECT_EQ(st.upload_candidate, local / "a.txt");
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->purpose, EntryPurpose::FtpHost);
    EXPECT_EQ(st.text_entry->text, "");
    EXPECT_TRUE(st.text_entry->replace_on_edit);
    // The host is trimmed, and an empty one gives up silently: back to the list, with no prompt
    // and no toast.
    accept("   ");
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_FALSE(st.text_entry);
    EXPECT_FALSE(st.toast);

    // Text that is no usable port falls back to 21: 70000 exceeds the largest port, 65535, and
    // letters or nothing give no number. A leading plus is accepted, so "+2121" becomes "2121".
    const std::pair<const char*, const char*> ports[] = {
        {"70000", "21"}, {"letters", "21"}, {"", "21"}, {"+2121", "2121"}, {"990", "990"}};
    for (auto [typed, port] : ports) {
        cursor_on_local("sub");
        // Starting from a folder must also clear the candidate a.txt left over from the abandoned
        // attempt above.
        run_action(st, Action::ConnectFtp);
        EXPECT_FALSE(st.upload_candidate) << "a folder is no upload candidate";
        accept("  nas.local ");
        ASSERT_EQ(st.text_entry->purpose, EntryPurpose::FtpPort);
        EXPECT_EQ(st.text_entry->text, "21");
        EXPECT_EQ(std::string(st.text_entry->title.en), "FTP port");
        accept(typed);
        ASSERT_EQ(st.text_entry->purpose, EntryPurpose::FtpUser);
        EXPECT_EQ(st.text_entry->text, "anonymous");
        // Each prompt carries the earlier answers in paths, in the order host, port, user. The
        // host arrives trimmed and the port already corrected, so later steps need not check them
        // again.
        EXPECT_EQ(st.text_entry->paths, (std::vector<std::string>{"nas.local", port})) << typed;
    }
    // An empty user name becomes "anonymous" as the value is passed on.
    accept("");
    ASSERT_EQ(st.text_entry->purpose, EntryPurpose::FtpPassword);
    EXPECT_EQ(st.text_entry->paths[2], "anonymous");
    // The request keeps the typed text; only what is shown turns into one star per character, here
    // five.
    EXPECT_EQ(shown_entry_text(TextEntryRequest{"abcde", false, {}, EntryPurpose::FtpPassword, {}, {}}),
              "*****");
}

TEST_F(Browser, ConnectBrowseAndDisconnect) {
    Peer peer;
    ASSERT_TRUE(start_pyftpd(peer, server_dir)) << read_text(peer.log);
    std::filesystem::create_directories(peer.root + "/music");
    write_text(peer.root + "/music/song.mp3", "la");
    write_text(peer.root + "/a.txt", "remote");

    // A refused connection: the list stays, with the toast.
    run_action(st, Action::ConnectFtp);
    accept("127.0.0.1");
    // Nothing listens on the free port, so the connection is refused at once rather than timing
    // out.
    accept(std::to_string(free_port()));
    accept("anonymous");
    accept("");
    // The last prompt only starts the connection. The outcome arrives in a later frame, and until
    // then the label says what is running.
    ASSERT_TRUE(st.ftp_pending);
    EXPECT_EQ(st.ftp_pending->label, "Connecting 127.0.0.1");
    finish_transfer();
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(toast(), "Connect failed: connect: " + os_error(ECONNREFUSED));

    cursor_on_local("up.txt");
    run_action(st, Action::ConnectFtp);
    accept("127.0.0.1");
    accept(std::to_string(peer.port));
    accept("");
    accept("");
    finish_transfer();
    ASSERT_EQ(st.screen, Screen::FtpScreen);
    ASSERT_TRUE(st.ftp);
    EXPECT_EQ(toast(), "Connected 127.0.0.1");
    EXPECT_EQ(st.ftp->remote_folder, "/");
    ASSERT_EQ(st.ftp->entries.size(), 2u);
    // Folders are listed first, so "music" stands before a.txt and the cursor starts on it.
    EXPECT_EQ(st.ftp->entries[0].name, "music");

    // Movement clamps at both ends.
    press(Button::Up);
    EXPECT_EQ(st.ftp->cursor, 0u);
    press(Button::End);
    EXPECT_EQ(st.ftp->cursor, 1u);
    press(Button::Down);
    EXPECT_EQ(st.ftp->cursor, 1u);
    // With two rows a page jump is longer than the list, so L1 and R1 must stop at the first and
    // last row like single steps.
    press(Button::L1);
    EXPECT_EQ(st.ftp->cursor, 0u);
    press(Button::R1);
    EXPECT_EQ(st.ftp->cursor, 1u);

    // A on a folder enters it, B goes back up, B at "/" disconnects.
    press(Button::Home);
    press_and_wait(Button::A);
    ASSERT_TRUE(st.ftp);
    EXPECT_EQ(st.ftp->remote_folder, "/music");
    ASSERT_EQ(st.ftp->entries.size(), 1u);
    EXPECT_EQ(st.ftp->entries[0].name, "song.mp3");
    press_and_wait(Button::B);
    ASSERT_TRUE(st.ftp);
    EXPECT_EQ(st.ftp->remote_folder, "/");
    EXPECT_EQ(st.ftp->entries.size(), 2u);

    // Download next to an existing local a.txt: the toast names the copy, the cursor stays.
    std::size_t row = remote_index("a.txt");
    // The row is kept for comparison, since the listing is fetched again after the transfer and
    // the cursor must survive that.
    st.ftp->cursor = row;
    press(Button::A);
    // The session leaves the state while a command runs and comes back with its result. Code that
    // reads st.ftp in between must expect it to be empty.
    EXPECT_FALSE(st.ftp);
    ASSERT_TRUE(st.ftp_pending);
    EXPECT_EQ(st.ftp_pending->label, "Downloading a.txt");
    finish_transfer();
    EXPECT_EQ(st.screen, Screen::FtpScreen);
    ASSERT_TRUE(st.ftp);
    // "remote" is 6 bytes long. The local a.txt already exists, so the download takes the next
    // free name instead of replacing it.
    EXPECT_EQ(toast(), "Done " + format_size(6) + " · saved as a (2).txt");
    EXPECT_EQ(read_text(local / "a (2).txt"), "remote");
    EXPECT_EQ(read_text(local / "a.txt"), "local");
    EXPECT_EQ(st.ftp->entries.size(), 2u) << "listing refreshed after the transfer";
    EXPECT_EQ(st.ftp->cursor, row);

    // The session is at "/", so B has no parent to go to. Disconnecting also forgets the upload
    // candidate, and the next connection picks its own.
    press(Button::B);
    EXPECT_FALSE(st.ftp);
    EXPECT_FALSE(st.upload_candidate);
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(Browser, MenuActions) {
    Peer peer;
    ASSERT_TRUE(start_pyftpd(peer, server_dir)) << read_text(peer.log);
    std::filesystem::create_directories(peer.root + "/music");
    write_text(peer.root + "/a.txt", "remote");
    using A = Action;

    // Connects within the call, without prompts or a worker, so the session is there on the next
    // line. No upload candidate is set on this route.
    ASSERT_TRUE(ftp_open_session_now(st, "127.0.0.1", peer.port, "anonymous", ""));
    // Without an upload candidate, on a folder, then on a file.
    press(Button::Y);
    EXPECT_EQ(st.screen, Screen::MenuScreen);
    EXPECT_TRUE(st.menu_from_ftp);
    // The menu follows the row and the candidate. The cursor is on the folder "music" and nothing
    // is chosen for upload, so download, delete and upload are left out; further down a file row
    // and a candidate bring all three in.
    EXPECT_EQ(st.menu_items, (std::vector<Action>{A::NewRemoteFolder, A::RefreshRemote, A::Disconnect}));
    // B closes the menu back to the FTP list; the list's own menu then has the list behind it.
    menu_screen_input(st, tap({Button::B}));
    EXPECT_EQ(st.screen, Screen::FtpScreen);
    EXPECT_FALSE(st.menu_from_ftp);
    EXPECT_TRUE(st.ftp) << "the session stays connected";
    build_action_menu(st);
    EXPECT_FALSE(st.menu_from_ftp);

    st.upload_candidate = local / "up.txt";
    st.screen = Screen::FtpScreen;
    st.ftp->cursor = remote_index("a.txt");
    press(Button::Y);
    EXPECT_EQ(st.menu_items, (std::vector<Action>{A::DownloadHere, A::DeleteRemote, A::UploadFile,
                                                  A::NewRemoteFolder, A::RefreshRemote, A::Disconnect}));

    // Upload file (third row).
    st.menu_cursor = 2;
    menu_screen_input(st, tap({Button::A}));
    ASSERT_TRUE(st.ftp_pending);
    EXPECT_EQ(st.ftp_pending->label, "Uploading up.txt");
    finish_transfer();
    // "upload me" is 9 bytes. Unlike a download, the toast names no saved file.
    EXPECT_EQ(toast(), "Done " + format_size(9));
    EXPECT_EQ(read_text(peer.root + "/up.txt"), "upload me");
    EXPECT_EQ(st.screen, Screen::FtpScreen);
    EXPECT_FALSE(st.menu_from_ftp);
    EXPECT_TRUE(st.upload_candidate) << "the same file can be sent again";

    // New remote folder with X.
    press(Button::X);
    ASSERT_TRUE(st.text_entry);
    EXPECT_EQ(st.text_entry->purpose, EntryPurpose::FtpNewFolder);
    // Only the outer spaces are trimmed; the one inside the name stays and must reach the server
    // intact. After the refresh the cursor moves to the new folder.
    accept(" new one ");
    finish_transfer();
    EXPECT_EQ(st.screen, Screen::FtpScreen);
    EXPECT_EQ(toast(), "Remote folder created");
    EXPECT_TRUE(std::filesystem::is_directory(peer.root + "/new one"));
    EXPECT_EQ(st.ftp->cursor, remote_index("new one"));
    press(Button::X);
    accept("new one");
    finish_transfer();
    // The folder exists now, so the server refuses the command and its 550 reply becomes part of
    // the toast. Such a refusal does not cost the session, which the next steps go on using.
    EXPECT_TRUE(toast().starts_with("Create failed: MKD new one: 550")) << toast();

    // Delete, first cancelled (the preselected choice), then confirmed.
    st.ftp->cursor = remote_index("up.txt");
    ftp_run_action(st, A::DeleteRemote);
    ASSERT_EQ(st.screen, Screen::ConfirmScreen);
    EXPECT_EQ(st.confirm->kind, ConfirmKind::RemoteDelete);
    EXPECT_EQ(st.confirm->subject, "up.txt");
    EXPECT_EQ(std::string(st.confirm->message.en), "Delete on the server");
    confirm_screen_input(st, tap({Button::A}));
    EXPECT_TRUE(std::filesystem::exists(peer.root + "/up.txt"));
    st.screen = Screen::FtpScreen;
    ftp_run_action(st, A::DeleteRemote);
    // The dialog opens on the cancelling choice, so a lone A deletes nothing; Right moves to the
    // confirming choice first.
    confirm_screen_input(st, tap({Button::Right}));
    confirm_screen_input(st, tap({Button::A}));
    finish_transfer();
    EXPECT_FALSE(std::filesystem::exists(peer.root + "/up.txt"));
    EXPECT_EQ(toast(), "Deleted up.txt");
    EXPECT_EQ(st.screen, Screen::FtpScreen);

    // Refresh sees a file that appeared on the server; the cursor is clamped.
    write_text(peer.root + "/zz.txt", "z");
    st.ftp->cursor = 99;
    // Row 99 is far beyond the list. The refresh has to pull the cursor back to the last row,
    // which is now zz.txt.
    ftp_run_action(st, A::RefreshRemote);
    finish_transfer();
    EXPECT_EQ(st.ftp->entries.back().name, "zz.txt");
    EXPECT_EQ(st.ftp->cursor, st.ftp->entries.size() - 1);

    ftp_run_action(st, A::Disconnect);
    EXPECT_FALSE(st.ftp);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // Confirmed without a connection.
    carry_out_remote_delete(st,
                            ConfirmRequest{ConfirmKind::RemoteDelete, {"x"}, "x", {}, false, {}, {}, {}, {}});
    EXPECT_EQ(toast(), "Delete failed: no session");
}

namespace {
// A server whose PWD fails, whose listing holds unsafe names, and whose RETR
// holds the data back until `release` is set.
std::function<void(Conn&)> holding_server(std::atomic<bool>& release) {
    // The flag is captured by reference, so it must outlive the server. The tests ensure this by
    // declaring it before the ScriptServer, since locals are destroyed in reverse order.
    return [&release](Conn& c) {
        c.send("220 ready\r\n");
        std::string listing = "-rw-r--r-- 1 u g 4 Jan 1 10:00 hold.bin\r\n"
                              "-rw-r--r-- 1 u g 4 Jan 1 10:00 a/b\r\n"
                              "-rw-r--r-- 1 u g 4 Jan 1 10:00 a\\b\r\n";
        for (;;) {
            std::string cmd = c.command();
            if (cmd.empty() || cmd == "QUIT") return;
            if (cmd.starts_with("USER"))
                c.send("331 pw\r\n");
            else if (cmd.starts_with("PASS"))
                c.send("230 in\r\n");
            else if (cmd.starts_with("PWD"))
                c.send("550 no PWD here\r\n");
            else if (cmd == "PASV") {
                std::uint16_t dp = 0;
                // Each PASV gets its own listener on a fresh port, closed again after one
                // connection. The next command is read before accepting, because it decides
                // whether the listing or the held file is sent.
                int l = listen_loopback(dp);
                c.send(pasv_reply("127,0,0,1", dp));
                std::string next = c.command();
                int d = accept_within(l, 5000);
                ::close(l);
                c.send("150 here\r\n");
                if (next == "LIST") {
                    (void)::send(d, listing.data(), listing.size(), MSG_NOSIGNAL);
                } else {
                    // Only the file data waits for the flag. The listing goes out at once, so a
                    // session can open while the flag is still false.
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    (void)::send(d, "data", 4, MSG_NOSIGNAL);
                }
                ::close(d);
                // Sent after the data connection is closed, since that close is what tells the
                // client the data has ended.
                c.send("226 done\r\n");
            } else {
                c.send("200 ok\r\n");
            }
        }
    };
}
} // namespace

TEST_F(Browser, TransferBlocksInputAndUnsafeNamesAreRefused) {
    std::atomic<bool> release{false};
    ScriptServer server(holding_server(release));
    // Opening succeeds although PWD is answered with 550; the browser then takes "/" as its
    // folder.
    ASSERT_TRUE(ftp_open_session_now(st, "127.0.0.1", server.port, "anonymous", ""));
    EXPECT_EQ(st.ftp->remote_folder, "/") << "PWD failed";
    ASSERT_EQ(st.ftp->entries.size(), 3u);

    // Both names contain a path separator, which could lead a download into another folder. They
    // are refused before any command starts, so nothing is pending and the local folder still has
    // its three entries.
    for (const char* bad : {"a/b", "a\\b"}) {
        st.ftp->cursor = remote_index(bad);
        press(Button::A);
        EXPECT_EQ(toast(), std::string("Downloading ") + bad + ": invalid name");
        EXPECT_FALSE(st.ftp_pending);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path), {}), 3);
    }

    st.ftp->cursor = remote_index("hold.bin");
    press(Button::A);
    ASSERT_TRUE(st.ftp_pending);
    // Every button but B is ignored while the worker holds the session.
    for (Button b : {Button::A, Button::Y, Button::Start, Button::X, Button::Down}) {
        // The server holds the data until the flag is set, so the command cannot finish during
        // these frames and an unchanged state really means the button was ignored. Start must not
        // quit the program either.
        win.frames.push_back(tap({b}));
        EXPECT_TRUE(step_frame(st, win));
        EXPECT_EQ(st.screen, Screen::FtpScreen);
        EXPECT_TRUE(st.ftp_pending);
        EXPECT_FALSE(st.quit);
    }
    release = true;
    finish_transfer();
    EXPECT_EQ(toast(), "Done 4 B · saved as hold.bin");
    EXPECT_EQ(read_text(local / "hold.bin"), "data");
    // B at once disconnects: the folder is "/" since PWD failed.
    press(Button::B);
    EXPECT_FALSE(st.ftp);
}

TEST_F(Browser, BCancelsACommandThatHangs) {
    std::atomic<bool> release{false};
    ScriptServer server(holding_server(release));
    ASSERT_TRUE(ftp_open_session_now(st, "127.0.0.1", server.port, "anonymous", ""));
    st.ftp->cursor = remote_index("hold.bin");
    press(Button::A);
    ASSERT_TRUE(st.ftp_pending);
    // B is the one button that works during a command. The server is still holding the data, so
    // the command can end only through the cancel, not by completing.
    win.frames.push_back(tap({Button::B}));
    step_frame(st, win);
    finish_transfer();
    // Set only after the cancel has been reported, which shows that it did not depend on the
    // server. It also lets the script leave its waiting loop.
    release = true;
    // The session was cut off mid-command: back to the file list, nothing downloaded.
    EXPECT_EQ(toast(), "Downloading hold.bin: cancelled");
    EXPECT_FALSE(st.ftp);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // Still the three starting entries: a cancelled download leaves no partial file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(local.path), {}), 3);
}

TEST_F(Browser, LostWorkerLosesTheSession) {
    // Imitates a worker that dies: the sending end is destroyed without a result. The session was
    // in the worker's hands, so it is lost too, and the next frame must notice the closed channel
    // instead of waiting forever.
    auto [tx, rx] = Channel<FtpTransferResult>::make();
    st.ftp_pending = FtpPending{std::move(rx), "Downloading x"};
    st.screen = Screen::FtpScreen;
    {
        auto gone = std::move(tx);
    }
    step_frame(st, win);
    EXPECT_FALSE(st.ftp_pending);
    EXPECT_FALSE(st.ftp);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    EXPECT_EQ(toast(), "Connection lost");
    // The FTP screen without a session falls back to the list.
    st.screen = Screen::FtpScreen;
    // Any input is enough to leave an FTP screen without a session; it must not reach for the
    // missing listing.
    press(Button::Down);
    EXPECT_EQ(st.screen, Screen::ListScreen);
}

TEST_F(Browser, ToastsInChinese) {
    st.lang_zh = true;
    ASSERT_FALSE(ftp_open_session_now(st, "127.0.0.1", free_port(), "a", ""));
    EXPECT_TRUE(toast().starts_with("连接失败: connect: ")) << toast();
    // With no session the action only returns to the list. The same action below has a session but
    // no local file chosen, and answers with a toast instead.
    ftp_run_action(st, Action::UploadFile);
    EXPECT_EQ(st.screen, Screen::ListScreen);
    // Set from the start, so the server never holds the data back in this test.
    std::atomic<bool> release{true};
    ScriptServer server(holding_server(release));
    ASSERT_TRUE(ftp_open_session_now(st, "127.0.0.1", server.port, "anonymous", ""));
    EXPECT_EQ(toast(), "已连接 127.0.0.1");
    ftp_run_action(st, Action::UploadFile);
    EXPECT_EQ(toast(), "没有选中本地文件");
    st.ftp->cursor = remote_index("hold.bin");
    press(Button::A);
    ASSERT_TRUE(st.ftp_pending);
    EXPECT_EQ(st.ftp_pending->label, "正在下载 hold.bin");
    finish_transfer();
    EXPECT_EQ(toast(), "完成 4 B · 已保存为 hold.bin");
    ftp_quit(st.ftp->session);
}

TEST_F(Browser, LinksOpenAsWhatTheyPointTo) {
    // vsftpd lists links as links: A on one tries it as a folder first, then downloads it.
    Peer peer;
    if (!start_vsftpd(peer, server_dir)) GTEST_SKIP() << "no vsftpd here";
    std::filesystem::create_directories(peer.root + "/real dir");
    write_text(peer.root + "/real dir/in.txt", "in");
    write_text(peer.root + "/target.txt", "target bytes");
    std::filesystem::create_symlink("real dir", peer.root + "/dirlink");
    std::filesystem::create_symlink("target.txt", peer.root + "/filelink");
    ASSERT_TRUE(ftp_open_session_now(st, "127.0.0.1", peer.port, "anonymous", ""));
    // The links are listed inside the folder named by peer.sub, so the test enters it first.
    st.ftp->cursor = remote_index(peer.sub);
    press_and_wait(Button::A);
    ASSERT_TRUE(st.ftp);
    ASSERT_TRUE(st.ftp->entries[remote_index("dirlink")].is_link);

    st.ftp->cursor = remote_index("dirlink");
    press_and_wait(Button::A);
    ASSERT_TRUE(st.ftp);
    // PWD shows the link's name or, as vsftpd does, its target.
    EXPECT_TRUE(st.ftp->remote_folder.ends_with("/dirlink") || st.ftp->remote_folder.ends_with("/real dir"))
        << st.ftp->remote_folder;
    ASSERT_EQ(st.ftp->entries.size(), 1u);
    EXPECT_EQ(st.ftp->entries[0].name, "in.txt");
    // The link and its target lie in the same folder, so going up from either reported name leads
    // back to where both links are listed.
    press_and_wait(Button::B);
    ASSERT_TRUE(st.ftp);

    std::size_t row = remote_index("filelink");
    st.ftp->cursor = row;
    // The attempt to enter the link as a folder fails first, and that must leave the session and
    // the folder unchanged for the download that follows.
    press_and_wait(Button::A);
    ASSERT_TRUE(st.ftp);
    // "target bytes" is 12 bytes long, so the size is that of the target, while the local file
    // takes the link's name.
    EXPECT_EQ(toast(), "Done " + format_size(12) + " · saved as filelink");
    EXPECT_EQ(read_text(local / "filelink"), "target bytes");
    EXPECT_EQ(st.ftp->cursor, row);
}
