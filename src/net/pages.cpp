/*
 * Builds the share server's web pages and carries out its routes: listing a folder, downloading,
 * uploading, and renaming, deleting or creating entries. Each handler turns the request's path
 * into one relative to the shared folder, opens that folder as a descriptor and works below it,
 * then returns a Response. An upload is fed piece by piece to UploadWriter, a state machine that
 * writes each file under a temporary hidden name and renames it once its closing delimiter has
 * been seen. Errors travel as message strings and become pages through error_response; a
 * successful change redirects back to the folder's listing.
 */
#include "net/pages.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"

#include "base/files.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "net/beneath.h"
#include "texts/texts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

// Trailing slashes of the folder are dropped first, so "docs/" and "a" give "docs/a". An empty
// folder, or one made of slashes alone, gives the bare name with no leading slash, which keeps the
// result relative.
std::string join_web_path(std::string_view folder, std::string_view name) {
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder.empty()) return std::string(name);
    return std::string(folder) + "/" + std::string(name);
}

// Reduces text from a client to one path component: separators and NUL go first, then surrounding
// blanks, then leading dots. "../x" becomes "..x" and then "x", while ".." becomes empty, which
// callers must treat as no name. Stripping the dots also means that a client cannot create a name
// the listing hides.
std::string clean_name(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != '/' && c != '\\' && c != '\0') s += c;
    s = trim(s);
    std::size_t dots = s.find_first_not_of('.');
    return dots == std::string::npos ? std::string() : s.substr(dots);
}

// Works on raw bytes, so names that are not UTF-8 survive the round trip through a link. "/" stays
// readable because whole paths are passed here; "&", "+", "%" and the double quote are encoded, so
// the result fits in a query value and in a quoted HTML attribute without further escaping.
std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '/' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
            // High four bits first, then the low four: byte 0xE6 becomes "%E6". The loop variable
            // is unsigned so that bytes from 0x80 up do not give a negative index.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string format_web_size(std::uint64_t n) {
    if (n < 1024) return std::to_string(n) + " B";
    double v = static_cast<double>(n) / 1024.0;
    const char* units[] = {"K", "M", "G"};
    int u = 0;
    // Stops at the last unit, so larger sizes just grow in G: 1536 bytes give "1.5 K" and 2 TiB
    // gives "2048.0 G".
    while (v >= 1024.0 && u < 2) {
        v /= 1024.0;
        ++u;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
    return buf;
}

namespace {

struct WebEntry {
    std::string raw;  // the name's bytes, for links
    std::string name; // shown: invalid UTF-8 replaced
    // Lower-cased form of the shown name, used for sorting alone.
    std::string key;
    bool is_dir = false;
    std::uint64_t size = 0;
};

// Splits a path so that two spellings of it compare equal: "/a//b/./c" gives "/", "a", "b", "c". A
// leading "/" is its own component, which keeps absolute and relative paths apart, and "."
// survives only as the first component. ".." is kept as it stands, not resolved.
std::vector<std::string> path_components(std::string_view p) {
    std::vector<std::string> out;
    if (p.starts_with('/')) out.push_back("/");
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view piece = p.substr(i, j - i);
        if (!piece.empty() && !(piece == "." && !out.empty())) out.emplace_back(piece);
        // With no further slash j is the path's length, so i ends one past it and the loop stops.
        i = j + 1;
    }
    return out;
}

// folder relative to root as raw bytes, "" when it is not inside root.
std::string relative_path(const std::string& folder, const std::string& root) {
    auto f = path_components(folder), r = path_components(root);
    // Comparing whole components rather than characters keeps "/srv/share2" from counting as
    // inside "/srv/share". A folder equal to root passes this test and also yields "", so the
    // caller has to tell the two cases apart.
    if (f.size() < r.size() || !std::equal(r.begin(), r.end(), f.begin())) return "";
    std::string rel;
    for (std::size_t i = r.size(); i < f.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += f[i];
    }
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return rel;
}

// Lists the visible entries of dir_fd, folders first. rel is the folder's path below root_fd and
// is needed just to resolve symbolic links; with root_fd at -1 links are not followed. A folder
// that cannot be read gives an empty list, not an error.
std::vector<WebEntry> read_entries(int root_fd, int dir_fd, std::string_view rel) {
    std::vector<WebEntry> out;
    // Callers pass an O_PATH descriptor, which cannot be read from, so the folder is reopened for
    // reading. The new descriptor belongs to the DIR once fdopendir succeeds and is closed by
    // closedir; until then it must be closed by hand.
    int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return out;
    }
    while (dirent* e = ::readdir(d)) {
        std::string raw = e->d_name;
        // Skips "." and ".." as well as hidden files, among them the temporary files of uploads
        // still running.
        if (raw.starts_with('.')) continue;
        WebEntry w;
        w.raw = raw;
        w.name = lossy_utf8(raw);
        w.key = unicode_lower(w.name);
        struct stat st{};
        // The entry itself is examined first, without following a link. If this fails, for
        // instance because the file was just deleted, the entry is still listed as a file of size
        // 0.
        if (::fstatat(dir_fd, raw.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode) && root_fd >= 0) {
                // Resolved from the root, so a link may climb to anywhere inside the share.
                auto target = open_beneath(root_fd, join_web_path(rel, raw), O_PATH);
                struct stat ts{};
                // When the target is missing or cannot be opened below the root, st keeps
                // describing the link itself, so the entry shows as a plain file with the link's
                // own size.
                if (target && ::fstat(*target, &ts) == 0) st = ts;
                if (target) ::close(*target);
            }
            w.is_dir = S_ISDIR(st.st_mode);
            w.size = static_cast<std::uint64_t>(st.st_size);
        }
        out.push_back(std::move(w));
    }
    ::closedir(d);
    // Folders come before files, and each group is ordered by the lower-case key. Names that
    // differ only in case have equal keys and keep the order readdir gave them.
    std::stable_sort(out.begin(), out.end(), [](const WebEntry& a, const WebEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.key < b.key;
    });
    return out;
}

} // namespace

// Links and forms carry the raw bytes of names, so entries whose names are not
// UTF-8 can be reached too; the texts shown have invalid bytes replaced.
std::string directory_page(const std::string& folder, const std::string& shared_root) {
    std::string rel_raw = relative_path(folder, shared_root);
    UniqueFd root(::open(shared_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // An empty relative path means either the shared folder itself or a folder outside it;
    // comparing the texts tells which. For a folder outside, -1 is passed so that no link is
    // resolved against a root it does not belong to.
    return directory_page_at(rel_raw.empty() && folder != shared_root ? -1 : root.fd, dir.fd, rel_raw);
}

// Renders the listing from descriptors that stay the caller's to close. The raw path goes into
// links and form actions percent-encoded; the text on display goes through lossy_utf8 and
// html_escape. Mixing the two up would break links to odd names or let a name inject markup.
std::string directory_page_at(int root_fd, int dir_fd, std::string_view rel_raw) {
    std::string rel = lossy_utf8(rel_raw);
    std::string rel_enc = url_encode(rel_raw);
    std::string rows;
    for (const auto& e : read_entries(root_fd, dir_fd, rel_raw)) {
        // Full path of the entry below the shared folder, used by the links and by the rename
        // form's "from".
        std::string item = url_encode(join_web_path(rel_raw, e.raw));
        rows += R"~(<tr><td style="padding:10px 6px;border-bottom:1px solid #1d2c2f">)~";
        if (e.is_dir) {
            rows += R"~(<a style="color:#12c6c6;text-decoration:none" href="/b?p=)~" + item + "\">" +
                    html_escape(e.name) + "/</a>";
        } else {
            rows += R"~(<a style="color:#dff;text-decoration:none" href="/dl?p=)~" + item + "\">" +
                    html_escape(e.name) + "</a>";
        }
        rows +=
            R"~(</td><td style="color:#89a;text-align:right;padding:10px 6px;border-bottom:1px solid #1d2c2f">)~";
        if (!e.is_dir) rows += format_web_size(e.size);
        rows +=
            R"~(</td><td style="padding:10px 6px;border-bottom:1px solid #1d2c2f;text-align:right"><form method=post action="/op?op=rename&p=)~";
        rows += rel_enc + "&from=" + item;
        rows +=
            R"~(" style="display:inline"><input name=to placeholder=改名 style="width:5.5em"><button>改</button></form><form method=post action="/op?op=delete&p=)~";
        // Delete sends the bare name, since handle_op looks it up inside the folder given by p;
        // rename sends the whole path instead.
        rows += rel_enc + "&name=" + url_encode(e.raw);
        rows +=
            R"~(" style="display:inline" onsubmit="return confirm('删除？')"><button>删</button></form></td></tr>)~";
    }
    if (rows.empty()) rows = R"~(<tr><td colspan=3 style="padding:16px;color:#89a">空文件夹</td></tr>)~";

    std::string page =
        R"~(<!doctype html><meta charset=utf-8><meta name=viewport content="width=device-width,initial-scale=1"><title>VEK 传文件</title><body style="margin:0;font:16px system-ui;background:#0e1719;color:#e8f6f6"><div style="max-width:720px;margin:0 auto;padding:16px"><h2 style="color:#12c6c6;font-weight:600">VEK 传文件</h2><p style="color:#89a;margin-top:-6px">/)~";
    page += html_escape(rel);
    page += " ";
    page += R"~(</p><form method=post enctype=multipart/form-data action="/up?p=)~";
    page += rel_enc;
    page +=
        R"~(" style="background:#132225;padding:12px;border-radius:12px"><input type=file name=f multiple style="width:100%;margin-bottom:8px"><button style="padding:8px 18px;border-radius:8px;border:0;background:#12c6c6;color:#042">上传到当前文件夹</button></form><form method=post action="/op?op=mkdir&p=)~";
    page += rel_enc;
    page +=
        R"~(" style="margin:12px 0"><input name=name placeholder=新文件夹名 style="padding:8px;border-radius:8px;border:1px solid #244"><button style="padding:8px 14px;border-radius:8px;border:0;background:#1d3a3d;color:#cff">新建</button></form><table style="width:100%;border-collapse:collapse">)~";
    page += rows;
    page +=
        R"~(</table><p style="color:#567;font-size:13px;margin-top:18px">只能看到这个文件夹里的内容；上传中的文件先写成 .part，完成才改名。</p></div>)~";
    return page;
}

// Builds the complete header line, CR LF included, ready to append to extra_headers. Non-ASCII
// names are given twice: as raw bytes in filename and percent-encoded in filename*, whose UTF-8
// label holds only if the caller passes valid UTF-8.
std::string content_disposition(std::string_view file_name) {
    std::string quoted;
    bool non_ascii = false;
    for (unsigned char c : file_name) {
        // Control characters are dropped: a CR or LF in a file name would otherwise end the header
        // line and start another one.
        if (c < 0x20 || c == 0x7f) continue;
        if (c >= 0x80) non_ascii = true;
        // Inside a quoted string these two need a backslash, or the quote would end the value
        // early.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += static_cast<char>(c);
    }
    std::string line = "Content-Disposition: attachment; filename=\"" + quoted + "\"";
    if (non_ascii) {
        // RFC 5987 attr-char set; everything else is percent-encoded.
        static const char hex[] = "0123456789ABCDEF";
        line += "; filename*=UTF-8''";
        for (unsigned char c : file_name) {
            if (c < 0x20 || c == 0x7f) continue;
            bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
            if (plain) {
                line += static_cast<char>(c);
            } else {
                line += '%';
                line += hex[c >> 4];
                line += hex[c & 15];
            }
        }
    }
    return line + "\r\n";
}

// Walks the ";"-separated pieces of a Content-Type until one starts with "boundary=", which is
// matched in lower case. For multipart/form-data; boundary="ab" the second piece yields ab without
// its quotes. Without such a piece there is nothing to split the body by, and the result is empty.
std::optional<std::string> multipart_boundary(std::string_view content_type) {
    while (true) {
        auto semi = content_type.find(';');
        std::string piece = trim(content_type.substr(0, semi));
        if (piece.starts_with("boundary=")) {
            std::string_view v = std::string_view(piece).substr(9);
            while (!v.empty() && v.front() == '"')
                v.remove_prefix(1);
            while (!v.empty() && v.back() == '"')
                v.remove_suffix(1);
            return std::string(v);
        }
        if (semi == std::string_view::npos) return std::nullopt;
        content_type.remove_prefix(semi + 1);
    }
}

namespace {

// Value of the "filename" parameter of a Content-Disposition value. A quoted value
// runs to the next double quote, ";" included; browsers send a double quote, CR and
// LF inside it as %22, %0D and %0A, and nothing else encoded.
std::optional<std::string> disposition_file_name(std::string_view v) {
    // The text before the first ";" is the header name and disposition type, so the scan for
    // parameters starts there.
    std::size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i; // past ';'
        std::size_t eq = v.find_first_of("=;", i);
        std::string key = trim(v.substr(i, eq == std::string_view::npos ? std::string_view::npos : eq - i));
        if (eq == std::string_view::npos || v[eq] == ';') {
            // A parameter without "=" is passed over: i is left on the next ";" or, at the end of
            // the text, on npos, which ends the loop.
            i = eq;
            continue;
        }
        std::size_t at = eq + 1;
        while (at < v.size() && (v[at] == ' ' || v[at] == '\t'))
            ++at;
        std::string value;
        if (at < v.size() && v[at] == '"') {
            std::size_t close = v.find('"', at + 1);
            value = std::string(
                v.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1));
            // The search for the next parameter resumes after the closing quote, so a ";" inside
            // the name, as in "a;b.txt", does not split it.
            i = close == std::string_view::npos ? close : v.find(';', close);
        } else {
            std::size_t semi = v.find(';', at);
            value = trim(v.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at));
            while (!value.empty() && value.back() == '"')
                value.pop_back();
            i = semi;
        }
        // The comparison is exact, so "name" and "filename*" are passed over and the scan goes on.
        if (key != "filename") continue;
        std::string out;
        for (std::size_t k = 0; k < value.size(); ++k) {
            std::string_view rest = std::string_view(value).substr(k);
            if (rest.starts_with("%22"))
                out += '"';
            else if (rest.starts_with("%0D") || rest.starts_with("%0d"))
                out += '\r';
            else if (rest.starts_with("%0A") || rest.starts_with("%0a"))
                out += '\n';
            else {
                // Other percent signs are literal: a name such as "100%25" must stay as it is, not
                // become "100%".
                out += value[k];
                continue;
            }
            // Together with the loop's own increment this skips the three characters of the
            // escape.
            k += 2;
        }
        return out;
    }
    return std::nullopt;
}

} // namespace

// Finds the file name in a part's headers, one line at a time. Without a filename parameter, or
// when cleaning leaves nothing, as with a file field left blank, the result is empty and the
// upload discards that part's content.
std::optional<std::string> part_file_name(std::string_view header) {
    while (true) {
        auto nl = header.find('\n');
        std::string_view line = header.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (to_lower_ascii(line).starts_with("content-disposition:")) {
            if (auto v = disposition_file_name(line)) {
                std::string_view name = *v;
                // Keeps what follows the last separator of either kind, so a full path such as
                // "C:\pics\a.jpg" is stored as "a.jpg".
                auto slash = name.find_last_of("/\\");
                if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
                std::string cleaned = clean_name(name);
                if (cleaned.empty()) return std::nullopt;
                return cleaned;
            }
        }
        if (nl == std::string_view::npos) return std::nullopt;
        header.remove_prefix(nl + 1);
    }
}

// Answers a finished POST with 303, which makes the browser fetch the listing with GET, so
// reloading the page does not repeat the operation. Encoding p also turns any CR or LF in it into
// %0D or %0A, keeping the Location header on one line.
Response redirect_response(std::string_view p) {
    Response r;
    r.status = "303 See Other";
    r.extra_headers = "Location: /b?p=" + url_encode(p) + "\r\n";
    r.body = R"~(<meta http-equiv=refresh content="0;url=/">)~";
    return r;
}

// ---- upload ----------------------------------------------------------------

namespace {
// Limit in bytes on a part header whose blank line has not arrived, so that a client cannot make
// the buffer grow without end.
constexpr std::size_t kMaxPartHeader = 65536;
constexpr std::string_view kCrlf2 = "\r\n\r\n";
// Bytes of the final name kept in the temporary one, so that any name up to 255 bytes fits.
constexpr std::size_t kPartNameKeep = 64;

// Makes a tag for temporary names. Random bytes are requested without blocking, with a mix of
// process id and clock as the fallback. The atomic counter is mixed in so that calls made at the
// same clock reading still differ.
std::uint32_t random_tag() {
    static std::atomic<std::uint32_t> counter{0};
    std::uint32_t v = 0;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof v))
        v = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
            static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return v ^ counter.fetch_add(0x9E3779B9u);
}

} // namespace

// Builds names like ".a.txt.0000001f.part" for "a.txt" and tag 0x1f. The result is at most 1 + 64
// + 1 + 8 + 5 = 79 bytes, and its leading dot hides it from the listing.
std::string temp_part_name(std::string_view name, std::uint32_t tag) {
    std::size_t keep = std::min(name.size(), kPartNameKeep);
    // Do not cut a UTF-8 sequence in two.
    keep = code_point_floor(name, keep);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", tag);
    return "." + std::string(name.substr(0, keep)) + "." + hex + ".part";
}

// Creates the temporary file and leaves its name in part_name, which the caller needs later to
// rename or remove it. The returned descriptor is the caller's to close.
std::expected<int, std::string> create_part_file(int dir_fd, std::string_view name, std::string& part_name) {
    for (int attempt = 0;; ++attempt) {
        part_name = temp_part_name(name, random_tag());
        // O_EXCL: a new file of our own, never another upload's file or a FIFO in the way.
        int fd = ::openat(dir_fd, part_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        // Only a name clash is worth another tag, and after 101 tries even that is reported; other
        // errors, such as a full disk or missing permission, come back at once.
        if (errno != EEXIST || attempt >= 100) return std::unexpected(last_os_error());
    }
}

// Takes the folder by path; it is not opened until the first part that carries a file.
UploadWriter::UploadWriter(std::string folder, const std::string& boundary)
    : folder_(std::move(folder)), delim_("--" + boundary) {}

// Takes ownership of dir_fd, which the destructor closes.
UploadWriter::UploadWriter(int dir_fd, const std::string& boundary)
    : delim_("--" + boundary), dir_fd_(dir_fd) {}

UploadWriter::~UploadWriter() {
    // The unfinished file goes first, because removing it needs dir_fd_ still open.
    drop_part();
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

// Closes and deletes the file being written, if there is one. fd_ is set only between creating a
// temporary file and closing it, so calling this again, or after a completed file, does nothing.
void UploadWriter::drop_part() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlinkat(dir_fd_, part_path_.c_str(), 0);
    }
}

// Writes to the current file, looping over partial writes. With no file open, as for plain form
// fields and refused names, the bytes are dropped and that counts as success.
std::optional<std::string> UploadWriter::write_out(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is taken before drop_part, whose close and unlink may change errno.
            std::string err = last_os_error();
            drop_part();
            state_ = Done;
            return err;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// Accepts the body in pieces cut anywhere; what cannot be decided yet stays in buf_ for the next
// call. Once the state is Done further bytes are ignored, so an error is returned a single time
// and the caller must keep it.
std::optional<std::string> UploadWriter::feed(std::string_view bytes) {
    if (state_ == Done) return std::nullopt;
    buf_.append(bytes);
    return step(false);
}

// Call once the body has ended. It settles what is still buffered, then removes a file whose
// closing delimiter never came; files already renamed stay.
std::optional<std::string> UploadWriter::finish() {
    auto err = step(true);
    drop_part();
    state_ = Done;
    return err;
}

// Runs the states over buf_ until more bytes are needed or the upload is done. Seek skips to the
// first delimiter, AfterDelim tells a new part from the end, Header picks the target file and
// Content copies to it. A break goes round the loop in the new state; a return waits for the next
// feed. at_end says no more bytes will come, so waiting becomes Done.
std::optional<std::string> UploadWriter::step(bool at_end) {
    for (;;) {
        switch (state_) {
        case Seek: {
            auto pos = buf_.find(delim_);
            if (pos == std::string::npos) {
                // Keeps one byte less than the delimiter, the longest beginning of it that can
                // still be completed. With "--ab", the buffer "xyz--a" shrinks to "--a".
                if (buf_.size() >= delim_.size()) buf_.erase(0, buf_.size() - (delim_.size() - 1));
                if (at_end) state_ = Done;
                return std::nullopt;
            }
            // From here until the part header has been read, buf_ starts with the delimiter, and
            // the next two states use its length as their offset.
            buf_.erase(0, pos);
            state_ = AfterDelim;
            break;
        }
        case AfterDelim:
            if (buf_.size() < delim_.size() + 2) {
                // Fewer than two bytes after the delimiter cannot hold a part header either.
                if (at_end) state_ = Done;
                return std::nullopt;
            }
            // Two dashes right after the delimiter mark the end of the whole body; anything after
            // them is ignored.
            if (buf_.compare(delim_.size(), 2, "--") == 0) {
                state_ = Done;
                return std::nullopt;
            }
            state_ = Header;
            break;
        case Header: {
            // The search starts right behind the delimiter, so the line break ending the
            // delimiter's own line may be the first half of the match. That is how a part with no
            // headers at all is recognised.
            auto pos = buf_.find(kCrlf2, delim_.size());
            if (pos == std::string::npos) {
                if (at_end || buf_.size() > kMaxPartHeader) state_ = Done;
                return std::nullopt;
            }
            auto name =
                part_file_name(lossy_utf8(std::string_view(buf_).substr(delim_.size(), pos - delim_.size())));
            buf_.erase(0, pos + kCrlf2.size());
            // A refused name is remembered for the final message, and clearing it leaves fd_ at
            // -1, so the part's content is read past without being stored.
            if (name && !name_allowed_on(dest_fs_kind(folder_), *name)) {
                skipped_.push_back(*name);
                name.reset();
            }
            if (name && dir_fd_ < 0) {
                dir_fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (dir_fd_ < 0) {
                    state_ = Done;
                    return last_os_error();
                }
            }
            if (name) {
                name_ = *name;
                auto fd = create_part_file(dir_fd_, name_, part_path_);
                if (!fd) {
                    state_ = Done;
                    return fd.error();
                }
                fd_ = *fd;
            }
            state_ = Content;
            break;
        }
        case Content: {
            auto pos = buf_.find(delim_);
            if (pos == std::string::npos) {
                if (at_end) {
                    drop_part();
                    state_ = Done;
                    return std::nullopt;
                }
                // Keep what could still be CR LF + the start of a delimiter.
                std::size_t keep = delim_.size() + 1;
                if (buf_.size() > keep) {
                    if (auto err = write_out(std::string_view(buf_).substr(0, buf_.size() - keep)))
                        return err;
                    buf_.erase(0, buf_.size() - keep);
                }
                return std::nullopt;
            }
            std::size_t end = pos;
            // The line break before a delimiter belongs to the delimiter, not to the file: for
            // "data\r\n--ab" the delimiter is found at 6 and the content ends at 4.
            if (end >= 2 && buf_.compare(end - 2, 2, "\r\n") == 0) end -= 2;
            if (auto err = write_out(std::string_view(buf_).substr(0, end))) return err;
            // The delimiter itself stays in the buffer, because AfterDelim expects to find it at
            // the start.
            buf_.erase(0, pos);
            if (fd_ >= 0) {
                // Closed before the rename because some file systems report a failed write only at
                // close. fd_ is cleared at once so that drop_part cannot close the same number
                // again.
                int rc = ::close(fd_);
                fd_ = -1;
                // The final name appears only with complete content. renameat replaces a file
                // already holding that name, unlike the rename operation in handle_op. If close
                // failed, the rename is not tried and errno still tells why.
                if (rc != 0 || ::renameat(dir_fd_, part_path_.c_str(), dir_fd_, name_.c_str()) != 0) {
                    std::string err = last_os_error();
                    ::unlinkat(dir_fd_, part_path_.c_str(), 0);
                    state_ = Done;
                    return err;
                }
                ++written_;
            }
            state_ = AfterDelim;
            break;
        }
        case Done:
            buf_.clear();
            return std::nullopt;
        }
    }
}

// ---- routes ----------------------------------------------------------------

namespace {

// Every route works from a descriptor of the shared folder; web paths are opened below it.
std::expected<UniqueFd, std::string> open_root(const std::string& root) {
    // O_PATH is enough here, as the descriptor serves as the starting point for other opens and is
    // not read.
    UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0) return std::unexpected(last_os_error());
    return fd;
}

std::expected<UniqueFd, std::string> open_folder(int root_fd, const std::string& rel) {
    auto fd = open_beneath(root_fd, rel, O_PATH | O_DIRECTORY);
    if (!fd) return std::unexpected(fd.error());
    return UniqueFd(*fd);
}

// The folder holding `rel` (opened below the root) and the last component, itself not
// followed: what a rename or a delete acts on.
struct Leaf {
    UniqueFd parent;
    std::string name;
};

std::expected<Leaf, std::string> open_leaf(int root_fd, const std::string& rel) {
    // An empty path is the shared folder itself, which must not be renamed.
    if (rel.empty()) return std::unexpected(std::string("forbidden path"));
    auto slash = rel.rfind('/');
    std::string parent = slash == std::string::npos ? "" : rel.substr(0, slash);
    auto fd = open_folder(root_fd, parent);
    if (!fd) return std::unexpected(fd.error());
    // "a/b/c" gives the folder "a/b" and the name "c"; "c" alone gives the shared folder and "c".
    return Leaf{std::move(*fd), slash == std::string::npos ? rel : rel.substr(slash + 1)};
}

} // namespace

// Shows the folder named by p for "/b", and the shared folder itself for any other path routed
// here.
Response handle_browse(const Request& req, const std::string& root) {
    auto root_fd = open_root(root);
    if (!root_fd) return error_response(root_fd.error());
    std::string rel;
    if (req.path == "/b") {
        auto r = web_relative_path(query_lookup(req.query, "p").value_or(""));
        if (!r) return error_response(r.error());
        rel = *r;
    }
    auto dir = open_beneath(root_fd->fd, rel, O_PATH | O_DIRECTORY);
    // A path that leaves the share keeps its own message; other failures, a missing folder or a
    // plain file among them, read the same to the visitor.
    if (!dir) return error_response(dir.error() == "forbidden path" ? dir.error() : "not a folder");
    // Holds the folder open while the page is built and closes it on return.
    UniqueFd keep(*dir);
    return html_response(directory_page_at(root_fd->fd, keep.fd, rel));
}

// Opens the file and hands its descriptor to the Response, which owns it from then on; until that
// happens each failure path has to close it. The content is not read here, only described by
// offset and size.
Response handle_download(const Request& req, const std::string& root) {
    auto p = query_lookup(req.query, "p");
    if (!p) return error_response("missing p");
    auto rel = web_relative_path(*p);
    if (!rel) return error_response(rel.error());
    auto root_fd = open_root(root);
    if (!root_fd) return error_response(root_fd.error());
    // O_NONBLOCK: opening a FIFO must not wait for a writer (special files download empty).
    auto opened = open_beneath(root_fd->fd, *rel, O_RDONLY | O_NONBLOCK);
    if (!opened) return error_response(opened.error());
    int fd = *opened;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so a failed fstat does not look like a folder and errno is used. The
        // value is saved before close can change it.
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return error_response(os_error(err));
    }
    Response r;
    r.content_type = "application/octet-stream";
    r.extra_headers = content_disposition(lossy_utf8(last_component(*rel)));
    r.file_fd = fd;
    // Pipes and devices have no meaningful length, so none of their bytes are sent.
    r.file_size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (!S_ISREG(st.st_mode)) return r;
    // One range of a regular file (a resumed download, a seek in a video); anything else
    // in Range is ignored and the whole file sent.
    r.extra_headers += "Accept-Ranges: bytes\r\n";
    if (!req.range) return r;
    bool unsatisfiable = false;
    auto range = parse_byte_range(*req.range, r.file_size, unsatisfiable);
    if (unsatisfiable) {
        ::close(fd);
        Response e = error_response("range not satisfiable");
        e.status = "416 Range Not Satisfiable";
        // Replaces the extra headers rather than adding to them, and tells the client the file's
        // real size so that it can ask again.
        e.extra_headers = "Content-Range: bytes */" + std::to_string(r.file_size) + "\r\n";
        return e;
    }
    if (!range) return r;
    r.status = "206 Partial Content";
    // Must come before file_size is narrowed, because the header needs the size of the whole file.
    // For bytes 100 to 199 of 1000 it reads "bytes 100-199/1000", and then the offset becomes 100
    // and the size 199 - 100 + 1 = 100.
    r.extra_headers += "Content-Range: bytes " + std::to_string(range->first) + "-" +
                       std::to_string(range->last) + "/" + std::to_string(r.file_size) + "\r\n";
    r.file_offset = range->first;
    r.file_size = range->last - range->first + 1;
    return r;
}

// Checks path, boundary and folder before reading from the body, so a bad request writes nothing.
// An empty result means that receiving failed and there is no response to send.
std::optional<Response> handle_upload(const Request& req, const std::string& root, BodyReader& body) {
    std::string p = request_param(req, "p").value_or("");
    auto rel = web_relative_path(p);
    if (!rel) return error_response(rel.error());
    auto boundary = multipart_boundary(req.content_type);
    if (!boundary) return error_response("no boundary");
    auto root_fd = open_root(root);
    if (!root_fd) return error_response(root_fd.error());
    auto folder = open_folder(root_fd->fd, *rel);
    if (!folder) return error_response(folder.error());
    // The writer takes over the folder's descriptor, so release keeps it from being closed twice.
    UploadWriter w(folder->release(), *boundary);
    // A form body was already read whole; a multipart one is read here as it arrives.
    std::optional<std::string> err = w.feed(req.body);
    std::string chunk;
    // Stops at the first error or once the closing delimiter is seen, so part of the body may
    // still be unread on return.
    while (!err && !w.done()) {
        auto s = body.next(chunk);
        // Leaving here destroys the writer, which deletes the file in progress; files completed
        // earlier remain.
        if (s == BodyReader::Failed) return std::nullopt;
        // End also covers a peer that closed early; finish then discards the part that was cut
        // off.
        if (s == BodyReader::End) break;
        err = w.feed(chunk);
    }
    if (!err) err = w.finish();
    if (err) return error_response(*err);
    // Refused names are reported even when other files were stored. A single refused file with
    // nothing written gets the specific reason; otherwise a summary gives both counts and the
    // first refused name.
    if (!w.skipped().empty())
        return error_response(
            w.files_written() == 0 && w.skipped().size() == 1
                ? name_refused_text(w.skipped().front(), false)
                : skip_summary(tr::uploaded_label, static_cast<std::uint64_t>(w.files_written()),
                               tr::files_unit, w.skipped().size(), w.skipped().front(), false));
    if (w.files_written() == 0) return error_response("no files in the upload");
    return redirect_response(p);
}

// Renames, deletes or creates an entry in the folder p. The operation name is checked before the
// folder is opened, and new names go through clean_name, so they cannot point into another folder.
Response handle_op(const Request& req, const std::string& root) {
    std::string p = request_param(req, "p").value_or("");
    auto rel = web_relative_path(p);
    if (!rel) return error_response(rel.error());
    auto root_fd = open_root(root);
    if (!root_fd) return error_response(root_fd.error());
    std::string op = request_param(req, "op").value_or("");
    if (op != "rename" && op != "delete" && op != "mkdir") return error_response("unknown op");
    auto folder = open_folder(root_fd->fd, *rel);
    if (!folder) return error_response(folder.error());
    if (op == "rename") {
        std::string from = request_param(req, "from").value_or("");
        std::string to = clean_name(request_param(req, "to").value_or(""));
        if (to.empty()) return error_response("empty name");
        // A "from" holding a slash is already a path below the shared folder, as the page sends it
        // for entries of subfolders; a bare name is looked up in p. With p "docs", both
        // "docs/a.txt" and "a.txt" mean the same file.
        auto old_rel = web_relative_path(from.find('/') != std::string::npos ? from : join_web_path(p, from));
        if (!old_rel) return error_response(old_rel.error());
        auto old = open_leaf(root_fd->fd, *old_rel);
        if (!old) return error_response(old.error());
        // A name already taken is refused: the other file is never replaced.
        if (auto r = rename_no_replace_at(old->parent.fd, old->name, folder->fd, to); !r)
            return error_response(r.error());
    } else if (op == "delete") {
        // Cleaning leaves a single component, so the delete acts on an entry directly in this
        // folder; "..", for example, becomes empty and is refused below.
        std::string name = clean_name(request_param(req, "name").value_or(""));
        if (name.empty()) return error_response("empty name");
        if (auto r = remove_path_at(folder->fd, name); !r) return error_response(r.error());
    } else {
        std::string name = clean_name(request_param(req, "name").value_or(""));
        if (name.empty()) return error_response("empty name");
        // Creates one level, with permissions reduced by the process umask. A name already in use
        // fails with the system's message instead of passing as success.
        if (::mkdirat(folder->fd, name.c_str(), 0777) != 0) return error_response(last_os_error());
    }
    return redirect_response(p);
}
