// Share server transfers on loopback: download of a 1 GiB file against nginx
// serving the same file with sendfile (skipped when nginx is not installed),
// and upload of 1 GiB through the multipart form. Peak resident memory of the
// process is reported as a counter.
#include "net/access.h"
#include "net/server.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

// posix_spawn takes the environment as an argument; passing this one gives nginx the benchmark's
// own variables.
extern char** environ;

namespace {

// An exact multiple of the 1 MiB blocks used below: 1024 blocks make the served file, and 1024
// make one upload.
constexpr std::uint64_t kSize = 1ull << 30;

// Returns a connected loopback socket that the caller must close, or -1 when the connection is
// refused; start_nginx relies on that -1 to keep polling.
int connect_to(std::uint16_t port) {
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

// send may take only part of the buffer, so pointer and count advance until nothing is left.
// MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE that would end the
// process.
bool send_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// Sends a request and reads the whole answer; returns the bytes received.
std::uint64_t fetch(std::uint16_t port, const std::string& request) {
    int fd = connect_to(port);
    if (fd < 0) return 0;
    send_all(fd, request.data(), request.size());
    // Kept between calls, so its 1 MiB is allocated once rather than in every timed download.
    static thread_local std::string buf(1 << 20, '\0');
    std::uint64_t total = 0;
    // The loop ends when the peer closes, so the request must ask for Connection: close; on a
    // connection kept open the last recv would block.
    for (ssize_t n; (n = ::recv(fd, buf.data(), buf.size(), 0)) > 0;)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

double peak_rss_mib() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in KiB: 204800 becomes 200.0 MiB. It is a high-water mark that never
    // falls, so a benchmark also reports the peak of those run before it. nginx is a child process
    // and is not counted.
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

struct Fixture {
    std::string dir;
    ShareServer server;
    pid_t nginx = -1;
    std::uint16_t nginx_port = 0;

    Fixture() {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-share-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        std::filesystem::create_directory(dir + "/up");
        // Real bytes, so that both servers read the page cache rather than a hole.
        {
            std::ofstream out(dir + "/big.bin", std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>(i * 131 + 7);
            for (std::uint64_t i = 0; i < kSize / block.size(); ++i)
                out.write(block.data(), block.size());
        }
        auto s = start_share_server(dir, 48090, 48095);
        if (s) server = std::move(*s);
        start_nginx();
    }
    ~Fixture() {
        // Both servers stop before the folder they serve is removed; waitpid also reaps the child.
        stop_share_server(server);
        if (nginx > 0) {
            ::kill(nginx, SIGTERM);
            ::waitpid(nginx, nullptr, 0);
        }
        std::filesystem::remove_all(dir);
    }

    void start_nginx() {
        const char* bin = "/usr/sbin/nginx";
        if (::access(bin, X_OK) != 0) return;
        nginx_port = 48099;
        // The temporary stream closes at the end of this statement, so the configuration is
        // complete before nginx starts. With daemon and master_process off, nginx stays the one
        // process spawned, whose pid the destructor signals.
        std::ofstream(dir + "/nginx.conf")
            << "daemon off; master_process off; worker_processes 1;\n"
               "pid "
            << dir << "/nginx.pid; error_log " << dir
            << "/nginx.err;\nevents { worker_connections 64; }\n"
               "http { access_log off; sendfile on; tcp_nopush on;\n"
               "  client_body_temp_path "
            << dir << "/t1; proxy_temp_path " << dir << "/t2; fastcgi_temp_path " << dir
            << "/t3; uwsgi_temp_path " << dir << "/t4; scgi_temp_path " << dir
            << "/t5;\n  server { listen 127.0.0.1:" << nginx_port << "; root " << dir << "; }\n}\n";
        std::string conf = dir + "/nginx.conf";
        char* argv[] = {const_cast<char*>(bin),
                        const_cast<char*>("-p"),
                        dir.data(),
                        const_cast<char*>("-c"),
                        conf.data(),
                        nullptr};
        if (::posix_spawn(&nginx, bin, nullptr, nullptr, argv, environ) != 0) {
            nginx = -1;
            return;
        }
        // posix_spawn returns before nginx listens, so the port is tried up to 200 times, 10 ms
        // apart: about 2 s.
        for (int i = 0; i < 200; ++i) {
            int fd = connect_to(nginx_port);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

Fixture& fixture() {
    // Built on the first call, so the 1 GiB file is written only once a benchmark runs.
    static Fixture f;
    return f;
}

// The share's key as the browser keeps it.
std::string key_cookie() {
    return "Cookie: " + std::string(kShareKeyCookie) + "=" + fixture().server.key + "\r\n";
}

void download(benchmark::State& state, std::uint16_t port, const std::string& path,
              const std::string& extra = {}) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::uint64_t got = fetch(
            port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n");
        // The count includes the response headers, so a complete answer exceeds kSize; a failed
        // connection gives 0 and ends here.
        if (got < kSize) {
            state.SkipWithError("short download");
            return;
        }
        bytes += got;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

void BM_DownloadShare(benchmark::State& state) {
    auto& f = fixture();
    if (!f.server.port) return state.SkipWithError("share server did not start");
    download(state, f.server.port, "/dl?p=big.bin", key_cookie());
}
// Real time, because the serving happens outside the benchmark's thread, whose CPU time would
// leave it out.
BENCHMARK(BM_DownloadShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DownloadNginx(benchmark::State& state) {
    auto& f = fixture();
    if (f.nginx <= 0) return state.SkipWithError("nginx not installed");
    download(state, f.nginx_port, "/big.bin");
}
BENCHMARK(BM_DownloadNginx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_UploadShare(benchmark::State& state) {
    auto& f = fixture();
    if (!f.server.port) return state.SkipWithError("share server did not start");
    const std::string boundary = "----vekbench";
    const std::string pre = "--" + boundary +
                            "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"got.bin\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
    const std::string post = "\r\n--" + boundary + "--\r\n";
    std::string block(1 << 20, 'u');
    // Covers the part header, the file and the closing boundary, but not the request head: 120 +
    // 1073741824 + 20 = 1073741964.
    std::uint64_t length = pre.size() + kSize + post.size();
    std::string head =
        "POST /up?p=up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
        boundary + "\r\nContent-Length: " + std::to_string(length) + "\r\n" + key_cookie() + "\r\n";
    for (auto _ : state) {
        int fd = connect_to(f.server.port);
        bool ok = fd >= 0 && send_all(fd, head.data(), head.size()) && send_all(fd, pre.data(), pre.size());
        for (std::uint64_t sent = 0; ok && sent < kSize; sent += block.size())
            ok = send_all(fd, block.data(), block.size());
        ok = ok && send_all(fd, post.data(), post.size());
        char reply[64] = {};
        // Waits for up to 63 bytes, which hold the status line; the 64th stays zero and ends the
        // string. A 303 redirect counts as success.
        ok = ok && ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL) > 0 &&
             std::string(reply).find(" 303 ") != std::string::npos;
        if (fd >= 0) ::close(fd);
        if (!ok || std::filesystem::file_size(f.dir + "/up/got.bin") != kSize) {
            state.SkipWithError("upload failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}
// Five runs of one upload each, reported only as aggregates such as mean and median.
BENCHMARK(BM_UploadShare)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
