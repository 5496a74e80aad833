// Copying with copy_entry against `cp -r` on the same disk in the same run: one
// 1 GiB file and a tree of 20,000 small files; and a move within one file
// system, which is one rename whatever the size.
#include "fileops/fsops.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
struct Fixture {
    std::string root;
    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        // 1 GiB of non-zero bytes (no sparse shortcut).
        std::vector<char> block(1 << 20);
        // 131 is odd, so the pattern runs through all 256 byte values before it repeats, which
        // leaves no long run of zeros.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        int fd = ::open((root + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        for (int i = 0; i < 1024; ++i) {
            block[0] = static_cast<char>(i);
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        }
        ::close(fd);
        // 200 folders of 100 files, 100 bytes to 4 KiB each.
        ::mkdir((root + "/tree").c_str(), 0755);
        for (int d = 0; d < 200; ++d) {
            std::string dir = root + "/tree/d" + std::to_string(d);
            ::mkdir(dir.c_str(), 0755);
            for (int f = 0; f < 100; ++f) {
                int o =
                    ::open((dir + "/f" + std::to_string(f)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                // Sizes step through 40 values from 100 to 4000 bytes: folder 1, file 5 gives 105
                // % 40 = 25 and so 2600 bytes, well inside the 1 MiB block.
                std::size_t n = 100 + static_cast<std::size_t>((d * 100 + f) % 40) * 100;
                if (::write(o, block.data(), n) != static_cast<ssize_t>(n)) std::abort();
                ::close(o);
            }
        }
        ::sync();
    }
    ~Fixture() { std::filesystem::remove_all(root); }
};
// Built on the first call and shared from then on. The benchmarks call it before their loops, so
// making the data is not timed.
Fixture& fx() {
    static Fixture f;
    return f;
}

// Removes the copy left by the previous round and flushes pending writes with the timer stopped,
// so that neither is charged to the copy that follows. A missing path is fine, as on the first
// round.
void clear(benchmark::State& s, const std::string& p) {
    s.PauseTiming();
    std::filesystem::remove_all(p);
    ::sync();
    s.ResumeTiming();
}

// The command goes through a shell, so callers put paths in single quotes, and the start of the
// shell counts in the time of cp.
void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) std::abort();
}

void BM_copy_entry_big_file(benchmark::State& s) {
    std::string dst = fx().root + "/big-copy.bin";
    for (auto _ : s) {
        clear(s, dst);
        if (!copy_entry(fx().root + "/big.bin", dst, never_cancel)) s.SkipWithError("copy failed");
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) << 30);
}
void BM_cp_big_file(benchmark::State& s) {
    std::string dst = fx().root + "/big-cp.bin";
    for (auto _ : s) {
        clear(s, dst);
        run("cp -r '" + fx().root + "/big.bin' '" + dst + "'");
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) << 30);
}
void BM_copy_entry_small_tree(benchmark::State& s) {
    std::string dst = fx().root + "/tree-copy";
    for (auto _ : s) {
        clear(s, dst);
        if (!copy_entry(fx().root + "/tree", dst, never_cancel)) s.SkipWithError("copy failed");
    }
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 20000);
}
void BM_cp_small_tree(benchmark::State& s) {
    std::string dst = fx().root + "/tree-cp";
    for (auto _ : s) {
        clear(s, dst);
        // The destination has to be gone by now: with a folder already there, cp would put the
        // tree inside it as tree-cp/tree.
        run("cp -r '" + fx().root + "/tree' '" + dst + "'");
    }
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 20000);
}
void BM_move_within_file_system(benchmark::State& s) {
    // Both names lie in the fixture's root, hence on one file system. Moving there and back leaves
    // big.bin in place for the next iteration and for other benchmarks.
    std::string a = fx().root + "/big.bin", b = fx().root + "/big-moved.bin";
    for (auto _ : s) {
        if (!move_entry(a, b, never_cancel) || !move_entry(b, a, never_cancel))
            s.SkipWithError("move failed");
    }
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 2);
}
} // namespace

// Each repetition times a single copy, and only the aggregates over the five are printed. Real
// time matters here: the CPU time of this process would miss what a cp child does.
BENCHMARK(BM_copy_entry_big_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_cp_big_file)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_copy_entry_small_tree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_cp_small_tree)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
// No iteration count is fixed, so the library repeats the short pair of renames until the timing
// is steady.
BENCHMARK(BM_move_within_file_system)->Unit(benchmark::kMicrosecond)->UseRealTime();
