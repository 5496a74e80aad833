// Listing + sorting a folder of 50,000 files against the floor: a plain
// opendir/readdir loop with lstat + stat per entry over the same folder.
#include "fsentry/fsentry.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Holds 50,000 empty files, made once and shared by the three benchmarks, so the floor and
// list_folder work on the same folder.
struct Fixture {
    std::string dir;
    Fixture() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vek-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        for (int i = 0; i < 50000; ++i) {
            // 7919 shares no factor with 50,000, so each number from 0 to 49,999 occurs exactly
            // once but out of order: i = 1 gives 7919 and i = 7 gives 5433. The largest product,
            // about 396 million, fits in an int.
            std::string p = dir + "/file" + std::to_string((i * 7919) % 50000) + (i % 3 ? ".txt" : ".png");
            int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
};
// Benchmarks call this before their loops, so creating the files is not timed.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Floor(benchmark::State& state) {
    const std::string& dir = fixture().dir;
    for (auto _ : state) {
        std::size_t n = 0;
        DIR* d = ::opendir(dir.c_str());
        // readdir also returns "." and "..", so n reaches 2 × 50,002 = 100,004 when each call
        // succeeds.
        while (dirent* de = ::readdir(d)) {
            std::string p = dir + "/" + de->d_name;
            struct stat a, b;
            n += ::lstat(p.c_str(), &a) == 0;
            n += ::stat(p.c_str(), &b) == 0;
        }
        ::closedir(d);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond);

void BM_ListFolderByName(benchmark::State& state) {
    const std::string& dir = fixture().dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(list_folder(dir, false, 0, false, true));
}
// RatioReporter finds this benchmark and BM_Floor by name, so renaming either one means changing
// the strings there.
BENCHMARK(BM_ListFolderByName)->Unit(benchmark::kMillisecond);

void BM_ListFolderBySize(benchmark::State& state) {
    const std::string& dir = fixture().dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(list_folder(dir, false, 1, true, true));
}
BENCHMARK(BM_ListFolderBySize)->Unit(benchmark::kMillisecond);

// Prints the ratio of the name-sorted listing to the floor.
struct RatioReporter : benchmark::ConsoleReporter {
    // Both stay 0 until their benchmark has run. With a filter that leaves one out, main prints no
    // ratio.
    double floor_ms = 0, list_ms = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // The time comes in the unit set at registration. Both benchmarks use milliseconds, so
            // dividing one by the other is valid.
            if (r.benchmark_name() == "BM_Floor") floor_ms = r.GetAdjustedRealTime();
            if (r.benchmark_name() == "BM_ListFolderByName") list_ms = r.GetAdjustedRealTime();
        }
        // Still prints the usual table, since this override replaces the base method.
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

// Written out in place of the library's main so that rep can be passed in and read after the run
// has filled it.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    if (rep.floor_ms > 0 && rep.list_ms > 0)
        std::printf("list_folder (50000 files, by name) / opendir+readdir+2 stat floor: %.2fx\n",
                    rep.list_ms / rep.floor_ms);
    benchmark::Shutdown();
}
