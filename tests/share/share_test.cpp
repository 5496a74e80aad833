/*
 * Drives the sharing screen end to end: tests change an AppState through start_sharing,
 * share_screen_input and stop_sharing, then check its fields and, where a server matters, the
 * status line a raw loopback socket gets back. The fixture puts a fake systemd-inhibit first on
 * PATH, so the keep-awake child is a plain sleep whose pid can be probed. The share ports belong
 * to the whole machine, so a global test environment holds a file lock for the run. TearDown stops
 * the server and the child even when an assertion ends a test early.
 */
#include "app/screens.h"
#include "net/access.h"
#include "net/server.h"
#include "qr/qr.h"
#include "screens/share.h"
#include "state/state.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The port of "http://IP:PORT/?k=KEY" or "http://IP:PORT".
int port_of(const std::string& url) {
    std::size_t host = url.find("//") + 2;
    std::size_t colon = url.find(':', host);
    return std::stoi(url.substr(colon + 1, url.find('/', host) - colon - 1));
}

// The key of a share address, "" when it has none.
std::string key_of(const std::string& url) {
    std::size_t at = url.find("/?k=");
    return at == std::string::npos ? "" : url.substr(at + 4);
}

// First line of the answer to GET / on loopback, "" when nobody listens; with `key` as the
// browser's cookie when given.
std::string status_line(int port, const std::string& key = "") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // A refused connection skips the exchange and leaves the result empty, which is how tests see
    // that the server is gone.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!key.empty()) req += "Cookie: " + std::string(kShareKeyCookie) + "=" + key + "\r\n";
        req += "\r\n";
        (void)!::write(fd, req.data(), req.size());
        // One read is enough because only the status line is used; the rest of the answer is
        // dropped with the socket.
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) out.assign(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out.substr(0, out.find("\r\n"));
}

// Holds a listening socket on each of the ports; ports already taken stay taken.
struct PortBlocker {
    // Only sockets that really listen are kept here; they hold their ports until the destructor
    // closes them.
    std::vector<int> fds;
    PortBlocker(int first, int last) {
        for (int p = first; p <= last; ++p) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one); // ports may be in TIME_WAIT
            // The zeroed address is INADDR_ANY, so the port is taken on all interfaces and not
            // just loopback.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(p));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0)
                fds.push_back(fd);
            else
                ::close(fd);
        }
    }
    ~PortBlocker() {
        for (int fd : fds)
            ::close(fd);
    }
};

// Tests that bind the share ports take this lock so parallel test runs do not collide.
class SharePortsLock : public ::testing::Environment {
    int fd_ = -1;

  public:
    void SetUp() override {
        // O_CLOEXEC matters because a flock belongs to the open file description: a child program
        // that inherited the descriptor could keep the lock after this process closed its own.
        fd_ = ::open("/tmp/vek-files-share-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        // Blocks until another test run lets go of the lock.
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    void TearDown() override {
        if (fd_ >= 0) ::close(fd_);
    }
};
// The initializer registers the environment before main runs, so SetUp comes ahead of the first
// test. GoogleTest owns the object and deletes it.
[[maybe_unused]] auto* const g_ports_lock = ::testing::AddGlobalTestEnvironment(new SharePortsLock);

bool alive(pid_t pid) {
    // Signal 0 delivers nothing and only checks that the pid exists. A zombie still exists, so
    // false also means that the child was waited for.
    return ::kill(pid, 0) == 0;
}

class Sharing : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so PATH is restored before the folder it points into
    // is removed.
    TempDir dir;
    std::optional<ScopedEnv> path_env;
    AppState st;

    void SetUp() override {
        // A stand-in inhibitor first on PATH.
        write_text(dir / "bin/systemd-inhibit", "#!/bin/sh\nexec sleep 100\n");
        ::chmod((dir / "bin/systemd-inhibit").c_str(), 0755);
        // The old PATH stays behind the fake folder because the script itself has to find sleep.
        std::string path = (dir / "bin") + ":" + std::getenv("PATH");
        path_env.emplace("PATH", path.c_str());
        std::filesystem::create_directories(dir / "cwd");
        write_text(dir / "shared/hello.txt", "hi");
        st.cwd = dir / "cwd";
        st.lang_zh = false;
    }
    void TearDown() override {
        stop_sharing(st);
        // Stopping the share keeps the child alive when no_sleep is set, so it is released
        // separately.
        set_keep_awake(st.keep_awake, false);
    }
};

} // namespace

TEST_F(Sharing, ChoosesTheSharedFolder) {
    write_text(dir / "plain.txt", "x");
    std::filesystem::create_directory_symlink(dir / "shared", dir / "link");
    struct Case {
        std::string setting;
        std::string want;
    };
    // Blank, missing and non-folder settings fall back to the current folder. Surrounding blanks
    // are trimmed, and a link to a folder is kept as written, not resolved to its target.
    for (const Case& c : {Case{"", st.cwd}, Case{"   ", st.cwd}, Case{dir / "shared", dir / "shared"},
                          Case{"  " + (dir / "shared") + "\t", dir / "shared"}, Case{dir / "missing", st.cwd},
                          Case{dir / "plain.txt", st.cwd}, Case{dir / "link", dir / "link"}}) {
        st.settings.share_root = c.setting;
        EXPECT_EQ(share_folder(st), c.want) << "'" << c.setting << "'";
    }
    // The fallback must also reach the running server, not just the helper.
    st.settings.share_root = dir / "missing";
    start_sharing(st);
    ASSERT_TRUE(st.share);
    EXPECT_EQ(st.share->shared_root, st.cwd);
}

TEST_F(Sharing, StartServesAndShowsTheCode) {
    st.settings.share_root = dir / "shared";
    start_sharing(st);
    ASSERT_TRUE(st.share);
    EXPECT_EQ(st.screen, Screen::ShareScreen);
    std::string url = share_url(st);
    EXPECT_EQ(url, st.share->share_url + "/?k=" + st.share->key);
    EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
    EXPECT_EQ(key_of(url).size(), kShareKeyLength) << url;
    int port = port_of(url);
    EXPECT_GE(port, 8090);
    EXPECT_LE(port, 8095);
    EXPECT_EQ(status_line(port, key_of(url)), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_line(port), "HTTP/1.1 403 Forbidden");
    ASSERT_TRUE(st.share_qr);
    EXPECT_EQ(st.share_qr->modules, encode_qr(url)->modules); // the code carries the key
    ASSERT_TRUE(st.keep_awake);
    EXPECT_TRUE(alive(st.keep_awake->pid));

    // Opening it again while on: same server, back on the screen.
    const ShareServer* server = st.share.get();
    // Leaving the screen by hand keeps the server on, so the next start has something to reuse.
    st.screen = Screen::ListScreen;
    start_sharing(st);
    EXPECT_EQ(st.share.get(), server);
    EXPECT_EQ(share_url(st), url);
    EXPECT_EQ(st.screen, Screen::ShareScreen);
}

TEST_F(Sharing, CloseButtonsStopEverything) {
    // The second pass also shows that sharing can start again after a full stop.
    for (Button b : {Button::B, Button::Start}) {
        start_sharing(st);
        ASSERT_TRUE(st.share);
        ASSERT_TRUE(st.keep_awake);
        // The pid, port and key are copied first, since closing clears the state they are read
        // from.
        pid_t child = st.keep_awake->pid;
        int port = port_of(share_url(st));
        std::string key = key_of(share_url(st));
        share_screen_input(st, tap({b, Button::R3})); // closing wins over refresh
        EXPECT_FALSE(st.share);
        EXPECT_FALSE(st.share_qr);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        EXPECT_EQ(share_url(st), "");
        EXPECT_FALSE(st.keep_awake);
        EXPECT_FALSE(alive(child)); // killed and reaped
        EXPECT_EQ(status_line(port, key), "");
        EXPECT_FALSE(st.toast);
    }
}

TEST_F(Sharing, OtherButtonsDoNothing) {
    start_sharing(st);
    ASSERT_TRUE(st.share);
    const ShareServer* server = st.share.get();
    share_screen_input(st, tap({Button::A, Button::X, Button::Y, Button::Up, Button::L3, Button::Select}));
    EXPECT_EQ(st.share.get(), server);
    EXPECT_EQ(st.screen, Screen::ShareScreen);
    EXPECT_FALSE(st.toast);
}

TEST_F(Sharing, NoSleepKeepsTheDeviceAwakeAfterStop) {
    st.settings.no_sleep = true;
    start_sharing(st);
    ASSERT_TRUE(st.keep_awake);
    pid_t child = st.keep_awake->pid;
    share_screen_input(st, tap({Button::B}));
    ASSERT_TRUE(st.keep_awake);
    // The same pid shows that the child survived, and was not stopped and started anew.
    EXPECT_EQ(st.keep_awake->pid, child);
    EXPECT_TRUE(alive(child));
    EXPECT_TRUE(st.settings.no_sleep);
}

TEST_F(Sharing, RefreshRestartsOnTheSamePortWithANewKey) {
    for (bool zh : {false, true}) {
        st.lang_zh = zh;
        start_sharing(st);
        ASSERT_TRUE(st.share);
        // The address without its key holds host and port, so comparing it later proves that the
        // port did not change.
        std::string base = st.share->share_url;
        std::vector<std::string> keys = {key_of(share_url(st))};
        for (int i = 0; i < 2; ++i) {
            // Cleared so that the toast checked below can only come from this refresh.
            st.toast.reset();
            share_screen_input(st, tap({Button::R3}));
            ASSERT_TRUE(st.share);
            std::string url = share_url(st);
            EXPECT_EQ(st.share->share_url, base);
            EXPECT_EQ(url, base + "/?k=" + st.share->key);
            // All earlier keys are tried again: one on the first refresh, two on the second. None
            // may come back or still open the page.
            for (const std::string& old : keys) {
                EXPECT_NE(key_of(url), old);
                EXPECT_EQ(status_line(port_of(url), old), "HTTP/1.1 403 Forbidden");
            }
            keys.push_back(key_of(url));
            EXPECT_EQ(st.screen, Screen::ShareScreen);
            ASSERT_TRUE(st.toast);
            EXPECT_EQ(st.toast->text, zh ? "已重新生成地址" : "Address refreshed");
            EXPECT_DOUBLE_EQ(st.toast->seconds_left, kToastSeconds);
            EXPECT_EQ(status_line(port_of(url), key_of(url)), "HTTP/1.1 200 OK");
            EXPECT_TRUE(st.keep_awake);
        }
        // Without this stop, the next language would find the share already on and keep the same
        // server.
        stop_sharing(st);
    }
}

TEST_F(Sharing, OpenShareSettingNeedsNoKey) {
    st.settings.open_share = true;
    start_sharing(st);
    ASSERT_TRUE(st.share);
    EXPECT_EQ(st.share->key, "");
    std::string url = share_url(st);
    EXPECT_EQ(url, st.share->share_url);
    EXPECT_EQ(url.find("?k="), std::string::npos);
    EXPECT_EQ(st.share_qr->modules, encode_qr(url)->modules);
    EXPECT_EQ(status_line(port_of(url)), "HTTP/1.1 200 OK");
    // Switched back off: the next start has a key again.
    share_screen_input(st, tap({Button::B}));
    st.settings.open_share = false;
    start_sharing(st);
    ASSERT_TRUE(st.share);
    EXPECT_EQ(share_url(st).find("/?k="), st.share->share_url.size());
    EXPECT_EQ(status_line(port_of(share_url(st))), "HTTP/1.1 403 Forbidden");
}

TEST_F(Sharing, NoFreePortLeavesNothingRunning) {
    // A port that something else already holds is just as unavailable, so the blocker need not win
    // all six.
    PortBlocker all(8090, 8095);
    for (bool zh : {false, true}) {
        st.lang_zh = zh;
        // Starting from a screen other than the share screen makes it visible that a failed start
        // does not switch screens.
        st.screen = Screen::MenuScreen;
        start_sharing(st);
        EXPECT_FALSE(st.share);
        EXPECT_FALSE(st.share_qr);
        EXPECT_EQ(st.screen, Screen::MenuScreen);
        EXPECT_FALSE(st.keep_awake);
        ASSERT_TRUE(st.toast);
        std::string prefix = zh ? "无法开启传文件服务: " : "Cannot start the file server: ";
        EXPECT_EQ(st.toast->text, prefix + "no free port between 8090 and 8095");
        EXPECT_DOUBLE_EQ(st.toast->seconds_left, kToastSeconds);
    }
}

TEST_F(Sharing, KeepAwakeFailureTurnsTheSettingOff) {
    // This replaces PATH entirely with a folder that is never created, so neither the fixture's
    // fake nor a real inhibitor can be found.
    ScopedEnv no_inhibitor("PATH", (dir / "empty").c_str());
    st.settings.no_sleep = true;
    start_sharing(st);
    EXPECT_TRUE(st.share); // sharing goes on
    EXPECT_FALSE(st.keep_awake);
    EXPECT_FALSE(st.settings.no_sleep);
}
