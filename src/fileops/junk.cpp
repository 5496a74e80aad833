/*
 * Finds the leftovers with an explicit stack of folders instead of recursion, judging each entry
 * by its name first and by its neighbour or content only when the name starts with "._". A match
 * adds its path and size to the report, while any other folder goes on the stack one level deeper.
 * The entry count spans the whole walk, so passing the limit ends both loops and still returns
 * what was found.
 */
#include "fileops/junk.h"
#include "base/paths.h"
#include "fileops/fsops.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool is_mac_junk_name(std::string_view name) {
    return name == ".DS_Store" || name == ".Trashes" || name == ".Spotlight-V100" || name == ".fseventsd";
}

// The length 4 is given explicitly because the magic starts with a zero byte; a view built from
// the bare literal would be empty.
bool has_apple_double_magic(std::string_view head) {
    return head.size() >= 4 && head.substr(0, 4) == std::string_view("\x00\x05\x16\x07", 4);
}

namespace {
struct Pending {
    std::string path;
    std::size_t depth;
};

bool starts_with_magic(int dir_fd, const char* name) {
    // O_NONBLOCK keeps the open from waiting on a pipe and O_NOFOLLOW makes it fail on a link,
    // should the name no longer be the regular file just checked.
    int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return false;
    char head[4];
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n == 4 && has_apple_double_magic(std::string_view(head, 4));
}

// "._x" beside "x", or holding AppleDouble's header.
bool is_apple_double(int dir_fd, const char* name, const struct stat& sb) {
    if (!S_ISREG(sb.st_mode)) return false;
    // Steps over the "._" the caller has already matched; a bare "._" leaves nothing here and is
    // judged by content alone.
    const char* x = name + 2;
    struct stat xb{};
    if (*x && ::fstatat(dir_fd, x, &xb, AT_SYMLINK_NOFOLLOW) == 0) return true;
    return starts_with_magic(dir_fd, name);
}
} // namespace

std::expected<JunkReport, std::string> find_mac_junk(const std::string& root,
                                                     const std::function<bool()>& cancel) {
    JunkReport rep;
    std::uint64_t seen = 0;
    std::vector<Pending> stack{{root, 0}};
    while (!stack.empty() && !rep.truncated) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        if (cancel && cancel()) return std::unexpected(std::string(kCancelled));
        // Only the root may itself be a link; below it O_NOFOLLOW refuses one.
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (cur.depth > 0 ? O_NOFOLLOW : 0);
        int fd = ::open(cur.path.c_str(), flags);
        if (fd < 0) continue;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        while (dirent* de = ::readdir(d)) {
            const char* nm = de->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            if (++seen > junk::kMaxEntries) {
                rep.truncated = true;
                break;
            }
            struct stat sb{};
            if (::fstatat(fd, nm, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string_view name(nm);
            bool found = is_mac_junk_name(name) || (name.starts_with("._") && is_apple_double(fd, nm, sb));
            std::string path = join_path(cur.path, nm);
            if (found) {
                rep.bytes += S_ISDIR(sb.st_mode) ? entry_bytes(path, cancel)
                             : S_ISREG(sb.st_mode)
                                 ? static_cast<std::uint64_t>(std::max<off_t>(sb.st_size, 0))
                                 : 0;
                rep.paths.push_back(std::move(path));
            } else if (S_ISDIR(sb.st_mode) && cur.depth < junk::kMaxDepth) {
                stack.push_back({std::move(path), cur.depth + 1});
            }
        }
        ::closedir(d);
    }
    // A cancel during the last measurement would otherwise pass as a finished search.
    if (cancel && cancel()) return std::unexpected(std::string(kCancelled));
    std::sort(rep.paths.begin(), rep.paths.end());
    return rep;
}
