// 7z extraction against `7z x` in the same run: an archive of about
// VEK_BENCH_7Z_MB (default 1024) uncompressed megabytes of moderately
// compressible files, made by `7z a -mx1` once and kept in /tmp by size.
// Each tool runs in a fresh process; the counters give the median time of
// VEK_BENCH_ROUNDS rounds (default 5) and the ratios ours / 7z, against 7z
// as it runs (decoding solid blocks on several threads) and with -mmt1 and -mmt4 (our threads), and
// the peak memory of each. VEK_BENCH_THREADS caps our threads (default: as the program, by the machine and
// memory).
#include "peer.h"
#include "zip/archive.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Extraction in this program re-executed: VEK_BENCH_EXTRACT=archive:destination.
const int extract_child = [] {
    const char* job = std::getenv("VEK_BENCH_EXTRACT");
    if (!job) return 0;
    std::string s = job;
    std::size_t colon = s.find(':');
    const char* threads = std::getenv("VEK_BENCH_THREADS");
    auto r = extract_archive(
        s.substr(0, colon), s.substr(colon + 1), [] { return false; }, nullptr, nullptr, std::nullopt,
        threads ? static_cast<unsigned>(std::atoi(threads)) : kArchiveThreads);
    _exit(r && r->failed == 0 ? 0 : 1);
}();

// Files of 64 KiB to 16 MiB, two parts words to one part noise.
bool make_archive(const std::string& path, std::uint64_t total) {
    const std::string src = path + ".src";
    fs::remove_all(src);
    fs::create_directories(src + "/data");
    std::mt19937 rng(5);
    std::string text;
    const char* words[] = {"level ", "save ", "player ", "rom ", "score\n", "config=1\n", "sprite ", "tile "};
    while (text.size() < (16u << 20))
        text += words[rng() % 8];
    std::string noise(16u << 20, '\0');
    for (auto& c : noise)
        c = static_cast<char>(rng());
    std::uint64_t made = 0;
    for (int i = 0; made < total; ++i) {
        std::uint64_t n = std::min<std::uint64_t>(total - made, std::uint64_t{64} << (10 + i % 9));
        const std::string& from = i % 3 == 0 ? noise : text;
        FILE* f = std::fopen((src + "/data/f" + std::to_string(i) + ".dat").c_str(), "wb");
        if (!f) return false;
        std::size_t start = (static_cast<std::size_t>(i) * 4099) % (from.size() / 2);
        std::fwrite(from.data() + start, 1,
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, from.size() - start)), f);
        std::fclose(f);
        made += n;
    }
    std::string cmd = "cd '" + src + "' && 7z a -mx1 -bd -bso0 -bsp0 '" + path + ".part' data >/dev/null";
    bool ok = std::system(cmd.c_str()) == 0;
    fs::remove_all(src);
    if (ok) fs::rename(path + ".part", path);
    return ok;
}

void BM_Extract7z(benchmark::State& state) {
    const std::uint64_t mb = env_or("VEK_BENCH_7Z_MB", 1024);
    const std::string archive = "/tmp/vek-bench-7z-" + std::to_string(mb) + "mb.7z";
    if (!fs::exists(archive) && !make_archive(archive, mb << 20)) {
        state.SkipWithError("making the archive failed");
        return;
    }
    std::string tmpl = (fs::temp_directory_path() / "vek-bench-XXXXXX").string();
    const std::string dir = mkdtemp(tmpl.data());
    std::vector<double> ours, peer, single, four;
    long ours_rss = 0, peer_rss = 0;
    int round = 0;
    for (auto _ : state) {
        for (int tool = 0; tool < 4; ++tool) {
            std::string out = dir + "/out" + std::to_string(tool) + "-" + std::to_string(round);
            fs::create_directories(out);
            std::vector<std::string> peer_argv{"7z", "x", "-y", "-bso0", "-bsp0", "-o" + out, archive};
            if (tool >= 2) peer_argv.insert(peer_argv.begin() + 2, tool == 2 ? "-mmt1" : "-mmt4");
            auto r = tool == 0 ? run_measured({"/proc/self/exe"}, "VEK_BENCH_EXTRACT", archive + ":" + out)
                               : run_measured(peer_argv);
            if (r.first < 0) {
                state.SkipWithError(tool == 0 ? "ours failed" : "7z failed");
                fs::remove_all(dir);
                return;
            }
            (tool == 0 ? ours : tool == 1 ? peer : tool == 2 ? single : four).push_back(r.first);
            if (tool < 2)
                (tool == 0 ? ours_rss : peer_rss) = std::max(tool == 0 ? ours_rss : peer_rss, r.second);
            fs::remove_all(out);
            ::sync();
        }
        ++round;
    }
    state.counters["ours_s"] = median(ours);
    state.counters["7z_s"] = median(peer);
    state.counters["vs_7z"] = median(ours) / median(peer);
    state.counters["7z_mmt1_s"] = median(single);
    state.counters["vs_7z_mmt1"] = median(ours) / median(single);
    state.counters["vs_7z_mmt4"] = median(ours) / median(four);
    state.counters["ours_peak_MiB"] = static_cast<double>(ours_rss) / 1024;
    state.counters["7z_peak_MiB"] = static_cast<double>(peer_rss) / 1024;
    fs::remove_all(dir);
}

BENCHMARK(BM_Extract7z)
    ->Iterations(static_cast<benchmark::IterationCount>(env_or("VEK_BENCH_ROUNDS", 5)))
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
