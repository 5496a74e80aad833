/*
 * Reads and writes whole files, creates directories, and works out which naming and size rules a
 * destination has. A write goes to a temporary file that replaces the target once its content is
 * flushed. For the rules, dest_fs_kind asks statfs about the nearest existing ancestor; a FUSE
 * answer leads on through the mount table to fs_kind_of_mount and, if needed, the device's first
 * sector. The resulting FsKind feeds the name and size checks, and whatever cannot be identified
 * becomes Other, which sets no limits.
 */
#include "base/files.h"
#include "base/error.h"
#include "base/paths.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::expected<void, std::string> make_dirs(const std::string& path) {
    if (path.empty()) return {};
    std::string cur;
    std::size_t i = 0;
    // Creates one longer prefix per round: "a/b" makes "a", then "a/b". The empty prefix before a
    // leading slash is skipped.
    while (i <= path.size()) {
        std::size_t s = path.find('/', i);
        if (s == std::string::npos) s = path.size();
        cur = path.substr(0, s);
        i = s + 1;
        if (cur.empty()) continue;
        // An existing prefix is fine, but EEXIST is also reported for a plain file, hence the
        // directory check after the loop.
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
    // Reads until end of file instead of trusting a size, since files under /proc, such as
    // mountinfo below, report a size of zero.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is taken before close, which may overwrite errno.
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
    // The hop limit ends a cycle of links. A path that does not exist is returned as it stands, so
    // a dangling link leads to its target being created.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat sb{};
        if (::lstat(path.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) return path;
        // The extra byte shows truncation: if readlink fills the whole buffer, the target may be
        // longer than lstat reported, and the link's own path is returned.
        std::string target(static_cast<std::size_t>(sb.st_size > 0 ? sb.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;
        target.resize(static_cast<std::size_t>(n));
        if (target.front() != '/') {
            std::size_t slash = path.rfind('/');
            // A relative target counts from the link's folder: "/a/link" pointing to "b" becomes
            // "/a/b".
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
    // The temporary file sits in the target's folder because rename cannot cross file systems; the
    // process id keeps two processes from sharing one.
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
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the rename; otherwise a crash could leave the new
    // name on incomplete data.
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
    // Best effort: the file is already in place, so a failure here is not reported.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;

// "\040" and the like in mountinfo fields.
std::string unescape_mount_field(std::string_view raw) {
    std::string out;
    for (std::size_t k = 0; k < raw.size(); ++k) {
        // A first digit of at most 3 keeps the value within a byte: "\040" gives 0*64 + 4*8 + 0 =
        // 32, a space, and "\377" gives 255. Anything else is copied unchanged.
        if (raw[k] == '\\' && k + 3 < raw.size() && raw[k + 1] >= '0' && raw[k + 1] <= '3' &&
            raw[k + 2] >= '0' && raw[k + 2] <= '7' && raw[k + 3] >= '0' && raw[k + 3] <= '7') {
            out += static_cast<char>((raw[k + 1] - '0') * 64 + (raw[k + 2] - '0') * 8 + (raw[k + 3] - '0'));
            k += 3;
            continue;
        }
        out += raw[k];
    }
    return out;
}

// Type and source of the mount whose device is `dev`, from mountinfo.
std::optional<std::pair<std::string, std::string>> mount_type_of(dev_t dev) {
    auto text = read_file("/proc/self/mountinfo");
    if (!text) return std::nullopt;
    std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string_view t = *text;
    while (!t.empty()) {
        std::size_t e = t.find('\n');
        std::string_view line = t.substr(0, e);
        t = e == std::string_view::npos ? std::string_view{} : t.substr(e + 1);
        // id parent major:minor root point options [optional...] - type source super
        std::size_t a = line.find(' ');
        std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        std::size_t c = b == std::string_view::npos ? b : line.find(' ', b + 1);
        // The third field lies between the second and third spaces: in "40 25 8:17 / /mnt rw -
        // fuseblk /dev/sdb1 rw" it is "8:17".
        if (c == std::string_view::npos || line.substr(b + 1, c - b - 1) != want) continue;
        // The number of optional fields varies, so type and source are found from the separator,
        // not by counting.
        std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        std::string_view rest = line.substr(dash + 3);
        std::size_t s1 = rest.find(' ');
        std::string_view type = rest.substr(0, s1);
        std::string_view source;
        if (s1 != std::string_view::npos) {
            source = rest.substr(s1 + 1);
            source = source.substr(0, source.find(' '));
        }
        return std::pair{unescape_mount_field(type), unescape_mount_field(source)};
    }
    return std::nullopt;
}

} // namespace

FsKind fs_kind_of_mount(std::string_view type, const std::string& source) {
    std::string_view sub = type;
    if (sub.starts_with("fuseblk."))
        sub.remove_prefix(8);
    else if (sub.starts_with("fuse."))
        sub.remove_prefix(5);
    if (sub == "vfat" || sub == "msdos" || sub == "fat" || sub == "fusefat" || sub == "fat32" ||
        sub == "umsdos")
        return FsKind::Fat;
    if (sub == "exfat" || sub == "exfat-fuse" || sub == "fuse-exfat") return FsKind::Exfat;
    // Only a bare "fuseblk" with an absolute source path goes on to the device; a named but
    // unlisted driver is Other.
    if (type != "fuseblk" || source.empty() || source[0] != '/') return FsKind::Other;
    // A FUSE driver on a block device that does not name itself: the boot sector tells.
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return FsKind::Other;
    unsigned char boot[512];
    ssize_t n = ::pread(fd, boot, sizeof boot, 0);
    ::close(fd);
    // A short or failed read leaves part of the buffer unset, so the signatures are not compared.
    if (n != static_cast<ssize_t>(sizeof boot)) return FsKind::Other;
    auto at = [&](std::size_t off, std::string_view sig) {
        return std::string_view(reinterpret_cast<const char*>(boot) + off, sig.size()) == sig;
    };
    if (at(3, "EXFAT   ")) return FsKind::Exfat;
    if (at(82, "FAT32   ") || at(54, "FAT16   ") || at(54, "FAT12   ")) return FsKind::Fat;
    return FsKind::Other;
}

FsKind dest_fs_kind(const std::string& path) {
    std::string p = path.empty() ? "." : path;
    struct statfs sf{};
    // Climbs while the path is missing: for "/mnt/new/x" with no "new" it ends at "/mnt". Other
    // errors, such as denied access, give Other.
    while (::statfs(p.c_str(), &sf) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return FsKind::Other;
        std::string up = parent_path(p);
        if (up.empty() || up == p) {
            if (::statfs(p.starts_with("/") ? "/" : ".", &sf) != 0) return FsKind::Other;
            break;
        }
        p = up;
    }
    long magic = static_cast<long>(sf.f_type);
    if (magic == kMsdosMagic) return FsKind::Fat;
    if (magic == kExfatMagic) return FsKind::Exfat;
    // FUSE file systems share one magic number, so the mount's type has to be found through its
    // device number.
    if (magic != kFuseMagic) return FsKind::Other;
    struct stat sb{};
    if (::stat(p.c_str(), &sb) != 0) return FsKind::Other;
    auto mount = mount_type_of(sb.st_dev);
    if (!mount) return FsKind::Other;
    return fs_kind_of_mount(mount->first, mount->second);
}

bool name_allowed_on(FsKind kind, std::string_view name) {
    if (kind == FsKind::Other) return true;
    if (name.empty()) return false;
    for (char ch : name) {
        // Where char is signed, bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast.
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || std::string_view("\"*/:<>?\\|").find(ch) != std::string_view::npos) return false;
    }
    // These two end in a dot but are path steps, not names to be stored.
    if (name == "." || name == "..") return true;
    return name.back() != '.' && name.back() != ' ';
}

std::optional<std::string> first_refused_piece(FsKind kind, std::string_view relative) {
    if (kind == FsKind::Other) return std::nullopt;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        std::string_view piece = relative.substr(start, end - start);
        // Empty pieces from doubled or outer slashes are skipped: "roms//a:b/c" on FAT returns
        // "a:b".
        if (!piece.empty() && !name_allowed_on(kind, piece)) return std::string(piece);
        start = end + 1;
    }
    return std::nullopt;
}

std::uint64_t max_file_size(FsKind kind) {
    // The 64-bit operand keeps the shift from overflowing; the result is 4294967295.
    return kind == FsKind::Fat ? (std::uint64_t{4} << 30) - 1 : UINT64_MAX;
}
