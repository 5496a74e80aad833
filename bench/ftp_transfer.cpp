// FTP transfers of a 1 GiB file against a loopback pyftpdlib server, timed
// against curl moving the same file to and from the same server in the same
// run. Counters: throughput of both, their ratio, and the peak resident
// memory of the transfer above the process's idle figure.
#include "../tests/ftp/ftp_fixture.h"
#include "ftp/ftp.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {
// One run starts the server, writes the big file into its root, downloads it, uploads the
// downloaded copy, and then has curl do the same two steps. Each step is timed on its own with a
// steady clock. Memory figures come from /proc/self, so the peak has to be reset after the setup
// and read right after the upload, or it would include the setup. A failed step marks the
// benchmark as skipped and ends it.
constexpr std::uint64_t kSize = 1ull << 30;

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// VmHWM / VmRSS of this process in KiB.
long status_kib(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    // The key carries its colon, so for "VmRSS:    5120 kB" stol skips the blanks, reads 5120 and
    // stops at the unit. A key that is not found gives 0.
    while (std::getline(f, line))
        if (line.starts_with(key)) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// Resets the peak to the current resident size.
void reset_peak() {
    // The temporary stream closes at the end of the statement, so the write is done before the
    // caller starts its transfer.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Waits for curl and is true only for exit status 0. The arguments pass through a shell, so
// callers quote paths and URLs themselves.
bool run_curl(const std::string& args) {
    return std::system(("curl -s -S " + args).c_str()) == 0;
}

void write_big(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    // 131 is odd, so the low byte takes all 256 values before it repeats: 7, 138, 13 and so on.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + 7);
    for (std::uint64_t n = 0; n < kSize; n += block.size())
        f.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void BM_FtpTransfersAgainstCurl(benchmark::State& state) {
    TempDir dir;
    ftptest::Peer peer;
    if (!ftptest::start_pyftpd(peer, dir)) {
        state.SkipWithError("pyftpdlib did not start");
        return;
    }
    write_big(peer.root + "/big.bin");
    std::string url = "ftp://127.0.0.1:" + std::to_string(peer.port) + "/";
    for (auto _ : state) {
        auto s = ftp_connect("127.0.0.1", peer.port, "anonymous", "");
        if (!s) {
            state.SkipWithError(s.error().c_str());
            return;
        }
        long idle = status_kib("VmRSS:");
        reset_peak();
        auto t0 = std::chrono::steady_clock::now();
        auto got = ftp_retr(*s, "big.bin", dir / "retr.bin");
        double retr = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        // Uploads the copy just fetched, so the download must come first.
        auto sent = ftp_stor(*s, dir / "retr.bin", "stor.bin");
        double stor = seconds_since(t0);
        long peak = status_kib("VmHWM:");
        ftp_quit(*s);
        if (!got || !sent || *got != kSize || *sent != kSize) {
            state.SkipWithError("transfer failed");
            return;
        }
        std::filesystem::remove(peer.root + "/stor.bin");

        t0 = std::chrono::steady_clock::now();
        bool c1 = run_curl("-o '" + (dir / "curl.bin") + "' '" + url + "big.bin'");
        double curl_retr = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        bool c2 = run_curl("-T '" + (dir / "curl.bin") + "' '" + url + "curl-stor.bin'");
        double curl_stor = seconds_since(t0);
        if (!c1 || !c2) {
            state.SkipWithError("curl failed");
            return;
        }
        const double mib = static_cast<double>(kSize) / (1 << 20);
        state.counters["retr_MiBps"] = mib / retr;
        state.counters["curl_retr_MiBps"] = mib / curl_retr;
        // Both ratios are curl's time over ours: 2.0 s against 1.6 s gives 1.25, and above 1 means
        // ours is faster.
        state.counters["retr_ratio"] = curl_retr / retr;
        state.counters["stor_MiBps"] = mib / stor;
        state.counters["curl_stor_MiBps"] = mib / curl_stor;
        state.counters["stor_ratio"] = curl_stor / stor;
        state.counters["peak_MiB_above_idle"] = static_cast<double>(peak - idle) / 1024;
        std::printf(
            "RETR %.0f MiB/s, curl %.0f MiB/s, ratio %.2f; STOR %.0f MiB/s, curl %.0f MiB/s, ratio %.2f; "
            "peak %.1f MiB above idle\n",
            mib / retr, mib / curl_retr, curl_retr / retr, mib / stor, mib / curl_stor, curl_stor / stor,
            static_cast<double>(peak - idle) / 1024);
    }
}
// Each repetition calls the function anew, with its own server and big file.
BENCHMARK(BM_FtpTransfersAgainstCurl)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);
} // namespace
