/*
 * Copies, moves, renames and removes entries, with cancelling, progress and leftover cleaning. For
 * a copy, copy_top builds the entry under a temporary part name beside the destination and renames
 * it into place once complete; below that point the walk goes by folder descriptors, and one
 * CopyCtx carries the cancel check, counters, report and loop guards. A move takes two calls:
 * move_copy renames or copies, then move_finish flushes the destinations and removes the sources.
 * Part names carry the process number, and a locked set of live parts tells sweep_leftovers which
 * ones are still in use.
 */
#include "fileops/fsops.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fsentry/fsentry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef STATX_ATTR_MOUNT_ROOT
// Fallback for system headers that lack the constant; whether the running kernel fills in the bit
// is asked separately through stx_attributes_mask.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

// A dangling link counts as existing, because its name is taken and a rename onto it would replace
// the link.
bool exists_no_follow(const std::string& path) {
    struct stat sb{};
    return ::lstat(path.c_str(), &sb) == 0;
}

namespace {

std::unexpected<std::string> fail(int err) {
    return std::unexpected(os_error(err));
}

// Owns one descriptor and closes it on every return path. Copying is disabled because two owners
// would close the same number twice, the second time perhaps hitting a file opened meanwhile.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

using Id = std::pair<dev_t, ino_t>;

// The cancel check is read at least this often inside a file.
constexpr std::size_t kSlice = std::size_t{8} << 20;

// Identities of the folders being copied (bind-mount loops) and of the top
// destination folder (a copy into its own tree).
struct CopyCtx {
    const CancelCheck* check = nullptr;
    std::atomic<std::uint64_t>* bytes = nullptr;
    // A stack, not a history: it holds the source folders the walk is inside now. The same folder
    // met twice side by side is copied twice; met inside itself it is a loop.
    std::vector<Id> open_folders;
    Id dest_root{0, 0};
    bool have_root = false;
    // Destination folders already swept in this job. A merge calls copy_top once per entry, and
    // without this set each call would list the same folder again.
    std::set<std::string> cleaned;
    CopyReport* report = nullptr;
    // Read from the destination's folder by the first copy_top and then reused for the whole tree,
    // which assumes that the destination stays on one file system.
    FsKind kind = FsKind::Other;
    bool kind_known = false;
    std::vector<std::string> rel; // names from the top of the copy down to the folder being copied
    bool stop() const { return check && *check && (*check)(); }
    // Relaxed order is enough because the counter only shows progress; no other data is published
    // through it.
    void add(std::uint64_t n) const {
        if (bytes) bytes->fetch_add(n, std::memory_order_relaxed);
    }
};

// O_EXCL makes the copy fail on an existing name instead of writing into a file or through a link
// found there.
constexpr int kOutFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
// O_NONBLOCK keeps a pipe swapped in meanwhile from blocking the open; it
// does not change reads of a regular file.
constexpr int kInFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// Unlike a plain parent path, the result can always be handed to open: when there is no parent
// part, "/notes" gives "/" and a bare "notes" gives ".".
std::string folder_of(const std::string& path) {
    std::string p = parent_path(path);
    return p.empty() ? (path.starts_with("/") ? "/" : ".") : p;
}

// Errors that may mean only that this kernel call does not serve this pair of files, such as EXDEV
// for two file systems or EBADF for an append-mode output. Treating them as a reason to try the
// next way loses nothing, since a real fault shows up again in the plain read and write.
bool kernel_copy_unsupported(int err) {
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EPERM ||
           err == ENOTSUP || err == EBADF;
}

// Copies [off, end) of `in` to the same offsets of `out`, in slices with a
// cancel check between them. `way` remembers which call works for this pair:
// 0 copy_file_range, 1 sendfile, 2 read and write.
std::expected<void, std::string> copy_range(int in, int out, off_t off, off_t end, int& way,
                                            const CopyCtx& ctx) {
    std::unique_ptr<char[]> buf;
    // off moves only by what a call reports as copied, so a short copy or a switch to another way
    // resumes at the exact byte reached.
    while (off < end) {
        if (ctx.stop()) return std::unexpected(std::string(kCancelled));
        std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - off, static_cast<off_t>(kSlice)));
        ssize_t n = -1;
        if (way == 0) {
            // Offsets are passed as copies, which leaves the file positions of both descriptors
            // alone and keeps off unchanged if the call fails.
            off_t in_off = off, out_off = off;
            n = ::copy_file_range(in, &in_off, out, &out_off, want, 0);
            if (n < 0 && errno != EINTR && kernel_copy_unsupported(errno)) {
                // The choice is written back through the caller's variable, so the later ranges of
                // a sparse file go straight to the way that worked.
                way = 1;
                continue;
            }
        } else if (way == 1) {
            // sendfile takes an offset for the input only and writes at the output's own position,
            // so that position has to be set before each call.
            if (::lseek(out, off, SEEK_SET) < 0) return fail(errno);
            off_t in_off = off;
            n = ::sendfile(out, in, &in_off, want);
            if (n < 0 && errno != EINTR && kernel_copy_unsupported(errno)) {
                way = 2;
                continue;
            }
        } else {
            // The 1 MiB buffer is allocated only when both kernel calls have been given up, and is
            // then reused for the rest of the range.
            if (!buf) buf.reset(new char[std::size_t{1} << 20]);
            std::size_t chunk = std::min(want, std::size_t{1} << 20);
            n = ::pread(in, buf.get(), chunk, off);
            if (n > 0) {
                std::size_t got = static_cast<std::size_t>(n);
                // pwrite may take fewer bytes than asked, so the loop goes on until the whole
                // block is out; off advances only afterwards.
                for (std::size_t put = 0; put < got;) {
                    ssize_t w = ::pwrite(out, buf.get() + put, got - put, off + static_cast<off_t>(put));
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        return fail(errno);
                    }
                    put += static_cast<std::size_t>(w);
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) {
            // The file ended early (shrunk meanwhile), or the kernel call
            // reports 0 for files whose size it does not know: try the next way.
            if (way < 2) {
                ++way;
                continue;
            }
            return {};
        }
        off += n;
        ctx.add(static_cast<std::uint64_t>(n));
    }
    return {};
}

// Bytes of an open regular file of the given status; holes stay holes.
std::expected<void, std::string> copy_bytes(int in, int out, const struct stat& sb, const CopyCtx& ctx) {
    // A clone takes the whole file in one call, so its size is added to the progress at once. Any
    // failure just leads on to the real copy.
    if (::ioctl(out, FICLONE, in) == 0) {
        ctx.add(static_cast<std::uint64_t>(sb.st_size));
        return {};
    }
    int way = 0;
    off_t size = sb.st_size;
    // st_blocks counts units of 512 bytes whatever the file system's block size. A file of 1048576
    // bytes with 8 blocks occupies 4096 bytes, so it has holes or is stored compactly, and asking
    // for its data ranges is worthwhile.
    bool sparse = size > 0 && static_cast<off_t>(sb.st_blocks) * 512 < size;
    if (sparse) {
        off_t off = 0;
        bool seek_ok = true;
        while (off < size) {
            off_t data = ::lseek(in, off, SEEK_DATA);
            // SEEK_DATA gives the start of the next data at or after off, and SEEK_HOLE below
            // gives its end; the end of the file counts as a hole, so the last data range also has
            // an end.
            if (data < 0) {
                if (errno == ENXIO) break; // only a hole is left
                seek_ok = false;
                break;
            }
            off_t hole = ::lseek(in, data, SEEK_HOLE);
            if (hole < 0) {
                seek_ok = false;
                break;
            }
            // The hole may lie past the size first read if the file grew, hence the min.
            if (auto r = copy_range(in, out, data, std::min(hole, size), way, ctx); !r) return r;
            off = hole;
        }
        if (seek_ok) {
            // Sets the full length without writing: a hole at the end would otherwise be missing
            // and the copy too short.
            if (::ftruncate(out, size) != 0) return fail(errno);
            return {};
        }
        // The search for data failed part way. Everything before off is already in place, so only
        // the rest is copied as plain bytes; with off still 0 the ordinary copy below does it all.
        if (off > 0) {
            if (auto r = copy_range(in, out, off, size, way, ctx); !r) return r;
            return {};
        }
    }
    if (auto r = copy_range(in, out, 0, size, way, ctx); !r) return r;
    // A file that grew meanwhile: copy on to its end.
    for (;;) {
        struct stat now{};
        // Each round copies only the bytes between the old and the new end, and the loop stops as
        // soon as the size no longer grows or cannot be read.
        if (::fstat(in, &now) != 0 || now.st_size <= size) return {};
        off_t from = size;
        size = now.st_size;
        if (auto r = copy_range(in, out, from, size, way, ctx); !r) return r;
    }
}

std::expected<void, std::string> copy_open_file(int in, int dst_dir, const std::string& dst_name,
                                                const CopyCtx& ctx) {
    struct stat sb{};
    // The status is taken from the open descriptor, so the type check and the size hold for the
    // file actually read, even if the name was given to something else meanwhile.
    if (::fstat(in, &sb) != 0) return fail(errno);
    if (!S_ISREG(sb.st_mode)) return std::unexpected(std::string(kSpecialFile));
    Fd out(::openat(dst_dir, dst_name.c_str(), kOutFlags, 0666));
    if (out.fd < 0) return fail(errno);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (auto r = copy_bytes(in, out.fd, sb, ctx); !r) return r;
    // Permission bits only: a set-user-ID bit copied by root would make the
    // copy run as root.
    ::fchmod(out.fd, sb.st_mode & 0777); // best effort
    int fd = out.fd;
    // Ownership leaves the guard before the explicit close, because the descriptor number may be
    // in use again by the time the guard's destructor runs.
    out.fd = -1;
    // Some file systems report a failed write only at close, so the result counts. EINTR is no
    // failure here: Linux has released the descriptor already and a second close must not follow.
    if (::close(fd) != 0 && errno != EINTR) return fail(errno);
    return {};
}

std::expected<void, std::string> copy_link(int src_dir, const std::string& src_name, int dst_dir,
                                           const std::string& dst_name) {
    // readlinkat cuts a long target without an error, and a result that fills the buffer exactly
    // may be cut. Such a result doubles the buffer and reads again; only a shorter one is accepted
    // as whole.
    std::string target(PATH_MAX, '\0');
    for (;;) {
        ssize_t n = ::readlinkat(src_dir, src_name.c_str(), target.data(), target.size());
        if (n < 0) return fail(errno);
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.c_str(), dst_dir, dst_name.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::string> copy_contents_fd(int src_fd, int dst_fd, CopyCtx& ctx);

// Copies the folder open as src_fd into the new folder dst_dir/dst_name.
std::expected<void, std::string> copy_folder_at(int src_fd, int dst_dir, const std::string& dst_name,
                                                CopyCtx& ctx) {
    struct stat sb{};
    if (::fstat(src_fd, &sb) != 0) return fail(errno);
    Id id{sb.st_dev, sb.st_ino};
    // Copying a folder into its own tree makes the walk meet the destination it is filling.
    // Stopping there with ELOOP keeps the copy from nesting without end.
    if (ctx.have_root && id == ctx.dest_root) return fail(ELOOP);
    // Catches a folder reached again from inside itself, as a bind mount allows; links cannot
    // cause this, since they are copied as links.
    for (const auto& o : ctx.open_folders)
        if (o == id) return fail(ELOOP);
    if (::mkdirat(dst_dir, dst_name.c_str(), 0777) != 0) return fail(errno);
    Fd out(::openat(dst_dir, dst_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (out.fd < 0) return fail(errno);
    // Only the outermost destination folder is recorded. Deeper ones are reached only through it,
    // so one identity is enough to notice a copy into its own tree.
    if (!ctx.have_root) {
        struct stat db{};
        if (::fstat(out.fd, &db) == 0) {
            ctx.dest_root = {db.st_dev, db.st_ino};
            ctx.have_root = true;
        }
    }
    ctx.open_folders.push_back(id);
    auto r = copy_contents_fd(src_fd, out.fd, ctx);
    ctx.open_folders.pop_back();
    return r;
}

std::expected<void, std::string> copy_child_uncounted(int src_dir, const std::string& src_name,
                                                      unsigned char dtype, int dst_dir,
                                                      const std::string& dst_name, CopyCtx& ctx);

// One entry into a new name: a folder with its contents, a link as a link,
// a file as bytes; anything else fails with the special-file text.
std::expected<void, std::string> copy_child(int src_dir, const std::string& src_name, unsigned char dtype,
                                            int dst_dir, const std::string& dst_name, CopyCtx& ctx) {
    // Counting happens only after success, so a folder is counted after its contents, and entries
    // left out for their names are not counted.
    auto r = copy_child_uncounted(src_dir, src_name, dtype, dst_dir, dst_name, ctx);
    if (r && ctx.report) ++ctx.report->copied;
    return r;
}

std::expected<void, std::string> copy_child_uncounted(int src_dir, const std::string& src_name,
                                                      unsigned char dtype, int dst_dir,
                                                      const std::string& dst_name, CopyCtx& ctx) {
    // The type from the listing saves one status call per file. It is only a hint, and
    // copy_open_file checks the open file again.
    if (dtype == DT_REG) {
        Fd in(::openat(src_dir, src_name.c_str(), kInFlags));
        if (in.fd >= 0) return copy_open_file(in.fd, dst_dir, dst_name, ctx);
        // O_NOFOLLOW answers ELOOP when the name is now a link; the code below then looks at the
        // entry afresh and copies the link itself.
        if (errno != ELOOP) return fail(errno); // else replaced by a link meanwhile
    }
    struct stat lb{};
    if (::fstatat(src_dir, src_name.c_str(), &lb, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    if (S_ISLNK(lb.st_mode)) return copy_link(src_dir, src_name, dst_dir, dst_name);
    if (S_ISDIR(lb.st_mode)) {
        Fd in(::openat(src_dir, src_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (in.fd < 0) return fail(errno);
        return copy_folder_at(in.fd, dst_dir, dst_name, ctx);
    }
    if (!S_ISREG(lb.st_mode)) return std::unexpected(std::string(kSpecialFile));
    Fd in(::openat(src_dir, src_name.c_str(), kInFlags));
    if (in.fd < 0) return fail(errno);
    return copy_open_file(in.fd, dst_dir, dst_name, ctx);
}

std::expected<std::vector<std::pair<std::string, unsigned char>>, std::string> read_names(int dir_fd) {
    // closedir also closes the descriptor it was given, so the stream gets a duplicate and dir_fd
    // stays with the caller. Both share one read position: after this call dir_fd stands at the
    // end of the listing, and a second read_names on it would need a rewind first.
    int dup = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return fail(errno);
    DirPtr d(::fdopendir(dup));
    if (!d) {
        int err = errno;
        ::close(dup);
        return fail(err);
    }
    std::vector<std::pair<std::string, unsigned char>> names;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (dirent* e = ::readdir(d.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(std::move(n), e->d_type);
        errno = 0;
    }
    if (errno != 0) return fail(errno);
    return names;
}

std::expected<void, std::string> copy_contents_fd(int src_fd, int dst_fd, CopyCtx& ctx) {
    // The names are read completely before the first entry is copied, so entries created during
    // the copy do not change the listing being walked.
    auto names = read_names(src_fd);
    if (!names) return std::unexpected(names.error());
    for (const auto& [n, type] : *names) {
        if (ctx.stop()) return std::unexpected(std::string(kCancelled));
        // A name the destination refuses does not stop the job: it is noted and its siblings go
        // on. The noted path starts below the top of the copy, so "b:c" inside folder "a" is
        // reported as "a/b:c", the form remove_path_keeping expects.
        if (!name_allowed_on(ctx.kind, n)) {
            if (ctx.report) {
                std::string rel;
                for (const auto& piece : ctx.rel)
                    rel += piece + "/";
                ctx.report->skip(n, rel + n);
            }
            continue;
        }
        ctx.rel.push_back(n);
        auto r = copy_child(src_fd, n, type, dst_fd, n, ctx);
        ctx.rel.pop_back();
        if (!r) return r;
    }
    return {};
}

void clean_leftovers(const std::string& folder, CopyCtx& ctx) {
    if (!ctx.cleaned.insert(folder).second) return;
    sweep_leftovers(folder);
}

std::expected<void, std::string> merge_into(const std::string& source, const std::string& destination,
                                            CopyCtx& ctx);

// Copies `source` to `destination` through a temporary name beside it.
std::expected<void, std::string> copy_top(const std::string& source, const std::string& destination,
                                          CopyCtx& ctx) {
    if (ctx.stop()) return std::unexpected(std::string(kCancelled));
    struct stat sb{};
    if (::lstat(source.c_str(), &sb) != 0) return fail(errno);
    std::string parent = folder_of(destination);
    if (!ctx.kind_known) {
        // Asked with the parent's path before that folder may exist, because the name check has to
        // come before make_dirs creates anything.
        ctx.kind = dest_fs_kind(parent);
        ctx.kind_known = true;
    }
    // Refused by the destination's file system: reported and left out
    // before anything is written.
    if (std::string name = last_component(destination); !name_allowed_on(ctx.kind, name)) {
        // An empty relative path stands for the entry itself; move_copy looks for it to learn that
        // nothing was copied.
        if (ctx.report) ctx.report->skip(name, "");
        return {};
    }
    if (!exists_no_follow(parent))
        if (auto r = make_dirs(parent); !r) return r;
    clean_leftovers(parent, ctx);
    struct stat db{};
    if (S_ISDIR(sb.st_mode) && ::lstat(destination.c_str(), &db) == 0 && S_ISDIR(db.st_mode))
        return merge_into(source, destination, ctx);
    std::string temp = join_path(parent, part_file_name());
    // Registered before the file is created, so a sweep on another thread cannot take the part for
    // a leftover in between.
    note_live_part(temp, true);
    // DT_UNKNOWN makes copy_child look up the type itself, and AT_FDCWD lets the full paths pass
    // as names.
    auto r = copy_child(AT_FDCWD, source, DT_UNKNOWN, AT_FDCWD, temp, ctx);
    if (r) {
        // A folder never replaces anything; a file replaces a file, as a copy
        // onto an existing file always did, but only once it is complete.
        if (S_ISDIR(sb.st_mode))
            r = rename_no_replace(temp, destination);
        else if (::rename(temp.c_str(), destination.c_str()) != 0)
            r = fail(errno);
    }
    if (!r) (void)remove_path(temp); // the copy's own error is the one reported
    // Comes after the rename or the removal; earlier, a sweep could delete the part while it is
    // still needed.
    note_live_part(temp, false);
    return r;
}

// Copies the entries of the folder `source` into the existing folder
// `destination`, each through a temporary name.
std::expected<void, std::string> merge_into(const std::string& source, const std::string& destination,
                                            CopyCtx& ctx) {
    Fd in(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (in.fd < 0) return fail(errno);
    struct stat sb{}, db{};
    if (::fstat(in.fd, &sb) != 0) return fail(errno);
    if (::stat(destination.c_str(), &db) != 0) return fail(errno);
    Id id{sb.st_dev, sb.st_ino};
    // Source and destination are the same folder, perhaps reached through different paths; merging
    // would copy each entry onto itself.
    if (id == Id{db.st_dev, db.st_ino}) return fail(ELOOP);
    for (const auto& o : ctx.open_folders)
        if (o == id) return fail(ELOOP);
    if (!ctx.have_root) {
        ctx.dest_root = {db.st_dev, db.st_ino};
        ctx.have_root = true;
    }
    auto names = read_names(in.fd);
    if (!names) return std::unexpected(names.error());
    ctx.open_folders.push_back(id);
    std::expected<void, std::string> r;
    for (const auto& [n, type] : *names) {
        // Part names belong to running or broken copies, not to the folder's contents, so they are
        // not carried over.
        if (n.starts_with(kPartPrefix)) continue;
        r = copy_top(join_path(source, n), join_path(destination, n), ctx);
        if (!r) break;
    }
    ctx.open_folders.pop_back();
    return r;
}

// True when the folder at dir_fd/name (status sb, parent on parent_dev) is
// the root of a mounted file system.
bool mount_root_at(int dir_fd, const char* name, const struct stat& sb, dev_t parent_dev) {
    struct statx sx{};
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return sb.st_dev != parent_dev;
}

// Called by open_remove_frame just before each folder is opened, which is the moment between
// choosing a name and entering it. An unset hook tests false and is skipped.
RemoveHook& remove_hook() {
    static RemoveHook hook;
    return hook;
}

// Folders deeper than this below the top have their streams closed while
// the walk is below them, and are found again through "..".
constexpr std::size_t kOpenFolders = 48;

// One level of the walk in remove_folder_at. Device and inode are kept so that a level whose
// stream was closed can be recognised when it is opened again.
struct RemoveFrame {
    DIR* dir = nullptr; // null while closed (deep walks)
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name; // name in the parent folder
    bool made_progress = false;
    bool kept = false; // holds an entry that stays
    int fd() const { return dir ? ::dirfd(dir) : -1; }
};

// Opens the folder parent_fd/name without following a link and checks it is
// on `dev` and not the root of another mount. ENOTDIR when what is there now
// is not a folder (a link swapped in, or a file).
std::expected<RemoveFrame, int> open_remove_frame(int parent_fd, const char* name, dev_t dev) {
    if (remove_hook()) remove_hook()(name);
    int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // Both answers mean that the name no longer leads to a folder, so the callers need to handle
    // only ENOTDIR.
    if (fd < 0) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
    struct statx sx{};
    // Asks about the open descriptor, not the name, so the folder checked here is exactly the one
    // whose entries are removed.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    dev_t here = ::makedev(sx.stx_dev_major, sx.stx_dev_minor);
    bool mount_root =
        (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // Another device or a mount root means that the walk would leave the file system it was
    // started on; EBUSY ends it before anything inside is touched.
    if (here != dev || mount_root) {
        ::close(fd);
        return std::unexpected(EBUSY);
    }
    RemoveFrame f;
    f.dir = ::fdopendir(fd);
    if (!f.dir) {
        int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    f.dev = here;
    f.ino = sx.stx_ino;
    f.name = name;
    return f;
}

// Removes the folder parent_fd/name and everything in it, walking by folder
// descriptors: every name is resolved inside a folder already open, so a
// folder swapped for a link meanwhile is removed as a link, never entered.
// At most kOpenFolders streams are open whatever the depth.
// Entries whose paths below the top are in `keep` stay, with the folders
// holding them; the result says whether anything stayed.
std::expected<bool, std::string> remove_folder_at(int parent_fd, const std::string& name, dev_t dev,
                                                  const std::set<std::string>* keep = nullptr) {
    std::vector<RemoveFrame> frames;
    auto close_all = [&] {
        for (auto& f : frames)
            if (f.dir) ::closedir(f.dir);
        frames.clear();
    };
    auto top = open_remove_frame(parent_fd, name.c_str(), dev);
    if (!top) {
        // The top is no longer a folder but a link or file, so it is removed as a single name.
        if (top.error() != ENOTDIR) return fail(top.error());
        if (::unlinkat(parent_fd, name.c_str(), 0) != 0) return fail(errno);
        return false;
    }
    frames.push_back(std::move(*top));
    auto kept_here = [&](const char* n) {
        if (!keep) return false;
        std::string rel;
        // Starts at 1 because frame 0 is the top itself and kept paths are relative to it: inside
        // top/a/b the entry "c" is looked up as "a/b/c".
        for (std::size_t i = 1; i < frames.size(); ++i)
            rel += frames[i].name + "/";
        return keep->contains(rel + n);
    };
    auto descend = [&](const char* child) -> int {
        auto f = open_remove_frame(frames.back().fd(), child, dev);
        if (!f) return f.error();
        frames.push_back(std::move(*f));
        if (frames.size() > kOpenFolders) {
            // Each push beyond the limit closes the stream lying 48 levels above the new one; with
            // 50 frames that is index 1. The top frame is left open.
            RemoveFrame& old = frames[frames.size() - 1 - kOpenFolders];
            if (old.dir && &old != &frames.front()) {
                ::closedir(old.dir);
                old.dir = nullptr;
            }
        }
        return 0;
    };
    while (!frames.empty()) {
        RemoveFrame& cur = frames.back();
        errno = 0;
        dirent* e = ::readdir(cur.dir);
        if (e) {
            const char* n = e->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            int fd = cur.fd();
            if (kept_here(n)) {
                cur.kept = true;
                continue;
            }
            bool folder = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat sb{};
                if (::fstatat(fd, n, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
                    // Something else removed the entry after it was listed. The aim is reached, so
                    // the walk goes on; ENOENT is treated the same way at the later steps.
                    if (errno == ENOENT) continue;
                    int err = errno;
                    close_all();
                    return fail(err);
                }
                folder = S_ISDIR(sb.st_mode);
            }
            if (!folder) {
                if (::unlinkat(fd, n, 0) == 0 || errno == ENOENT) {
                    cur.made_progress = true;
                    continue;
                }
                // EISDIR means that the listed type was out of date and the name is a folder now,
                // so control falls through to entering it.
                if (errno != EISDIR) {
                    int err = errno;
                    close_all();
                    return fail(err);
                }
            }
            // Set before descend, because pushing a frame may move the vector's storage and leave
            // cur pointing at freed memory. That is also why fd was copied out earlier.
            cur.made_progress = true;
            int err = descend(n);
            // The name stopped being a folder between listing and opening; whatever is there now
            // is unlinked without being entered.
            if (err == ENOTDIR) err = ::unlinkat(fd, n, 0) == 0 || errno == ENOENT ? 0 : errno;
            if (err == ENOENT) err = 0;
            if (err != 0) {
                close_all();
                return fail(err);
            }
            continue;
        }
        if (errno != 0) {
            int err = errno;
            close_all();
            return fail(err);
        }
        // Some file systems skip entries when the folder changes under a
        // listing: a folder still not empty after a pass that removed
        // something is listed once more.
        auto again = [&](int err) {
            // Clearing the flag bounds the retries: another pass needs a removal in the pass
            // before. If the first pass removes 3 of 5 entries and the second the other 2, the
            // folder goes; a pass that removes nothing reports ENOTEMPTY.
            if (err != ENOTEMPTY || !cur.made_progress) return false;
            cur.made_progress = false;
            ::rewinddir(cur.dir);
            return true;
        };
        // Something inside stays, so the top must stay too and no removal of it is tried.
        if (frames.size() == 1 && cur.kept) {
            close_all();
            return true;
        }
        if (frames.size() == 1) {
            if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
                close_all();
                return false;
            }
            int err = errno;
            if (again(err)) continue;
            close_all();
            return fail(err);
        }
        RemoveFrame& up = frames[frames.size() - 2];
        if (!up.dir) {
            // Found again through "..", and only if it is still the same folder.
            int pfd = ::openat(cur.fd(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat pb{};
            if (pfd >= 0 && ::fstat(pfd, &pb) == 0 && pb.st_dev == up.dev && pb.st_ino == up.ino)
                up.dir = ::fdopendir(pfd);
            // The current folder now has another parent, so it was moved during the walk. Going on
            // would remove names from a folder nobody asked to change.
            if (!up.dir) {
                if (pfd >= 0) ::close(pfd);
                close_all();
                return std::unexpected(std::string(kMovedDuringRemoval));
            }
        }
        if (cur.kept) {
            ::closedir(cur.dir);
            frames.pop_back();
            // A kept entry keeps each folder above it, so the mark is handed up one level at a
            // time as the frames are popped.
            frames.back().kept = true;
            continue;
        }
        if (::unlinkat(up.fd(), cur.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            int err = errno;
            if (again(err)) continue;
            close_all();
            return fail(err);
        }
        ::closedir(cur.dir);
        frames.pop_back();
        // The parent lost an entry, which entitles it to another listing if it turns out not to be
        // empty.
        frames.back().made_progress = true;
    }
    return false;
}

std::expected<void, std::string> remove_entry_at(int parent_fd, const std::string& name) {
    // The name must be one plain component; a slash or ".." would lead the calls below out of the
    // folder that parent_fd stands for.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return fail(EINVAL);
    struct stat sb{};
    if (::fstatat(parent_fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    if (!S_ISDIR(sb.st_mode)) {
        if (::unlinkat(parent_fd, name.c_str(), 0) != 0) return fail(errno);
        return {};
    }
    struct stat pb{};
    // If the parent cannot be examined, the entry's own device stands in, so the device comparison
    // finds no difference and only the mount flag can refuse.
    dev_t parent_dev = ::fstat(parent_fd, &pb) == 0 ? pb.st_dev : sb.st_dev;
    if (mount_root_at(parent_fd, name.c_str(), sb, parent_dev)) return fail(EBUSY);
    auto r = remove_folder_at(parent_fd, name, sb.st_dev);
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<void, std::string> remove_counted(const std::string& path) {
    std::string name = last_component(path);
    if (name.empty() || name == "." || name == "..") return fail(EINVAL);
    // The parent is opened once and the entry is then handled by name inside it, so a later rename
    // of a folder higher up does not redirect the removal.
    Fd parent(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) return fail(errno);
    return remove_entry_at(parent.fd, name);
}

// 0 on success, else the errno of the failing call.
int rename_noreplace_errno(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // The file system has no no-replace rename: check, then rename.
    if (exists_no_follow(to)) return EEXIST;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    return errno;
}

// Bytes of a UTF-8 text that fit in `max` without cutting a character.
std::size_t utf8_fit(const std::string& s, std::size_t max) {
    if (s.size() <= max) return s.size();
    return code_point_floor(s, max);
}

} // namespace

// For process 1234 the third call gives the prefix followed by "1234-2". The number lets
// part_owner find the process that made the part, and the atomic counter keeps threads of one
// process apart.
std::string part_file_name() {
    static std::atomic<unsigned long> counter{0};
    return std::string(kPartPrefix) + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// write may take only part of the data, so the pointer and the remaining count advance by what was
// taken. On an error an unknown part of the data is already in the file; a length of 0 succeeds
// without a call.
std::expected<void, std::string> write_all(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return {};
}

std::expected<std::vector<std::string>, std::string> folder_names(const std::string& folder) {
    DirPtr d(::opendir(folder.c_str()));
    if (!d) return fail(errno);
    std::vector<std::string> names;
    errno = 0;
    while (dirent* e = ::readdir(d.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
        errno = 0;
    }
    // A listing broken off by an error is thrown away as a whole, so callers do not mistake part
    // of a folder for all of it.
    if (errno != 0) return fail(errno);
    return names;
}

std::string unique_destination(const std::string& folder, const std::string& name) {
    return unique_destination(folder, name, [](const std::string&) { return false; });
}

// Tries "a.txt", then "a (2).txt" up to "a (9999).txt", then "a.txt (copy)" and numbered copies.
// The name is only found free, not claimed, so the caller should create it with a call that
// refuses an existing entry. The reserved test covers names handed out but not yet on disk.
std::string unique_destination(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& reserved) {
    constexpr std::size_t kNameMax = 255;
    auto taken = [&](const std::string& p) { return exists_no_follow(p) || reserved(p); };
    std::string first = join_path(folder, name);
    if (!taken(first)) return first;
    std::string stem = name, ext;
    auto dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" becomes ".profile (2)". Only the last dot
    // counts, so "a.tar.gz" becomes "a.tar (2).gz".
    bool has_ext = name != ".." && dot != std::string::npos && dot != 0;
    if (has_ext) {
        stem = name.substr(0, dot);
        ext = "." + name.substr(dot + 1);
    }
    // The stem gives way so that the suffix fits in a name of at most 255 bytes.
    auto with = [&](const std::string& base, const std::string& suffix, const std::string& tail) {
        // With the suffix " (2)" and the extension ".txt" the stem may keep 255 - 4 - 4 = 247
        // bytes. The comparison comes first because the subtraction is unsigned and would wrap
        // around for a very long extension.
        std::size_t room =
            kNameMax > suffix.size() + tail.size() ? kNameMax - suffix.size() - tail.size() : 0;
        return join_path(folder, base.substr(0, utf8_fit(base, room)) + suffix + tail);
    };
    for (int n = 2; n <= 9999; ++n) {
        std::string p = with(stem, " (" + std::to_string(n) + ")", ext);
        if (!taken(p)) return p;
    }
    std::string p = with(name, " (copy)", "");
    for (unsigned long n = 2; taken(p); ++n)
        p = with(name, " (copy " + std::to_string(n) + ")", "");
    return p;
}

std::expected<void, std::string> remove_path(const std::string& path) {
    return remove_counted(path);
}

namespace {
// True when the open folder lists exactly this name.
bool lists_exactly_at(int dir, const std::string& name) {
    // Opening "." gives a stream with its own read position, so the listing starts at the
    // beginning and the caller's descriptor is not moved. Any failure counts as not listed.
    int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (!found)
        if (dirent* e = ::readdir(d))
            found = name == e->d_name;
        else
            break;
    ::closedir(d);
    return found;
}

bool same_folder(int a, int b) {
    struct stat x{}, y{};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}
} // namespace

// Does the no-replace rename inside open folders, and also handles a change of letter case only,
// where the new name already seems taken by the entry itself.
std::expected<void, std::string> rename_no_replace_at(int from_dir, const std::string& from, int to_dir,
                                                      const std::string& to) {
    struct stat a{}, b{};
    if (::fstatat(from_dir, from.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    bool taken = ::fstatat(to_dir, to.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0;
    // The same entry under another letter case, as a card's file system answers.
    bool same = taken && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    // Second test for file systems that give the two lookups different inode numbers. Renaming
    // "IMG.JPG" to "img.jpg", the lookup of "img.jpg" succeeds while the listing has no such
    // spelling, so the entry found must be the old one.
    if (!same && taken && from != to && unicode_lower(from) == unicode_lower(to) &&
        same_folder(from_dir, to_dir))
        same = !lists_exactly_at(to_dir, to);
    if (same) {
        if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return fail(errno);
        // A lookup that ignores case would find either spelling, so only the listing shows whether
        // the new one was stored.
        if (lists_exactly_at(to_dir, to)) return {};
        // The file system took the rename as nothing: through a temporary name.
        const std::string temp = part_file_name();
        // The temporary name differs from both spellings by more than case, so the file system has
        // to carry out each of the two renames.
        if (::renameat(from_dir, from.c_str(), to_dir, temp.c_str()) != 0) return fail(errno);
        if (::renameat(to_dir, temp.c_str(), to_dir, to.c_str()) != 0) {
            int err = errno;
            (void)::renameat(to_dir, temp.c_str(), from_dir, from.c_str()); // back to the old name
            return fail(err);
        }
        return {};
    }
    if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    if (err != EINVAL && err != ENOSYS) return fail(err);
    // The file system has no no-replace rename: check, then rename.
    if (taken) return fail(EEXIST);
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::string> remove_path_at(int parent_fd, const std::string& name) {
    return remove_entry_at(parent_fd, name);
}

std::expected<bool, std::string> remove_path_keeping(const std::string& path,
                                                     const std::vector<std::string>& keep) {
    // With nothing to keep, the ordinary removal serves; false tells the caller that nothing
    // stayed.
    if (keep.empty()) {
        if (auto r = remove_path(path); !r) return std::unexpected(r.error());
        return false;
    }
    std::set<std::string> set(keep.begin(), keep.end());
    // The empty path is the entry itself, so all of it stays and nothing is touched.
    if (set.contains("")) return true;
    std::string name = last_component(path);
    if (name.empty() || name == ".") return fail(EINVAL);
    Fd parent(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) return fail(errno);
    struct stat sb{}, pb{};
    if (::fstatat(parent.fd, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    // Only a folder can hold kept entries; anything else met with a keep list is left in place and
    // reported as staying.
    if (!S_ISDIR(sb.st_mode)) return true;
    dev_t parent_dev = ::fstat(parent.fd, &pb) == 0 ? pb.st_dev : sb.st_dev;
    if (mount_root_at(parent.fd, name.c_str(), sb, parent_dev)) return fail(EBUSY);
    return remove_folder_at(parent.fd, name, sb.st_dev, &set);
}

namespace {

// Walks the tree below path by path, without following links, handing each
// entry's status to visit until it answers true; the check is asked every
// 256 entries.
template <class Visit> void walk_stats(const std::string& path, const CancelCheck& check, Visit visit) {
    std::vector<std::string> stack{path};
    std::size_t seen = 0;
    while (!stack.empty()) {
        std::string p = std::move(stack.back());
        stack.pop_back();
        // Cancelling just ends the walk, without an error, so a caller that needs to tell a
        // partial result from a full one must ask its check again.
        if (++seen % 256 == 0 && check && check()) return;
        struct stat sb{};
        if (::lstat(p.c_str(), &sb) != 0) continue;
        if (visit(p, sb)) return;
        if (!S_ISDIR(sb.st_mode)) continue;
        auto names = folder_names(p);
        // Entries that vanish and folders that cannot be read are passed over; the results cover
        // what could be seen.
        if (!names) continue;
        for (auto& n : *names)
            stack.push_back(join_path(p, n));
    }
}

} // namespace

// The limit is inclusive and only regular files count. First means first in the order of the walk,
// not by name, and only the last part of the path is returned. An empty result can also come from
// a cancelled walk.
std::optional<std::string> first_file_at_least(const std::string& path, std::uint64_t limit,
                                               const CancelCheck& check) {
    std::optional<std::string> found;
    walk_stats(path, check, [&](const std::string& p, const struct stat& sb) {
        if (S_ISREG(sb.st_mode) && static_cast<std::uint64_t>(sb.st_size) >= limit) found = last_component(p);
        return found.has_value();
    });
    return found;
}

namespace {

// True when the folder lists exactly this name.
bool listed_exactly(const std::string& folder, const std::string& name) {
    auto names = folder_names(folder);
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

// Makes the renames in the folder durable, as far as the file system allows; a failure is ignored
// because the rename itself has already been done.
void flush_folder(const std::string& folder) {
    Fd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.fd >= 0) ::fsync(d.fd);
}

} // namespace

// Answers true only when both spellings lead to one entry. From "Photo.jpg" to "photo.jpg", a
// case-sensitive file system does not find the new name and the ordinary rename applies; one that
// ignores case finds the old entry, while the listing lacks the new spelling.
bool is_case_only_change(const std::string& from, const std::string& to) {
    std::string a = last_component(from), b = last_component(to);
    std::string folder = folder_of(from);
    if (a.empty() || b.empty() || a == b || folder != folder_of(to) || unicode_lower(a) != unicode_lower(b))
        return false;
    struct stat fa{}, fb{};
    if (::lstat(from.c_str(), &fa) != 0 || ::lstat(to.c_str(), &fb) != 0) return false;
    // A second name of its own (a hard link beside it) is another entry.
    if (listed_exactly(folder, b)) return false;
    // The inode comparison alone is not enough where a file system gives each lookup its own
    // number, so the kind of file system may decide instead.
    return (fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino) || case_insensitive(dest_fs_kind(folder));
}

// Renames in two steps inside one folder, with a flush after each, so that a power loss is less
// likely to mix them. If the second step fails, the entry is moved back and the error of that step
// is returned.
std::expected<void, std::string> rename_via_temporary(const std::string& from, const std::string& to) {
    std::string folder = folder_of(from);
    std::string temp = unique_destination(folder, std::string(kCasePrefix) + std::to_string(::getpid()));
    if (auto r = rename_no_replace(from, temp); !r) return r;
    flush_folder(folder);
    if (auto r = rename_no_replace(temp, to); !r) {
        (void)rename_no_replace(temp, from);
        flush_folder(folder);
        return r;
    }
    flush_folder(folder);
    return {};
}

std::expected<void, std::string> rename_letter_case(const std::string& from, const std::string& to) {
    std::string folder = folder_of(from), name = last_component(to);
    // The old and the new name are one entry here, so nothing is replaced.
    if (::rename(from.c_str(), to.c_str()) == 0 && listed_exactly(folder, name)) {
        flush_folder(folder);
        return {};
    }
    // After the failed or ineffective direct rename the entry may answer to either spelling, so
    // the one that is found becomes the start of the detour.
    return rename_via_temporary(exists_no_follow(from) ? from : to, to);
}

namespace {

// When this process started, for its own leftovers of an earlier life.
const std::time_t g_started = std::time(nullptr);

struct LiveParts {
    std::mutex mutex;
    std::set<std::string> paths;
};
// Built at first use and shared by all jobs of the process; paths may be touched only while mutex
// is held.
LiveParts& live_parts() {
    static LiveParts p;
    return p;
}

} // namespace

long part_owner(std::string_view name) {
    std::string_view prefix = kPartPrefix;
    if (!name.starts_with(prefix)) return 0;
    std::string_view rest = name.substr(prefix.size());
    std::size_t dash = rest.find('-');
    // At most 9 digits are accepted before the dash, so the number fits in a long on any platform.
    // A dash at either end is refused: "12-" has no counter and "-3" no process.
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || dash + 1 == rest.size()) return 0;
    // Only the first dash is exempt, so "12-3-4" is not taken for a part name, while "1234-7"
    // yields 1234.
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (i != dash && (rest[i] < '0' || rest[i] > '9')) return 0;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i)
        pid = pid * 10 + (rest[i] - '0');
    return pid;
}

void note_live_part(const std::string& path, bool live) {
    std::lock_guard lock(live_parts().mutex);
    if (live)
        live_parts().paths.insert(path);
    else
        live_parts().paths.erase(path);
}

// Removes parts whose maker is gone and returns how many went. Parts with another process's number
// go only if that process no longer exists; those with our own number must be missing from the
// live set and, unless own_unlisted is set, must have last changed before this process started.
std::size_t sweep_leftovers(const std::string& folder, bool own_unlisted) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return 0;
    auto names = read_names(dir.fd);
    if (!names) return 0;
    const pid_t self = ::getpid();
    std::size_t removed = 0;
    for (const auto& [n, type] : *names) {
        long pid = part_owner(n);
        // Zero means no part name. The range matters for kill as well, where zero or a negative
        // number addresses a whole group of processes.
        if (pid <= 0 || pid > INT32_MAX) continue;
        if (pid == self) {
            {
                std::lock_guard lock(live_parts().mutex);
                // Paths are compared as text, so a folder spelled differently from the way the job
                // registered it misses here, and the time test below has to protect the part.
                if (live_parts().paths.contains(join_path(folder, n))) continue;
            }
            // Changed since this process started: a job of ours may be at it.
            struct stat sb{};
            if (!own_unlisted &&
                (::fstatat(dir.fd, n.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0 || sb.st_ctime >= g_started))
                continue;
        } else if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) {
            continue; // running, or not ours to judge
        }
        if (remove_path(join_path(folder, n))) ++removed;
    }
    return removed;
}

void set_remove_hook(RemoveHook hook) {
    remove_hook() = std::move(hook);
}

std::vector<std::string> mount_points() {
    std::vector<std::string> out;
    auto text = read_file("/proc/self/mountinfo");
    // An unreadable table gives an empty list, which callers cannot tell from a system without
    // mounts.
    if (!text) return out;
    std::size_t i = 0;
    while (i < text->size()) {
        std::size_t e = text->find('\n', i);
        if (e == std::string::npos) e = text->size();
        std::string line = text->substr(i, e - i);
        i = e + 1;
        // Fields: id, parent id, major:minor, root, mount point, ...
        std::size_t pos = 0;
        // Steps over four fields, each ending in a space: in "25 1 8:1 / /media rw" pos ends up at
        // "/media". Lines with fewer fields are skipped.
        for (int f = 0; f < 4 && pos != std::string::npos; ++f) {
            pos = line.find(' ', pos);
            if (pos != std::string::npos) ++pos;
        }
        if (pos == std::string::npos) continue;
        std::size_t end = line.find(' ', pos);
        std::string raw = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Space, tab, line feed and backslash are written as \ooo.
        std::string point;
        for (std::size_t k = 0; k < raw.size(); ++k) {
            // A first digit of at most 3 keeps the value within one byte. The sequence \040
            // becomes 0 * 64 + 4 * 8 + 0 = 32, a space; a backslash without three fitting digits
            // is taken as it is.
            if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' &&
                raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
                point +=
                    static_cast<char>((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0'));
                k += 3;
                continue;
            }
            point += raw[k];
        }
        out.push_back(std::move(point));
    }
    return out;
}

bool has_mount_below(const std::string& folder) {
    // The mount table holds resolved paths, so links in the given path must be resolved before
    // comparing.
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real) return false;
    std::string base = real;
    std::free(real);
    // The slash keeps "/media" from matching a mount at "/media2". A mount on the folder itself is
    // not counted, since its path is shorter than the base.
    if (base != "/") base += "/";
    for (const auto& point : mount_points())
        if (point.size() > base.size() && point.starts_with(base)) return true;
    return false;
}

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check) {
    return copy_entry(source, destination, check, nullptr);
}

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check,
                                            std::atomic<std::uint64_t>* bytes_done) {
    return copy_entry(source, destination, check, bytes_done, nullptr);
}

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done,
                                            CopyReport* report) {
    CopyCtx ctx;
    ctx.check = &check;
    ctx.bytes = bytes_done;
    ctx.report = report;
    return copy_top(source, destination, ctx);
}

std::expected<void, std::string> rename_no_replace(const std::string& from, const std::string& to) {
    if (int err = rename_noreplace_errno(from, to); err != 0) return fail(err);
    return {};
}

std::expected<bool, std::string> move_copy(const std::string& source, const std::string& destination,
                                           const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done) {
    return move_copy(source, destination, check, bytes_done, nullptr);
}

// Tries a plain rename and copies only between file systems. True means that the copy is in place
// while the source still exists, so move_finish must follow; false means that there is nothing to
// finish.
std::expected<bool, std::string> move_copy(const std::string& source, const std::string& destination,
                                           const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done,
                                           CopyReport* report) {
    int err = rename_noreplace_errno(source, destination);
    if (err == 0) return false;
    // The second test covers renames that failed for another reason while the destination exists.
    // Without it copy_top could merge into that folder or replace that file.
    if (err == EEXIST || exists_no_follow(destination)) return fail(EEXIST);
    // Only another file system calls for a copy; a busy mount point, a
    // read-only medium or a refused access is reported as it is.
    if (err != EXDEV) return fail(err);
    struct stat sb{};
    if (::lstat(source.c_str(), &sb) != 0) return fail(errno);
    // What cannot be removed afterwards is not copied.
    std::string parent = folder_of(source);
    struct statvfs vb{};
    if (::statvfs(parent.c_str(), &vb) == 0 && (vb.f_flag & ST_RDONLY)) return fail(EROFS);
    if (::access(parent.c_str(), W_OK) != 0) return fail(errno);
    // Removal refuses to enter a mounted file system, so such a source could be copied but not
    // fully removed; it is refused before any byte is written.
    if (S_ISDIR(sb.st_mode) && has_mount_below(source)) return fail(EBUSY);
    CopyCtx ctx;
    ctx.check = &check;
    ctx.bytes = bytes_done;
    CopyReport own;
    ctx.report = report ? report : &own;
    // The caller's report may already hold skips from earlier entries; only those added from here
    // on say something about this one.
    std::size_t skipped_before = ctx.report->skipped_rel.size();
    if (auto r = copy_top(source, destination, ctx); !r) return std::unexpected(r.error());
    // The whole entry was refused: nothing was copied, the source stays.
    for (std::size_t i = skipped_before; i < ctx.report->skipped_rel.size(); ++i)
        if (ctx.report->skipped_rel[i].empty()) return false;
    return true;
}

// Takes all entries copied by move_copy at once, so that one flush can serve many of them, and
// gives one result per entry in the same order. The sources go only after the flush, because until
// then the copies may exist only in memory.
std::vector<std::expected<void, std::string>> move_finish(const std::vector<MovedEntry>& copied) {
    std::vector<std::expected<void, std::string>> out(copied.size());
    // One flush per destination file system, before any source goes.
    std::vector<std::pair<dev_t, std::optional<std::string>>> flushed;
    for (std::size_t i = 0; i < copied.size(); ++i) {
        std::string folder = folder_of(copied[i].destination);
        Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat db{};
        if (dir.fd < 0 || ::fstat(dir.fd, &db) != 0) {
            out[i] = fail(errno);
            continue;
        }
        auto it =
            std::find_if(flushed.begin(), flushed.end(), [&](const auto& f) { return f.first == db.st_dev; });
        if (it == flushed.end()) {
            std::optional<std::string> e;
            // A failed flush is remembered for the device, so every entry that went there fails,
            // not just the one that triggered it.
            if (::syncfs(dir.fd) != 0) e = os_error(errno);
            flushed.emplace_back(db.st_dev, e);
            it = flushed.end() - 1;
        }
        if (it->second) out[i] = std::unexpected(*it->second);
    }
    for (std::size_t i = 0; i < copied.size(); ++i) {
        const auto& m = copied[i];
        // The copy cannot be relied on, so it is removed; the source has not been touched yet and
        // stays the only one.
        if (!out[i]) {
            (void)remove_path(m.destination);
            continue;
        }
        // The source first leaves its name in one rename, so an interrupted
        // removal never leaves part of it under its real name.
        std::string aside = join_path(folder_of(m.source), part_file_name());
        note_live_part(aside, true);
        // Takes the name off the live list at every exit from this round, the early continue
        // included.
        struct Unnote {
            const std::string& path;
            ~Unnote() { note_live_part(path, false); }
        } unnote{aside};
        // The source could not be moved aside, so the copy is taken back and the entry exists in
        // one place only.
        if (auto r = rename_no_replace(m.source, aside); !r) {
            (void)remove_path(m.destination);
            out[i] = r;
            continue;
        }
        // Kept paths are relative to the top, so they still fit after the top was renamed. If this
        // removal fails, the complete copy at the destination stays.
        auto kept = remove_path_keeping(aside, m.keep);
        if (!kept) out[i] = std::unexpected(kept.error());
        // What stays of the source (entries the destination could not take,
        // or what a failed removal left) goes back under its name, or a free
        // variant of it: a temporary name would be swept later.
        if ((!kept || *kept) && exists_no_follow(aside)) {
            auto back = rename_no_replace(aside, m.source);
            if (!back)
                back = rename_no_replace(aside,
                                         unique_destination(folder_of(m.source), last_component(m.source)));
            // An earlier removal error is the more useful one and is not overwritten by the
            // failure to rename back.
            if (!back && out[i]) out[i] = back;
        }
    }
    return out;
}

std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check) {
    return move_entry(source, destination, check, nullptr);
}

std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check,
                                            std::atomic<std::uint64_t>* bytes_done) {
    CopyReport report;
    auto c = move_copy(source, destination, check, bytes_done, &report);
    if (!c) return std::unexpected(c.error());
    if (!*c) return {};
    // The entries the destination refused are passed on as the keep list, so they survive in the
    // source when the rest of it is removed.
    return move_finish({{source, destination, report.skipped_rel}}).front();
}

// Adds up the lengths of regular files; links and folders add nothing, and a file with two names
// in the tree counts twice. A cancelled walk returns the sum reached so far.
std::uint64_t entry_bytes(const std::string& path, const CancelCheck& check) {
    std::uint64_t total = 0;
    walk_stats(path, check, [&](const std::string&, const struct stat& sb) {
        if (S_ISREG(sb.st_mode)) total += static_cast<std::uint64_t>(sb.st_size);
        return false;
    });
    return total;
}

std::expected<void, std::string> copy_file_bytes(int in_fd, int out_fd) {
    struct stat sb{};
    if (::fstat(in_fd, &sb) != 0) return fail(errno);
    // An empty context: this copy cannot be cancelled and reports no progress.
    CopyCtx ctx;
    // A regular file is copied from offset 0 to the same offsets, whatever the descriptors'
    // positions are; the stream branch below writes at the output's current position instead.
    if (S_ISREG(sb.st_mode)) return copy_bytes(in_fd, out_fd, sb, ctx);
    // A pipe or other stream: read until its end.
    std::unique_ptr<char[]> buf(new char[std::size_t{1} << 20]);
    for (;;) {
        ssize_t n = ::read(in_fd, buf.get(), std::size_t{1} << 20);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return {};
        if (auto r = write_all(out_fd, buf.get(), static_cast<std::size_t>(n)); !r) return r;
    }
}
