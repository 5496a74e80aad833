/*
 * Extracts archive entries through temporary files written beside their targets, so a target name
 * appears only once its content is complete. A PartFile is created, filled through its descriptor
 * and committed by a rename; if it is destroyed before that, the temporary file goes with it.
 * Links come last: each target is worked out purely from its text, its folders are made, and the
 * link is placed, or replaced by a copy of an extracted file where links cannot be made. Names in
 * use are reported through note_live_part.
 */
#include "zip/extract_parts.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include "fileops/fsops.h"
#include "fsentry/fsentry.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Attempts at finding an unused temporary name before create gives up with the EEXIST error.
constexpr int kPartTries = 64;

// Splits at each slash and keeps empty pieces: "a//b" gives "a", "" and "b". Even an empty path
// gives one empty piece, so callers may drop the last piece without checking.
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

} // namespace

namespace extraction {

// The link's target resolved from its own folder without leaving dest;
// nothing when it is absolute or climbs out.
std::optional<ResolvedLink> resolve_inside(const std::string& rel, const std::string& target) {
    if (target.empty() || target.starts_with('/') || target.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> folder = pieces(rel);
    // The last piece is the link's own name; a relative target starts from the folder holding it.
    folder.pop_back();
    std::vector<std::string> at = folder;
    for (const std::string& p : pieces(target)) {
        if (p.empty() || p == ".") continue;
        if (p == "..") {
            // Already at dest, so one more step up would leave it. The check runs at each step, so
            // a target that climbs out and comes back is refused too.
            if (at.empty()) return std::nullopt;
            at.pop_back();
        } else {
            at.push_back(p);
        }
    }
    // The shortest relative text comes from dropping the shared leading folders. For rel "a/b/l"
    // and target "../b/./x", folder is a, b and at is a, b, x; two pieces are shared, so text is
    // "x" and resolved is "a/b/x".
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
    // The target is the link's own folder, and a symlink cannot have an empty text.
    if (out.text.empty()) out.text = ".";
    for (std::size_t i = 0; i < at.size(); ++i)
        out.resolved += (i ? "/" : "") + at[i];
    return out;
}

std::expected<void, std::string> PartFile::create(const std::string& folder, mode_t mode) {
    for (int tries = 0;; ++tries) {
        path_ = folder + "/" + part_file_name();
        // Announced before the open, so the file never exists on disk without being noted.
        note_live_part(path_, true);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) return {};
        // Saved first, because forget may change errno. Forgetting also clears path_, so the
        // destructor cannot unlink a file that already had this name.
        int err = errno;
        forget();
        if (err != EEXIST || tries + 1 == kPartTries) return std::unexpected(os_error(err));
    }
}

std::expected<void, std::string> PartFile::commit(const std::string& target) {
    int fd = fd_;
    // Cleared before close, whatever its result, so the destructor does not close the same number
    // twice. On failure path_ stays set and the destructor removes the file.
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(last_os_error());
    if (::rename(path_.c_str(), target.c_str()) != 0) return std::unexpected(last_os_error());
    forget();
    return {};
}

std::expected<void, std::string> PartFile::commit_new(const std::string& target) {
    // The data must reach the disk before the name does; otherwise a crash could leave the final
    // name on incomplete content.
    if (::fdatasync(fd_) != 0) return std::unexpected(last_os_error());
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return std::unexpected(last_os_error());
    if (auto r = rename_no_replace(path_, target); !r) return r;
    forget();
    return {};
}

PartFile::~PartFile() {
    if (fd_ >= 0) ::close(fd_);
    // An empty path_ means committed or never created, so there is nothing to remove.
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        forget();
    }
}

std::string too_large_error(const std::string& rel) {
    return "'" + lossy_utf8(rel) + "': files of 4 GiB or more do not fit on a FAT32 card";
}

void PartFile::forget() {
    note_live_part(path_, false);
    path_.clear();
}

std::optional<std::uint64_t> free_space_for(std::string dest) {
    // Climbs until a folder exists; a relative path may run out entirely, and then the current
    // folder is measured.
    while (!dest.empty() && !is_folder(dest))
        dest = parent_path(dest);
    auto space = disk_space(dest.empty() ? "." : dest);
    // Some FUSE drivers report no size at all: the free space is unknown.
    if (!space || space->total == 0) return std::nullopt;
    return space->available;
}

bool plain_folders_to(const std::string& dest, const std::string& rel) {
    std::vector<std::string> parts = pieces(rel);
    parts.pop_back();
    std::string at = dest;
    for (const std::string& p : parts) {
        at += "/" + p;
        struct stat sb{};
        // lstat rather than stat, so a link to a folder counts as a link and is refused.
        if (::lstat(at.c_str(), &sb) == 0) {
            if (!S_ISDIR(sb.st_mode)) return false;
        } else if (errno != ENOENT || (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)) {
            return false;
        }
    }
    return true;
}

bool links_unsupported(int err) {
    // symlink reports EPERM on Linux file systems that cannot hold links, so it is not treated as
    // a permission problem here.
    return err == EPERM || err == ENOSYS || err == EOPNOTSUPP;
}

std::expected<std::uint64_t, std::string> make_links(const std::string& dest,
                                                     const std::vector<PendingLink>& links,
                                                     const std::unordered_map<std::string, mode_t>& files,
                                                     std::uint64_t& skipped) {
    // Filled before any link is made, so a chain can be followed whatever order its links come in.
    // For a repeated rel the last resolvable entry wins.
    std::unordered_map<std::string, std::string> resolved_of; // link rel -> target rel
    for (const PendingLink& l : links)
        if (auto r = resolve_inside(l.rel, l.target)) resolved_of[l.rel] = r->resolved;
    std::uint64_t made = 0;
    for (const PendingLink& l : links) {
        auto r = resolve_inside(l.rel, l.target);
        const std::string path = dest + "/" + l.rel;
        struct stat sb{};
        // A folder already at the link's place is kept: rename could not replace it with a link,
        // and that would end the whole run instead of skipping one entry.
        if (!r || !plain_folders_to(dest, l.rel) ||
            (::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
            ++skipped;
            continue;
        }
        const std::string folder = parent_path(path);
        // Beside the target, then renamed over whatever an earlier entry left there.
        std::string tmp = folder + "/" + part_file_name();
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
        // Follows links that point to other links: with a to b and b to file f, to goes from "b"
        // to "f". The limit of 8 ends a cycle, whose name is then normally not in files and is
        // skipped.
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
        // Any failure below leaves the copy uncommitted, and its destructor removes the temporary
        // file.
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

} // namespace extraction
