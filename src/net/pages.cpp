#include "net/pages.h"
#include "base/error.h"
#include "base/text.h"
#include "base/paths.h"

#include "fileops/fsops.h"
#include "fsentry/fsentry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

std::string join_web_path(std::string_view folder, std::string_view name) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return std::string(name);
    return std::string(folder) + "/" + std::string(name);
}

std::string clean_name(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != '/' && c != '\\' && c != '\0') s += c;
    s = trim(s);
    std::size_t dots = s.find_first_not_of('.');
    return dots == std::string::npos ? std::string() : s.substr(dots);
}

std::string url_encode(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '/' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += "%20";
        } else {
            out += '%';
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
    std::string name;
    std::string key;
    bool is_dir = false;
    std::uint64_t size = 0;
};

std::vector<std::string> path_components(std::string_view p) {
    std::vector<std::string> out;
    if (p.starts_with('/')) out.push_back("/");
    std::size_t i = 0;
    while (i <= p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        std::string_view piece = p.substr(i, j - i);
        if (!piece.empty() && !(piece == "." && !out.empty())) out.emplace_back(piece);
        i = j + 1;
    }
    return out;
}

// folder relative to root, "" when it is not inside root.
std::string relative_text(const std::string& folder, const std::string& root) {
    auto f = path_components(folder), r = path_components(root);
    if (f.size() < r.size() || !std::equal(r.begin(), r.end(), f.begin())) return "";
    std::string rel;
    for (std::size_t i = r.size(); i < f.size(); ++i) {
        if (!rel.empty()) rel += '/';
        rel += f[i];
    }
    rel = lossy_utf8(rel);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return rel;
}

std::vector<WebEntry> read_entries(const std::string& folder) {
    std::vector<WebEntry> out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        std::string raw = e->d_name;
        if (raw.starts_with('.')) continue;
        WebEntry w;
        w.name = lossy_utf8(raw);
        w.key = unicode_lower(w.name);
        struct stat st{};
        if (::lstat(join_path(folder, raw).c_str(), &st) == 0) {
            w.is_dir = S_ISDIR(st.st_mode);
            w.size = static_cast<std::uint64_t>(st.st_size);
        }
        out.push_back(std::move(w));
    }
    ::closedir(d);
    std::stable_sort(out.begin(), out.end(), [](const WebEntry& a, const WebEntry& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return a.key < b.key;
    });
    return out;
}

} // namespace

std::string directory_page(const std::string& folder, const std::string& shared_root) {
    std::string rel = relative_text(folder, shared_root);
    std::string rel_enc = url_encode(rel);
    std::string rows;
    for (const auto& e : read_entries(folder)) {
        std::string item = url_encode(join_web_path(rel, e.name));
        rows += R"~(<tr><td style="padding:10px 6px;border-bottom:1px solid #1d2c2f">)~";
        if (e.is_dir) {
            rows += R"~(<a style="color:#12c6c6;text-decoration:none" href="/b?p=)~" + item + "\">" +
                    html_escape(e.name) + "/</a>";
        } else {
            rows += R"~(<a style="color:#dff;text-decoration:none" href="/dl?p=)~" + item + "\">" +
                    html_escape(e.name) + "</a>";
        }
        rows += R"~(</td><td style="color:#89a;text-align:right;padding:10px 6px;border-bottom:1px solid #1d2c2f">)~";
        if (!e.is_dir) rows += format_web_size(e.size);
        rows += R"~(</td><td style="padding:10px 6px;border-bottom:1px solid #1d2c2f;text-align:right"><form method=post action="/op?op=rename&p=)~";
        rows += rel_enc + "&from=" + item;
        rows += R"~(" style="display:inline"><input name=to placeholder=改名 style="width:5.5em"><button>改</button></form><form method=post action="/op?op=delete&p=)~";
        rows += rel_enc + "&name=" + url_encode(e.name);
        rows += R"~(" style="display:inline" onsubmit="return confirm('删除？')"><button>删</button></form></td></tr>)~";
    }
    if (rows.empty()) rows = R"~(<tr><td colspan=3 style="padding:16px;color:#89a">空文件夹</td></tr>)~";

    std::string page =
        R"~(<!doctype html><meta charset=utf-8><meta name=viewport content="width=device-width,initial-scale=1"><title>VEK 传文件</title><body style="margin:0;font:16px system-ui;background:#0e1719;color:#e8f6f6"><div style="max-width:720px;margin:0 auto;padding:16px"><h2 style="color:#12c6c6;font-weight:600">VEK 传文件</h2><p style="color:#89a;margin-top:-6px">/)~";
    page += html_escape(rel);
    page += " ";
    page += R"~(</p><form method=post enctype=multipart/form-data action="/up?p=)~";
    page += rel_enc;
    page += R"~(" style="background:#132225;padding:12px;border-radius:12px"><input type=file name=f multiple style="width:100%;margin-bottom:8px"><button style="padding:8px 18px;border-radius:8px;border:0;background:#12c6c6;color:#042">上传到当前文件夹</button></form><form method=post action="/op?op=mkdir&p=)~";
    page += rel_enc;
    page += R"~(" style="margin:12px 0"><input name=name placeholder=新文件夹名 style="padding:8px;border-radius:8px;border:1px solid #244"><button style="padding:8px 14px;border-radius:8px;border:0;background:#1d3a3d;color:#cff">新建</button></form><table style="width:100%;border-collapse:collapse">)~";
    page += rows;
    page += R"~(</table><p style="color:#567;font-size:13px;margin-top:18px">只能看到这个文件夹里的内容；上传中的文件先写成 .part，完成才改名。</p></div>)~";
    return page;
}

std::string content_disposition(std::string_view file_name) {
    std::string quoted;
    bool non_ascii = false;
    for (unsigned char c : file_name) {
        if (c < 0x20 || c == 0x7f) continue;
        if (c >= 0x80) non_ascii = true;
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
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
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

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    while (true) {
        auto semi = content_type.find(';');
        std::string piece = trim(content_type.substr(0, semi));
        if (piece.starts_with("boundary=")) {
            std::string_view v = std::string_view(piece).substr(9);
            while (!v.empty() && v.front() == '"') v.remove_prefix(1);
            while (!v.empty() && v.back() == '"') v.remove_suffix(1);
            return std::string(v);
        }
        if (semi == std::string_view::npos) return std::nullopt;
        content_type.remove_prefix(semi + 1);
    }
}

std::optional<std::string> part_file_name(std::string_view header) {
    while (true) {
        auto nl = header.find('\n');
        std::string_view line = header.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (to_lower_ascii(line).starts_with("content-disposition:")) {
            std::string_view rest = line;
            while (true) {
                auto semi = rest.find(';');
                std::string piece = trim(rest.substr(0, semi));
                if (piece.starts_with("filename=")) {
                    std::string_view v = std::string_view(piece).substr(9);
                    while (!v.empty() && v.front() == '"') v.remove_prefix(1);
                    while (!v.empty() && v.back() == '"') v.remove_suffix(1);
                    auto slash = v.find_last_of("/\\");
                    if (slash != std::string_view::npos) v.remove_prefix(slash + 1);
                    std::string name = clean_name(v);
                    if (name.empty()) return std::nullopt;
                    return name;
                }
                if (semi == std::string_view::npos) break;
                rest.remove_prefix(semi + 1);
            }
        }
        if (nl == std::string_view::npos) return std::nullopt;
        header.remove_prefix(nl + 1);
    }
}

Response redirect_response(std::string_view p) {
    Response r;
    r.status = "303 See Other";
    r.extra_headers = "Location: /b?p=" + url_encode(p) + "\r\n";
    r.body = R"~(<meta http-equiv=refresh content="0;url=/">)~";
    return r;
}

// ---- upload ----------------------------------------------------------------

namespace {
constexpr std::size_t kMaxPartHeader = 65536;
constexpr std::string_view kCrlf2 = "\r\n\r\n";
} // namespace

UploadWriter::UploadWriter(std::string folder, std::string boundary)
    : folder_(std::move(folder)), delim_("--" + boundary) {}

UploadWriter::~UploadWriter() { drop_part(); }

void UploadWriter::drop_part() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(part_path_.c_str());
    }
}

std::optional<std::string> UploadWriter::write_out(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string err = last_os_error();
            drop_part();
            state_ = Done;
            return err;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

std::optional<std::string> UploadWriter::feed(std::string_view bytes) {
    if (state_ == Done) return std::nullopt;
    buf_.append(bytes);
    return step(false);
}

std::optional<std::string> UploadWriter::finish() {
    auto err = step(true);
    drop_part();
    state_ = Done;
    return err;
}

std::optional<std::string> UploadWriter::step(bool at_end) {
    for (;;) {
        switch (state_) {
        case Seek: {
            auto pos = buf_.find(delim_);
            if (pos == std::string::npos) {
                if (buf_.size() >= delim_.size()) buf_.erase(0, buf_.size() - (delim_.size() - 1));
                if (at_end) state_ = Done;
                return std::nullopt;
            }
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
            if (buf_.compare(delim_.size(), 2, "--") == 0) {
                state_ = Done;
                return std::nullopt;
            }
            state_ = Header;
            break;
        case Header: {
            auto pos = buf_.find(kCrlf2, delim_.size());
            if (pos == std::string::npos) {
                if (at_end || buf_.size() > kMaxPartHeader) state_ = Done;
                return std::nullopt;
            }
            auto name = part_file_name(lossy_utf8(std::string_view(buf_).substr(delim_.size(), pos - delim_.size())));
            buf_.erase(0, pos + kCrlf2.size());
            if (name) {
                name_ = *name;
                part_path_ = join_path(folder_, "." + name_ + ".part");
                // O_NONBLOCK: a FIFO in the way fails at once instead of waiting for a reader.
                fd_ = ::open(part_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
                if (fd_ < 0) {
                    state_ = Done;
                    return last_os_error();
                }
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
                    if (auto err = write_out(std::string_view(buf_).substr(0, buf_.size() - keep))) return err;
                    buf_.erase(0, buf_.size() - keep);
                }
                return std::nullopt;
            }
            std::size_t end = pos;
            if (end >= 2 && buf_.compare(end - 2, 2, "\r\n") == 0) end -= 2;
            if (auto err = write_out(std::string_view(buf_).substr(0, end))) return err;
            buf_.erase(0, pos);
            if (fd_ >= 0) {
                int rc = ::close(fd_);
                fd_ = -1;
                std::string final_path = join_path(folder_, name_);
                if (rc != 0 || ::rename(part_path_.c_str(), final_path.c_str()) != 0) {
                    std::string err = last_os_error();
                    ::unlink(part_path_.c_str());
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

Response handle_browse(const Request& req, const std::string& root) {
    std::string folder = root;
    if (req.path == "/b") {
        auto p = resolve_web_path(root, query_lookup(req.query, "p").value_or(""));
        if (!p) return error_response(p.error());
        folder = *p;
        if (!is_folder(folder)) return error_response("not a folder");
    }
    return html_response(directory_page(folder, root));
}

Response handle_download(const Request& req, const std::string& root) {
    auto p = query_lookup(req.query, "p");
    if (!p) return error_response("missing p");
    auto path = resolve_web_path(root, *p);
    if (!path) return error_response(path.error());
    // O_NONBLOCK: opening a FIFO must not wait for a writer (special files download empty).
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return error_response(last_os_error());
    struct stat st{};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        return error_response(os_error(err));
    }
    Response r;
    r.content_type = "application/octet-stream";
    r.extra_headers = content_disposition(lossy_utf8(last_component(*path)));
    r.file_fd = fd;
    r.file_size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return r;
}

std::optional<Response> handle_upload(const Request& req, const std::string& root, BodyReader& body) {
    std::string p = request_param(req, "p").value_or("");
    auto folder = resolve_web_path(root, p);
    if (!folder) return error_response(folder.error());
    auto boundary = multipart_boundary(req.content_type);
    if (!boundary) return error_response("no boundary");
    UploadWriter w(*folder, *boundary);
    // A form body was already read whole; a multipart one is read here as it arrives.
    std::optional<std::string> err = w.feed(req.body);
    std::string chunk;
    while (!err && !w.done()) {
        auto s = body.next(chunk);
        if (s == BodyReader::Failed) return std::nullopt;
        if (s == BodyReader::End) break;
        err = w.feed(chunk);
    }
    if (!err) err = w.finish();
    if (err) return error_response(*err);
    if (w.files_written() == 0) return error_response("no files in the upload");
    return redirect_response(p);
}

Response handle_op(const Request& req, const std::string& root) {
    std::string p = request_param(req, "p").value_or("");
    auto folder = resolve_web_path(root, p);
    if (!folder) return error_response(folder.error());
    std::string op = request_param(req, "op").value_or("");
    if (op == "rename") {
        std::string from = request_param(req, "from").value_or("");
        std::string to = clean_name(request_param(req, "to").value_or(""));
        if (to.empty()) return error_response("empty name");
        auto old_path = resolve_web_path(root, from.find('/') != std::string::npos ? from : join_web_path(p, from));
        if (!old_path) return error_response(old_path.error());
        if (::rename(old_path->c_str(), join_path(*folder, to).c_str()) != 0) return error_response(last_os_error());
    } else if (op == "delete") {
        std::string name = clean_name(request_param(req, "name").value_or(""));
        if (name.empty()) return error_response("empty name");
        auto target = resolve_web_path(root, join_web_path(p, name));
        if (!target) return error_response(target.error());
        if (*target == root) return error_response("forbidden path");
        if (auto r = remove_path(*target); !r) return error_response(r.error());
    } else if (op == "mkdir") {
        std::string name = clean_name(request_param(req, "name").value_or(""));
        if (name.empty()) return error_response("empty name");
        if (::mkdir(join_path(*folder, name).c_str(), 0777) != 0) return error_response(last_os_error());
    } else {
        return error_response("unknown op");
    }
    return redirect_response(p);
}
