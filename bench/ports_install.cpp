// Installing a port package of about 500 MB in the ecosystem's layout (a
// launcher beside the game's folder: four large files and 5,000 small ones)
// with install_package, against `unzip -q` of the same zip into the same file
// system followed by `mv` of its top-level items into the ports folder, in
// one run.
// Both run in fresh processes; ours reports its peak resident memory above
// its idle size.
#include "peer.h"
#include "ports/ports.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// field must include its colon; strtol then skips the blanks and stops at the unit. Returns KiB,
// or -1 when the line is not found.
long status_kib(const char* field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.starts_with(field))
            return std::strtol(line.c_str() + std::string_view(field).size(), nullptr, 10);
    return -1;
}

// The install in a child of its own (this program re-executed before main):
// VEK_BENCH_INSTALL=zip:ports folder:report file.
const int install_child = [] {
    const char* job = std::getenv("VEK_BENCH_INSTALL");
    if (!job) return 0;
    std::stringstream in(job);
    std::string zip, folder, report;
    // The parts are split at colons, so none of the three paths may contain one.
    std::getline(in, zip, ':');
    std::getline(in, folder, ':');
    std::getline(in, report, ':');
    // Read before the package is opened, so the memory used by inspect_package counts towards the
    // figure above idle.
    long idle = status_kib("VmRSS:");
    auto pkg = inspect_package(zip);
    bool ok = pkg && install_package(*pkg, folder);
    // The temporary stream is closed at the end of this statement. That matters because _exit
    // below flushes no streams. The parent reads the two numbers in this order.
    std::ofstream(report) << idle << " " << status_kib("VmHWM:") << "\n";
    _exit(ok ? 0 : 1);
}();

// Bytes that deflate to roughly half: a repeating pattern broken by noise.
void fill(std::vector<char>& buf, unsigned seed) {
    // Unsigned arithmetic wraps, and the large multiplier puts neighbouring seeds far apart.
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < buf.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Even positions take every second letter of the word, so a buffer starts p, noise, r,
        // noise, d, noise, t, noise. The noise is the generator's top byte, which varies better
        // than its low bits.
        buf[i] = (i & 1) ? static_cast<char>(x >> 24) : static_cast<char>("portdata"[i % 8]);
    }
}

bool make_package(const std::string& dir) {
    std::string top = dir + "/src/big";
    fs::create_directories(top + "/data");
    std::ofstream(dir + "/src/Big.sh") << "#!/bin/sh\nexec ./big/run\n";
    std::ofstream(top + "/port.json")
        << R"({"version": 4, "items": ["Big.sh", "big"], "attr": {"title": "Big"}})";
    std::vector<char> buf(150u << 20);
    for (unsigned i = 0; i < 4; ++i) {
        fill(buf, i);
        std::ofstream(top + "/data/large" + std::to_string(i) + ".bin", std::ios::binary)
            .write(buf.data(), buf.size());
    }
    std::vector<char> small(20 << 10);
    for (unsigned i = 0; i < 5000; ++i) {
        std::string sub = top + "/data/d" + std::to_string(i / 100);
        if (i % 100 == 0) fs::create_directories(sub);
        fill(small, 100 + i);
        std::ofstream(sub + "/f" + std::to_string(i) + ".dat", std::ios::binary)
            .write(small.data(), small.size());
    }
    std::string cmd = "cd '" + dir + "/src' && zip -q -r ../pkg.zip . </dev/null";
    return std::system(cmd.c_str()) == 0;
}

void BM_InstallVsUnzipMv(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "vek-bench-XXXXXX").string();
    std::string dir = mkdtemp(tmpl.data());
    pid_t maker = fork(); // keeps this process small
    if (maker == 0) _exit(make_package(dir) ? 0 : 1);
    int ms = 0;
    waitpid(maker, &ms, 0);
    if (!WIFEXITED(ms) || WEXITSTATUS(ms) != 0) {
        state.SkipWithError("making the package failed");
        fs::remove_all(dir);
        return;
    }
    fs::remove_all(dir + "/src");
    const std::string zip = dir + "/pkg.zip";
    double ours = 0, peer = 0;
    long above_idle = 0;
    int round = 0;
    for (auto _ : state) {
        std::string ports = dir + "/ports" + std::to_string(round),
                    peer_ports = dir + "/peer" + std::to_string(round);
        std::string report = dir + "/report";
        ++round;
        fs::create_directories(peer_ports);
        ::sync();
        double t1 =
            run_measured({"/proc/self/exe"}, "VEK_BENCH_INSTALL", zip + ":" + ports + ":" + report).first;
        ::sync();
        double t2 = run_measured({"sh", "-c",
                                  "unzip -q '" + zip + "' -d '" + peer_ports + "/.unpack' && mv '" +
                                      peer_ports + "/.unpack/'* '" + peer_ports + "/'"})
                        .first;
        if (t1 < 0 || t2 < 0 || !fs::exists(ports + "/big/data") || !fs::exists(peer_ports + "/big/data") ||
            !fs::exists(peer_ports + "/Big.sh")) {
            state.SkipWithError("an install failed");
            break;
        }
        long idle = 0, peak = 0;
        std::ifstream(report) >> idle >> peak;
        above_idle = std::max(above_idle, peak - idle);
        ours += t1;
        peer += t2;
        fs::remove_all(ports);
        fs::remove_all(peer_ports);
    }
    state.counters["ours_s"] = ours / state.iterations();
    state.counters["unzip_mv_s"] = peer / state.iterations();
    state.counters["time_vs_unzip_mv"] = ours / peer;
    state.counters["peak_above_idle_MiB"] = static_cast<double>(above_idle) / 1024.0;
    state.counters["package_MiB"] = static_cast<double>(fs::file_size(zip)) / (1 << 20);
    fs::remove_all(dir);
}
} // namespace

BENCHMARK(BM_InstallVsUnzipMv)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
