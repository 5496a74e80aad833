// FTP peers for the tests: pyftpdlib and vsftpd started on loopback, and a
// scripted server for what real servers rarely do.
#pragma once
#include "../testutil.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Gives tests something to talk FTP to, either a server program run as a child process or one end
// of a control connection that the test plays itself. Each start function fills a Peer with folder
// and port, spawns the program through Child and waits for a sign that it is up; destroying the
// Peer stops the process. ScriptServer needs no process: its thread accepts one client and hands
// the socket to the test's body as a Conn. The client's commands collect in that Conn and reach
// the ScriptServer when the body returns, so join() has to come before reading them.
extern char** environ;

namespace ftptest {

// The error text, or `ok` when there is none.
template <class T> std::string error_of(const std::expected<T, std::string>& r, std::string ok = "") {
    return r ? ok : r.error();
}

// sin_port stays 0, so the kernel picks a free port and getsockname reads it back into `port`. On
// failure the result is -1 and `port` is left as it was. The caller closes the descriptor.
inline int listen_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 8) < 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The port is free only at the moment of the check. Another process can take it before the server
// binds it, which is why the callers try again with a new one.
inline std::uint16_t free_port() {
    std::uint16_t port = 0;
    int fd = listen_loopback(port);
    ::close(fd);
    return port;
}

// A child process, killed and reaped when the object goes.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The source must end up with -1, or its destructor would kill the process that now belongs to
    // the new object.
    Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)) {}
    ~Child() { stop(); }
    // posix_spawn does not search PATH, so args[0] has to be a full path. True means that the
    // process was created, not that the server is listening; callers poll for that.
    bool start(std::vector<std::string> args, const std::string& log) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        // Output and errors are opened separately on one file. O_APPEND puts each write at the
        // end, so they do not overwrite each other, and the output of an earlier attempt is kept.
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        // After a failed spawn the value of pid is unspecified, and stop() must not signal a
        // process that is not ours.
        if (rc != 0) pid = -1;
        return rc == 0;
    }
    // Asks with SIGTERM, polls 200 times 10 ms (about 2 seconds), then uses SIGKILL and waits
    // without a limit. Resetting pid makes a second call do nothing, so the destructor may follow
    // an explicit stop().
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int st = 0;
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        pid = -1;
    }
    // WNOHANG makes waitpid answer at once: 0 while the child still runs. The start loops use this
    // to give up early on a server that has exited.
    bool alive() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

inline bool can_connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

inline std::string source_dir() {
    const char* s = std::getenv("VEK_SOURCE_DIR");
    return s ? s : VEK_SOURCE_DIR;
}

// A real FTP server on loopback serving `root`.
struct Peer {
    std::string name;
    // The folder on disk that tests fill and inspect directly. For vsftpd it is the pub folder
    // itself, so a session sees the same files only after changing into `sub`.
    std::string root;
    std::uint16_t port = 0;
    std::string user = "anonymous", password = "guest@";
    std::string sub; // the writable folder below the login folder, if any
    Child child;
    std::string log;
};

// pyftpdlib: anonymous, and the user "vek" with the password "pw".
inline bool start_pyftpd(Peer& p, const TempDir& dir) {
    p.name = "pyftpdlib";
    p.root = dir / "root";
    std::filesystem::create_directories(p.root);
    std::string port_file = dir / "port";
    p.log = dir / "server.log";
    if (!p.child.start(
            {"/usr/bin/python3", source_dir() + "/tests/ftp/pyftpd.py", p.root, port_file, "vek", "pw"},
            p.log))
        return false;
    // The port number comes back through port_file, so no port has to be guessed beforehand. The
    // wait is at most 1500 times 20 ms, about 30 seconds.
    for (int i = 0; i < 1500; ++i) {
        std::string text = read_text(port_file);
        if (!text.empty()) {
            p.port = static_cast<std::uint16_t>(std::stoi(text));
            return true;
        }
        if (!p.child.alive()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// vsftpd: anonymous with write rights in root + "/pub" (its root itself must
// not be writable).
inline bool start_vsftpd(Peer& p, const TempDir& dir) {
    p.name = "vsftpd";
    if (access("/usr/sbin/vsftpd", X_OK) != 0) return false;
    std::string top = dir / "vs";
    std::filesystem::create_directories(top + "/pub");
    std::filesystem::create_directories(dir / "empty");
    // pub has to exist before this: without root rights nothing can be created in `top` once it is
    // 0555. chmod is used because, unlike the mode given to mkdir, it is not cut down by the
    // umask.
    chmod(top.c_str(), 0555);
    chmod((top + "/pub").c_str(), 0777);
    p.root = top + "/pub";
    p.sub = "pub";
    p.log = dir / "server.log";
    // If the port was taken in the meantime, vsftpd exits, the inner loop ends early and the next
    // round writes a configuration with another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        p.port = free_port();
        std::string conf = dir / "vsftpd.conf";
        // background=NO keeps the server in the spawned process; if it forked away, alive() would
        // report it gone and stop() would miss it.
        write_text(
            conf,
            "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(p.port) +
                "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nanon_root=" + top +
                "\nno_anon_password=YES\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\n"
                "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
                "pasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nsecure_chroot_dir=" +
                (dir / "empty") + "\nxferlog_enable=NO\nvsftpd_log_file=" + (dir / "vsftpd.log") +
                "\nutf8_filesystem=YES\nidle_session_timeout=600\ndata_connection_timeout=600\n");
        if (!p.child.start({"/usr/sbin/vsftpd", conf}, p.log)) return false;
        for (int i = 0; i < 1500 && p.child.alive(); ++i) {
            if (can_connect(p.port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        p.child.stop();
    }
    return false;
}

// pure-ftpd, unpacked by scripts/deps.sh (it conflicts with vsftpd as a package): the
// virtual user "vek" (password "pw") chrooted to a writable root. False when it is missing.
inline bool start_pureftpd(Peer& p, const TempDir& dir) {
    p.name = "pure-ftpd";
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    std::string base = (xdg && *xdg ? std::string(xdg) : std::string(home ? home : "/root") + "/.cache") +
                       "/vek-files/pure-ftpd";
    std::string bin = base + "/usr/sbin/pure-ftpd", pw = base + "/usr/bin/pure-pw";
    // Returns before p.root is set. The Peers fixture relies on the empty root to tell missing
    // programs (skip) from a failed start (error).
    if (access(bin.c_str(), X_OK) != 0 || access(pw.c_str(), X_OK) != 0) return false;
    p.root = dir / "pure";
    std::filesystem::create_directories(p.root);
    chmod(p.root.c_str(), 0777);
    p.user = "vek";
    p.password = "pw";
    p.log = dir / "server.log";
    std::string db = dir / "pure.pdb";
    // pure-pw asks for the password twice, hence the two lines piped in. The database has to be
    // built before the server starts, since it is passed on its command line.
    std::string cmd = "printf 'pw\\npw\\n' | '" + pw + "' useradd vek -u 65534 -g 65534 -d '" + p.root +
                      "' -f '" + (dir / "pure.passwd") + "' -m -F '" + db + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        p.port = free_port();
        if (!p.child.start({bin, "-S", "127.0.0.1," + std::to_string(p.port), "-l", "puredb:" + db, "-E",
                            "-H", "-A", "-u", "1"},
                           p.log))
            return false;
        for (int i = 0; i < 500 && p.child.alive(); ++i) {
            if (can_connect(p.port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        p.child.stop();
    }
    return false;
}

// One scripted control connection: the test's body talks to the client.
struct Conn {
    int fd = -1;
    std::string buf;
    // The next command line (without CR LF); empty when the client went away.
    std::string command() {
        // One recv may bring several commands or part of one, so the rest stays in buf: from
        // "PWD\r\nTY" this returns "PWD" and keeps "TY" for the next call. Silence for 10 seconds
        // and a socket error also give an empty string.
        for (;;) {
            std::size_t at = buf.find("\r\n");
            if (at != std::string::npos) {
                std::string line = buf.substr(0, at);
                buf.erase(0, at + 2);
                commands.push_back(line);
                return line;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return {};
            char c[512];
            ssize_t n = ::recv(fd, c, sizeof c, 0);
            if (n <= 0) return {};
            buf.append(c, static_cast<std::size_t>(n));
        }
    }
    // `raw` has to bring its own CR LF. MSG_NOSIGNAL keeps a client that has gone away from ending
    // the whole test process with SIGPIPE.
    void send(std::string_view raw) { (void)::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL); }
    // Answers commands until one starting with `verb` arrives (returned):
    // USER 331, PASS 230, TYPE 200, PWD 257 "/".
    std::string until(std::string_view verb) {
        // The wanted verb is tested first, so the returned command has not been answered and the
        // body must reply to it. until("PASS") answers USER with 331 itself, then returns the PASS
        // line without sending 230.
        for (;;) {
            std::string c = command();
            if (c.empty() || c.starts_with(verb)) return c;
            if (c.starts_with("USER"))
                send("331 password please\r\n");
            else if (c.starts_with("PASS"))
                send("230 welcome\r\n");
            else if (c.starts_with("TYPE"))
                send("200 binary\r\n");
            else if (c.starts_with("PWD"))
                send("257 \"/\" is current\r\n");
            else
                send("502 not here\r\n");
        }
    }
    std::vector<std::string> commands;
};

// Accepts one connection on a data listener and returns it (or -1).
inline int accept_within(int listener, int ms) {
    // Polling first bounds the wait, as accept alone could block for good. The caller owns the
    // returned descriptor.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// `quad` is the address with commas, such as "127,0,0,1". The port goes out as two bytes: 50000
// becomes 195,80, since 195 * 256 + 80 = 50000.
inline std::string pasv_reply(std::string_view quad, std::uint16_t port) {
    return "227 Entering Passive Mode (" + std::string(quad) + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")\r\n";
}

// A server for one control connection, running `body` on its own thread.
struct ScriptServer {
    std::uint16_t port = 0;
    int listener = -1;
    std::thread thread;
    std::vector<std::string> commands;
    explicit ScriptServer(std::function<void(Conn&)> body) {
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns.
        listener = listen_loopback(port);
        thread = std::thread([this, body = std::move(body)] {
            // The limit lets join() return even when no client connects; `commands` then stays
            // empty.
            int fd = accept_within(listener, 20000);
            if (fd < 0) return;
            Conn c{fd, {}, {}};
            body(c);
            commands = c.commands;
            ::close(fd);
        });
    }
    ~ScriptServer() {
        // The thread uses both the listener and this object, so it must end before the socket is
        // closed and the members go.
        if (thread.joinable()) thread.join();
        ::close(listener);
    }
    void join() {
        if (thread.joinable()) thread.join();
    }
};

} // namespace ftptest
