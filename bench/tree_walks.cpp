// Walks over one tree of 60,000 entries: the name search against
// `find DIR -iname '*q*'`, and the storage scan against `du -a`.
#include "browser/places.h"
#include "fileops/storage.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct Tree {
    std::string root;
    Tree() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        // 600 folders in two levels, 99 files each: 60,000 entries.
        int made = 0;
        // 20 groups of 3,001 entries (the group, 30 sets, 2,970 files) would make 60,020, so the
        // limit on made stops the last set at 79 files.
        for (int a = 0; a < 20; ++a) {
            std::string da = root + "/group" + std::to_string(a);
            ::mkdir(da.c_str(), 0755);
            ++made;
            for (int b = 0; b < 30 && made < 60000; ++b) {
                std::string db = da + "/set" + std::to_string(b);
                ::mkdir(db.c_str(), 0755);
                ++made;
                for (int f = 0; f < 99 && made < 60000; ++f, ++made) {
                    // Files 0, 7, 14 up to 98 get the capital Q, 15 in a full set, so a search for
                    // "q" finds them only if it ignores case.
                    std::string p = db + "/item" + std::to_string(f) + (f % 7 == 0 ? "Q.txt" : ".bin");
                    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                    if (fd >= 0) {
                        // ftruncate gives every fifth file a length of 1000 + f without writing
                        // data; the others stay empty.
                        if (f % 5 == 0) (void)::ftruncate(fd, 1000 + f);
                        ::close(fd);
                    }
                }
            }
        }
    }
    ~Tree() { std::filesystem::remove_all(root); }
};
// Built at the first call, which each benchmark makes before its timed loop, and removed at exit.
Tree& tree() {
    static Tree t;
    return t;
}

void run(const std::string& cmd) {
    // A command that fails early would look fast, so a non-zero status ends the run.
    if (std::system(cmd.c_str()) != 0) std::abort();
}

void BM_find_names(benchmark::State& s) {
    const std::string& root = tree().root;
    for (auto _ : s)
        benchmark::DoNotOptimize(find_names(root, "q", 1u << 30, 1u << 30));
}
void BM_find_command(benchmark::State& s) {
    std::string cmd = "find '" + tree().root + "' -iname '*q*' >/dev/null";
    for (auto _ : s)
        run(cmd);
}
void BM_scan_storage(benchmark::State& s) {
    const std::string& root = tree().root;
    // The callbacks do no work of their own, so the time is that of the scan.
    for (auto _ : s)
        benchmark::DoNotOptimize(scan_storage(root, [] { return false; }, [](std::uint64_t) {}));
}
void BM_du_all(benchmark::State& s) {
    std::string cmd = "du -a '" + tree().root + "' >/dev/null";
    for (auto _ : s)
        run(cmd);
}
} // namespace

// Wall time is used because find and du run in child processes, whose work does not show in this
// process's CPU time.
BENCHMARK(BM_find_names)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_find_command)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_scan_storage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_du_all)->Unit(benchmark::kMillisecond)->UseRealTime();
