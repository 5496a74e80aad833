// Decode throughput of inflate against zlib on the same data in the same run,
// and extraction of a generated archive against unzip (time and peak memory).
// zlib is loaded at run time so that only this benchmark uses it; without
// zlib's header (zlib1g-dev) the decode comparisons are skipped.
#include "zip/inflate.h"
#include "peer.h"
#include "zip/extract.h"

#include <benchmark/benchmark.h>
#if __has_include(<zlib.h>)
#include <zlib.h>
// Everything here works on generated data of four kinds, which sample() builds once per process
// and keeps, together with a packed form if zlib could be loaded. The decoder benchmarks feed that
// packed form to both decoders and compare summed times. The extraction benchmark instead has a
// forked child write files from the samples and zip them, then measures two fresh processes on the
// archive. One of them is this program again: extract_child sees its environment variable before
// main, extracts, and exits without running a benchmark.
#define VEK_HAVE_ZLIB 1
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

#ifdef VEK_HAVE_ZLIB
// Function pointers filled by dlsym. decltype takes their types from the header without calling
// the functions, so the program needs no link to libz.
struct Zlib {
    void* lib = nullptr;
    decltype(&::inflateInit2_) inflate_init = nullptr;
    // Spelled out because inflate also names the project's own decoder, called below, and decltype
    // cannot choose from an overloaded name.
    int (*inflate_fn)(z_streamp, int) = nullptr;
    decltype(&::inflateEnd) inflate_end = nullptr;
    decltype(&::deflateInit2_) deflate_init = nullptr;
    decltype(&::deflate) deflate_fn = nullptr;
    decltype(&::deflateEnd) deflate_end = nullptr;
    decltype(&::deflateBound) deflate_bound = nullptr;
    decltype(&::zlibVersion) version = nullptr;

    Zlib() {
        lib = dlopen("libz.so.1", RTLD_NOW);
        // The pointers then stay null, ok() is false, and the decode benchmarks skip themselves.
        if (!lib) return;
        inflate_init = reinterpret_cast<decltype(inflate_init)>(dlsym(lib, "inflateInit2_"));
        inflate_fn = reinterpret_cast<decltype(inflate_fn)>(dlsym(lib, "inflate"));
        inflate_end = reinterpret_cast<decltype(inflate_end)>(dlsym(lib, "inflateEnd"));
        deflate_init = reinterpret_cast<decltype(deflate_init)>(dlsym(lib, "deflateInit2_"));
        deflate_fn = reinterpret_cast<decltype(deflate_fn)>(dlsym(lib, "deflate"));
        deflate_end = reinterpret_cast<decltype(deflate_end)>(dlsym(lib, "deflateEnd"));
        deflate_bound = reinterpret_cast<decltype(deflate_bound)>(dlsym(lib, "deflateBound"));
        version = reinterpret_cast<decltype(version)>(dlsym(lib, "zlibVersion"));
    }
    bool ok() const {
        return inflate_init && inflate_fn && inflate_end && deflate_init && deflate_fn && version;
    }

    Bytes deflate_raw(const Bytes& in, int level) const {
        z_stream z{};
        // zlib's deflateInit2 is a macro over this function, so the version and struct size that
        // it would add are passed by hand. Window bits of -15 mean raw deflate with a 32 KiB
        // window and no header or checksum, the form a zip entry holds. inflate_raw has to use the
        // same value.
        deflate_init(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, version(), sizeof(z_stream));
        // deflateBound depends on the stream's settings, so it is asked after the init. A buffer
        // of at least that size lets a single Z_FINISH call complete the stream.
        Bytes out(deflate_bound(&z, in.size()) + 64);
        z.next_in = const_cast<Bytes::value_type*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate_fn(&z, Z_FINISH);
        out.resize(z.total_out);
        deflate_end(&z);
        return out;
    }
    // Raw inflate into a buffer of the known size.
    std::size_t inflate_raw(const Bytes& in, Bytes& out) const {
        // The zeroed struct leaves the allocator fields null, which makes zlib use its default
        // allocator.
        z_stream z{};
        inflate_init(&z, -15, version(), sizeof(z_stream));
        z.next_in = const_cast<Bytes::value_type*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        inflate_fn(&z, Z_FINISH);
        // The caller compares this count with the expected size, which is how a decode that
        // stopped early is noticed.
        std::size_t n = z.total_out;
        inflate_end(&z);
        return n;
    }
};

#else
struct Zlib {
    bool ok() const { return false; }
    Bytes deflate_raw(const Bytes&, int) const { return {}; }
};
#endif

// Loads the library on the first call, not at startup, so the re-executed extraction process never
// loads it through here.
const Zlib& zlib() {
    static Zlib z;
    return z;
}

// Mixed data in the manner of a general corpus: text with a large vocabulary,
// structured binary (small integers, tables), noise, and long runs.
Bytes make_data(int kind, std::size_t n) {
    // The seed depends only on the kind, so repeated runs of the same build decode the same bytes.
    std::mt19937 rng(static_cast<unsigned>(kind) * 977 + 1);
    std::vector<std::string> vocab;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        std::size_t len = 2 + rng() % 9;
        // A letter is forced to 'a' one time in three and is otherwise drawn from all 26.
        for (std::size_t k = 0; k < len; ++k)
            w += static_cast<char>('a' + (rng() % 26) * (rng() % 3 ? 1 : 0) % 26);
        vocab.push_back(w);
    }
    // Low indexes are the likeliest and the mean is 249, so a few hundred of the 3000 words make
    // up most of the text. The modulo at the use wraps the rare index past the end.
    std::geometric_distribution<int> zipf(0.004);
    Bytes b;
    b.reserve(n);
    auto text = [&](std::size_t m) {
        std::size_t end = b.size() + m;
        // Stops after a whole word and its separator, so it may pass the target by up to 10 bytes.
        // The final resize trims what goes beyond n.
        while (b.size() < end) {
            const std::string& w = vocab[static_cast<std::size_t>(zipf(rng)) % vocab.size()];
            b.insert(b.end(), w.begin(), w.end());
            b.push_back(rng() % 12 ? ' ' : '\n');
        }
    };
    auto binary = [&](std::size_t m) {
        for (std::size_t i = 0; i < m; i += 4) {
            // Little-endian 32-bit values whose base rises by one every 16 values: at i = 6400
            // they lie in 100..115. In a 64 KiB block they stay below 1039, so the upper two bytes
            // are zero.
            std::uint32_t v = static_cast<std::uint32_t>(i / 64 + (rng() % 16));
            for (int k = 0; k < 4; ++k)
                b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        }
    };
    auto noise = [&](std::size_t m) {
        for (std::size_t i = 0; i < m; ++i)
            b.push_back(static_cast<std::uint8_t>(rng()));
    };
    auto runs = [&](std::size_t m) {
        for (std::size_t i = 0; i < m;) {
            // Runs of 1 to 2000 equal bytes with values 0 to 3; neighbouring runs may share a
            // value and merge.
            std::size_t r = 1 + rng() % 2000;
            b.insert(b.end(), r, static_cast<std::uint8_t>(rng() % 4));
            i += r;
        }
    };
    while (b.size() < n) {
        switch (kind) {
        case 0:
            text(1 << 16);
            break;
        case 1:
            binary(1 << 16);
            break;
        case 2:
            runs(1 << 16);
            break;
        default: {
            // Half the blocks are text, three in ten binary, one in ten noise and one in ten runs.
            // Noise blocks are a quarter of the size, so noise is only about 3% of the bytes.
            int pick = static_cast<int>(rng() % 10);
            if (pick < 5)
                text(1 << 16);
            else if (pick < 8)
                binary(1 << 16);
            else if (pick < 9)
                noise(1 << 14);
            else
                runs(1 << 16);
        }
        }
    }
    b.resize(n);
    return b;
}

// Kind must be 0 to 3, as for the array in sample(); neither checks it.
const char* kind_name(int kind) {
    static const char* names[] = {"text", "binary", "runs", "mixed"};
    return names[kind];
}

struct Sample {
    Bytes plain, packed;
};
const Sample& sample(int kind) {
    static Sample s[4];
    // An empty plain buffer marks a kind not built yet. Building takes long, so benchmarks fetch
    // their sample before they start timing.
    if (s[kind].plain.empty()) {
        s[kind].plain = make_data(kind, 48u << 20);
        if (zlib().ok()) s[kind].packed = zlib().deflate_raw(s[kind].plain, 6);
    }
    return s[kind];
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Registered first: it must run while this process is still small.
// Extraction in a fresh process (this program re-executed before main), so
// its peak resident memory is its own: VEK_BENCH_EXTRACT=archive:destination.
const int extract_child = [] {
    const char* job = std::getenv("VEK_BENCH_EXTRACT");
    // The normal case: without the variable the program goes on to main.
    if (!job) return 0;
    std::string s = job;
    // Splits at the first colon, so the archive path must not contain one, while the destination
    // may.
    std::size_t colon = s.find(':');
    auto zip = open_zip(s.substr(0, colon));
    bool ok = zip && extract_zip(*zip, s.substr(colon + 1), [] { return false; });
    // Leaves before main. The status is what run_measured checks: 1 makes it return a negative
    // time.
    _exit(ok ? 0 : 1);
}();

// Extraction of an archive made by zip from the mixed data (VEK_BENCH_ARCHIVE_MB,
// default 1024), against unzip -o -q; time and peak resident memory of both.
void BM_ExtractVsUnzip(benchmark::State& state) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so it needs this writable string.
    std::string tmpl = (fs::temp_directory_path() / "vek-bench-XXXXXX").string();
    std::string dir = mkdtemp(tmpl.data());
    const char* mb_env = std::getenv("VEK_BENCH_ARCHIVE_MB");
    const std::size_t total = (mb_env ? std::strtoull(mb_env, nullptr, 10) : 1024) << 20;
    // The data is made in a child so that this process stays small: a child's
    // peak memory starts from its parent's size at fork.
    pid_t maker = fork();
    if (maker == 0) {
        fs::create_directories(dir + "/src");
        // Files of 1..64 MiB taken from the four data kinds.
        std::size_t made = 0;
        for (int i = 0; made < total; ++i) {
            const Sample& s = sample(i % 4);
            // Sizes double from 1 to 64 MiB and start over, cut to what is left and then to the 48
            // MiB sample. Seven files make 111 MiB, so the default 1024 MiB takes 68 files, the
            // last one 10 MiB.
            std::size_t n = std::min<std::size_t>(total - made, (std::size_t{1} << (20 + i % 7)));
            n = std::min(n, s.plain.size());
            std::string path = dir + "/src/f" + std::to_string(i) + ".dat";
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(s.plain.data(), 1, n, f);
            std::fclose(f);
            made += n;
        }
        std::string cmd = "cd '" + dir + "/src' && zip -q -6 -r ../bench.zip . </dev/null";
        // _exit keeps the child from returning into the benchmark and from flushing output buffers
        // copied from the parent.
        _exit(std::system(cmd.c_str()) == 0 ? 0 : 1);
    }
    int mstatus = 0;
    waitpid(maker, &mstatus, 0);
    std::string zip_path = dir + "/bench.zip";
    if (!WIFEXITED(mstatus) || WEXITSTATUS(mstatus) != 0) {
        state.SkipWithError("making the archive failed");
        fs::remove_all(dir);
        return;
    }
    double ours_t = 0, unzip_t = 0;
    long ours_rss = 0, unzip_rss = 0;
    int round = 0;
    for (auto _ : state) {
        std::string a = dir + "/ours" + std::to_string(round), b = dir + "/unzip" + std::to_string(round);
        ++round;
        // The variable is set only in the forked child, so this process and the unzip run do not
        // see it. Both times include process start.
        auto [t1, r1] = run_measured({"/proc/self/exe"}, "VEK_BENCH_EXTRACT", zip_path + ":" + a);
        auto [t2, r2] = run_measured({"unzip", "-o", "-q", zip_path, "-d", b});
        if (t1 < 0 || t2 < 0) {
            state.SkipWithError("extraction failed");
            break;
        }
        ours_t += t1;
        unzip_t += t2;
        // Times are summed, but memory keeps the highest value of any round.
        ours_rss = std::max(ours_rss, r1);
        unzip_rss = std::max(unzip_rss, r2);
        // Removed after both runs are measured, so the deletion is in neither time.
        fs::remove_all(a);
        fs::remove_all(b);
    }
    state.counters["ours_s"] = ours_t / state.iterations();
    state.counters["unzip_s"] = unzip_t / state.iterations();
    // Ours over unzip's, so below 1 means ours is faster, the reverse of speed_vs_zlib below.
    state.counters["time_vs_unzip"] = ours_t / unzip_t;
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    state.counters["ours_peak_MiB"] = ours_rss / 1024.0;
    state.counters["unzip_peak_MiB"] = unzip_rss / 1024.0;
    state.counters["archive_MiB"] = static_cast<double>(fs::file_size(zip_path)) / (1 << 20);
    fs::remove_all(dir);
}
BENCHMARK(BM_ExtractVsUnzip)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

#ifdef VEK_HAVE_ZLIB
// Both decoders on the same stream in every iteration; the counter is how
// many times faster ours is.
void BM_InflateVsZlib(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    if (!zlib().ok()) {
        state.SkipWithError("libz.so.1 not found");
        return;
    }
    const Sample& s = sample(kind);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        // Each side returns a freshly allocated buffer of the decoded bytes.
        auto t0 = std::chrono::steady_clock::now();
        auto out = inflate(s.packed, s.plain.size());
        ours += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        Bytes zout(s.plain.size());
        std::size_t n = zlib().inflate_raw(s.packed, zout);
        theirs += seconds_since(t0);
        // The sizes are tested first because memcmp reads n bytes from both buffers. Our output is
        // compared byte by byte, zlib's by length.
        if (!out || out->size() != s.plain.size() || n != s.plain.size() ||
            std::memcmp(out->data(), s.plain.data(), n) != 0) {
            state.SkipWithError("decoded data differs");
            return;
        }
        benchmark::DoNotOptimize(out->data());
    }
    const double iters = static_cast<double>(state.iterations());
    // MB here is 10^6 bytes: a 48 MiB sample is 50.3 MB, so 0.05 s per decode gives about 1007
    // MB/s.
    state.counters["ours_MBps"] = s.plain.size() * iters / ours / 1e6;
    state.counters["zlib_MBps"] = s.plain.size() * iters / theirs / 1e6;
    state.counters["speed_vs_zlib"] = theirs / ours;
    state.counters["ratio"] = static_cast<double>(s.plain.size()) / s.packed.size();
    state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_InflateVsZlib)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The streaming form (32 KiB history) against zlib decoding into a reused
// 256 KiB output buffer: no allocation on either side.
void BM_StreamVsZlib(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    if (!zlib().ok()) {
        state.SkipWithError("libz.so.1 not found");
        return;
    }
    const Sample& s = sample(kind);
    Bytes chunk(256 * 1024);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::size_t pos = 0;
        std::uint32_t sum = 0;
        // Hands out the packed bytes in pieces of at most cap and returns 0 once they are used up.
        // pos starts at 0 in each iteration, so each decode sees the whole stream.
        InflateRead read = [&](std::uint8_t* buf,
                               std::size_t cap) -> std::expected<std::size_t, std::string> {
            std::size_t n = std::min(cap, s.packed.size() - pos);
            std::memcpy(buf, s.packed.data() + pos, n);
            pos += n;
            return n;
        };
        InflateWrite write = [&](const std::uint8_t* d, std::size_t n) -> std::expected<void, std::string> {
            // Touches one byte per piece so that the output is used; n must be at least 1.
            sum += d[n - 1];
            return {};
        };
        auto t0 = std::chrono::steady_clock::now();
        auto r = inflate_stream(read, write);
        ours += seconds_since(t0);

        t0 = std::chrono::steady_clock::now();
        z_stream z{};
        zlib().inflate_init(&z, -15, zlib().version(), sizeof(z_stream));
        z.next_in = const_cast<Bytes::value_type*>(s.packed.data());
        z.avail_in = static_cast<uInt>(s.packed.size());
        int rc;
        // Each call refills the same chunk from its start, about 192 times for 48 MiB.
        // Z_STREAM_END or an error ends the loop, and the total checked below tells a full decode
        // from a short one.
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            rc = zlib().inflate_fn(&z, Z_NO_FLUSH);
            sum += chunk[0];
        } while (rc == Z_OK);
        std::size_t zn = z.total_out;
        zlib().inflate_end(&z);
        theirs += seconds_since(t0);
        benchmark::DoNotOptimize(sum);
        if (!r || *r != s.plain.size() || zn != s.plain.size()) {
            state.SkipWithError("stream decode failed");
            return;
        }
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = s.plain.size() * iters / ours / 1e6;
    state.counters["zlib_MBps"] = s.plain.size() * iters / theirs / 1e6;
    // The sums hold only the timed sections, while the benchmark's own reported time covers both
    // decoders together.
    state.counters["speed_vs_zlib"] = theirs / ours;
    state.SetLabel(kind_name(kind));
}
BENCHMARK(BM_StreamVsZlib)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

#endif

} // namespace
