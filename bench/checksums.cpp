// CRC-32, MD5 and SHA-1 of one 768 MiB file with checksum_files against
// `md5sum` and `sha1sum` alone on the same file, page cache warm for all.
// Each round runs every contender once; the counters give the medians and
// the ratio ours / max(md5sum, sha1sum), for the threaded hashers and for
// the one-thread loop.
#include "fileops/checksums.h"
#include "peer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kFileMiB = 768;

struct Fixture {
    std::string root, file;
    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        file = root + "/big.bin";
        // A pseudo-random 1 MiB block, repeated with its first word changed.
        std::vector<std::uint64_t> block(kMiB / 8);
        std::uint64_t x = 0x9e3779b97f4a7c15u;
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        for (std::size_t i = 0; i < kFileMiB; ++i) {
            block[0] = i;
            if (::write(fd, block.data(), kMiB) != static_cast<ssize_t>(kMiB)) std::abort();
        }
        ::close(fd);
        // Warm the page cache.
        if (run_measured({"sh", "-c", "cat '" + file + "' >/dev/null"}).first < 0) std::abort();
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};

double time_ours(const std::string& file, bool parallel) {
    ChecksumOptions opt;
    opt.parallel = parallel;
    auto t0 = std::chrono::steady_clock::now();
    auto r = checksum_files({file}, opt);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r && r->size() == 1 && (*r)[0].error.empty() ? secs : -1;
}

void BM_checksums_vs_md5sum_sha1sum(benchmark::State& s) {
    Fixture fx;
    std::vector<double> ours, inline_loop, md5, sha1;
    for (auto _ : s) {
        ours.push_back(time_ours(fx.file, true));
        inline_loop.push_back(time_ours(fx.file, false));
        md5.push_back(run_measured({"sh", "-c", "md5sum '" + fx.file + "' >/dev/null"}).first);
        sha1.push_back(run_measured({"sh", "-c", "sha1sum '" + fx.file + "' >/dev/null"}).first);
        for (double t : {ours.back(), inline_loop.back(), md5.back(), sha1.back()})
            if (t < 0) {
                s.SkipWithError("a contender failed");
                return;
            }
    }
    double peer = std::max(median(md5), median(sha1));
    s.counters["ours_ms"] = median(ours) * 1000;
    s.counters["one_thread_ms"] = median(inline_loop) * 1000;
    s.counters["md5sum_ms"] = median(md5) * 1000;
    s.counters["sha1sum_ms"] = median(sha1) * 1000;
    s.counters["ratio"] = median(ours) / peer;
    s.counters["one_thread_ratio"] = median(inline_loop) / peer;
    s.counters["digests"] = checksums_have_digests() ? 1 : 0;
}
} // namespace

BENCHMARK(BM_checksums_vs_md5sum_sha1sum)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
