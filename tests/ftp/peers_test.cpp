// The client against real servers on loopback: pyftpdlib (anonymous and with
// a user), vsftpd (anonymous) and pure-ftpd (a virtual user).
#include "base/error.h"
#include "ftp/ftp.h"
#include "ftp_fixture.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <map>

using namespace ftptest;

namespace {
// Runs the client's session functions against live server processes and checks both what they
// return and what lies on disk. The Peers fixture starts the server chosen by the parameter and
// fills its folder with awkward names, and login() opens a session in the writable folder.
// BrowseAndTransfer then takes one session through listing, folder changes, transfers both ways,
// deletion and refusals. The other tests start pyftpdlib themselves, for IPv6, a wrong password
// and a full disk. A new value here also needs a case in SetUp and in the function that names the
// suite's tests.
enum class Server { PyAnonymous, PyUser, Vsftpd, PureFtpd };

// 104857600 bytes, which cannot pass in a single read or write, so the transfer loops are really
// exercised.
constexpr std::size_t kBig = 100u * 1024 * 1024;

// Gives the same bytes on every run; x wraps modulo 2^32, which is defined for unsigned values.
// The top byte is taken because the low bits of such a generator repeat quickly. The first x is
// 3554416254, so the first byte is 211.
void write_pattern(const std::string& path, std::size_t n) {
    std::string data(n, '\0');
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 24);
    }
    write_text(path, data);
}

// Compares blocks of 64 KiB. Files of 70000 bytes give reads of 65536, 4464 and 0, and the common
// 0 ends the loop with true. A different length shows up as a different gcount; a file that cannot
// be opened counts as different.
bool same_bytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
        if (fa.gcount() == 0) return true;
    }
}

struct Peers : ::testing::TestWithParam<Server> {
    TempDir dir;
    // Declared after `dir`, so it is destroyed first and the server stops before its folder's
    // owner goes.
    Peer peer;
    // Set by login(); empty before that.
    std::string start; // the writable folder as PWD shows it

    void SetUp() override {
        bool ok = false;
        switch (GetParam()) {
        case Server::PyAnonymous:
            ok = start_pyftpd(peer, dir);
            break;
        case Server::PyUser:
            ok = start_pyftpd(peer, dir);
            // The server is the same as for PyAnonymous; only the login that the client will use
            // differs.
            peer.user = "vek";
            peer.password = "pw";
            break;
        case Server::Vsftpd:
            ok = start_vsftpd(peer, dir);
            break;
        case Server::PureFtpd:
            ok = start_pureftpd(peer, dir);
            // An empty root means the programs were not found. When the root is set, a failed
            // start falls through to the assertion below.
            if (!ok && peer.root.empty()) GTEST_SKIP() << "pure-ftpd is not unpacked here (scripts/deps.sh)";
            break;
        }
        ASSERT_TRUE(ok) << peer.name << " did not start: " << read_text(peer.log);
        const std::string& r = peer.root;
        std::filesystem::create_directories(r + "/a b");
        std::filesystem::create_directories(r + "/音乐");
        std::filesystem::create_directories(r + "/My  Games");
        write_text(r + "/a b/inner.txt", "inside");
        write_text(r + "/empty.bin", "");
        write_text(r + "/one.bin", "1");
        write_text(r + "/中文.txt", "中");
        write_text(r + "/two  spaces.txt", "2");
        // The targets are relative so that they resolve both for a server that shows real paths
        // and for one that shows this folder as "/".
        std::filesystem::create_symlink("one.bin", r + "/link.bin");
        std::filesystem::create_symlink("a b", r + "/linkdir");
    }

    // When the connection fails, a default session is returned, and callers check `control` before
    // going on. The checks are EXPECT because ASSERT works only in functions returning void.
    FtpSession login() {
        auto s = ftp_connect("127.0.0.1", peer.port, peer.user, peer.password);
        EXPECT_TRUE(s) << error_of(s);
        if (!s) return {};
        if (!peer.sub.empty()) {
            EXPECT_TRUE(ftp_cwd(*s, peer.sub));
        }
        // Without a chroot vsftpd shows the real path.
        start = peer.sub.empty() ? "/" : peer.root;
        return std::move(*s);
    }
};
} // namespace

TEST_P(Peers, BrowseAndTransfer) {
    write_pattern(peer.root + "/big.bin", kBig);
    FtpSession s = login();
    ASSERT_GE(s.control, 0);
    EXPECT_EQ(ftp_pwd(s).value_or("?"), start);

    auto list = ftp_list(s);
    ASSERT_TRUE(list) << list.error();
    // Names keep every space; links are listed under their own names (as links, or as what
    // they point to where the server follows them).
    std::vector<FtpEntry> want = {
        {"a b", 0, true},
        {"My  Games", 0, true},
        {"音乐", 0, true},
        {"big.bin", kBig, false},
        {"empty.bin", 0, false},
        {"one.bin", 1, false},
        {"two  spaces.txt", 1, false},
        {"中文.txt", 3, false},
    };
    // The 2 are link.bin and linkdir, so ten entries in all. The count is taken from the list, as
    // the map would hide a name listed twice.
    ASSERT_EQ(list->size(), want.size() + 2) << peer.name;
    std::map<std::string, FtpEntry> by_name;
    for (const auto& e : *list)
        by_name[e.name] = e;
    for (const auto& w : want) {
        ASSERT_TRUE(by_name.contains(w.name)) << peer.name << ": " << w.name;
        EXPECT_EQ(by_name[w.name].is_dir, w.is_dir) << w.name;
        // Sizes of folders are not compared, because servers report different numbers for them.
        if (!w.is_dir) {
            EXPECT_EQ(by_name[w.name].size, w.size) << w.name;
        }
    }
    ASSERT_TRUE(by_name.contains("link.bin") && by_name.contains("linkdir")) << peer.name;
    EXPECT_FALSE(by_name["link.bin"].is_dir);
    EXPECT_TRUE(by_name["linkdir"].is_dir || by_name["linkdir"].is_link) << peer.name;
    // The linked folder opens, the linked file downloads as its target.
    ASSERT_TRUE(ftp_cwd(s, "linkdir")) << peer.name;
    // The target "a b" lies in the same folder as the link, so ".." leads back to the start
    // whether the server follows the typed path or the real one.
    ASSERT_TRUE(ftp_cwd(s, ".."));
    // A server that lists the link itself may report the length of its target's name, 7 for
    // "one.bin", although 1 byte arrives. The download has to succeed with whichever size was
    // listed.
    auto via_link = ftp_retr(s, "link.bin", dir / "via_link.bin", by_name["link.bin"].size);
    EXPECT_TRUE(via_link) << peer.name << ": " << error_of(via_link);
    EXPECT_EQ(read_text(dir / "via_link.bin"), "1");
    EXPECT_TRUE(ftp_retr(s, "two  spaces.txt", dir / "two.txt")) << peer.name;
    EXPECT_EQ(read_text(dir / "two.txt"), "2");

    // Into a folder whose name needs quoting, and back.
    ASSERT_TRUE(ftp_cwd(s, "a b")) << peer.name;
    // A start of "/" is dropped first, or the expected path would be "//a b".
    EXPECT_EQ(ftp_pwd(s).value_or("?"), (start == "/" ? "" : start) + "/a b");
    auto inner = ftp_list(s);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 1u);
    EXPECT_EQ((*inner)[0], (FtpEntry{"inner.txt", 6, false}));
    ASSERT_TRUE(ftp_cwd(s, ".."));
    EXPECT_EQ(ftp_pwd(s).value_or("?"), start);

    ASSERT_TRUE(ftp_mkd(s, "new dir")) << peer.name;
    EXPECT_TRUE(std::filesystem::is_directory(peer.root + "/new dir"));

    // Covers sizes 0, 1 and 100 MiB and a name outside ASCII. The downloaded copy is what goes up
    // again, under a new name, so one pass checks both directions and leaves the source file
    // alone.
    for (std::string name : {"empty.bin", "one.bin", "big.bin", "中文.txt"}) {
        std::string local = dir / ("got-" + name);
        auto n = ftp_retr(s, name, local);
        ASSERT_TRUE(n) << name << ": " << n.error();
        EXPECT_EQ(*n, std::filesystem::file_size(peer.root + "/" + name)) << name;
        EXPECT_TRUE(same_bytes(local, peer.root + "/" + name)) << name;

        auto up = ftp_stor(s, local, "up " + name);
        ASSERT_TRUE(up) << name << ": " << up.error();
        EXPECT_EQ(*up, *n);
        EXPECT_TRUE(same_bytes(local, peer.root + "/up " + name)) << name;
        std::filesystem::remove(local);
    }

    ASSERT_TRUE(ftp_dele(s, "up one.bin")) << peer.name;
    EXPECT_FALSE(std::filesystem::exists(peer.root + "/up one.bin"));
    EXPECT_TRUE(error_of(ftp_dele(s, "no-such-file")).starts_with("DELE no-such-file: 550")) << peer.name;

    std::string missing = dir / "missing.bin";
    auto refused = ftp_retr(s, "missing.bin", missing);
    EXPECT_TRUE(error_of(refused).starts_with("RETR missing.bin: 550 ")) << error_of(refused);
    // A refused download must not leave an empty local file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The session is still usable after the refusals.
    EXPECT_TRUE(ftp_list(s));
    ftp_quit(s);
    EXPECT_LT(s.control, 0);
}

TEST(PeerIpv6, ListAndDownloadOverEpsv) {
    // Data connections over IPv6 go by EPSV: PASV can carry no IPv6 address.
    int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool v6 = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (probe >= 0) ::close(probe);
    if (!v6) GTEST_SKIP() << "no IPv6 loopback here";
    TempDir dir;
    Peer peer;
    // Has to come before start_pyftpd, since the child gets its environment when it is spawned.
    ScopedEnv host("VEK_PYFTPD_HOST", "::1");
    ASSERT_TRUE(start_pyftpd(peer, dir)) << read_text(peer.log);
    write_text(peer.root + "/six.txt", "over v6");
    auto s = ftp_connect("::1", peer.port, "anonymous", "");
    ASSERT_TRUE(s) << s.error();
    auto list = ftp_list(*s);
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], (FtpEntry{"six.txt", 7, false}));
    // 7 is the length of "over v6", the same size as in the listing.
    auto got = ftp_retr(*s, "six.txt", dir / "six.txt", 7);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(read_text(dir / "six.txt"), "over v6");
    ftp_quit(*s);
}

TEST(PeerLogin, WrongPasswordFails) {
    TempDir dir;
    Peer peer;
    ASSERT_TRUE(start_pyftpd(peer, dir)) << read_text(peer.log);
    EXPECT_EQ(error_of(ftp_connect("127.0.0.1", peer.port, "vek", "wrong")), "login 530");
    // The right password works on the same server, so the 530 above came from the password and not
    // from a missing account.
    EXPECT_TRUE(ftp_connect("127.0.0.1", peer.port, "vek", "pw"));
}

INSTANTIATE_TEST_SUITE_P(Servers, Peers,
                         ::testing::Values(Server::PyAnonymous, Server::PyUser, Server::Vsftpd,
                                           Server::PureFtpd),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // peer.name with its hyphen in "pure-ftpd" would not do.
                             switch (info.param) {
                             case Server::PyAnonymous:
                                 return std::string("pyftpdlib_anonymous");
                             case Server::PyUser:
                                 return std::string("pyftpdlib_user");
                             case Server::Vsftpd:
                                 return std::string("vsftpd");
                             case Server::PureFtpd:
                                 return std::string("pure_ftpd");
                             }
                             return std::string();
                         });

// A download onto a full disk: the system's text, nothing is left behind (neither
// under the real name nor the temporary one), and the session goes on. Runs in a private mount namespace with
// a 1 MiB tmpfs.
TEST(PeerDisk, FullDiskDuringADownload) {
    TempDir dir;
    Peer peer;
    ASSERT_TRUE(start_pyftpd(peer, dir)) << read_text(peer.log);
    // 3 MiB against a 1 MiB disk, so the space runs out in the middle of the transfer.
    write_text(peer.root + "/big.bin", std::string(3 << 20, 'x'));
    std::string small = dir / "small";
    std::filesystem::create_directories(small);
    // Only the child gets the small disk; the server keeps running outside its namespace. The
    // child must leave through _exit, because returning would run the destructors of its copies of
    // `peer` and `dir` and stop the server the parent still owns.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The order matters: after unshare, making "/" private keeps the tmpfs from spreading to
        // the parent's mounts. 77 stands for a refusal by the system, while 2 to 6 name the step
        // that failed.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            _exit(77);
        auto s = ftp_connect("127.0.0.1", peer.port, "anonymous", "");
        if (!s) _exit(2);
        auto r = ftp_retr(*s, "big.bin", small + "/big.bin");
        if (r || r.error() != os_error(ENOSPC)) _exit(3);
        // The tmpfs starts out empty, so any entry here was left by the download.
        if (!std::filesystem::is_empty(small)) _exit(4);
        if (ftp_pwd(*s).value_or("") != "/") _exit(5);
        if (!ftp_list(*s)) _exit(6);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed";
}
