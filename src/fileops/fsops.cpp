#include "fileops/fsops.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "fsentry/fsentry.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <memory>
#include <optional>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

bool exists_no_follow(const std::string& path) {
    struct stat sb {};
    return ::lstat(path.c_str(), &sb) == 0;
}

namespace {

std::unexpected<std::string> fail(int err) { return std::unexpected(os_error(err)); }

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

// Identities of the folders being copied (link loops) and of the top
// destination folder (a copy into its own tree).
struct CopyCtx {
    const CancelCheck* check = nullptr;
    std::vector<Id> open_folders;
    Id dest_root{0, 0};
    bool have_root = false;
    bool stop() const { return check && *check && (*check)(); }
};

constexpr int kOutFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
// O_NONBLOCK keeps a pipe swapped in meanwhile from blocking the open; it
// does not change reads of a regular file.
constexpr int kInFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The work goes through folder descriptors, so every entry is one short
// lookup. At the top level the folder is AT_FDCWD and the name a full path,
// whose missing parents are made on demand.
std::expected<void, std::string> make_parents(int dir, const std::string& name) {
    if (dir != AT_FDCWD) return fail(ENOENT);
    std::string parent = parent_path(name);
    if (parent.empty()) return fail(ENOENT);
    return make_dirs(parent);
}

// `keep_mode`: give the copy the source's permission bits (not done for a
// file reached through a link, which keeps the mode of a new file).
std::expected<void, std::string> copy_open_file(int in, int dst_dir, const std::string& dst_name, bool keep_mode) {
    struct stat sb {};
    if (::fstat(in, &sb) != 0) return fail(errno);
    if (!S_ISREG(sb.st_mode)) return std::unexpected(std::string(kSpecialFile));
    Fd out(::openat(dst_dir, dst_name.c_str(), kOutFlags, 0666));
    if (out.fd < 0 && errno == ENOENT) {
        if (auto r = make_parents(dst_dir, dst_name); !r) return r;
        out.fd = ::openat(dst_dir, dst_name.c_str(), kOutFlags, 0666);
    }
    if (out.fd < 0) return fail(errno);
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (auto r = copy_file_bytes(in, out.fd); !r) return r;
    // Permission bits only: a set-user-ID bit copied by root would make the
    // copy run as root.
    if (keep_mode) ::fchmod(out.fd, sb.st_mode & 0777); // best effort
    int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return fail(errno);
    return {};
}

std::expected<void, std::string> copy_contents_fd(int src_fd, int dst_fd, CopyCtx& ctx);

// Copies the folder open as src_fd into dst_dir/dst_name (made if missing).
std::expected<void, std::string> copy_folder_at(int src_fd, int dst_dir, const std::string& dst_name,
                                                CopyCtx& ctx) {
    struct stat sb {};
    if (::fstat(src_fd, &sb) != 0) return fail(errno);
    Id id{sb.st_dev, sb.st_ino};
    if (ctx.have_root && id == ctx.dest_root) return fail(ELOOP);
    for (const auto& o : ctx.open_folders)
        if (o == id) return fail(ELOOP);
    if (::mkdirat(dst_dir, dst_name.c_str(), 0777) != 0) {
        if (errno == ENOENT && dst_dir == AT_FDCWD) {
            if (auto r = make_dirs(dst_name); !r) return r;
        } else if (errno != EEXIST) {
            return fail(errno);
        }
    }
    Fd out(::openat(dst_dir, dst_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.fd < 0) return fail(errno);
    if (!ctx.have_root) {
        struct stat db {};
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

// One entry: a folder (or link to one) is copied with its contents, a file
// (or link to one) as bytes, anything else fails with the special-file text.
std::expected<void, std::string> copy_child(int src_dir, const std::string& src_name, unsigned char dtype,
                                            int dst_dir, const std::string& dst_name, CopyCtx& ctx) {
    if (dtype == DT_REG) {
        Fd in(::openat(src_dir, src_name.c_str(), kInFlags | O_NOFOLLOW));
        if (in.fd >= 0) return copy_open_file(in.fd, dst_dir, dst_name, true);
        if (errno != ELOOP) return fail(errno); // else replaced by a link meanwhile
    }
    struct stat lb {};
    if (::fstatat(src_dir, src_name.c_str(), &lb, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
    struct stat tb = lb;
    if (S_ISLNK(lb.st_mode) && ::fstatat(src_dir, src_name.c_str(), &tb, 0) != 0) return fail(errno);
    if (S_ISDIR(tb.st_mode)) {
        Fd in(::openat(src_dir, src_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (in.fd < 0) return fail(errno);
        return copy_folder_at(in.fd, dst_dir, dst_name, ctx);
    }
    if (!S_ISREG(tb.st_mode)) return std::unexpected(std::string(kSpecialFile));
    Fd in(::openat(src_dir, src_name.c_str(), kInFlags));
    if (in.fd < 0) return fail(errno);
    return copy_open_file(in.fd, dst_dir, dst_name, !S_ISLNK(lb.st_mode));
}

std::expected<void, std::string> copy_contents_fd(int src_fd, int dst_fd, CopyCtx& ctx) {
    int dup = ::fcntl(src_fd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return fail(errno);
    DirPtr d(::fdopendir(dup));
    if (!d) {
        int err = errno;
        ::close(dup);
        return fail(err);
    }
    std::vector<std::pair<std::string, unsigned char>> names;
    errno = 0;
    while (dirent* e = ::readdir(d.get())) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(std::move(n), e->d_type);
        errno = 0;
    }
    if (errno != 0) return fail(errno);
    for (const auto& [n, type] : names) {
        if (ctx.stop()) return std::unexpected(std::string(kCancelled));
        if (auto r = copy_child(src_fd, n, type, dst_fd, n, ctx); !r) return r;
    }
    return {};
}


bool kernel_copy_unsupported(int err) {
    return err == ENOSYS || err == EXDEV || err == EINVAL || err == EOPNOTSUPP || err == EPERM ||
           err == ENOTSUP || err == EBADF;
}

} // namespace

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
    if (errno != 0) return fail(errno);
    return names;
}

std::string unique_destination(const std::string& folder, const std::string& name) {
    return unique_destination(folder, name, [](const std::string&) { return false; });
}

std::string unique_destination(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& reserved) {
    auto taken = [&](const std::string& p) { return exists_no_follow(p) || reserved(p); };
    std::string first = join_path(folder, name);
    if (!taken(first)) return first;
    std::string stem = name, ext;
    auto dot = name.rfind('.');
    bool has_ext = name != ".." && dot != std::string::npos && dot != 0;
    if (has_ext) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    for (int n = 2; n <= 9999; ++n) {
        std::string p = join_path(folder, stem + " (" + std::to_string(n) + ")" + (has_ext ? "." + ext : ""));
        if (!taken(p)) return p;
    }
    std::string p = join_path(folder, name + " (copy)");
    for (unsigned long n = 2; taken(p); ++n)
        p = join_path(folder, name + " (copy " + std::to_string(n) + ")");
    return p;
}

std::expected<void, std::string> remove_path(const std::string& path) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0) return fail(errno);
    if (!S_ISDIR(sb.st_mode)) {
        if (::unlink(path.c_str()) != 0) return fail(errno);
        return {};
    }
    auto names = folder_names(path);
    if (!names) return std::unexpected(names.error());
    for (const auto& n : *names) {
        if (auto r = remove_path(join_path(path, n)); !r) return r;
    }
    if (::rmdir(path.c_str()) != 0) return fail(errno);
    return {};
}

std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check) {
    CopyCtx ctx;
    ctx.check = &check;
    if (ctx.stop()) return std::unexpected(std::string(kCancelled));
    return copy_child(AT_FDCWD, source, DT_UNKNOWN, AT_FDCWD, destination, ctx);
}

std::expected<void, std::string> copy_folder_contents(const std::string& source,
                                                      const std::string& destination,
                                                      const CancelCheck& check) {
    CopyCtx ctx;
    ctx.check = &check;
    Fd in(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (in.fd < 0) return fail(errno);
    struct stat sb {};
    if (::fstat(in.fd, &sb) == 0) ctx.open_folders.push_back({sb.st_dev, sb.st_ino});
    if (auto r = make_dirs(destination); !r) return r;
    Fd out(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (out.fd < 0) return fail(errno);
    struct stat db {};
    if (::fstat(out.fd, &db) == 0) {
        ctx.dest_root = {db.st_dev, db.st_ino};
        ctx.have_root = true;
    }
    return copy_contents_fd(in.fd, out.fd, ctx);
}

namespace {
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
} // namespace

std::expected<void, std::string> rename_no_replace(const std::string& from, const std::string& to) {
    if (int err = rename_noreplace_errno(from, to); err != 0) return fail(err);
    return {};
}

std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check) {
    int err = rename_noreplace_errno(source, destination);
    if (err == 0) return {};
    if (err == EEXIST || exists_no_follow(destination)) return fail(EEXIST);
    if (auto r = copy_entry(source, destination, check); !r) return r;
    return remove_path(source);
}

std::expected<void, std::string> copy_file_bytes(int in_fd, int out_fd) {
    // A reflink where the file system shares blocks, else an in-kernel copy.
    if (::ioctl(out_fd, FICLONE, in_fd) == 0) return {};
    // Runs one in-kernel copy call until the end; nullopt when it cannot be
    // used for this pair (nothing copied yet), so the next way is tried.
    auto kernel_copy = [&](auto&& call) -> std::optional<std::expected<void, std::string>> {
        bool first = true;
        for (;;) {
            ssize_t n = call();
            if (n > 0) {
                first = false;
                continue;
            }
            if (n == 0) {
                // Some file systems report 0 for files whose size they do not
                // know up front: then the next way is tried.
                if (!first) return std::expected<void, std::string>{};
                return std::nullopt;
            }
            if (errno == EINTR) continue;
            if (first && kernel_copy_unsupported(errno)) return std::nullopt;
            return fail(errno);
        }
    };
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    if (auto r = kernel_copy([&] { return ::copy_file_range(in_fd, nullptr, out_fd, nullptr, kChunk, 0); })) return *r;
    if (auto r = kernel_copy([&] { return ::sendfile(out_fd, in_fd, nullptr, kChunk); })) return *r;
    constexpr std::size_t kBuf = std::size_t{1} << 20;
    std::unique_ptr<char[]> buf(new char[kBuf]);
    for (;;) {
        ssize_t n = ::read(in_fd, buf.get(), kBuf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return {};
        if (auto r = write_all(out_fd, buf.get(), static_cast<std::size_t>(n)); !r) return r;
    }
}
