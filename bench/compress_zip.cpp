// Compressing a folder tree against `zip -r -q -6` in the same run: a tree of
// VEK_BENCH_MB (default 300) MiB of mixed files in /tmp (text-like and
// random data, from 1 KiB to 32 MiB, plus a thousand small files in nested
// folders). Each tool runs in a fresh process; the counters give the median
// time of VEK_BENCH_ROUNDS rounds (default 5), the time ratio of medians
// (ours / zip), the archive size ratio and the peak resident memory of both.
#include "peer.h"
#include "zip/compress.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Compression in this program re-executed before main, so that its peak
// memory is its own: VEK_BENCH_COMPRESS=source:archive.
const int compress_child = [] {
    const char* job = std::getenv("VEK_BENCH_COMPRESS");
    if (!job) return 0;
    std::string s = job;
    std::size_t colon = s.find(':');
    auto r = compress_to_zip({s.substr(0, colon)}, s.substr(colon + 1), {});
    _exit(r ? 0 : 1);
}();

bool write_file(const std::string& path, const std::string& src, std::uint64_t n, std::uint64_t skew) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (std::uint64_t w = 0; w < n && ok;) {
        std::size_t at = static_cast<std::size_t>((skew + w) % src.size());
        std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - w, src.size() - at));
        ok = std::fwrite(src.data() + at, 1, k, f) == k;
        w += k;
    }
    return std::fclose(f) == 0 && ok;
}

// The tree under dir/src; its size in bytes, 0 when it could not be made.
std::uint64_t make_tree(const std::string& dir) {
    const std::uint64_t total = env_or("VEK_BENCH_MB", 300) << 20;
    std::mt19937 rng(5);
    std::string text;
    const char* words[] = {"level ", "save ", "player ", "rom ", "score\n", "config=1\n", "sprite ", "tile "};
    while (text.size() < (8u << 20))
        text += words[rng() % 8];
    std::string noise(8u << 20, '\0');
    for (auto& c : noise)
        c = static_cast<char>(rng());
    const std::string root = dir + "/src";
    std::uint64_t made = 0;
    for (int i = 0; i < 1000; ++i) {
        std::string folder = root + "/saves/s" + std::to_string(i % 10) + "/d" + std::to_string(i % 37);
        fs::create_directories(folder);
        std::uint64_t n = 1024 + rng() % (32 << 10);
        if (!write_file(folder + "/f" + std::to_string(i) + ".cfg", i % 4 ? text : noise, n, rng())) return 0;
        made += n;
    }
    fs::create_directories(root + "/roms");
    for (int i = 0; made < total; ++i) {
        std::uint64_t n = std::min<std::uint64_t>(total - made, std::uint64_t{1} << (10 + i % 16));
        if (!write_file(root + "/roms/r" + std::to_string(i) + ".bin", i % 3 == 0 ? noise : text, n, rng()))
            return 0;
        made += n;
    }
    return made;
}

void BM_CompressTree(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "vek-bench-XXXXXX").string();
    const std::string dir = mkdtemp(tmpl.data());
    const std::uint64_t bytes = make_tree(dir);
    if (bytes == 0) {
        state.SkipWithError("making the tree failed");
        fs::remove_all(dir);
        return;
    }
    ::sync();
    struct Tool {
        std::string name;
        std::vector<double> secs;
        long rss = 0;
        std::uintmax_t size = 0;
    };
    std::vector<Tool> tools{{"ours", {}, 0, 0}, {"zip", {}, 0, 0}};
    for (auto _ : state) {
        for (auto& t : tools) {
            const std::string out = dir + "/" + t.name + ".zip";
            std::pair<double, long> r;
            if (t.name == "ours")
                r = run_measured({"/proc/self/exe"}, "VEK_BENCH_COMPRESS", dir + "/src:" + out);
            else
                r = run_measured({"sh", "-c", "cd '" + dir + "' && exec zip -r -q -6 '" + out + "' src"});
            if (r.first < 0) {
                state.SkipWithError((t.name + " failed").c_str());
                fs::remove_all(dir);
                return;
            }
            t.secs.push_back(r.first);
            t.rss = std::max(t.rss, r.second);
            t.size = fs::file_size(out);
            fs::remove(out);
            ::sync();
        }
    }
    const double ours = median(tools[0].secs), zip = median(tools[1].secs);
    state.counters["tree_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["ours_s"] = ours;
    state.counters["zip_s"] = zip;
    state.counters["vs_zip"] = ours / zip;
    state.counters["size_vs_zip"] = static_cast<double>(tools[0].size) / static_cast<double>(tools[1].size);
    state.counters["ours_peak_MiB"] = static_cast<double>(tools[0].rss) / 1024.0;
    state.counters["zip_peak_MiB"] = static_cast<double>(tools[1].rss) / 1024.0;
    fs::remove_all(dir);
}

} // namespace

const auto rounds = static_cast<benchmark::IterationCount>(env_or("VEK_BENCH_ROUNDS", 5));
BENCHMARK(BM_CompressTree)->Unit(benchmark::kSecond)->Iterations(rounds)->UseRealTime();
