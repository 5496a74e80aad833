#include "zip/extract.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "app/texts.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "zip/crc32_fast.h"
#include "zip/inflate.h"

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

// Streams one file entry into fd; returns its CRC-32. No more than the
// declared size is written: a deflate entry that inflates past it fails.
std::expected<std::uint32_t, std::string> write_entry(const ZipArchive& zip, const ZipEntry& e, int fd) {
    const ZipFile& file = *zip.file;
    const std::uint64_t len = file.size();
    std::uint32_t crc = 0;
    if (e.method == 0) {
        std::uint64_t left = std::min(e.size, len - e.data_offset);
        std::uint64_t pos = e.data_offset;
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::uint64_t>(left, kCopyChunk)));
        while (left) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            auto got = file.read_at(pos, buf.data(), want);
            if (!got) return std::unexpected(got.error());
            if (*got == 0) break; // the file shrank while we read it
            crc = crc32_fast(crc, buf.data(), *got);
            if (auto w = write_all(fd, buf.data(), *got); !w) return std::unexpected(w.error());
            pos += *got;
            left -= *got;
        }
        return crc;
    }
    // Deflate: the stream ends itself; input runs to the end of the file.
    std::uint64_t pos = e.data_offset;
    std::uint64_t room = e.size;
    InflateRead read = [&](std::uint8_t* buf, std::size_t cap) -> std::expected<std::size_t, std::string> {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(cap, len - pos));
        if (want == 0) return 0;
        auto got = file.read_at(pos, buf, want);
        if (got) pos += *got;
        return got;
    };
    InflateWrite write = [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
        if (n > room) return std::unexpected("bad size");
        room -= n;
        crc = crc32_fast(crc, data, n);
        return write_all(fd, data, n);
    };
    auto r = inflate_stream(read, write);
    if (!r) return std::unexpected(r.error());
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

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop) {
    return extract_zip(zip, dest, should_stop, nullptr);
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractReport* report) {
    if (entries_overlap(zip)) return std::unexpected("overlapping entries");
    const FsKind kind = dest_fs_kind(dest);
    if (std::string big = too_large_entry(zip, kind); !big.empty()) {
        if (report) report->too_large = big;
        return std::unexpected("'" + lossy_utf8(big) +
                               "': files of 4 GiB or more do not fit on a FAT32 card");
    }
    if (auto avail = free_space_for(dest); avail && declared_total(zip) > *avail)
        return std::unexpected(os_error(ENOSPC));
    std::uint64_t count = 0;
    std::string made_folder;
    std::unordered_set<std::string> swept;
    for (const ZipEntry& e : zip.entries) {
        if (should_stop && should_stop()) return std::unexpected(kCancelled);
        // System calls would cut the path at the NUL.
        if (e.name.find('\0') != std::string::npos) return std::unexpected("invalid name");
        auto rel = safe_relative_path(e.name);
        if (!rel) continue;
        // Named by the card's rules before anything of it is written; the rest goes on.
        if (first_refused_piece(kind, *rel)) {
            if (report && report->skipped++ == 0) report->first_skipped = *rel;
            continue;
        }
        const std::string target = dest + "/" + *rel;
        if (e.name.ends_with('/')) {
            if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
            continue;
        }
        const std::string folder = parent_path(target);
        // Entries of one folder usually follow each other: create it once.
        if (folder != made_folder) {
            if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
            made_folder = folder;
            if (swept.insert(folder).second) sweep_leftovers(folder, true);
        }
        if (!has_data(zip, e)) return std::unexpected("bad entry");
        if ((e.flags & 0x0001) || e.method == 99) return std::unexpected("encrypted entry");
        if (e.method != 0 && e.method != 8)
            return std::unexpected("unsupported method " + std::to_string(e.method));
        // An empty file cannot be caught half-written: made under its name
        // at once when nothing is there yet.
        if (e.method == 0 && e.size == 0 && e.crc32 == 0) {
            int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                if (::close(fd) != 0) return std::unexpected(last_os_error());
                ++count;
                continue;
            }
            if (errno != EEXIST) return std::unexpected(last_os_error());
        }
        PartFile part;
        if (auto r = part.create(folder); !r) return std::unexpected(r.error());
        auto crc = write_entry(zip, e, part.fd());
        if (!crc) return std::unexpected(crc.error());
        if (*crc != e.crc32) return std::unexpected("bad crc");
        if (auto r = part.commit(target); !r) return std::unexpected(r.error());
        ++count;
    }
    // Every entry the directory holds is written; the count field still
    // says otherwise.
    if (zip.count_mismatch) return std::unexpected("bad entry count");
    return count;
}
