#include "base/files.h"
#include "base/error.h"
#include "base/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::expected<void, std::string> make_dirs(const std::string& path) {
    if (path.empty()) return {};
    std::string cur;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t s = path.find('/', i);
        if (s == std::string::npos) s = path.size();
        cur = path.substr(0, s);
        i = s + 1;
        if (cur.empty()) continue;
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(last_os_error());
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::unexpected(os_error(ENOTDIR));
    return {};
}

std::expected<std::string, std::string> read_file_or_error(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_os_error());
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = last_os_error();
            ::close(fd);
            return std::unexpected(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::optional<std::string> read_file(const std::string& path) {
    auto r = read_file_or_error(path);
    if (!r) return std::nullopt;
    return std::move(*r);
}

namespace {
// Where a write to path lands: the end of its chain of symbolic links, so that
// the link stays and its target gets the new content.
std::string link_end(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat sb{};
        if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return path;
        std::string target(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            std::size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return path;
}
} // namespace

std::expected<void, std::string> write_file_atomic(const std::string& link_or_path,
                                                   const std::string& content) {
    const std::string path = link_end(link_or_path);
    std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(last_os_error());
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string e = last_os_error();
            ::close(fd);
            ::unlink(tmp.c_str());
            return std::unexpected(e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string e = last_os_error();
        ::unlink(tmp.c_str());
        return std::unexpected(e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string e = last_os_error();
        ::unlink(tmp.c_str());
        return std::unexpected(e);
    }
    // Make the rename itself durable.
    std::string dir = parent_path(path);
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}
