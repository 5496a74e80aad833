// FTP protocol: control connection, replies, passive data connections, LIST
// parsing and the transfer commands.
#include "ftp/ftp.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// A reply line or a whole reply longer than this is not an FTP reply.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;
// A listing larger than this is refused rather than held in memory.
constexpr std::size_t kMaxListingBytes = 64u * 1024 * 1024;
// Four times kProgressBytes, so a single full read is already enough to extend a transfer's
// deadline.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kUploadChunk = 64 * 1024;

std::string code_text(std::uint16_t code) {
    return std::to_string(code);
}

using Clock = std::chrono::steady_clock;
// Data that keep moving at this pace extend a transfer's deadline.
constexpr std::uint64_t kProgressBytes = 16 * 1024;

// A command starts: its deadline is timeout_ms from now.
void begin(FtpSession& s) {
    // An absolute time, so all waits of one operation draw on the same allowance: with 5000 ms, a
    // reply that takes 3000 leaves 2000 for the next. Functions that send several commands
    // therefore call this once, or again where a new phase deserves a fresh allowance.
    s.deadline = Clock::now() + std::chrono::milliseconds(s.timeout_ms);
}

// Waits until fd is ready for `events`, in short slices so that the cancel flag is seen;
// "" when ready, else the time-out, the cancellation or the system's error text.
std::string wait_fd(const FtpSession& s, int fd, short events) {
    for (;;) {
        if (s.cancel && s.cancel->load()) return std::string(kFtpCancelled);
        // Worked out anew on each round, so slices and interrupted polls do not lengthen the total
        // wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(s.deadline - Clock::now()).count();
        if (left <= 0) return ftp_timeout_text(s.timeout_ms);
        pollfd p{fd, events, 0};
        // At most 100 ms a slice, which bounds how late a cancel is noticed. A result of 0 only
        // means that the slice ended, and the loop goes on.
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
        if (n < 0 && errno != EINTR) return last_os_error();
        // Errors and hang-ups also count as ready; the caller's next send, recv or getsockopt
        // reports what happened.
        if (n > 0) return {};
    }
}

// Connects fd to addr before the session's deadline; "" or the error text.
std::string connect_within(const FtpSession& s, int fd, const sockaddr* addr, socklen_t len) {
    // A blocking connect could not be held to the deadline. The flag is left on afterwards, and
    // the send and receive loops are written for it.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return last_os_error();
    int rc = ::connect(fd, addr, len);
    if (rc < 0) {
        if (errno != EINPROGRESS) return last_os_error();
        // Writable means that the attempt has ended, not that it succeeded, so SO_ERROR has to be
        // read to tell a connection from a refusal.
        if (std::string e = wait_fd(s, fd, POLLOUT); !e.empty()) return e;
        int err = 0;
        socklen_t el = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &el) < 0) return last_os_error();
        if (err != 0) return os_error(err);
    }
    return {};
}

// Sends everything on the non-blocking fd. With `progress`, every kProgressBytes sent
// extend the deadline.
std::expected<void, std::string> send_all(FtpSession& s, int fd, const char* data, std::size_t n,
                                          std::uint64_t* progress = nullptr) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a connection closed by the peer into EPIPE; without it, SIGPIPE would
        // by default end the whole process.
        ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (std::string e = wait_fd(s, fd, POLLOUT); !e.empty()) return std::unexpected(e);
                continue;
            }
            return std::unexpected(last_os_error());
        }
        // Treated as a failure because a send that takes no bytes would keep the loop turning for
        // ever.
        if (w == 0) return std::unexpected(os_error(EPIPE));
        data += w;
        n -= static_cast<std::size_t>(w);
        // The counter belongs to the caller and lasts across calls: 10000 bytes, then 7000 more,
        // make 17000, which passes 16384, so the deadline is renewed and the count starts again at
        // 0.
        if (progress) {
            *progress += static_cast<std::uint64_t>(w);
            if (*progress >= kProgressBytes) {
                *progress = 0;
                begin(s);
            }
        }
    }
    return {};
}

// Returns the next line without its CRLF. Bytes received beyond it stay in s.buffer, where the
// following call finds them before it reads the socket.
std::expected<std::string, std::string> read_line(FtpSession& s) {
    std::size_t searched = 0;
    for (;;) {
        std::size_t at = s.buffer.find("\r\n", searched);
        if (at != std::string::npos) {
            std::string line = lossy_utf8(std::string_view(s.buffer).substr(0, at));
            s.buffer.erase(0, at + 2);
            return line;
        }
        // Reached only when no line end was found, so a server that never sends one cannot make
        // the buffer grow without bound.
        if (s.buffer.size() > kMaxReplyBytes) {
            s.buffer.clear();
            return std::unexpected(std::string("bad reply: line too long"));
        }
        // Steps back one byte in case CR and LF arrive in separate reads: after "220 hi\r" (7
        // bytes) the next search starts at 6 and finds the pair once "\n" is added. Earlier bytes
        // are not searched twice.
        searched = s.buffer.empty() ? 0 : s.buffer.size() - 1;
        char chunk[1024];
        ssize_t n;
        do
            n = ::recv(s.control, chunk, sizeof chunk, MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (std::string e = wait_fd(s, s.control, POLLIN); !e.empty()) return std::unexpected(e);
            continue;
        }
        // The peer has closed; an unfinished line in the buffer is not returned.
        if (n == 0) return std::unexpected(std::string("connection closed"));
        if (n < 0) return std::unexpected(last_os_error());
        s.buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

bool three_digits(std::string_view line) {
    return line.size() >= 3 &&
           std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
}

// For commands where any code outside `codes` is a failure. Use ftp_command directly where the
// caller must look at the code itself, as open_data does to fall back from EPSV.
std::expected<FtpReply, std::string> expect(FtpSession& s, std::string_view cmd,
                                            std::initializer_list<std::uint16_t> codes) {
    auto r = ftp_command(s, cmd);
    if (!r) return r;
    if (std::find(codes.begin(), codes.end(), r->code) == codes.end())
        return std::unexpected(std::string(cmd) + ": " + code_text(r->code) + " " + r->text);
    return r;
}

// An fd that closes itself.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // The source is left at -1, so exactly one of the two objects closes the descriptor.
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            // Closes the descriptor held so far, which would otherwise leak when it is
            // overwritten.
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// PASV, then a data connection to the control connection's peer on the
// port of the reply.
std::expected<Fd, std::string> open_data(FtpSession& s) {
    // Starts out as an error, so the PASV branch below is taken both when EPSV is skipped and when
    // it gives no usable port.
    std::expected<std::uint16_t, std::string> port = std::unexpected(std::string());
    // EPSV first: it carries no address, so it works over IPv6 too.
    if (!s.no_epsv) {
        auto e = ftp_command(s, "EPSV");
        if (!e) return std::unexpected(e.error());
        if (e->code == 229) port = ftp_epsv_port(e->text);
        // Remembered in the session, so later transfers go straight to PASV and save a round trip.
        if (!port) s.no_epsv = true;
    }
    if (!port) {
        auto r = ftp_command(s, "PASV");
        if (!r) return std::unexpected(r.error());
        if (r->code != 227) return std::unexpected("PASV " + code_text(r->code));
        // Only the port is taken from the reply. The address in it is ignored, which also helps
        // with servers that announce an internal address behind NAT.
        port = ftp_pasv_port(r->text);
        if (!port) return std::unexpected(port.error());
    }
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // Fills `peer` with the control connection's address and port; only the port is then replaced,
    // in network byte order, so the data connection uses the same address family.
    if (getpeername(s.control, reinterpret_cast<sockaddr*>(&peer), &len) < 0)
        return std::unexpected("data connect: " + last_os_error());
    if (peer.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&peer)->sin_port = htons(*port);
    else if (peer.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port = htons(*port);
    else
        return std::unexpected("data connect: " + os_error(EAFNOSUPPORT));
    Fd fd(::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.fd < 0) return std::unexpected("data connect: " + last_os_error());
    if (std::string e = connect_within(s, fd.fd, reinterpret_cast<sockaddr*>(&peer), len); !e.empty())
        return std::unexpected(e == kFtpCancelled ? e : "data connect: " + e); // a cancel is said alone
    return fd;
}

// Reads the completion reply of a transfer: 250 or 226.
std::expected<void, std::string> completion(FtpSession& s, std::string_view verb) {
    // Must be read once for each transfer the server has accepted; left unread, it would be taken
    // for the answer to the next command.
    auto r = ftp_read_reply(s);
    if (!r) return std::unexpected(r.error());
    if (r->code != 250 && r->code != 226)
        return std::unexpected(std::string(verb) + ": " + code_text(r->code) + " " + r->text);
    return {};
}

// Shared by the commands with one name and no data connection: checks the name, sends "VERB name"
// and drops the reply text on success. The caller starts the deadline.
std::expected<void, std::string> simple(FtpSession& s, std::string_view verb, std::string_view name,
                                        std::initializer_list<std::uint16_t> codes) {
    auto arg = ftp_argument(name);
    if (!arg) return std::unexpected(arg.error());
    auto r = expect(s, std::string(verb) + " " + *arg, codes);
    if (!r) return std::unexpected(r.error());
    return {};
}

// Accepts the text only if all of it is a decimal number that fits: "12a", "" and an overflowing
// value return false and leave `out` unchanged.
bool parse_u64(std::string_view t, std::uint64_t& out) {
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
}
// Reads a data connection to its end, handing each piece to `sink`; the
// first failure (the system's, the sink's, the time-out or the cancellation), or "" at the
// end of the data. With `keep_going`, data that keep moving extend the deadline.
template <class Sink> std::string receive_data(FtpSession& s, int fd, Sink&& sink, bool keep_going) {
    // Static so that 64 KiB stay off the stack, and thread_local so that a transfer on a worker
    // does not share it with a listing on another thread. A sink must not call receive_data
    // itself.
    static thread_local char chunk[kChunk];
    std::uint64_t since = 0;
    for (;;) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (std::string e = wait_fd(s, fd, POLLIN); !e.empty()) return e;
            continue;
        }
        if (n < 0) return last_os_error();
        // The server marks the end of the data by closing the connection, so this alone does not
        // prove completeness; the callers read the completion reply as well.
        if (n == 0) return {};
        if (std::string e = sink(chunk, static_cast<std::size_t>(n)); !e.empty()) return e;
        since += static_cast<std::uint64_t>(n);
        // A large file may thus take far longer than timeout_ms, while one that stalls or trickles
        // still runs out of time.
        if (keep_going && since >= kProgressBytes) {
            since = 0;
            begin(s);
        }
    }
}

// A hidden name beside `path` for its download in progress.
std::string temp_download_path(const std::string& path) {
    std::uint32_t tag = 0;
    // GRND_NONBLOCK returns at once when the random pool is not ready yet; the clock then supplies
    // the tag.
    if (::getrandom(&tag, sizeof tag, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof tag))
        tag = static_cast<std::uint32_t>(Clock::now().time_since_epoch().count());
    std::string folder = path, name = path;
    auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
    } else {
        folder = path.substr(0, slash);
        name = path.substr(slash + 1);
        // For "/a.zip" the part before the slash is empty, but the folder is the root.
        if (folder.empty()) folder = "/";
    }
    // Eight hex digits and the terminating zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", tag);
    // In /roms, game.zip with tag 0x1a2b becomes .game.zip.00001a2b.part. Cutting the name to 64
    // bytes leaves room for the additions (79 bytes at most), and staying in the same folder lets
    // the final rename work within one file system.
    return join_path(folder, "." + name.substr(0, 64) + "." + hex + ".part");
}
} // namespace

// The source keeps control -1, so its destructor does not close the socket now owned here. The
// buffer moves along because it may hold reply bytes already received.
FtpSession::FtpSession(FtpSession&& o) noexcept
    : control(std::exchange(o.control, -1)), buffer(std::move(o.buffer)), host(std::move(o.host)),
      timeout_ms(o.timeout_ms), deadline(o.deadline), cancel(std::move(o.cancel)), mlsd(o.mlsd),
      no_epsv(o.no_epsv) {}

FtpSession& FtpSession::operator=(FtpSession&& o) noexcept {
    if (this != &o) {
        // The session being replaced gives up its own socket first; the self-assignment test above
        // keeps this from closing the socket about to be moved.
        close();
        control = std::exchange(o.control, -1);
        buffer = std::move(o.buffer);
        host = std::move(o.host);
        timeout_ms = o.timeout_ms;
        deadline = o.deadline;
        cancel = std::move(o.cancel);
        mlsd = o.mlsd;
        no_epsv = o.no_epsv;
    }
    return *this;
}

FtpSession::~FtpSession() {
    close();
}

// May be called more than once. Buffered bytes are dropped with the socket, so they cannot be
// mistaken for replies on another connection.
void FtpSession::close() {
    if (control >= 0) ::close(control);
    control = -1;
    buffer.clear();
}

// Reads one whole reply; r.text keeps all its lines, codes included, joined by LF. The deadline is
// the one set by the caller.
std::expected<FtpReply, std::string> ftp_read_reply(FtpSession& s) {
    auto first = read_line(s);
    if (!first) return std::unexpected(first.error());
    if (!three_digits(*first)) return std::unexpected("bad reply: " + *first);
    FtpReply r;
    r.code =
        static_cast<std::uint16_t>((*first)[0] - '0') * 100 + ((*first)[1] - '0') * 10 + ((*first)[2] - '0');
    r.text = *first;
    // A dash after the code opens a multi-line reply: "211-Features" runs until a line that starts
    // with "211 ". The lines between may begin with anything, digits too, so only the same code
    // followed by a space ends it.
    if (first->size() > 3 && (*first)[3] == '-') {
        std::string end = first->substr(0, 3) + " ";
        for (;;) {
            auto line = read_line(s);
            if (!line) return std::unexpected(line.error());
            r.text += "\n" + *line;
            // Each line is bounded by read_line, but their number is not, so the sum is checked
            // here.
            if (r.text.size() > kMaxReplyBytes)
                return std::unexpected(std::string("bad reply: reply too long"));
            if (line->starts_with(end)) break;
        }
    }
    return r;
}

// Sends one command, adding the CRLF, and waits for one reply of any code; an error means that no
// reply was obtained. It does not start a deadline, so the caller must have called begin.
std::expected<FtpReply, std::string> ftp_command(FtpSession& s, std::string_view cmd) {
    if (s.control < 0) return std::unexpected(std::string("no session"));
    std::string line(cmd);
    line += "\r\n";
    auto sent = send_all(s, s.control, line.data(), line.size());
    if (!sent) return std::unexpected(sent.error());
    return ftp_read_reply(s);
}

// Returns the name unchanged if it can stand in a command line. A CR or LF would end the command
// early, and the server would read the rest as another one. The length 3 is given because the
// literal contains a NUL.
std::expected<std::string, std::string> ftp_argument(std::string_view name) {
    if (name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::unexpected(std::string("invalid name"));
    return std::string(name);
}

// Reads the six numbers h1,h2,h3,h4,p1,p2 between the brackets: "(10,0,0,1,19,137)" gives 19 * 256
// + 137 = 5001.
std::expected<std::uint16_t, std::string> ftp_pasv_port(std::string_view text) {
    std::size_t open = text.find('(');
    std::size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
    if (close == std::string_view::npos) return std::unexpected(std::string("PASV: no address"));
    std::string_view inner = text.substr(open + 1, close - open - 1);
    std::vector<std::uint64_t> nums;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = inner.find(',', start);
        std::string piece =
            trim(inner.substr(start, comma == std::string_view::npos ? comma : comma - start));
        std::uint64_t v = 0;
        if (!parse_u64(piece, v)) break;
        nums.push_back(v);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (nums.size() != 6) return std::unexpected(std::string("PASV: bad address"));
    return static_cast<std::uint16_t>(nums[4] * 256 + nums[5]);
}

namespace {

// The lines of a listing: LF ends a line, trailing CRs are dropped, blank lines skipped.
template <class F> void for_each_line(std::string_view data, F&& f) {
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t nl = data.find('\n', start);
        std::string_view line =
            data.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // A last line without LF ends at the end of the data and is still handed on.
        start = nl == std::string_view::npos ? data.size() : nl + 1;
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!trim(line).empty()) f(line);
    }
}

struct Field {
    std::string_view text;
    std::size_t end; // offset just past it in the line
};

// The first n whitespace-separated fields and where each ends.
std::vector<Field> fields(std::string_view line, std::size_t n) {
    // Returns fewer than n fields when the line runs out, so callers must check the size before
    // indexing.
    std::vector<Field> out;
    std::size_t i = 0;
    while (out.size() < n) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t')
            ++j;
        out.push_back({line.substr(i, j - i), j});
        i = j;
    }
    return out;
}

bool all_digits(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_month(std::string_view t) {
    static constexpr std::string_view months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string l = to_lower_ascii(t);
    return std::find(std::begin(months), std::end(months), l) != std::end(months);
}

// The rest of the line after the field ending at `end` and the one blank that separates
// fields: a name keeps every other space, leading ones included.
std::string_view rest_after(std::string_view line, std::size_t end) {
    // Two blanks before a name therefore give a name with one leading space. The min covers a
    // field that ends the line, where the result is empty.
    if (end < line.size() && (line[end] == ' ' || line[end] == '\t')) ++end;
    return line.substr(std::min(end, line.size()));
}

// In "-rw-r--r-- 1 u g 1234 Jan 5 10:00 my file" the month is field 5, so the size is field 4 and
// the name starts after field 7: "my file". Without the group everything shifts by one and still
// matches.
std::optional<FtpEntry> unix_line(std::string_view line) {
    auto f = fields(line, 9);
    // The shortest accepted form is mode, size, month, day, time and name, which makes six; the
    // mode is a type letter and nine permission characters.
    if (f.size() < 6 || f[0].text.size() < 10) return std::nullopt;
    char type = f[0].text.front();
    if (std::string_view("-dlbcps").find(type) == std::string_view::npos) return std::nullopt;
    // The date is a month, a day and a time or year; the size is the number before it (some
    // servers leave out the group, so it is found by the month, not by its column).
    for (std::size_t m = 2; m + 2 < f.size(); ++m) {
        // Asking for numbers on both sides keeps an owner or group called "may" from being taken
        // for the month.
        if (!is_month(f[m].text) || !all_digits(f[m - 1].text) || !all_digits(f[m + 1].text)) continue;
        std::string_view name = rest_after(line, f[m + 2].end);
        if (name.empty()) return std::nullopt;
        std::uint64_t size = 0;
        if (!parse_u64(f[m - 1].text, size)) return std::nullopt;
        FtpEntry e{std::string(name), size, type == 'd'};
        if (type == 'l') {
            e.is_link = true;
            // The listing shows a link as "name -> target"; only "name" can be used in later
            // commands.
            if (auto arrow = e.name.find(" -> "); arrow != std::string::npos) e.name.resize(arrow);
        }
        return e;
    }
    return std::nullopt;
}

// "01-02-20  10:00AM       <DIR>          name" or "... 1234 name".
std::optional<FtpEntry> dos_line(std::string_view line) {
    // Three fields are enough because the name is not split: it is taken from the line itself, so
    // spaces inside it survive.
    auto f = fields(line, 3);
    if (f.size() < 3) return std::nullopt;
    std::string_view date = f[0].text, time = f[1].text;
    if (date.size() < 8 || !std::isdigit(static_cast<unsigned char>(date[0])) ||
        (date[2] != '-' && date[2] != '/') || time.find(':') == std::string_view::npos)
        return std::nullopt;
    bool dir = f[2].text == "<DIR>";
    std::uint64_t size = 0;
    // The third column must be <DIR> or a number; any other text means that the line is not in
    // this format.
    if (!dir && !parse_u64(f[2].text, size)) return std::nullopt;
    // Names are aligned in a column: every blank before one is padding.
    std::size_t at = line.find_first_not_of(" \t", f[2].end);
    if (at == std::string_view::npos) return std::nullopt;
    return FtpEntry{std::string(line.substr(at)), size, dir};
}

} // namespace

// Each line is tried as a Unix listing, then as a DOS one, so the server's style need not be
// known. Lines that fit neither are dropped without an error.
std::vector<FtpEntry> parse_ftp_list(std::string_view data) {
    std::vector<FtpEntry> out;
    for_each_line(data, [&](std::string_view line) {
        if (line.starts_with("total ")) return;
        auto e = unix_line(line);
        if (!e) e = dos_line(line);
        if (!e || e->name == "." || e->name == "..") return;
        out.push_back(std::move(*e));
    });
    sort_ftp_entries(out);
    return out;
}

// Each line is "fact=value;fact=value; name": "type=file;size=1234; a b.txt" gives the file "a
// b.txt" of 1234 bytes. The first space ends the facts, so later spaces belong to the name.
std::vector<FtpEntry> parse_ftp_mlsd(std::string_view data) {
    std::vector<FtpEntry> out;
    for_each_line(data, [&](std::string_view line) {
        auto space = line.find(' ');
        if (space == std::string_view::npos) return;
        std::string_view facts = line.substr(0, space), name = line.substr(space + 1);
        if (name.empty() || name == "." || name == "..") return;
        FtpEntry e{std::string(name), 0, false};
        std::string type;
        while (!facts.empty()) {
            auto semi = facts.find(';');
            std::string_view fact = facts.substr(0, semi);
            facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
            auto eq = fact.find('=');
            if (eq == std::string_view::npos) continue;
            std::string key = to_lower_ascii(fact.substr(0, eq));
            std::string_view value = fact.substr(eq + 1);
            if (key == "type") type = to_lower_ascii(value);
            // A nonzero "size" wins over "sizd" in either order: it overwrites an earlier one, and
            // a later one is ignored.
            if (key == "size" || (key == "sizd" && e.size == 0)) (void)parse_u64(value, e.size);
        }
        // These stand for the listed folder itself and its parent, which may appear under names
        // other than "." and "..".
        if (type == "cdir" || type == "pdir") return;
        e.is_dir = type == "dir";
        // The value still contains an equals sign, as in "OS.unix=slink:/x", because the fact was
        // split at its first one only.
        e.is_link = type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink");
        if (!e.is_dir && type != "file" && !e.is_link) return; // devices and the like
        out.push_back(std::move(e));
    });
    sort_ftp_entries(out);
    return out;
}

// From "(|||6446|)" the inner text is 8 characters long; dropping three delimiters in front and
// one behind leaves the 4 digits, 6446.
std::expected<std::uint16_t, std::string> ftp_epsv_port(std::string_view text) {
    std::size_t open = text.find('(');
    std::size_t close = open == std::string_view::npos ? open : text.find(')', open + 1);
    // Less than 6 between the brackets' positions means fewer than 5 characters inside, too short
    // even for "|||1|". It also makes sure that inner.front() exists.
    if (close == std::string_view::npos || close - open < 6)
        return std::unexpected(std::string("EPSV: no port"));
    std::string_view inner = text.substr(open + 1, close - open - 1);
    char d = inner.front();
    // "|||port|" with any delimiter.
    if (inner.size() < 5 || inner[1] != d || inner[2] != d || inner.back() != d)
        return std::unexpected(std::string("EPSV: bad port"));
    std::string_view digits = inner.substr(3, inner.size() - 4);
    std::uint64_t port = 0;
    // Port 0 cannot be connected to, and a larger number would be cut off by the cast.
    if (!parse_u64(digits, port) || port == 0 || port > 65535)
        return std::unexpected(std::string("EPSV: bad port"));
    return static_cast<std::uint16_t>(port);
}

// Folders first, then by lower-cased name. The keys are made once per entry, not at each
// comparison, and indices are sorted so that keys and entries stay matched; names that differ only
// in case keep their order from the server.
void sort_ftp_entries(std::vector<FtpEntry>& entries) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(unicode_lower(entries[i].name), i);
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (entries[a].is_dir != entries[b].is_dir) return entries[a].is_dir;
        return keys[a].first < keys[b].first;
    });
    std::vector<FtpEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in `order`, so no entry is moved from twice.
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

// Says whether a server's name can be used as a single component of a local path. The backslash is
// refused as well, and the length 3 lets the NUL in the literal count.
bool safe_local_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// "2121" and "+2121" give 2121; an empty text, "abc", "21x" and "70000", which does not fit 16
// bits, all give the default 21.
std::uint16_t parse_ftp_port(std::string_view t) {
    if (t.starts_with('+')) t.remove_prefix(1);
    std::uint16_t n = 0;
    if (t.empty()) return 21;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size()) return 21;
    return n;
}

std::expected<FtpSession, std::string> ftp_connect(const std::string& host, std::uint16_t port,
                                                   const std::string& user, const std::string& password,
                                                   int timeout_ms,
                                                   std::shared_ptr<std::atomic<bool>> cancel) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0)
        return std::unexpected("connect: " +
                               (rc == EAI_SYSTEM ? last_os_error() : std::string(gai_strerror(rc))));
    FtpSession s;
    s.host = host;
    s.timeout_ms = timeout_ms;
    s.cancel = std::move(cancel);
    // This one deadline covers the connection attempts to all addresses, the greeting and the
    // login together.
    begin(s);
    std::string err;
    // Tries the addresses in the resolver's order until one connects; `err` keeps the last failure
    // for the message.
    for (addrinfo* a = res; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            err = last_os_error();
            continue;
        }
        err = connect_within(s, fd, a->ai_addr, a->ai_addrlen);
        if (err.empty()) {
            // From here the session owns the socket, so each early return below closes it through
            // the destructor.
            s.control = fd;
            break;
        }
        ::close(fd);
        // A cancel applies to the whole connect, so the remaining addresses are not tried.
        if (err == kFtpCancelled) break;
    }
    freeaddrinfo(res);
    if (s.control < 0) return std::unexpected("connect: " + (err.empty() ? os_error(ECONNREFUSED) : err));

    auto greeting = ftp_read_reply(s);
    if (!greeting) return std::unexpected(greeting.error());
    if (greeting->code != 220) return std::unexpected("greeting " + code_text(greeting->code));
    auto u = expect(s, "USER " + user, {230, 331});
    if (!u) return std::unexpected(u.error());
    // Not sent through expect, whose error text quotes the whole command and would put the
    // password in a message.
    auto p = ftp_command(s, "PASS " + password);
    if (!p) return std::unexpected(p.error());
    if (p->code != 230 && p->code != 202) return std::unexpected("login " + code_text(p->code));
    auto t = ftp_command(s, "TYPE I");
    if (!t) return std::unexpected(t.error());
    // Optional: a server that answers with anything but 211 leaves mlsd false, and ftp_list uses
    // LIST.
    auto feat = ftp_command(s, "FEAT");
    if (!feat) return std::unexpected(feat.error());
    if (feat->code == 211) {
        for_each_line(feat->text, [&](std::string_view line) {
            // Feature lines are indented, hence the trim; "mlst" is matched by its beginning
            // because a list of facts may follow it.
            std::string l = to_lower_ascii(trim(line));
            if (l == "mlsd" || l.starts_with("mlst")) s.mlsd = true;
        });
    }
    return s;
}

// 5000 gives "timed out after 5 s", 1500 gives "timed out after 1.5 s".
std::string ftp_timeout_text(int timeout_ms) {
    char buf[48];
    if (timeout_ms % 1000 == 0)
        std::snprintf(buf, sizeof buf, "timed out after %d s", timeout_ms / 1000);
    else
        std::snprintf(buf, sizeof buf, "timed out after %.1f s", timeout_ms / 1000.0);
    return buf;
}

// From the reply 257 "/pub" is current, the text between the first two quotes is returned: /pub.
// Without a pair of quotes it is the whole reply, trimmed.
std::expected<std::string, std::string> ftp_pwd(FtpSession& s) {
    begin(s);
    auto r = expect(s, "PWD", {257});
    if (!r) return std::unexpected(r.error());
    std::size_t a = r->text.find('"');
    std::size_t b = a == std::string::npos ? a : r->text.find('"', a + 1);
    if (b == std::string::npos) return trim(r->text);
    return r->text.substr(a + 1, b - a - 1);
}

FtpResultOf ftp_cwd(FtpSession& s, std::string_view name) {
    begin(s);
    return simple(s, "CWD", name, {250});
}
FtpResultOf ftp_mkd(FtpSession& s, std::string_view name) {
    begin(s);
    return simple(s, "MKD", name, {257, 250});
}
FtpResultOf ftp_dele(FtpSession& s, std::string_view name) {
    begin(s);
    return simple(s, "DELE", name, {250});
}

std::expected<std::vector<FtpEntry>, std::string> ftp_list(FtpSession& s) {
    // Not renewed while the data arrive, so connection, listing and completion reply must all fit
    // into timeout_ms.
    begin(s);
    // In passive mode the server needs the data connection before it can send, so this precedes
    // the command. If the command is refused, the Fd closes it on return.
    auto data = open_data(s);
    if (!data) return std::unexpected(data.error());
    auto r = expect(s, s.mlsd ? "MLSD" : "LIST", {125, 150});
    if (!r) return std::unexpected(r.error());
    std::string bytes;
    std::string failure = receive_data(
        s, data->fd,
        [&](const char* chunk, std::size_t n) -> std::string {
            if (bytes.size() + n > kMaxListingBytes) return "LIST: listing too large";
            bytes.append(chunk, n);
            return {};
        },
        false);
    data->reset();
    // Read even when receiving failed, to keep replies in step with commands; the first failure is
    // still the one reported.
    auto done = completion(s, "LIST");
    if (!failure.empty()) return std::unexpected(failure);
    if (!done) return std::unexpected(done.error());
    return s.mlsd ? parse_ftp_mlsd(lossy_utf8(bytes)) : parse_ftp_list(lossy_utf8(bytes));
}

// Downloads into a temporary file beside local_path and renames it only when all is well, so a
// partial file does not appear under the final name. Returns the bytes written.
std::expected<std::uint64_t, std::string> ftp_retr(FtpSession& s, std::string_view remote,
                                                   const std::string& local_path,
                                                   std::optional<std::uint64_t> expected) {
    begin(s);
    auto arg = ftp_argument(remote);
    if (!arg) return std::unexpected(arg.error());
    // SIZE (in TYPE I, the exact byte count) where the server has it, else the listing's.
    if (auto size = ftp_command(s, "SIZE " + *arg); !size) {
        return std::unexpected(size.error());
    } else if (size->code == 213) {
        std::uint64_t n = 0;
        // substr(3) skips the code, which ftp_read_reply has checked to be three digits: "213
        // 5000" gives 5000. If the number cannot be read, the caller's `expected` stays in force.
        if (parse_u64(trim(std::string_view(size->text).substr(3)), n)) expected = n;
    }
    auto data = open_data(s);
    if (!data) return std::unexpected(data.error());
    auto r = expect(s, "RETR " + *arg, {125, 150});
    if (!r) return std::unexpected(r.error());
    std::string temp = temp_download_path(local_path);
    // O_EXCL makes the open fail if the name is already taken, so another download's file is not
    // written over.
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.fd < 0) {
        std::string e = last_os_error();
        // The server has already accepted RETR. Closing the data connection ends the transfer, and
        // its final reply is read off so that the session can go on being used.
        data->reset();
        begin(s);
        (void)ftp_read_reply(s);
        return std::unexpected(e);
    }
    std::uint64_t total = 0;
    std::string failure = receive_data(
        s, data->fd,
        [&](const char* chunk, std::size_t n) -> std::string {
            auto w = write_all(out.fd, chunk, n);
            if (!w) return w.error();
            total += n;
            return {};
        },
        true);
    // A write error may show up only at close, so the result counts. The exchange leaves -1
    // behind, and the reset below then does not close the descriptor a second time.
    if (failure.empty() && ::close(std::exchange(out.fd, -1)) < 0) failure = last_os_error();
    out.reset();
    data->reset();
    std::expected<void, std::string> done;
    // After a cancel there is no wait for the server. `done` then keeps its default, success, and
    // `failure` alone decides the result.
    if (failure != kFtpCancelled) {
        // The data phase may have used up the deadline, so the final reply gets a fresh one.
        begin(s);
        done = completion(s, "RETR");
    }
    // Catches a connection that ended early although the server reported success, as in "RETR:
    // 3000 of 5000 bytes arrived". More bytes than expected are accepted, since a file may have
    // grown.
    if (failure.empty() && done && expected && total < *expected)
        failure = "RETR: " + std::to_string(total) + " of " + std::to_string(*expected) + " bytes arrived";
    // Replaces a file already at local_path in one step. It comes last, after the size and the
    // server's reply have been checked.
    if (failure.empty() && done && ::rename(temp.c_str(), local_path.c_str()) != 0) failure = last_os_error();
    if (!failure.empty() || !done) {
        ::unlink(temp.c_str());
        return std::unexpected(!failure.empty() ? failure : done.error());
    }
    return total;
}

std::expected<std::uint64_t, std::string> ftp_stor(FtpSession& s, const std::string& local_path,
                                                   std::string_view remote) {
    auto arg = ftp_argument(remote);
    if (!arg) return std::unexpected(arg.error());
    begin(s);
    // Opened before anything is sent, so an unreadable local file costs no command and leaves
    // nothing on the server.
    Fd in(::open(local_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return std::unexpected(last_os_error());
    auto data = open_data(s);
    if (!data) return std::unexpected(data.error());
    auto r = expect(s, "STOR " + *arg, {125, 150});
    if (!r) return std::unexpected(r.error());
    // `since` lives outside the loop because send_all counts progress in it from one chunk to the
    // next.
    std::uint64_t total = 0, since = 0;
    std::string failure;
    std::vector<char> buf(kUploadChunk);
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A read error stops the sending but not the cleanup below, which still closes the
            // data connection and collects the reply.
            failure = last_os_error();
            break;
        }
        if (n == 0) break;
        auto sent = send_all(s, data->fd, buf.data(), static_cast<std::size_t>(n), &since);
        if (!sent) {
            failure = sent.error();
            break;
        }
        total += static_cast<std::uint64_t>(n);
    }
    // Closing is what tells the server that the file is complete, so it must come before the wait
    // for the reply; otherwise both sides would wait for each other.
    data->reset();
    begin(s);
    auto done = completion(s, "STOR");
    // The local cause comes first, because the server's reply may be only a consequence of it, or
    // even a success for the shorter file.
    if (!failure.empty()) return std::unexpected(failure);
    if (!done) return std::unexpected(done.error());
    return total;
}

void ftp_quit(FtpSession& s) {
    // Quitting is never held up: a second at most, and a cancelled session is just closed.
    s.timeout_ms = std::min(s.timeout_ms, 1000);
    begin(s);
    if (s.control >= 0 && !(s.cancel && s.cancel->load())) (void)ftp_command(s, "QUIT");
    // Done whether QUIT was answered, failed or skipped, so the session has no socket after this
    // call.
    s.close();
}
