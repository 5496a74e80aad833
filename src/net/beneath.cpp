#include "net/beneath.h"
#include "base/error.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <vector>

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
    if (this != &o) {
        if (fd >= 0) ::close(fd);
        fd = o.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd >= 0) ::close(fd);
}

namespace {

const std::string kForbidden = "forbidden path";

std::vector<std::string> split_slashes(std::string_view p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        out.emplace_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::expected<std::string, std::string> fd_path(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(last_os_error());
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::expected<std::string, std::string> read_link_at(int dir_fd, const std::string& name) {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = ::readlinkat(dir_fd, name.c_str(), buf.data(), buf.size());
    if (n < 0) return std::unexpected(last_os_error());
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// One component at a time, never following a link by the kernel: each link met is read
// and its target walked in its place, relative to the folder it lies in, and the walk
// refuses to climb above the root. An absolute target counts only when it names the root
// or something below it.
std::expected<int, std::string> walk_beneath(int root_fd, std::string_view rel, int flags) {
    std::deque<std::string> todo;
    for (auto& c : split_slashes(rel))
        todo.push_back(std::move(c));
    std::vector<std::string> stack; // real folders walked below the root
    UniqueFd cur(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
    if (cur.fd < 0) return std::unexpected(last_os_error());
    auto rewalk = [&]() -> std::expected<void, std::string> {
        UniqueFd fd(::fcntl(root_fd, F_DUPFD_CLOEXEC, 0));
        for (const auto& s : stack) {
            UniqueFd next(::openat(fd.fd, s.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.fd < 0) return std::unexpected(last_os_error());
            fd = std::move(next);
        }
        cur = std::move(fd);
        return {};
    };
    std::optional<std::string> root_path;
    int links = 0;
    while (!todo.empty()) {
        std::string c = std::move(todo.front());
        todo.pop_front();
        if (c.empty() || c == ".") continue;
        if (c == "..") {
            if (stack.empty()) return std::unexpected(kForbidden);
            stack.pop_back();
            if (auto r = rewalk(); !r) return std::unexpected(r.error());
            continue;
        }
        struct stat st{};
        if (::fstatat(cur.fd, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::unexpected(last_os_error());
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return std::unexpected(os_error(ELOOP));
            auto target = read_link_at(cur.fd, c);
            if (!target) return std::unexpected(target.error());
            std::string_view t = *target;
            if (t.starts_with('/')) {
                if (!root_path) {
                    auto p = fd_path(root_fd);
                    if (!p) return std::unexpected(p.error());
                    root_path = *p;
                }
                std::string_view r = *root_path;
                if (r == "/") r = "";
                if (!(t == r || (t.starts_with(r) && t[r.size()] == '/'))) return std::unexpected(kForbidden);
                t.remove_prefix(r.size());
                stack.clear();
                if (auto rw = rewalk(); !rw) return std::unexpected(rw.error());
            }
            auto pieces = split_slashes(t);
            for (auto it = pieces.rbegin(); it != pieces.rend(); ++it)
                todo.push_front(std::move(*it));
            continue;
        }
        if (todo.empty()) {
            int fd = ::openat(cur.fd, c.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return std::unexpected(last_os_error());
            return fd;
        }
        if (!S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
        UniqueFd next(::openat(cur.fd, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) return std::unexpected(last_os_error());
        stack.push_back(std::move(c));
        cur = std::move(next);
    }
    // Ends on a folder: the root itself, or reached through "..", "." or a link.
    int fd = ::openat(cur.fd, ".", flags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    return fd;
}

} // namespace

std::expected<std::string, std::string> web_relative_path(std::string_view web_path) {
    // A decoded NUL would cut the path short in every system call.
    if (web_path.find('\0') != std::string_view::npos) return std::unexpected(kForbidden);
    std::string rel;
    std::size_t i = 0;
    while (i <= web_path.size()) {
        std::size_t j = web_path.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = web_path.size();
        std::string_view piece = web_path.substr(i, j - i);
        if (piece == "..") return std::unexpected(kForbidden);
        if (!piece.empty() && piece != ".") {
            if (!rel.empty()) rel += '/';
            rel += piece;
        }
        i = j + 1;
    }
    return rel;
}

std::expected<int, std::string> open_beneath(int root_fd, std::string_view rel, int flags) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    std::string r = rel.empty() ? std::string(".") : std::string(rel);
    long fd = ::syscall(SYS_openat2, root_fd, r.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EXDEV: the path leaves the root, or passes an absolute link, which the walk judges.
    // EAGAIN: a rename anywhere on the system raced a ".." and the kernel would not vouch.
    // ENOSYS and EPERM: no openat2 here (an older kernel, or a filter that refuses it).
    if (errno != EXDEV && errno != EAGAIN && errno != ENOSYS && errno != EPERM)
        return std::unexpected(last_os_error());
#endif
    return walk_beneath(root_fd, rel, flags);
}
