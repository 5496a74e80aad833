#include "zip/extract.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "app/texts.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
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
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::size_t kCopyChunk = 1 << 20;
constexpr std::string_view kPartPrefix = ".vek-part-";
constexpr int kPartTries = 64;

// Temporary files this process is writing now; never taken for leftovers.
// Made on first use: extraction may run before main.
struct LiveParts {
    std::mutex mutex;
    std::set<std::string> paths;
};
LiveParts& live_parts() {
    static LiveParts p;
    return p;
}

// A file being written beside its target; removed unless committed.
class PartFile {
  public:
    std::expected<void, std::string> create(const std::string& folder, mode_t mode = 0666) {
        static std::atomic<unsigned> serial{0};
        for (int tries = 0;; ++tries) {
            path_ = folder + "/" + std::string(kPartPrefix) + std::to_string(::getpid()) + "-" +
                    std::to_string(serial++);
            {
                std::lock_guard lock(live_parts().mutex);
                live_parts().paths.insert(path_);
            }
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
        std::lock_guard lock(live_parts().mutex);
        live_parts().paths.erase(path_);
        path_.clear();
    }
    std::string path_;
    int fd_ = -1;
};

// Removes temporary files left in folder by an extraction that was killed:
// those of a process that no longer runs, and this process's own ones that
// are not being written (a reboot can hand out the same process id again).
void remove_leftover_parts(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), ::closedir);
    if (!d) return;
    const pid_t self = ::getpid();
    while (dirent* ent = ::readdir(d.get())) {
        std::string_view name = ent->d_name;
        if (!name.starts_with(kPartPrefix)) continue;
        std::string_view rest = name.substr(kPartPrefix.size());
        long pid = 0;
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (ec != std::errc() || p == rest.data() || *p != '-' || pid <= 0) continue;
        if (pid == self) {
            std::lock_guard lock(live_parts().mutex);
            if (live_parts().paths.contains(folder + "/" + std::string(name))) continue;
        } else if (pid <= INT32_MAX && !(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
            continue; // running, or not ours to judge
        }
        struct stat sb{};
        if (::fstatat(::dirfd(d.get()), ent->d_name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(sb.st_mode))
            ::unlinkat(::dirfd(d.get()), ent->d_name, 0);
    }
}

// Streams one file entry into fd; returns its CRC-32. No more than the
// declared size is written: a deflate entry that inflates past it fails.
std::expected<std::uint32_t, std::string> write_entry(const ZipArchive& zip, const ZipEntry& e, int fd,
                                                      std::atomic<std::uint64_t>* bytes_done) {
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
            crc = crc32_update(crc, buf.data(), *got);
            if (auto w = write_all(fd, buf.data(), *got); !w) return std::unexpected(w.error());
            if (bytes_done) *bytes_done += *got;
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
        crc = crc32_update(crc, data, n);
        if (bytes_done) *bytes_done += n;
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

// Free space where dest is or will be made (its nearest existing folder).
std::optional<std::uint64_t> free_space_for(std::string dest) {
    while (!dest.empty() && !is_folder(dest))
        dest = parent_path(dest);
    auto space = disk_space(dest.empty() ? "." : dest);
    if (!space) return std::nullopt;
    return space->available;
}

// A link entry waiting for every file to be written.
struct PendingLink {
    std::string rel;    // where the link goes, relative to dest
    std::string target; // the link's text as stored
};

std::vector<std::string> pieces(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

struct ResolvedLink {
    std::string text;     // the target written relative to the link's folder, ".." only in front
    std::string resolved; // the target relative to dest ("" for dest itself)
};

// The link's target resolved from its own folder without leaving dest;
// nothing when it is absolute or climbs out.
std::optional<ResolvedLink> resolve_inside(const std::string& rel, const std::string& target) {
    if (target.empty() || target.starts_with('/') || target.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> folder = pieces(rel);
    folder.pop_back();
    std::vector<std::string> at = folder;
    for (const std::string& p : pieces(target)) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            if (at.empty()) return std::nullopt;
            at.pop_back();
        } else {
            at.push_back(p);
        }
    }
    std::size_t common = 0;
    while (common < folder.size() && common < at.size() && folder[common] == at[common])
        ++common;
    ResolvedLink out;
    for (std::size_t i = common; i < folder.size(); ++i)
        out.text += out.text.empty() ? ".." : "/..";
    for (std::size_t i = common; i < at.size(); ++i) {
        if (!out.text.empty()) out.text += '/';
        out.text += at[i];
    }
    if (out.text.empty()) out.text = ".";
    for (std::size_t i = 0; i < at.size(); ++i)
        out.resolved += (i ? "/" : "") + at[i];
    return out;
}

// Makes the folders of rel below dest, refusing to pass through anything
// that is not a plain folder (a link made earlier in this pass).
bool plain_folders_to(const std::string& dest, const std::string& rel) {
    std::vector<std::string> parts = pieces(rel);
    parts.pop_back();
    std::string at = dest;
    for (const std::string& p : parts) {
        at += "/" + p;
        struct stat sb{};
        if (::lstat(at.c_str(), &sb) == 0) {
            if (!S_ISDIR(sb.st_mode)) return false;
        } else if (errno != ENOENT || (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)) {
            return false;
        }
    }
    return true;
}

bool links_unsupported(int err) {
    return err == EPERM || err == ENOSYS || err == EOPNOTSUPP;
}

// Creates the pending links; returns how many were made, adds the rest to skipped.
std::expected<std::uint64_t, std::string> make_links(const std::string& dest,
                                                     const std::vector<PendingLink>& links,
                                                     const std::unordered_map<std::string, mode_t>& files,
                                                     std::uint64_t& skipped) {
    std::unordered_map<std::string, std::string> resolved_of; // link rel -> target rel
    for (const PendingLink& l : links)
        if (auto r = resolve_inside(l.rel, l.target)) resolved_of[l.rel] = r->resolved;
    std::uint64_t made = 0;
    for (const PendingLink& l : links) {
        auto r = resolve_inside(l.rel, l.target);
        const std::string path = dest + "/" + l.rel;
        struct stat sb{};
        if (!r || !plain_folders_to(dest, l.rel) ||
            (::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
            ++skipped;
            continue;
        }
        const std::string folder = parent_path(path);
        // Beside the target, then renamed over whatever an earlier entry left there.
        static std::atomic<unsigned> serial{0};
        std::string tmp = folder + "/" + std::string(kPartPrefix) + std::to_string(::getpid()) + "-l" +
                          std::to_string(serial++);
        if (::symlink(r->text.c_str(), tmp.c_str()) == 0) {
            if (::rename(tmp.c_str(), path.c_str()) != 0) {
                int err = errno;
                ::unlink(tmp.c_str());
                return std::unexpected(os_error(err));
            }
            ++made;
            continue;
        }
        int err = errno;
        if (!links_unsupported(err)) return std::unexpected(os_error(err));
        // No links here: a link to a file of the archive becomes a copy of it.
        std::string to = r->resolved;
        for (int hops = 0; hops < 8 && resolved_of.contains(to); ++hops)
            to = resolved_of[to];
        auto file = files.find(to);
        if (file == files.end()) {
            ++skipped;
            continue;
        }
        int in = ::open((dest + "/" + to).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) {
            ++skipped;
            continue;
        }
        PartFile copy;
        auto c = copy.create(folder, file->second);
        if (c) c = copy_file_bytes(in, copy.fd());
        ::close(in);
        if (c) c = copy.commit(path);
        if (!c) return std::unexpected(c.error());
        ++made;
    }
    return made;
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

unsigned zip_entry_mode(const ZipEntry& e) {
    bool unix_made = (e.made_by >> 8) == 3;
    return unix_made && ((e.external_attr >> 16) & 0111) ? 0755 : 0644;
}

bool zip_entry_is_link(const ZipEntry& e) {
    return (e.made_by >> 8) == 3 && ((e.external_attr >> 16) & S_IFMT) == S_IFLNK;
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop) {
    return extract_zip(zip, dest, should_stop, nullptr);
}

std::expected<std::uint64_t, std::string> extract_zip(const ZipArchive& zip, const std::string& dest,
                                                      const std::function<bool()>& should_stop,
                                                      ExtractExtras* extras) {
    if (entries_overlap(zip)) return std::unexpected("overlapping entries");
    if (auto avail = free_space_for(dest); avail && declared_total(zip) > *avail)
        return std::unexpected(os_error(ENOSPC));
    std::uint64_t count = 0;
    std::string made_folder;
    std::unordered_set<std::string> swept;
    std::vector<PendingLink> links;
    std::unordered_map<std::string, mode_t> files; // written so far, with their modes
    std::atomic<std::uint64_t>* bytes_done = extras ? extras->bytes_done : nullptr;
    for (const ZipEntry& e : zip.entries) {
        if (should_stop && should_stop()) return std::unexpected(kCancelled);
        // System calls would cut the path at the NUL.
        if (e.name.find('\0') != std::string::npos) return std::unexpected("invalid name");
        auto rel = safe_relative_path(e.name);
        if (!rel) continue;
        const std::string target = dest + "/" + *rel;
        if (e.name.ends_with('/')) {
            if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
            continue;
        }
        const bool link = zip_entry_is_link(e);
        // A link's text is read at the top: its folders are made with the link.
        const std::string folder = link ? dest : parent_path(target);
        // Entries of one folder usually follow each other: create it once.
        if (folder != made_folder) {
            if (auto r = make_dirs(folder); !r) return std::unexpected(r.error());
            made_folder = folder;
            if (swept.insert(folder).second) remove_leftover_parts(folder);
        }
        if (!has_data(zip, e)) return std::unexpected("bad entry");
        if ((e.flags & 0x0001) || e.method == 99) return std::unexpected("encrypted entry");
        if (e.method != 0 && e.method != 8)
            return std::unexpected("unsupported method " + std::to_string(e.method));
        const mode_t mode = zip_entry_mode(e);
        PartFile part;
        if (auto r = part.create(folder, link ? 0600 : mode); !r) return std::unexpected(r.error());
        auto crc = write_entry(zip, e, part.fd(), link ? nullptr : bytes_done);
        if (!crc) return std::unexpected(crc.error());
        if (*crc != e.crc32) return std::unexpected("bad crc");
        if (link) {
            // The link's text, kept until every file is written.
            char buf[4096];
            ssize_t n = ::pread(part.fd(), buf, sizeof buf, 0);
            if (n > 0 && static_cast<std::size_t>(n) < sizeof buf)
                links.push_back({*rel, std::string(buf, static_cast<std::size_t>(n))});
            else if (extras)
                ++extras->links_skipped;
            continue;
        }
        if (auto r = part.commit(target); !r) return std::unexpected(r.error());
        files[*rel] = mode;
        ++count;
        if (extras && extras->files_done) ++*extras->files_done;
    }
    if (!links.empty()) {
        std::uint64_t skipped = 0;
        auto made = make_links(dest, links, files, skipped);
        if (!made) return std::unexpected(made.error());
        count += *made;
        if (extras) extras->links_skipped += skipped;
    }
    // Every entry the directory holds is written; the count field still
    // says otherwise.
    if (zip.count_mismatch) return std::unexpected("bad entry count");
    return count;
}
