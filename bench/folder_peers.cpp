// A folder of 50,000 files against terminal peers in the same run: opening it
// (what entering a folder does: the leftover sweep, free space, listing with
// both stats, kinds and the natural name sort) against `ls -l -v` (an lstat of
// every entry and a version sort) and `find -printf` (an lstat of every entry,
// no sort), and the storage scan of it against `du -sk`. Prints the ratios of the medians.
#include "fileops/storage.h"
#include "screens/list.h"
#include "state/state.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
struct Folder {
    std::string dir;
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        // Mixed case, digit runs, a few non-ASCII names and sizes; 40 of the
        // entries are folders, half of them empty.
        const char* stems[] = {"IMG_", "track ", "Save", "rom-v", "照片", "Übung", "notes", "Level"};
        const char* exts[] = {".JPG", ".mp3", ".srm", ".zip", ".png", ".txt", ".bin", ""};
        for (int i = 0; i < 40; ++i) {
            std::string sub = dir + "/Folder " + std::to_string(i);
            ::mkdir(sub.c_str(), 0755);
            if (i % 2) {
                std::string p = sub + "/inside.bin";
                int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
        for (int i = 40; i < 50000; ++i) {
            int n = (i * 7919) % 50000;
            std::string p = dir + "/" + stems[n % 8] + std::to_string(n) + exts[(n / 8) % 8];
            int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            if (n % 5 == 0) (void)::ftruncate(fd, 100 + n);
            ::close(fd);
        }
    }
    ~Folder() { std::filesystem::remove_all(dir); }
};
Folder& folder() {
    static Folder f;
    return f;
}

// Runs a command with its output thrown away; aborts when it fails.
void run_quiet(std::vector<std::string> argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_open_folder(benchmark::State& s) {
    const std::string& dir = folder().dir;
    AppState st;
    for (auto _ : s) {
        st.cwd.clear();
        enter_folder(st, dir);
        benchmark::DoNotOptimize(st.entries.data());
    }
    if (st.entries.size() != 50000) s.SkipWithError("listing is incomplete");
}
void BM_ls_l_v(benchmark::State& s) {
    const std::string& dir = folder().dir;
    for (auto _ : s)
        run_quiet({"ls", "-l", "-v", "--color=never", dir});
}
void BM_find_printf(benchmark::State& s) {
    const std::string& dir = folder().dir;
    for (auto _ : s)
        run_quiet({"find", dir, "-mindepth", "1", "-maxdepth", "1", "-printf", "%y %s %T@ %f\n"});
}
void BM_scan_storage(benchmark::State& s) {
    const std::string& dir = folder().dir;
    for (auto _ : s)
        benchmark::DoNotOptimize(scan_storage(dir, [] { return false; }, [](std::uint64_t) {}));
}
void BM_du_sk(benchmark::State& s) {
    const std::string& dir = folder().dir;
    for (auto _ : s)
        run_quiet({"du", "-sk", dir});
}
constexpr int kRuns = 9;
BENCHMARK(BM_open_folder)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns);
BENCHMARK(BM_ls_l_v)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns);
BENCHMARK(BM_find_printf)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns);
BENCHMARK(BM_scan_storage)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns);
BENCHMARK(BM_du_sk)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns);

// Keeps the median of each benchmark's repetitions.
struct MedianReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> median_ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    folder(); // made before the first timing
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    auto ratio = [&](const char* ours, const char* peer, const char* what) {
        double a = rep.median_ms[ours], b = rep.median_ms[peer];
        if (a > 0 && b > 0) std::printf("%s: %.2f ms vs %.2f ms = %.2fx\n", what, a, b, a / b);
    };
    ratio("BM_open_folder", "BM_ls_l_v", "open 50000-file folder / ls -l -v");
    ratio("BM_open_folder", "BM_find_printf", "open 50000-file folder / find -printf (lstat, no sort)");
    ratio("BM_scan_storage", "BM_du_sk", "storage scan of it / du -sk");
    benchmark::Shutdown();
}
