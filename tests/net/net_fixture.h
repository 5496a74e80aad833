// Shared helpers for the share server tests: temp folders, files, raw loopback requests.
#pragma once
#include "base/paths.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// Owns a fresh folder for one scope. mkdtemp fills in the X characters and creates the folder, so
// tests running side by side never share one.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/vek-net-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        // With an error code the removal reports failure instead of throwing, which would end the
        // program from a destructor. Links in the folder are removed as links, so their targets
        // outside survive.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

inline void put_file(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // data can be read back as soon as the function returns.
    std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened gives nullopt and an empty one gives "", so a test can tell the two
// apart.
inline std::optional<std::string> get_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The caller owns the returned descriptor. On failure it is already closed and -1 is returned.
inline int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects from a given local address (127.0.0.2 and up are all loopback), as another machine.
inline int connect_from(const char* local, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    ::inet_pton(AF_INET, local, &me.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding before connecting fixes the source address the server sees. The port in it is zero,
    // so the kernel picks a free one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer closes or an error comes, and keeps what arrived before. It returns only
// once the other side ends the connection.
inline std::string read_all(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// Sends raw bytes (then half-closes when asked) and returns everything the server answered.
inline std::string talk(std::uint16_t port, const std::string& request, bool half_close = false,
                        const char* from = nullptr) {
    int fd = from ? connect_from(from, port) : connect_loopback(port);
    if (fd < 0) return "(connect failed)";
    std::size_t off = 0;
    while (off < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test. A server may answer and close before it has read everything,
        // so the answer is still read after a failed send.
        ssize_t n = ::send(fd, request.data() + off, request.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
    if (half_close) ::shutdown(fd, SHUT_WR);
    std::string out = read_all(fd);
    ::close(fd);
    return out;
}

struct HttpReply {
    std::string status; // "200 OK"
    std::string head;   // header lines, CR LF separated
    std::string body;
};

// Gives nullopt unless the status line and the blank line are both there, so the text talk returns
// for a failed connection is not taken for a reply.
inline std::optional<HttpReply> split_reply(const std::string& raw) {
    auto end = raw.find("\r\n\r\n");
    if (!raw.starts_with("HTTP/1.1 ") || end == std::string::npos) return std::nullopt;
    HttpReply r;
    auto eol = raw.find("\r\n");
    r.status = raw.substr(9, eol - 9);
    // The + 2 keeps the line break of the last header, so every header line ends in CR LF. With no
    // headers at all, end equals eol and the length comes out as 0.
    r.head = raw.substr(eol + 2, end - eol - 2 + 2);
    r.body = raw.substr(end + 4);
    return r;
}

// Runs a shell command, returns its standard output.
inline std::string run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}
