// Extraction against unzip, bsdtar and 7z in the same run, on three shapes:
// a stored archive of large files (VEK_BENCH_STORED_MB, default 2048), mixed
// data deflated by zip -6 (VEK_BENCH_MIXED_MB, default 1024) and an archive
// of empty entries (VEK_BENCH_EMPTY, default 1000000). Each tool runs in a
// fresh process; the counters give the median time of VEK_BENCH_ROUNDS
// rounds (default 5), the time ratio against each peer (ours / peer) and the
// peak resident memory of ours and of each peer.
#include "peer.h"
#include "zip/extract.h"
#include "zip/zip.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Extraction in this program re-executed before main, so that its peak
// memory is its own: VEK_BENCH_EXTRACT=archive:destination.
const int extract_child = [] {
    const char* job = std::getenv("VEK_BENCH_EXTRACT");
    // In a normal run the variable is unset and start-up goes on to main; with it set, this
    // initializer never returns.
    if (!job) return 0;
    std::string s = job;
    // The job is split at the first colon, so the archive path must not contain one, while the
    // destination may.
    std::size_t colon = s.find(':');
    auto zip = open_zip_streamed(s.substr(0, colon));
    bool ok = zip && extract_zip(*zip, s.substr(colon + 1), [] { return false; });
    // The exit status is all the parent learns of the result. _exit also skips static destructors
    // and the benchmarks themselves.
    _exit(ok ? 0 : 1);
}();

// Zip fields are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
void put16(std::string& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A stored (method 0) archive written directly: entries given as name and
// size, filled with bytes from a fixed generator.
bool write_stored(const std::string& path,
                  const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::string cd, head, data;
    std::uint64_t offset = 0;
    std::mt19937 rng(7);
    // For each entry the local header and data go straight to the file, while its central
    // directory record is gathered in cd, to be written after the last entry.
    for (const auto& [name, size] : entries) {
        data.resize(size);
        // One generated byte per 4 KiB is enough to vary the data cheaply; the bytes between stay
        // zero from resize. Nothing is set for an entry of size 0.
        for (std::size_t i = 0; i < size; i += 4096)
            data[i] = static_cast<char>(rng());
        std::uint32_t crc = crc32_update(0, reinterpret_cast<const std::uint8_t*>(data.data()), size);
        // A trailing slash is what marks a folder in a zip; the central record repeats it as the
        // MS-DOS directory attribute, 0x10.
        bool folder = name.ends_with('/');
        head.clear();
        put32(head, 0x04034b50);
        put16(head, 20);
        put16(head, 0);
        put16(head, 0);
        put32(head, 0);
        put32(head, crc);
        // Compressed and uncompressed size are equal because method 0 stores the data as it is.
        put32(head, size);
        put32(head, size);
        put16(head, static_cast<unsigned>(name.size()));
        put16(head, 0);
        head += name;
        put32(cd, 0x02014b50);
        put16(cd, 20);
        put16(cd, 20);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, 0);
        put32(cd, crc);
        put32(cd, size);
        put32(cd, size);
        put16(cd, static_cast<unsigned>(name.size()));
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put16(cd, 0);
        put32(cd, folder ? 0x10 : 0);
        // This is where the entry's local header starts, since offset is advanced only after both
        // parts are written.
        put32(cd, static_cast<std::uint32_t>(offset));
        cd += name;
        std::fwrite(head.data(), 1, head.size(), f);
        std::fwrite(data.data(), 1, size, f);
        // After the loop, offset is the end of the last entry's data, which is where the central
        // directory begins.
        offset += head.size() + size;
    }
    std::string end;
    std::uint64_t n = entries.size();
    // The classic end record has 16 bits for the count and 32 for the offset, and all ones is
    // reserved as a marker. The default empty-entry archive has 1,000,000 files and 1,000 folders,
    // far above 65,535, so it needs Zip64.
    bool zip64 = n >= 0xFFFF || offset >= 0xFFFFFFFFull;
    if (zip64) {
        // Zip64 end record and locator.
        std::string z;
        put32(z, 0x06064b50);
        // The record's length without its signature and this 8-byte field: 2 + 2 + 4 + 4 + 4 * 8 =
        // 44.
        put32(z, 44);
        put32(z, 0);
        put16(z, 45);
        put16(z, 45);
        put32(z, 0);
        put32(z, 0);
        // Entries on this disk, entries in total, then size and offset of the central directory,
        // each as 64 bits with the low half first.
        for (std::uint64_t v : {n, n, static_cast<std::uint64_t>(cd.size()), offset}) {
            put32(z, static_cast<std::uint32_t>(v));
            put32(z, static_cast<std::uint32_t>(v >> 32));
        }
        put32(z, 0x07064b50);
        put32(z, 0);
        // The Zip64 end record directly follows the central directory; the locator gives its
        // position so that a reader can find it from the end of the file.
        std::uint64_t z_at = offset + cd.size();
        put32(z, static_cast<std::uint32_t>(z_at));
        put32(z, static_cast<std::uint32_t>(z_at >> 32));
        put32(z, 1);
        end += z;
    }
    put32(end, 0x06054b50);
    put32(end, 0);
    // Fields filled with ones send the reader to the Zip64 record for the real values.
    put16(end, zip64 ? 0xFFFF : static_cast<unsigned>(n));
    put16(end, zip64 ? 0xFFFF : static_cast<unsigned>(n));
    put32(end, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(cd.size()));
    put32(end, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
    put16(end, 0);
    bool ok = std::fwrite(cd.data(), 1, cd.size(), f) == cd.size() &&
              std::fwrite(end.data(), 1, end.size(), f) == end.size();
    // fclose comes first in the condition so that the file is closed even when a write failed, and
    // a failed final flush counts as failure too.
    return std::fclose(f) == 0 && ok;
}

struct Shape {
    std::string dir, zip;
};

// Runs ours and the three peers on the archive; counters as described above.
void race(benchmark::State& state, const Shape& shape) {
    struct Tool {
        const char* name;
        std::vector<double> secs;
        long rss = 0;
    };
    // Ours must stay first: the counters below take index 0 as the base and treat the rest as
    // peers.
    std::vector<Tool> tools{{"ours", {}, 0}, {"unzip", {}, 0}, {"bsdtar", {}, 0}, {"7z", {}, 0}};
    int round = 0;
    for (auto _ : state) {
        for (auto& t : tools) {
            std::string out = shape.dir + "/out-" + t.name + std::to_string(round);
            fs::create_directories(out);
            // Copied to a std::string so that the comparisons below look at the text and not at
            // pointers.
            std::string name = t.name;
            std::pair<double, long> r;
            if (name == "ours")
                r = run_measured({"/proc/self/exe"}, "VEK_BENCH_EXTRACT", shape.zip + ":" + out);
            else if (name == "unzip")
                r = run_measured({"unzip", "-o", "-q", shape.zip, "-d", out});
            else if (name == "bsdtar")
                r = run_measured({"bsdtar", "-xf", shape.zip, "-C", out});
            else
                r = run_measured({"7z", "x", "-y", "-bso0", "-bsp0", "-o" + out, shape.zip});
            if (r.first < 0) {
                state.SkipWithError((name + " failed").c_str());
                return;
            }
            t.secs.push_back(r.first);
            t.rss = std::max(t.rss, r.second);
            // Clearing and flushing between tools keeps one tool's pending writes out of the next
            // one's time. This happens inside the benchmark loop, so the benchmark's own time
            // includes it; compare the tools by the counters.
            fs::remove_all(out);
            ::sync();
        }
        ++round;
    }
    double ours = median(tools[0].secs);
    state.counters["ours_s"] = ours;
    state.counters["ours_peak_MiB"] = tools[0].rss / 1024.0;
    for (std::size_t i = 1; i < tools.size(); ++i) {
        std::string n = tools[i].name;
        // Below 1 means ours is faster: 2 s against 4 s gives 0.5.
        state.counters["vs_" + n] = ours / median(tools[i].secs);
        state.counters[n + "_peak_MiB"] = tools[i].rss / 1024.0;
    }
}

// Runs `make` in a child, so that this process stays small: the peers it
// starts begin with its size, and a child's peak memory counts from there.
bool made_in_child(const std::function<bool()>& make) {
    // Pending output is written before the fork, so that the child does not inherit a copy of it
    // in its buffers.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // The child works on its own copy of memory, so only files on disk and the exit status come
    // back; changes `make` does to captured variables are lost.
    if (pid == 0) _exit(make() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, for instance when out of memory, counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Shape make_dir() {
    std::string tmpl = (fs::temp_directory_path() / "vek-bench-XXXXXX").string();
    Shape s;
    s.dir = mkdtemp(tmpl.data());
    s.zip = s.dir + "/bench.zip";
    return s;
}

void BM_StoredLargeFiles(benchmark::State& state) {
    Shape s = make_dir();
    bool made = made_in_child([&] {
        std::uint64_t mb = env_or("VEK_BENCH_STORED_MB", 2048);
        std::vector<std::pair<std::string, std::uint32_t>> entries{{"game/", 0}};
        // Parts of 256 MiB with the remainder last: 2048 gives 8 files, 600 gives 256, 256 and 88.
        // Each size in bytes fits the 32-bit field.
        for (std::uint64_t done = 0, i = 0; done < mb; ++i) {
            std::uint64_t n = std::min<std::uint64_t>(mb - done, 256);
            entries.emplace_back("game/disc" + std::to_string(i) + ".bin",
                                 static_cast<std::uint32_t>(n << 20));
            done += n;
        }
        return write_stored(s.zip, entries);
    });
    if (!made)
        state.SkipWithError("making the archive failed");
    else
        race(state, s);
    fs::remove_all(s.dir);
}

void BM_DeflatedMixedFiles(benchmark::State& state) {
    Shape s = make_dir();
    bool made = made_in_child([&] {
        std::uint64_t total = env_or("VEK_BENCH_MIXED_MB", 1024) << 20;
        fs::create_directories(s.dir + "/src");
        // The fixed seed gives the same data on every run.
        std::mt19937 rng(3);
        std::string text;
        const char* words[] = {"level ",  "save ",      "player ", "rom ",
                               "score\n", "config=1\n", "sprite ", "tile "};
        while (text.size() < (8u << 20))
            text += words[rng() % 8];
        std::string noise(8u << 20, '\0');
        for (auto& c : noise)
            c = static_cast<char>(rng());
        std::uint64_t made = 0;
        for (int i = 0; made < total; ++i) {
            // Sizes cycle from 4 KiB (i % 12 = 0) to 8 MiB (i % 12 = 11), and the last file is cut
            // to reach the total exactly. Every third file is noise, which hardly compresses.
            std::uint64_t n = std::min<std::uint64_t>(total - made, std::uint64_t{1} << (12 + i % 12));
            const std::string& src = i % 3 == 0 ? noise : text;
            FILE* f = std::fopen((s.dir + "/src/f" + std::to_string(i) + ".dat").c_str(), "wb");
            for (std::uint64_t w = 0; w < n;) {
                std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n - w, src.size()));
                std::fwrite(src.data(), 1, k, f);
                w += k;
            }
            std::fclose(f);
            made += n;
        }
        // Run from inside src so that entry names are relative; ../bench.zip is the path held in
        // s.zip.
        std::string cmd = "cd '" + s.dir + "/src' && zip -q -6 -r ../bench.zip . </dev/null";
        return std::system(cmd.c_str()) == 0;
    });
    if (!made) {
        state.SkipWithError("making the archive failed");
    } else {
        fs::remove_all(s.dir + "/src");
        race(state, s);
    }
    fs::remove_all(s.dir);
}

void BM_EmptyEntries(benchmark::State& state) {
    Shape s = make_dir();
    bool made = made_in_child([&] {
        std::uint64_t count = env_or("VEK_BENCH_EMPTY", 1000000);
        std::vector<std::pair<std::string, std::uint32_t>> entries;
        for (std::uint64_t i = 0; i < count; ++i) {
            // Each folder entry precedes its 1000 files: i = 2500 becomes d2/e500.txt, after d2/
            // was added at i = 2000.
            if (i % 1000 == 0) entries.emplace_back("d" + std::to_string(i / 1000) + "/", 0);
            entries.emplace_back("d" + std::to_string(i / 1000) + "/e" + std::to_string(i % 1000) + ".txt",
                                 0);
        }
        return write_stored(s.zip, entries);
    });
    if (!made)
        state.SkipWithError("making the archive failed");
    else
        race(state, s);
    fs::remove_all(s.dir);
}

} // namespace

// Has to stand above the registrations, which read it during static initialization in the order of
// this file.
const auto rounds = static_cast<benchmark::IterationCount>(env_or("VEK_BENCH_ROUNDS", 5));
BENCHMARK(BM_StoredLargeFiles)->Unit(benchmark::kSecond)->Iterations(rounds)->UseRealTime();
BENCHMARK(BM_DeflatedMixedFiles)->Unit(benchmark::kSecond)->Iterations(rounds)->UseRealTime();
BENCHMARK(BM_EmptyEntries)->Unit(benchmark::kSecond)->Iterations(rounds)->UseRealTime();
