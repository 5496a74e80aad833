#include "zip/extract.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "texts/texts.h"
#include "zip/archive.h"
#include "zip/crc32_fast.h"
#include "zip/crypt.h"
#include "zip/extract_parts.h"
#include "zip/inflate.h"
#include "zip/methods.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::size_t kCopyChunk = 64 << 10;

using extraction::free_space_for;
using extraction::make_links;
using extraction::PartFile;
using extraction::PendingLink;

bool is_encrypted(const ZipEntry& e) {
    return (e.flags & 0x0001) || e.method == 99;
}

// The method an entry's data is compressed with: AES entries name it in
// their extra field.
std::uint16_t data_method(const ZipEntry& e) {
    return e.method == 99 ? e.aes_method : e.method;
}

// An entry's data as stored, decrypted on the way when it is encrypted.
struct EntryData {
    const ZipFile& file;
    std::uint64_t pos = 0, end = 0; // what is read, within the file
    std::optional<Decryptor> crypt;
    std::expected<std::size_t, std::string> read(std::uint8_t* buf, std::size_t cap) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, end - pos));
        if (want == 0) return 0;
        auto got = file.read_at(pos, buf, want);
        if (!got) return got;
        pos += *got;
        if (crypt) crypt->decrypt(buf, *got);
        return got;
    }
};

// Where the entry's data lies, decryption set up with the password; an
// unencrypted entry's deflate stream runs to the end of the file (it ends
// itself), a stored one to its declared size.
std::expected<EntryData, std::string> open_entry_data(const ZipArchive& zip, const ZipEntry& e,
                                                      std::string_view password) {
    const ZipFile& file = *zip.file;
    const std::uint64_t len = file.size();
    EntryData d{file, e.data_offset, len, std::nullopt};
    auto frame = crypt_frame(e);
    if (!frame) return d;
    // Encrypted: the header, the data of the declared compressed size, the trailer.
    const std::uint64_t avail = len - e.data_offset;
    if (e.compressed_size > avail || e.compressed_size < frame->header + frame->trailer)
        return std::unexpected("bad entry");
    std::vector<std::uint8_t> head(frame->header);
    auto got = file.read_at(e.data_offset, head.data(), head.size());
    if (!got) return std::unexpected(got.error());
    std::uint8_t time[2] = {0, 0};
    if (e.local_offset + 12 <= len) {
        auto t = file.read_at(e.local_offset + 10, time, sizeof time);
        if (!t) return std::unexpected(t.error());
    }
    auto crypt = Decryptor::start(e, password, head, static_cast<std::uint16_t>(time[0] | time[1] << 8));
    if (!crypt) return std::unexpected(crypt.error());
    d.pos = e.data_offset + frame->header;
    d.end = e.data_offset + e.compressed_size - frame->trailer;
    d.crypt = std::move(*crypt);
    return d;
}

// Streams one file entry into fd; returns its CRC-32. No more than the
// declared size is written: a deflate entry that inflates past it fails.
// A deflate entry whose size may be given modulo 2^32 may grow up to
// `room`; what it writes must then agree with the size in its low 32 bits.
std::expected<std::uint32_t, std::string> write_entry(const ZipArchive& zip, const ZipEntry& e, int fd,
                                                      std::uint64_t room_modulo, std::string_view password,
                                                      std::atomic<std::uint64_t>* bytes_done,
                                                      const std::function<bool()>* stop) {
    const ZipFile& file = *zip.file;
    // A stop is seen between the slices of one entry too: a large file on a slow card.
    auto stopped = [stop] { return stop && *stop && (*stop)(); };
    std::uint32_t crc = 0;
    const std::uint16_t method = data_method(e);
    if (method != 0 && method != 8) {
        // Other methods: the declared compressed size bounds the input.
        std::uint64_t room = e.size;
        auto r = decode_other_method(
            file, e, [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
                if (n > room) return std::unexpected("bad size");
                if (stopped()) return std::unexpected(kCancelled);
                room -= n;
                crc = crc32_fast(crc, data, n);
                if (bytes_done) *bytes_done += n;
                return write_all(fd, data, n);
            });
        if (!r) return std::unexpected(r.error());
        return crc;
    }
    auto data = open_entry_data(zip, e, password);
    if (!data) return std::unexpected(data.error());
    if (method == 0) {
        std::uint64_t left = std::min(e.size, data->end - data->pos);
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk)));
        while (left) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            auto got = data->read(buf.data(), want);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break; // the file shrank while we read it
            if (stopped()) return std::unexpected(kCancelled);
            crc = crc32_fast(crc, buf.data(), *got);
            if (bytes_done) *bytes_done += *got;
            if (auto w = write_all(fd, buf.data(), *got); !w) return std::unexpected(w.error());
            left -= *got;
        }
    } else {
        std::uint64_t room = e.size_modulo ? std::max(e.size, room_modulo) : e.size;
        InflateRead read = [&](std::uint8_t* buf, std::size_t cap) { return data->read(buf, cap); };
        InflateWrite write = [&](const std::uint8_t* bytes,
                                 std::size_t n) -> std::expected<void, std::string> {
            if (n > room) return std::unexpected("bad size");
            if (stopped()) return std::unexpected(kCancelled);
            room -= n;
            crc = crc32_fast(crc, bytes, n);
            if (bytes_done) *bytes_done += n;
            return write_all(fd, bytes, n);
        };
        auto r = inflate_stream(read, write);
        if (!r) return std::unexpected(r.error());
        if (*r > e.size && (*r - e.size) % (std::uint64_t{1} << 32) != 0) return std::unexpected("bad size");
    }
    if (data->crypt && e.method == 99) {
        // The code covers all of the data, also what the decoder left unread.
        std::vector<std::uint8_t> rest(4096);
        for (;;) {
            auto got = data->read(rest.data(), rest.size());
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break;
        }
        std::uint8_t code[10];
        auto got = file.read_at(data->end, code, sizeof code);
        if (!got) return std::unexpected(got.error());
        if (*got != sizeof code || !data->crypt->authentic(code)) return std::unexpected("bad auth code");
        // AE-2 stores no CRC: the code stands for it.
        if (e.aes_version == 2) return e.crc32;
    }
    return crc;
}

bool has_data(const ZipArchive& zip, const ZipEntry& e) {
    return e.data_offset != 0 && e.data_offset <= zip.size() && zip.file;
}

// A stored entry spans its declared size (what is copied), a deflate entry
// its compressed size, from its local header on.
std::pair<std::uint64_t, std::uint64_t> entry_span(const ZipArchive& zip, const ZipEntry& e) {
    const std::uint64_t len = zip.size();
    std::uint64_t data = e.method == 0 ? e.size : e.compressed_size;
    std::uint64_t end = data > len - e.data_offset ? len : e.data_offset + data;
    return {e.local_offset, end};
}

// Entries whose local header and data share bytes: one stream written out
// many times over. Sorted spans, for archives whose local headers are not
// in directory order.
std::expected<bool, std::string> entries_overlap_sorted(const ZipArchive& zip) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    ZipCursor cursor(zip);
    for (;;) {
        auto e = cursor.next();
        if (!e) return std::unexpected(e.error());
        if (!*e) break;
        if (has_data(zip, **e)) spans.push_back(entry_span(zip, **e));
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return true;
    return false;
}

// The bytes a file entry declares it will write.
std::uint64_t declared_size(const ZipArchive& zip, const ZipEntry& e) {
    return e.method == 0 ? std::min(e.size, zip.size() - e.data_offset) : e.size;
}

// What the archive as a whole says before anything is written, gathered in
// one walk of its entries.
struct Survey {
    bool wrong_password = false; // the password fits no entry it can open
    bool overlap = false;
    std::string too_large;      // the first file entry (its path) the kind of file system cannot take
    std::uint64_t declared = 0; // what the file entries declare they will write
    bool links = false;         // link entries are there
};

std::expected<Survey, std::string> survey(const ZipArchive& zip, std::string_view password, FsKind kind,
                                          bool count_declared) {
    Survey out;
    const std::uint64_t limit = max_file_size(kind);
    // Spans in ascending order of their starts overlap when one starts
    // before the furthest end so far; out of order, they are sorted.
    std::uint64_t last_start = 0, furthest = 0;
    bool ordered = true;
    ZipCursor cursor(zip);
    for (;;) {
        auto next = cursor.next();
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        const ZipEntry& e = **next;
        out.links = out.links || zip_entry_is_link(e);
        if (!has_data(zip, e)) continue;
        if (!password.empty() && !out.wrong_password && is_encrypted(e) && crypt_frame(e))
            if (auto d = open_entry_data(zip, e, password); !d && d.error() == kWrongPassword)
                out.wrong_password = true;
        auto [start, end] = entry_span(zip, e);
        if (start < last_start) ordered = false;
        if (ordered && start < furthest) out.overlap = true;
        last_start = start;
        furthest = std::max(furthest, end);
        if (e.name.ends_with('/')) continue;
        if (limit == UINT64_MAX && !count_declared) continue;
        auto rel = safe_relative_path(e.name);
        if (!rel) continue;
        const std::uint64_t n = declared_size(zip, e);
        if (count_declared && __builtin_add_overflow(out.declared, n, &out.declared))
            out.declared = UINT64_MAX;
        // Entries the file system refuses by name are skipped anyway.
        if (limit != UINT64_MAX && out.too_large.empty() && n > limit && !first_refused_piece(kind, *rel))
            out.too_large = *rel;
    }
    if (!ordered && !out.overlap) {
        auto o = entries_overlap_sorted(zip);
        if (!o) return std::unexpected(o.error());
        out.overlap = *o;
    }
    return out;
}

} // namespace

std::string extraction_folder_name(const std::string& name) {
    std::string low = to_lower_ascii(name);
    if (name.empty() || low == ".zip") return "extracted";
    if (low.size() > 4 && low.ends_with(".zip")) return name.substr(0, name.size() - 4);
    // The endings of the archives libarchive extracts: 'Roms.tar.gz' -> 'Roms'.
    if (std::size_t n = libarchive_suffix(name))
        return n == name.size() ? "extracted" : name.substr(0, name.size() - n);
    return name;
}

std::optional<std::string> safe_relative_path(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        std::string_view piece(name.data() + start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += piece;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

unsigned zip_entry_mode(const ZipEntry& e) {
    bool unix_made = (e.made_by >> 8) == 3;
    return unix_made && ((e.external_attr >> 16) & 0111) ? 0755 : 0644;
}

bool zip_entry_is_link(const ZipEntry& e) {
    return (e.made_by >> 8) == 3 && ((e.external_attr >> 16) & S_IFMT) == S_IFLNK;
}

namespace {

// What the entries loop keeps between entries.
struct EntryRun {
    std::string made_folder;
    std::unordered_set<std::string> swept;
    std::uint64_t room = 0; // how far a size given modulo 2^32 may grow
    std::string password;   // of the encrypted entries
    FsKind kind{};          // of the destination: names it refuses are skipped
    ExtractReport* report = nullptr;
    ExtractExtras* extras = nullptr;
    std::vector<PendingLink> links;                // made once every file is written
    std::unordered_map<std::string, mode_t> files; // written so far, with their modes
    bool keep_files = false;                       // files is kept: the archive has links
    const std::function<bool()>* stop = nullptr;
};

// Writes one entry under dest: true for a file written, false for a folder
// or a skipped name; an error leaves nothing under the entry's name.
std::expected<bool, std::string> extract_entry(const ZipArchive& zip, const ZipEntry& e,
                                               const std::string& dest, EntryRun& run) {
    // System calls would cut the path at the NUL.
    if (e.name.find('\0') != std::string::npos) return std::unexpected("invalid name");
    auto rel = safe_relative_path(e.name);
    if (!rel) return false;
    // Named by the card's rules before anything of it is written; the rest goes on.
    if (first_refused_piece(run.kind, *rel)) {
        if (run.report->skipped++ == 0) run.report->first_skipped = *rel;
        return false;
    }
    const std::string target = dest + "/" + *rel;
    if (e.name.ends_with('/')) {
        if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
        return false;
    }
    const bool link = zip_entry_is_link(e);
    // A link's text is read at the top: its folders are made with the link.
    const std::string folder = link ? dest : parent_path(target);
    // Entries of one folder usually follow each other: create it once.
    if (folder != run.made_folder) {
        if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
        run.made_folder = folder;
        if (run.swept.insert(folder).second) sweep_leftovers(folder, true);
    }
    if (!has_data(zip, e)) return std::unexpected("bad entry");
    const bool encrypted = is_encrypted(e);
    if (encrypted && (run.password.empty() || !crypt_frame(e))) return std::unexpected("encrypted entry");
    const std::uint16_t method = data_method(e);
    if (method != 0 && method != 8 && (encrypted || !other_method_supported(method)))
        return std::unexpected("unsupported method " + std::to_string(method));
    // An empty file cannot be caught half-written: made under its name
    // at once when nothing is there yet.
    const mode_t mode = zip_entry_mode(e);
    if (!link && method == 0 && !encrypted && e.size == 0 && e.crc32 == 0) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            if (::close(fd) != 0) return std::unexpected(last_os_error());
            if (run.keep_files) run.files[*rel] = mode;
            if (run.extras && run.extras->files_done) ++*run.extras->files_done;
            return true;
        }
        if (errno != EEXIST) return std::unexpected(last_os_error());
    }
    PartFile part;
    if (auto r = part.create(folder, link ? 0600 : mode); !r) return std::unexpected(r.error());
    auto crc = write_entry(zip, e, part.fd(), run.room, run.password,
                           link || !run.extras ? nullptr : run.extras->bytes_done, run.stop);
    if (!crc) return std::unexpected(crc.error());
    if (*crc != e.crc32) return std::unexpected("bad crc");
    if (link) {
        // The link's text, kept until every file is written.
        char buf[4096];
        ssize_t n = ::pread(part.fd(), buf, sizeof buf, 0);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof buf)
            run.links.push_back({*rel, std::string(buf, static_cast<std::size_t>(n))});
        else if (run.extras)
            ++run.extras->links_skipped;
        return false;
    }
    if (auto r = part.commit(target); !r) return std::unexpected(r.error());
    if (run.keep_files) run.files[*rel] = mode;
    if (run.extras && run.extras->files_done) ++*run.extras->files_done;
    return true;
}

std::expected<ExtractReport, std::string> extract_entries(const ZipArchive& zip, const std::string& dest,
                                                          const std::function<bool()>& should_stop,
                                                          bool go_on, std::string_view password,
                                                          ExtractReport* out, ExtractExtras* extras) {
    const FsKind kind = dest_fs_kind(dest);
    auto avail = free_space_for(dest);
    auto facts = survey(zip, password, kind, avail.has_value());
    if (!facts) return std::unexpected(facts.error());
    // A password that does not fit an entry it can open writes nothing.
    if (facts->wrong_password) return std::unexpected(std::string(kWrongPassword));
    if (facts->overlap) return std::unexpected("overlapping entries");
    ExtractReport report;
    if (!facts->too_large.empty()) {
        if (out) out->too_large = facts->too_large;
        return std::unexpected(extraction::too_large_error(facts->too_large));
    }
    if (avail && facts->declared > *avail) return std::unexpected(os_error(ENOSPC));
    EntryRun run;
    run.kind = kind;
    run.extras = extras;
    run.report = &report;
    run.room = avail.value_or(UINT64_MAX);
    run.password = std::string(password);
    run.keep_files = facts->links;
    run.stop = &should_stop;
    ZipCursor cursor(zip);
    for (;;) {
        if (should_stop && should_stop()) return std::unexpected(kCancelled);
        auto next = cursor.next();
        if (!next) {
            if (out) *out = report;
            return std::unexpected(next.error());
        }
        if (!*next) break;
        const ZipEntry& e = **next;
        auto r = extract_entry(zip, e, dest, run);
        if (r) {
            report.written += *r;
            continue;
        }
        if (!go_on || r.error() == kCancelled) {
            if (out) *out = report;
            return std::unexpected(r.error());
        }
        if (report.failed++ == 0) {
            report.first_name = e.name;
            report.first_error = r.error();
        }
    }
    // Every entry the directory holds is written; the count field still
    // says otherwise.
    if (!run.links.empty()) {
        std::uint64_t skipped = 0;
        auto made = make_links(dest, run.links, run.files, skipped);
        if (!made) return std::unexpected(made.error());
        report.written += *made;
        if (extras) extras->links_skipped += skipped;
    }
    if (out) *out = report;
    if (zip.count_mismatch) return std::unexpected("bad entry count");
    return report;
}

} // namespace

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop) {
    auto r = extract_entries(zip, dest, should_stop, false, {}, nullptr, nullptr);
    if (!r) return std::unexpected(r.error());
    return r->written;
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractReport* report) {
    auto r = extract_entries(zip, dest, should_stop, false, {}, report, nullptr);
    if (!r) return std::unexpected(r.error());
    return r->written;
}

std::expected<ExtractReport, std::string> extract_zip_each(const ZipArchive& zip, const std::string& dest,
                                                           const std::function<bool()>& should_stop,
                                                           std::string_view password, ExtractReport* out) {
    return extract_entries(zip, dest, should_stop, true, password, out, nullptr);
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractExtras* extras) {
    auto r = extract_entries(zip, dest, should_stop, false, {}, nullptr, extras);
    if (!r) return std::unexpected(r.error());
    return r->written;
}

bool has_encrypted_entries(const ZipArchive& zip) {
    ZipCursor cursor(zip);
    for (;;) {
        auto e = cursor.next();
        if (!e || !*e) return false;
        if (is_encrypted(**e)) return true;
    }
}

std::expected<ExtractReport, std::string> extract_zip_each(const ZipArchive& zip, const std::string& dest,
                                                           const std::function<bool()>& should_stop,
                                                           std::string_view password, ExtractReport* out,
                                                           ExtractExtras* extras) {
    return extract_entries(zip, dest, should_stop, true, password, out, extras);
}
