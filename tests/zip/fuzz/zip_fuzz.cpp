// libFuzzer target: open_zip on arbitrary bytes, then decode every entry's
// data as extraction would (output capped), checking the CRC path runs; the
// streamed archive must walk the same entries, and is extracted into a
// folder that is emptied after every input.
#include "zip/extract.h"
#include "zip/inflate.h"
#include "zip/zip.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The process id keeps fuzzers running side by side in one folder from overwriting each
    // other's files.
    static const std::string path = "fuzz-input-" + std::to_string(getpid()) + ".zip"; // in the run folder
    static const std::string out = "fuzz-out-" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto zip = open_zip(path);
    auto streamed = open_zip_streamed(path);
    // Both ways of opening must agree on whether the input is an archive and, if not, on the error
    // text. An abort is how a disagreement reaches libFuzzer.
    if (zip.has_value() != streamed.has_value()) std::abort();
    if (!zip) {
        if (zip.error() != streamed.error()) std::abort();
        return 0;
    }
    {
        ZipCursor cursor(*streamed);
        std::size_t i = 0;
        for (;;) {
            // Two layers: no value means a read error, while a value holding nothing marks the end
            // of the entries.
            auto e = cursor.next();
            if (!e) std::abort(); // the file is the same: no read fails
            if (!*e) break;
            const ZipEntry& a = **e;
            if (i >= zip->entries.size()) std::abort();
            const ZipEntry& b = zip->entries[i++];
            if (a.name != b.name || a.size != b.size || a.compressed_size != b.compressed_size ||
                a.local_offset != b.local_offset || a.data_offset != b.data_offset || a.crc32 != b.crc32 ||
                a.method != b.method || a.flags != b.flags || a.size_modulo != b.size_modulo ||
                a.aes_version != b.aes_version || a.aes_strength != b.aes_strength ||
                a.aes_method != b.aes_method || a.made_by != b.made_by || a.external_attr != b.external_attr)
                std::abort();
        }
        // Catches a walk that ended early; one that runs too long is caught by the bounds check
        // inside the loop.
        if (i != zip->entries.size() || zip->count_mismatch != streamed->count_mismatch) std::abort();
    }
    for (const ZipEntry& e : zip->entries) {
        // Only deflated entries whose data offset is set and lies within the file are decoded.
        if (e.data_offset == 0 || e.data_offset > zip->size() || e.method != 8) continue;
        std::uint64_t pos = e.data_offset, produced = 0;
        std::uint32_t crc = 0;
        InflateRead read = [&](std::uint8_t* buf,
                               std::size_t cap) -> std::expected<std::size_t, std::string> {
            // pos starts no higher than the file size and each request is cut to what remains, so
            // the subtraction does not wrap.
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, zip->size() - pos));
            auto got = zip->file->read_at(pos, buf, want);
            if (got) pos += *got;
            return got;
        };
        InflateWrite write = [&](const std::uint8_t* d, std::size_t n) -> std::expected<void, std::string> {
            crc = crc32_update(crc, d, n);
            produced += n;
            // Tiny inputs can inflate to huge outputs. The error ends the decoding after 16 MiB,
            // and the result is ignored below.
            if (produced > (16u << 20)) return std::unexpected("enough");
            return {};
        };
        (void)inflate_stream(read, write);
    }
    // Nothing may land beside the destination nor in the run folder.
    namespace fs = std::filesystem;
    // Lets the folder checks run when extraction created nothing: iterating a missing folder then
    // gives an empty range instead of throwing.
    std::error_code ec;
    // Taken once per process, before its first extraction. The input file already exists by then
    // and is included; the output folder is added by hand.
    static const auto run_folder = [] {
        std::set<fs::path> names;
        for (const auto& p : fs::directory_iterator("."))
            names.insert(p.path().filename());
        names.insert(out);
        return names;
    }();
    (void)extract_zip(*streamed, out + "/dest", [] { return false; });
    for (const auto& p : fs::directory_iterator(out, ec))
        if (p.path().filename() != "dest") std::abort();
    for (const auto& p : fs::directory_iterator(".", ec))
        if (!run_folder.contains(p.path().filename())) std::abort();
    // The next input must start without leftovers, or files of this one would be mistaken for its
    // own.
    fs::remove_all(out, ec);
    return 0;
}
