#include "zip/extract.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "app/texts.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "zip/crc32_fast.h"
#include "zip/crypt.h"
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
#include <unordered_set>

namespace {

constexpr std::size_t kCopyChunk = 64 << 10;
constexpr int kPartTries = 64;

// A file being written beside its target; removed unless committed.
class PartFile {
  public:
    std::expected<void, std::string> create(const std::string& folder) {
        static std::atomic<unsigned> serial{0};
        for (int tries = 0;; ++tries) {
            static const pid_t self = ::getpid();
            path_ = folder + "/" + std::string(kPartPrefix) + std::to_string(self) + "-" +
                    std::to_string(serial++);
            note_live_part(path_, true);
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return {};
            int err = errno;
            forget();
            if (err != EEXIST || tries + 1 == kPartTries) return std::unexpected(os_error(err));
        }
    }
    int fd() const { return fd_; }
    std::expected<void, std::string> commit(const std::string& target) {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return std::unexpected(last_os_error());
        if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
        forget();
        return {};
    }
    ~PartFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) {
            ::unlink(path_.c_str());
            forget();
        }
    }

  private:
    void forget() {
        note_live_part(path_, false);
        path_.clear();
    }
    std::string path_;
    int fd_ = -1;
};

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
                                                      std::uint64_t room_modulo, std::string_view password) {
    const ZipFile& file = *zip.file;
    std::uint32_t crc = 0;
    const std::uint16_t method = data_method(e);
    if (method != 0 && method != 8) {
        // Other methods: the declared compressed size bounds the input.
        std::uint64_t room = e.size;
        auto r = decode_other_method(
            file, e, [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
                if (n > room) return std::unexpected("bad size");
                room -= n;
                crc = crc32_fast(crc, data, n);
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
            crc = crc32_fast(crc, buf.data(), *got);
            if (auto w = write_all(fd, buf.data(), *got); !w) return std::unexpected(w.error());
            left -= *got;
        }
    } else {
        std::uint64_t room = e.size_modulo ? std::max(e.size, room_modulo) : e.size;
        InflateRead read = [&](std::uint8_t* buf, std::size_t cap) { return data->read(buf, cap); };
        InflateWrite write = [&](const std::uint8_t* bytes,
                                 std::size_t n) -> std::expected<void, std::string> {
            if (n > room) return std::unexpected("bad size");
            room -= n;
            crc = crc32_fast(crc, bytes, n);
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

// Entries whose local header and data share bytes: one stream written out
// many times over. A stored entry spans its declared size (what is copied),
// a deflate entry its compressed size.
bool entries_overlap(const ZipArchive& zip) {
    const std::uint64_t len = zip.size();
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    spans.reserve(zip.entries.size());
    for (const ZipEntry& e : zip.entries) {
        if (!has_data(zip, e)) continue;
        std::uint64_t data = e.method == 0 ? e.size : e.compressed_size;
        std::uint64_t end = data > len - e.data_offset ? len : e.data_offset + data;
        spans.emplace_back(e.local_offset, end);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second) return true;
    return false;
}

// What the file entries declare they will write.
std::uint64_t declared_total(const ZipArchive& zip) {
    const std::uint64_t len = zip.size();
    std::uint64_t total = 0;
    for (const ZipEntry& e : zip.entries) {
        if (e.name.ends_with('/') || !has_data(zip, e) || !safe_relative_path(e.name)) continue;
        std::uint64_t n = e.method == 0 ? std::min(e.size, len - e.data_offset) : e.size;
        if (__builtin_add_overflow(total, n, &total)) return UINT64_MAX;
    }
    return total;
}

// The first file entry (its path) declaring more bytes than the kind of
// file system takes; entries it refuses by name are skipped anyway.
std::string too_large_entry(const ZipArchive& zip, FsKind kind) {
    const std::uint64_t limit = max_file_size(kind);
    if (limit == UINT64_MAX) return {};
    const std::uint64_t len = zip.size();
    for (const ZipEntry& e : zip.entries) {
        if (e.name.ends_with('/') || !has_data(zip, e)) continue;
        auto rel = safe_relative_path(e.name);
        if (!rel || first_refused_piece(kind, *rel)) continue;
        std::uint64_t n = e.method == 0 ? std::min(e.size, len - e.data_offset) : e.size;
        if (n > limit) return *rel;
    }
    return {};
}

// Free space where dest is or will be made (its nearest existing folder).
std::optional<std::uint64_t> free_space_for(std::string dest) {
    while (!dest.empty() && !is_folder(dest))
        dest = parent_path(dest);
    auto space = disk_space(dest.empty() ? "." : dest);
    // Some FUSE drivers report no size at all: the free space is unknown.
    if (!space || space->total == 0) return std::nullopt;
    return space->available;
}

} // namespace

std::string extraction_folder_name(const std::string& name) {
    std::string low = to_lower_ascii(name);
    if (name.empty() || low == ".zip") return "extracted";
    if (low.size() > 4 && low.ends_with(".zip")) return name.substr(0, name.size() - 4);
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

namespace {

// What the entries loop keeps between entries.
struct EntryRun {
    std::string made_folder;
    std::unordered_set<std::string> swept;
    std::uint64_t room = 0; // how far a size given modulo 2^32 may grow
    std::string password;   // of the encrypted entries
    FsKind kind{};          // of the destination: names it refuses are skipped
    ExtractReport* report = nullptr;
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
    const std::string folder = parent_path(target);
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
    if (method == 0 && !encrypted && e.size == 0 && e.crc32 == 0) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            if (::close(fd) != 0) return std::unexpected(last_os_error());
            return true;
        }
        if (errno != EEXIST) return std::unexpected(last_os_error());
    }
    PartFile part;
    if (auto r = part.create(folder); !r) return std::unexpected(r.error());
    auto crc = write_entry(zip, e, part.fd(), run.room, run.password);
    if (!crc) return std::unexpected(crc.error());
    if (*crc != e.crc32) return std::unexpected("bad crc");
    if (auto r = part.commit(target); !r) return std::unexpected(r.error());
    return true;
}

std::expected<ExtractReport, std::string> extract_entries(const ZipArchive& zip, const std::string& dest,
                                                          const std::function<bool()>& should_stop,
                                                          bool go_on, std::string_view password,
                                                          ExtractReport* out) {
    // A password that does not fit an entry it can open writes nothing.
    if (!password.empty())
        for (const ZipEntry& e : zip.entries)
            if (is_encrypted(e) && has_data(zip, e) && crypt_frame(e))
                if (auto d = open_entry_data(zip, e, password); !d && d.error() == kWrongPassword)
                    return std::unexpected(d.error());
    if (entries_overlap(zip)) return std::unexpected("overlapping entries");
    ExtractReport report;
    const FsKind kind = dest_fs_kind(dest);
    if (std::string big = too_large_entry(zip, kind); !big.empty()) {
        if (out) out->too_large = big;
        return std::unexpected("'" + lossy_utf8(big) + "': files of 4 GiB or more do not fit on a FAT32 card");
    }
    auto avail = free_space_for(dest);
    if (avail && declared_total(zip) > *avail) return std::unexpected(os_error(ENOSPC));
    EntryRun run;
    run.kind = kind;
    run.report = &report;
    run.room = avail.value_or(UINT64_MAX);
    run.password = std::string(password);
    for (const ZipEntry& e : zip.entries) {
        if (should_stop && should_stop()) return std::unexpected(kCancelled);
        auto r = extract_entry(zip, e, dest, run);
        if (r) {
            report.written += *r;
            continue;
        }
        if (!go_on) {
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
    if (out) *out = report;
    if (zip.count_mismatch) return std::unexpected("bad entry count");
    return report;
}

} // namespace

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop) {
    return extract_zip(zip, dest, should_stop, nullptr);
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractReport* report) {
    auto r = extract_entries(zip, dest, should_stop, false, {}, report);
    if (!r) return std::unexpected(r.error());
    return r->written;
}

std::expected<ExtractReport, std::string> extract_zip_each(const ZipArchive& zip, const std::string& dest,
                                                           const std::function<bool()>& should_stop,
                                                           std::string_view password, ExtractReport* out) {
    return extract_entries(zip, dest, should_stop, true, password, out);
}

bool has_encrypted_entries(const ZipArchive& zip) {
    return std::any_of(zip.entries.begin(), zip.entries.end(), is_encrypted);
}
