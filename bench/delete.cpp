// Deleting a tree of 50,000 files with remove_path against `rm -rf` in the
// same run: each round builds two equal trees, removes one with each, and the
// counters give the medians and the ratio (remove_path / rm).
#include "fileops/fsops.h"
#include "peer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// 500 folders of 100 files below two levels, 1 to 4 KiB each.
void build(const std::string& root) {
    static const std::string block(4096, 'b');
    ::mkdir(root.c_str(), 0755);
    for (int a = 0; a < 25; ++a) {
        std::string da = root + "/g" + std::to_string(a);
        ::mkdir(da.c_str(), 0755);
        for (int b = 0; b < 20; ++b) {
            std::string db = da + "/s" + std::to_string(b);
            ::mkdir(db.c_str(), 0755);
            for (int f = 0; f < 100; ++f) {
                int fd = ::open((db + "/file" + std::to_string(f) + ".bin").c_str(),
                                O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                std::size_t n = 1024 + static_cast<std::size_t>(f % 4) * 1024;
                if (fd < 0 || ::write(fd, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
                ::close(fd);
            }
        }
    }
    ::sync();
}

void BM_delete_50k_vs_rm(benchmark::State& s) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
    std::string root = mkdtemp(tmpl.data());
    std::vector<double> ours, peer;
    for (auto _ : s) {
        s.PauseTiming();
        build(root + "/ours");
        build(root + "/peer");
        s.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        if (!remove_path(root + "/ours")) s.SkipWithError("remove_path failed");
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        s.PauseTiming();
        auto [secs, rss] = run_measured({"rm", "-rf", root + "/peer"});
        (void)rss;
        if (secs < 0) s.SkipWithError("rm -rf failed");
        peer.push_back(secs);
        s.ResumeTiming();
    }
    std::filesystem::remove_all(root);
    s.counters["remove_path_ms"] = median(ours) * 1000;
    s.counters["rm_rf_ms"] = median(peer) * 1000;
    s.counters["ratio"] = median(ours) / median(peer);
}

} // namespace

BENCHMARK(BM_delete_50k_vs_rm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
