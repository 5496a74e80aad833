#include "fileops/trash.h"
#include "base/env.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when `path` is a real folder (not a link to one) that holds `inner`,
// compared after resolving links on both sides.
bool folder_holds(const std::string& path, const std::string& inner) {
    // lstat sees a link as a link, so a link to a folder is never taken to hold anything.
    struct stat sb{};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    char* outer_real = ::realpath(path.c_str(), nullptr);
    char* inner_real = ::realpath(inner.c_str(), nullptr);
    // realpath gives null when a path cannot be resolved, which makes the answer false; free
    // accepts null, so both results can be freed either way.
    bool holds = outer_real && inner_real && path_within(inner_real, outer_real);
    std::free(outer_real);
    std::free(inner_real);
    return holds;
}

// A record name that stays inside the batch folder.
bool plain_name(const std::string& name) {
    // Without the slash test, a recorded name such as "../x" would lead out of the batch once
    // joined to it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::string trash_root(const std::optional<std::string>& save_dir, const std::optional<std::string>& home) {
    if (save_dir) return *save_dir + "/trash";
    if (home) return *home + "/.local/share/vek-files/trash";
    return "/tmp/vek-files/trash";
}

std::string trash_root() {
    ConfigEnv e = ConfigEnv::from_process();
    return trash_root(e.save_dir, e.home);
}

std::string restore_line(const std::string& path, const std::string& name_in_batch) {
    // Raw bytes: the name must come back exactly as it was.
    return parent_path(path) + "\t" + name_in_batch + "\n";
}

namespace {

#ifndef STATX_MNT_ID
// System headers that lack this flag still build; stx_mask tells at run time whether the mount id
// was really filled in.
#define STATX_MNT_ID 0x00001000U
#endif

// Identity of the mount holding path (its mount id, else its device).
std::optional<std::uint64_t> mount_of(const std::string& path) {
    struct statx sx{};
    // The link itself is looked at, not its target, because the answer must be about the place
    // that holds the path.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return std::nullopt;
    if (sx.stx_mask & STATX_MNT_ID) return sx.stx_mnt_id;
    // The top bit keeps device numbers apart from ordinary mount ids. Device 8:1 becomes
    // 0x8000000800000001.
    return (std::uint64_t{sx.stx_dev_major} << 32 | sx.stx_dev_minor) | (std::uint64_t{1} << 63);
}

// The nearest folder of path (itself or an ancestor) that exists.
std::string existing_ancestor(std::string p) {
    // A bin that has not been made yet has no mount of its own, so the nearest existing folder
    // above it answers instead.
    while (!p.empty() && !exists_no_follow(p))
        p = parent_path(p);
    return p.empty() ? "/" : p;
}

// Returns an empty string when the path cannot be resolved.
std::string resolved(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string s = r;
    std::free(r);
    return s;
}

// The mount point holding the folder (the longest one that is a prefix).
std::string mount_top(const std::string& folder) {
    std::string real = resolved(folder);
    if (real.empty()) return {};
    std::string best;
    for (const auto& point : mount_points()) {
        // The added slash stops the mount "/mnt/sd" from claiming "/mnt/sdcard/x".
        bool holds = point == "/" || real == point || real.starts_with(point + "/");
        // "/" holds every resolved path, so the longest match has to win: for "/mnt/sd/a" that is
        // "/mnt/sd" if it is mounted.
        if (holds && point.size() >= best.size()) best = point;
    }
    return best;
}

// Working state of one bin during a single move; root is the key by which later entries find the
// same batch again.
struct Bin {
    std::string root;
    std::string batch;
    std::string record_path;
    // Holds only the lines of entries that have moved, so writing it out again drops the line of a
    // failed move.
    std::string record;
    std::size_t moved = 0;
};

// Makes a folder named after the time, adding a counter while the name is taken: "1700000000",
// then "1700000000-1", then "1700000000-2". A time before 1970 counts as 0.
std::expected<std::string, std::string> make_batch(const std::string& root, std::int64_t now_seconds) {
    if (auto r = make_dirs(root); !r) return std::unexpected(r.error());
    std::string stamp = std::to_string(now_seconds < 0 ? 0 : now_seconds);
    std::string batch = join_path(root, stamp);
    for (unsigned long n = 1;; ++n) {
        if (!exists_no_follow(batch)) {
            if (::mkdir(batch.c_str(), 0777) == 0) return batch;
            // EEXIST means the name was taken between the check and mkdir, so the next number is
            // tried; any other error would repeat and ends the loop.
            if (errno != EEXIST) return std::unexpected(last_os_error());
        }
        batch = join_path(root, stamp + "-" + std::to_string(n));
    }
}

} // namespace

// Compares the mount of the entry's parent folder with that of the bin, because a rename can only
// work within one mount. If either mount or the mount point cannot be found, the answer falls back
// to root.
std::string trash_for(const std::string& path, const std::string& root) {
    std::string parent = parent_path(path);
    if (parent.empty()) parent = "/";
    auto here = mount_of(parent), home = mount_of(existing_ancestor(root));
    if (!here || !home || *here == *home) return root;
    std::string top = mount_top(parent);
    if (top.empty()) return root;
    return join_path(top, kVolumeTrashName);
}

std::vector<std::string> volume_trash_roots() {
    std::vector<std::string> out;
    for (const auto& point : mount_points()) {
        std::string bin = join_path(point, kVolumeTrashName);
        struct stat sb{};
        if (::lstat(bin.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) continue;
        // The mount list may name the same point more than once, and a bin must not be returned
        // twice.
        if (std::find(out.begin(), out.end(), bin) == out.end()) out.push_back(bin);
    }
    return out;
}

std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root) {
    return move_to_trash(paths, root, static_cast<std::int64_t>(std::time(nullptr)));
}

std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root, std::int64_t now_seconds) {
    auto r = move_to_trash_batches(paths, root, now_seconds);
    if (!r) return std::unexpected(r.error());
    // front is valid here because move_to_trash_batches reports an empty list of batches as a
    // failure.
    return r->front();
}

std::expected<std::vector<std::string>, TrashFailure>
move_to_trash_batches(const std::vector<std::string>& paths, const std::string& root,
                      std::int64_t now_seconds) {
    return move_to_trash_batches(paths, root, now_seconds, TrashOptions{});
}

std::expected<std::vector<std::string>, TrashFailure>
move_to_trash_batches(const std::vector<std::string>& paths, const std::string& root,
                      std::int64_t now_seconds, const TrashOptions& options) {
    const CancelCheck stop = options.cancel ? CancelCheck(options.cancel) : CancelCheck(never_cancel);
    if (paths.empty()) return std::unexpected(TrashFailure{"nothing to delete", "", 0, {}});
    // What the bin cannot take is refused before anything moves.
    for (const auto& p : paths) {
        // A record line holds the parent and the name between a tab and a line feed.
        if (p.find_first_of("\t\n") != std::string::npos)
            return std::unexpected(TrashFailure{"name holds a tab or line feed", "", 0, {}});
        struct stat sb{};
        if (::lstat(p.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode) && has_mount_below(p))
            return std::unexpected(TrashFailure{os_error(EBUSY), "", 0, {}});
    }
    std::vector<Bin> bins;
    std::optional<std::string> error;
    // The bin for an entry: its own volume's if that can be made, else `root`.
    auto bin_for = [&](const std::string& p) -> Bin* {
        std::string want = trash_for(p, root);
        for (const std::string& r : {want, root}) {
            for (auto& b : bins)
                if (b.root == r) return &b;
            auto batch = make_batch(r, now_seconds);
            if (!batch) {
                if (r != root) continue;
                error = batch.error();
                return nullptr;
            }
            bins.push_back({r, *batch, join_path(*batch, ".restore"), "", 0});
            return &bins.back();
        }
        return nullptr;
    };
    std::size_t moved = 0;
    // Each entry in the bin: where it was, where it is, the line recording it.
    struct Moved {
        std::size_t bin; // into bins, which grows
        std::string from, to, line;
    };
    std::vector<Moved> done;
    for (const auto& p : paths) {
        std::string name = last_component(p);
        if (name.empty()) continue;
        if (stop()) {
            error = kCancelled;
            break;
        }
        // A rename moves no bytes: the entry's own count fills the bar.
        std::uint64_t size = options.bytes_done ? entry_bytes(p, never_cancel) : 0;
        std::uint64_t before = options.bytes_done ? options.bytes_done->load() : 0;
        // A folder holding the bin cannot go into it; the rename refuses and
        // the fallback copy would copy the bin into itself.
        Bin* b = bin_for(p);
        if (!b) break;
        if (folder_holds(p, b->batch)) {
            error = os_error(EINVAL);
            break;
        }
        // The record and its temporary file are never an entry's name in the batch.
        auto reserved = [&](const std::string& q) {
            return q == b->record_path || q.starts_with(b->record_path + ".tmp-");
        };
        std::string dest = unique_destination(b->batch, name, reserved);
        // The record names the entry before it moves, so a moved entry is
        // never unrecorded; a line whose entry did not move is taken out again.
        std::string line = restore_line(p, last_component(dest));
        if (auto w = write_file_atomic(b->record_path, b->record + line); !w) {
            error = w.error();
            break;
        }
        if (auto r = move_entry(p, dest, stop, options.bytes_done); !r) {
            error = r.error();
            if (b->record.empty())
                ::unlink(b->record_path.c_str());
            else
                (void)write_file_atomic(b->record_path, b->record);
            break;
        }
        b->record += line;
        ++b->moved;
        ++moved;
        done.push_back({static_cast<std::size_t>(b - bins.data()), p, dest, line});
        if (options.bytes_done) options.bytes_done->store(before + size);
        if (options.items_done) options.items_done->fetch_add(1);
    }
    if (error && options.whole) {
        // Back where they were, the last one first; one that cannot go back
        // stays recorded in its batch.
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (exists_no_follow(it->from) || !move_entry(it->to, it->from, never_cancel)) continue;
            Bin& b = bins[it->bin];
            if (auto at = b.record.find(it->line); at != std::string::npos)
                b.record.erase(at, it->line.size());
            --b.moved;
            --moved;
        }
        for (auto& b : bins)
            if (b.moved > 0) (void)write_file_atomic(b.record_path, b.record);
    }
    std::vector<std::string> batches;
    for (const auto& b : bins) {
        if (b.moved == 0) {
            ::unlink(b.record_path.c_str());
            ::rmdir(b.batch.c_str());
        } else {
            batches.push_back(b.batch);
        }
    }
    if (error || batches.empty()) {
        std::string first = batches.empty() ? "" : batches.front();
        return std::unexpected(TrashFailure{error.value_or("nothing to delete"), first, moved, batches});
    }
    return batches;
}

// Handles each record line on its own, so one entry that cannot go back does not stop the others.
// The result counts entries moved back and may be 0 without being an error; only an unreadable
// record is one.
std::expected<std::size_t, std::string> restore_batch(const std::string& batch) {
    std::string record_path = join_path(batch, ".restore");
    auto text = read_file_or_error(record_path);
    if (!text) return std::unexpected(text.error());
    std::string kept;
    bool any_kept = false;
    std::size_t count = 0;
    std::size_t i = 0;
    const std::string& t = *text;
    while (i < t.size()) {
        std::size_t e = t.find('\n', i);
        // A last line without a line feed is still read; i then passes the end and the loop stops.
        if (e == std::string::npos) e = t.size();
        std::string line = t.substr(i, e - i);
        i = e + 1;
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string parent = line.substr(0, tab), name = line.substr(tab + 1);
        auto keep = [&] {
            kept += line + "\n";
            any_kept = true;
        };
        std::string item = join_path(batch, name);
        struct stat ib{}, pb{};
        // The item is checked with lstat so that a broken link still counts as present, the parent
        // with stat so that a link to a folder will do.
        if (!plain_name(name) || ::lstat(item.c_str(), &ib) != 0 || ::stat(parent.c_str(), &pb) != 0 ||
            !S_ISDIR(pb.st_mode)) {
            keep();
            continue;
        }
        std::string dest = unique_destination(parent, name);
        if (move_entry(item, dest, never_cancel))
            ++count;
        else
            keep();
    }
    // Kept lines become the new record, so a later call tries just those; with none kept the batch
    // is removed, record included.
    if (any_kept)
        (void)write_file_atomic(record_path, kept);
    else
        (void)remove_path(batch);
    return count;
}

// Counts what lies directly in the bin, so a batch of five entries adds 1. The bin folder itself
// stays, and one that cannot be read gives 0.
std::size_t empty_trash(const std::string& root) {
    auto names = folder_names(root);
    if (!names) return 0;
    std::size_t count = 0;
    for (const auto& n : *names)
        if (remove_path(join_path(root, n))) ++count;
    return count;
}
