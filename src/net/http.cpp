#include "net/http.h"
#include "base/text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <vector>

namespace {

// from_chars takes no leading '+', so one is removed first: "+12" gives 12. Empty text, trailing
// characters as in "12x" and values beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Request parse_request_head(std::string_view head) {
    Request r;
    std::string text = lossy_utf8(head);
    std::vector<std::string_view> lines;
    std::string_view rest = text;
    while (true) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    auto words = split_ws(lines[0]);
    if (!words.empty()) r.method = std::string(words[0]);
    if (words.size() >= 2) {
        std::string_view target = words[1];
        auto q = target.find('?');
        r.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string lower = to_lower_ascii(lines[i]);
        if (lower.starts_with("content-length:")) {
            r.content_length = parse_u64(trim(lines[i].substr(15))).value_or(0);
            r.has_length = true;
        } else if (lower.starts_with("transfer-encoding:")) {
            r.has_transfer_encoding = true;
        } else if (lower.starts_with("range:")) {
            r.range = trim(lines[i].substr(6));
        } else if (lower.starts_with("content-type:")) {
            r.content_type = trim(lines[i].substr(13));
        } else if (lower.starts_with("host:")) {
            r.host = trim(lines[i].substr(5));
        } else if (lower.starts_with("origin:")) {
            r.origin = trim(lines[i].substr(7));
        } else if (lower.starts_with("cookie:")) {
            std::string v = trim(lines[i].substr(7));
            r.cookie = r.cookie ? *r.cookie + "; " + v : v;
        } else if (lower.starts_with("expect:")) {
            r.expect_continue = trim(lower.substr(7)) == "100-continue";
        }
    }
    return r;
}

// Decodes in one pass: "a%2Fb+c" becomes "a/b c", with %2F as 2 * 16 + 15 = 47. A '%' without two
// usable characters after it stays as it is, and what follows is handled on its own.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < s.size()) {
            // Two characters follow: an unsigned parse, which tolerates a leading '+'.
            char a = s[i + 1], b = s[i + 2];
            int hi = hex_digit(a), lo = hex_digit(b);
            if (a == '+' && lo >= 0) {
                out += static_cast<char>(lo);
                i += 2;
            } else if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            } else {
                out += '%';
            }
        } else {
            out += c;
        }
    }
    return out;
}

// The first match wins, and names are compared undecoded. In "a=1&b&a=2", a gives "1", b gives an
// empty string and c gives nothing.
std::optional<std::string> query_lookup(std::string_view text, std::string_view name) {
    while (true) {
        auto amp = text.find('&');
        std::string_view piece = text.substr(0, amp);
        auto eq = piece.find('=');
        std::string_view key = piece.substr(0, eq);
        if (key == name)
            return percent_decode(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
        if (amp == std::string_view::npos) return std::nullopt;
        text.remove_prefix(amp + 1);
    }
}

std::optional<std::string> request_param(const Request& req, std::string_view name) {
    auto q = query_lookup(req.query, name);
    // An empty query value does not hide a form field of the same name; it is returned at the end
    // only if the form has none.
    if (q && !q->empty()) return q;
    if (to_lower_ascii(req.content_type).find("x-www-form-urlencoded") != std::string::npos) {
        std::string form = lossy_utf8(req.body);
        for (char& c : form)
            if (c == '+') c = ' ';
        if (auto f = query_lookup(form, name)) return f;
    }
    return q;
}

// Works on the text alone and expects a decoded path, as escapes are not interpreted here. Both
// slash kinds separate pieces, and empty or "." pieces vanish: root "/srv" with "/a//./b\c" gives
// "/srv/a/b/c". A ".." piece is refused wherever it stands, even in "a/../b".
std::expected<std::string, std::string> resolve_web_path(const std::string& shared_root,
                                                         std::string_view web_path) {
    // A decoded NUL would cut the path short in every system call.
    if (web_path.find('\0') != std::string_view::npos) return std::unexpected(std::string("forbidden path"));
    std::string rel;
    std::size_t i = 0;
    // After the last piece, i ends up one past the size. It equals the size only for an empty path
    // or after a trailing separator, where substr still allows it.
    while (i <= web_path.size()) {
        std::size_t j = web_path.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = web_path.size();
        std::string_view piece = web_path.substr(i, j - i);
        if (piece == "..") return std::unexpected(std::string("forbidden path"));
        if (!piece.empty() && piece != ".") {
            if (!rel.empty()) rel += '/';
            rel += piece;
        }
        i = j + 1;
    }
    if (rel.empty()) return shared_root;
    if (shared_root.empty()) return rel;
    return shared_root.back() == '/' ? shared_root + rel : shared_root + "/" + rel;
}

// The result fits element text and double-quoted attribute values. Apply it once: a second pass
// would turn "&lt;" into "&amp;lt;".
std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool is_local_host_header(std::string_view host) {
    std::string_view addr = host, port;
    if (host.starts_with('[')) {
        auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        addr = host.substr(1, close - 1);
        port = host.substr(close + 1);
        if (!port.empty() && port[0] != ':') return false;
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        addr = host.substr(0, colon);
        port = host.substr(colon);
    }
    if (!port.empty()) {
        // The port still carries its colon here; a colon with nothing after it passes.
        port.remove_prefix(1);
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    }
    // inet_pton needs a terminated string, which a view into the header is not.
    std::string a(addr);
    in_addr v4{};
    in6_addr v6{};
    if (host.starts_with('[')) return ::inet_pton(AF_INET6, a.c_str(), &v6) == 1;
    return ::inet_pton(AF_INET, a.c_str(), &v4) == 1 || to_lower_ascii(a) == "localhost";
}

std::optional<std::string> request_refusal(const Request& req) {
    // A request without Host comes from no browser, so it cannot be a rebinding page.
    if (req.host && !is_local_host_header(*req.host)) return "forbidden host";
    if (req.method == "POST" && req.origin &&
        (!req.host || to_lower_ascii(*req.origin) != "http://" + to_lower_ascii(*req.host)))
        return "forbidden origin";
    // Bodies are read by their length only; a coded one (with or without a length beside it)
    // is refused before any of it is read.
    if (req.has_transfer_encoding) return "length required";
    return std::nullopt;
}

std::optional<ByteRange> parse_byte_range(std::string_view v, std::uint64_t size, bool& unsatisfiable) {
    unsatisfiable = false;
    if (!v.starts_with("bytes=")) return std::nullopt;
    v.remove_prefix(6);
    if (v.find(',') != std::string_view::npos) return std::nullopt; // several ranges: the whole file
    auto dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string a = trim(v.substr(0, dash)), b = trim(v.substr(dash + 1));
    auto digits = [](const std::string& t) {
        return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (a.empty()) {
        // The last n bytes.
        if (!digits(b)) return std::nullopt;
        auto n = parse_u64(b);
        if (!n) return std::nullopt;
        if (*n == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        return ByteRange{size - std::min(*n, size), size - 1};
    }
    if (!digits(a) || (!b.empty() && !digits(b))) return std::nullopt;
    auto first = parse_u64(a);
    auto last = b.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : parse_u64(b);
    if (!first || !last || *last < *first) return std::nullopt;
    if (*first >= size) {
        unsatisfiable = true;
        return std::nullopt;
    }
    return ByteRange{*first, std::min(*last, size - 1)};
}

std::string status_for_message(std::string_view m) {
    auto has = [&](std::string_view w) { return m.find(w) != std::string_view::npos; };
    if (has("forbidden")) return "403 Forbidden";
    if (has("length required")) return "411 Length Required";
    if (has("empty") || has("missing") || has("not a folder")) return "400 Bad Request";
    if (has("No such file") || has("not found")) return "404 Not Found";
    return "500 Internal Server Error";
}

std::string error_page_body(std::string_view message) {
    return "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\"><body "
           "style=\"font:16px system-ui;background:#0e1719;color:#e8f6f6;padding:24px\"><h3>出错了 / "
           "Something went "
           "wrong</h3><p>" +
           html_escape(message) + "</p><p><a style=color:#12c6c6 href=/>返回</a></p>";
}

// Each line in extra_headers must bring its own "\r\n", because the blank line that ends the head
// is appended directly after it.
std::string response_head(std::string_view status, std::string_view content_type, std::uint64_t body_length,
                          std::string_view extra_headers) {
    std::string h = "HTTP/1.1 ";
    h += status;
    h += "\r\nContent-Type: ";
    h += content_type;
    h += "\r\nContent-Length: ";
    h += std::to_string(body_length);
    h += "\r\nConnection: close\r\n";
    h += extra_headers;
    h += "\r\n";
    return h;
}

Response html_response(std::string body) {
    Response r;
    r.body = std::move(body);
    return r;
}

Response error_response(std::string_view message) {
    Response r;
    r.status = status_for_message(message);
    r.body = error_page_body(message);
    return r;
}

RateGuard::RateGuard(RateLimit limit)
    : limit_(limit), window_end_(std::chrono::steady_clock::now() + limit.window) {}

int RateGuard::wait_ms() {
    auto now = std::chrono::steady_clock::now();
    if (now >= window_end_) {
        auto need = limit_.min_rate * static_cast<std::uint64_t>(limit_.window.count()) / 1000;
        if (bytes_ < need) return -1;
        bytes_ = 0;
        window_end_ = now + limit_.window;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(window_end_ - now).count() + 1;
    return static_cast<int>(std::min<std::int64_t>(left, 1 << 30));
}

BodyReader::BodyReader(int fd, std::string initial, std::uint64_t length, RateLimit limit)
    : fd_(fd), initial_(std::move(initial)), remaining_(length), guard_(limit) {
    if (initial_.size() > remaining_) initial_.resize(static_cast<std::size_t>(remaining_));
}

BodyReader::Status BodyReader::next(std::string& chunk) {
    chunk.clear();
    if (!initial_.empty()) {
        chunk.swap(initial_);
        remaining_ -= chunk.size();
        return Data;
    }
    if (ended_ || remaining_ == 0) return End;
    if (continue_pending_) {
        continue_pending_ = false;
        if (!send_all(fd_, "HTTP/1.1 100 Continue\r\n\r\n", guard_)) return Failed;
    }
    std::size_t want = remaining_ < 65536 ? static_cast<std::size_t>(remaining_) : 65536;
    chunk.resize(want);
    for (;;) {
        ssize_t n = ::recv(fd_, chunk.data(), want, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int ms = guard_.wait_ms();
            pollfd p{fd_, POLLIN, 0};
            if (ms >= 0 && (::poll(&p, 1, ms) >= 0 || errno == EINTR)) continue;
            chunk.clear();
            return Failed;
        }
        if (n < 0) {
            chunk.clear();
            return Failed;
        }
        if (n == 0) {
            chunk.clear();
            ended_ = true;
            return End;
        }
        chunk.resize(static_cast<std::size_t>(n));
        remaining_ -= static_cast<std::uint64_t>(n);
        guard_.moved(static_cast<std::uint64_t>(n));
        return Data;
    }
}

// Reads to the end even when out is full, so true does not mean that everything was kept. Text
// already in out counts: with keep 100 and 90 bytes present, a chunk of 20 adds 10.
bool BodyReader::read_all(std::string& out, std::size_t keep) {
    std::string chunk;
    for (;;) {
        Status s = next(chunk);
        if (s == Failed) return false;
        if (s == End) return true;
        if (out.size() < keep) out.append(chunk, 0, std::min(chunk.size(), keep - out.size()));
    }
}

// Closing a socket with unread input can reset the connection and lose a response on its way. The
// pending interim reply is cancelled first, so as not to invite a body that is only thrown away.
void BodyReader::drain() {
    continue_pending_ = false;
    std::string chunk;
    while (next(chunk) == Data) {
    }
}

namespace {

// Waits until the socket takes more bytes; false once the guard gives up on the peer.
bool wait_writable(int fd, RateGuard& guard) {
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        int ms = guard.wait_ms();
        if (ms < 0) return false;
        int r = ::poll(&p, 1, ms);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0) return true; // an error or hang-up shows in the next send
    }
}

} // namespace

bool send_all(int fd, std::string_view data, RateGuard& guard) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_writable(fd, guard)) return false;
            continue;
        }
        if (n <= 0) return false;
        guard.moved(static_cast<std::uint64_t>(n));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool send_all(int fd, std::string_view data) {
    RateGuard guard;
    return send_all(fd, data, guard);
}

namespace {

// A blocking sendfile can wait far longer than the time-out on a peer that stopped
// reading, so the socket is non-blocking here and each stall is timed by poll.
bool send_file(int fd, int file_fd, std::uint64_t offset, std::uint64_t size, RateGuard& guard) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    off_t off = static_cast<off_t>(offset);
    std::uint64_t left = size;
    bool ok = true;
    while (left > 0) {
        std::size_t want = left < (1u << 30) ? static_cast<std::size_t>(left) : (1u << 30);
        ssize_t n = ::sendfile(fd, file_fd, &off, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (wait_writable(fd, guard)) continue;
            ok = false;
            break;
        }
        if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break; // not sendfile-able: copy by hand
        if (n <= 0) {
            ok = false;
            break;
        }
        left -= static_cast<std::uint64_t>(n);
        guard.moved(static_cast<std::uint64_t>(n));
    }
    ::fcntl(fd, F_SETFL, flags);
    std::string buf(ok && left > 0 ? 65536 : 0, '\0');
    while (ok && left > 0) {
        ssize_t n = ::pread(file_fd, buf.data(), left < buf.size() ? left : buf.size(), off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!send_all(fd, std::string_view(buf.data(), static_cast<std::size_t>(n)), guard)) return false;
        off += n;
        left -= static_cast<std::uint64_t>(n);
    }
    return ok;
}

} // namespace

bool send_response(int fd, Response& r, RateLimit limit) {
    RateGuard guard(limit);
    bool is_file = r.file_fd >= 0;
    bool ok = send_all(
        fd, response_head(r.status, r.content_type, is_file ? r.file_size : r.body.size(), r.extra_headers),
        guard);
    if (ok)
        ok = is_file ? send_file(fd, r.file_fd, r.file_offset, r.file_size, guard)
                     : send_all(fd, r.body, guard);
    if (is_file) {
        ::close(r.file_fd);
        r.file_fd = -1;
    }
    return ok;
}
