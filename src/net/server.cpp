#include "net/server.h"
#include "base/error.h"
#include "base/text.h"

#include "net/access.h"
#include "net/discover.h"
#include "net/http.h"
#include "net/pages.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderLimit = 65536;
constexpr std::size_t kFormBodyLimit = 1 << 20; // bodies held in memory (forms) keep this much
constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::atomic<int> g_active{0};
// Connections that are sending their answer: their slots free up soon.
std::atomic<int> g_answering{0};
// Connections still receiving their head (owned by the accept thread).
std::atomic<int> g_waiting{0};

// Requests being served, by peer address, and how many of them are sending their answer.
struct PeerCount {
    int served = 0;
    int answering = 0;
};
std::mutex g_peers_mutex;
// Never destroyed: detached serving threads may still count out while the
// process exits.
std::unordered_map<std::uint32_t, PeerCount>& g_peers = *new std::unordered_map<std::uint32_t, PeerCount>;

// Counts a request of `addr` in unless that address already has `limit` being served.
bool peer_enter(std::uint32_t addr, int limit) {
    std::lock_guard lock(g_peers_mutex);
    PeerCount& n = g_peers[addr];
    if (n.served >= limit) return false;
    ++n.served;
    return true;
}

bool peer_answering(std::uint32_t addr) {
    std::lock_guard lock(g_peers_mutex);
    auto it = g_peers.find(addr);
    return it != g_peers.end() && it->second.answering > 0;
}

void peer_answers(std::uint32_t addr) {
    std::lock_guard lock(g_peers_mutex);
    ++g_peers[addr].answering;
}

void peer_leave(std::uint32_t addr, bool answered) {
    std::lock_guard lock(g_peers_mutex);
    auto it = g_peers.find(addr);
    if (it == g_peers.end()) return;
    if (answered) --it->second.answering;
    if (--it->second.served <= 0) g_peers.erase(it);
}

// At the cap, a connection waits briefly while others are finishing their
// answers, so a client that reconnects on reading one is not turned away;
// idle connections free nothing, and the extra ones are refused at once.
bool slot_frees_soon() {
    for (int i = 0; i < 25; ++i) {
        if (g_active.load() < kMaxShareConnections) return true;
        if (g_answering.load() == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return g_active.load() < kMaxShareConnections;
}

Response route(const Request& req, const std::string& root) {
    if (req.method == "GET" && (req.path == "/" || req.path == "/b")) return handle_browse(req, root);
    if (req.method == "GET" && req.path == "/dl") return handle_download(req, root);
    if (req.method == "POST" && req.path == "/op") return handle_op(req, root);
    Response r = error_response("no such page");
    r.status = "404 Not Found";
    return r;
}

bool is_form(const Request& req) {
    return to_lower_ascii(req.content_type).find("x-www-form-urlencoded") != std::string::npos;
}

// Serves the request whose head (and perhaps the start of its body) is in `received`;
// the caller closes the socket. True when an answer was sent, which counted the
// connection as answering.
bool handle_connection(int fd, std::uint32_t addr, std::string received, const std::string& root,
                       const std::string& key, const ShareLimits& limits);

// Over a cap: a short 503 and close, without waiting for the peer.
void reject_busy(int fd) {
    Response r = error_response("server busy");
    r.status = "503 Service Unavailable";
    std::string msg = response_head(r.status, r.content_type, r.body.size()) + r.body;
    (void)!::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_WR);
    // Swallow a request already queued so that the close does not reset the connection.
    char buf[8192];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

// A connection whose request head is still arriving.
struct Waiting {
    int fd = -1;
    std::uint32_t addr = 0;
    std::string received;
    Clock::time_point deadline;
};

enum class HeadState { Partial, Complete, Dropped };

// Takes what the socket has without blocking.
HeadState read_head(Waiting& w) {
    char chunk[8192];
    for (;;) {
        ssize_t n = ::recv(w.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return HeadState::Partial;
        if (n <= 0) return HeadState::Dropped; // error, or closed before the end of the head
        std::size_t from = w.received.size() >= 3 ? w.received.size() - 3 : 0;
        w.received.append(chunk, static_cast<std::size_t>(n));
        if (w.received.find(kHeadEnd, from) != std::string::npos) return HeadState::Complete;
        if (w.received.size() > kHeaderLimit) return HeadState::Dropped;
    }
}

// Hands a complete head to its own thread, or refuses it when every slot is taken. The
// connection is counted as served before it stops counting as waiting, and out of both
// before it is closed.
void serve(Waiting& w, const std::string& root, const std::string& key, const ShareLimits& limits) {
    int fd = w.fd;
    std::uint32_t addr = w.addr;
    // As at the overall cap: a client that reconnects on reading an answer may find its
    // previous connection still on its way out. Only an answer to that same address is
    // waited for, so no other machine can stall the accept thread this way.
    bool entered = peer_enter(addr, limits.per_address);
    for (int i = 0; !entered && i < 25 && peer_answering(addr); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        entered = peer_enter(addr, limits.per_address);
    }
    if (!entered) {
        g_waiting.fetch_sub(1);
        reject_busy(fd);
        return;
    }
    if (g_active.load() >= kMaxShareConnections && !slot_frees_soon()) {
        peer_leave(addr, false);
        g_waiting.fetch_sub(1);
        reject_busy(fd);
        return;
    }
    g_active.fetch_add(1);
    g_waiting.fetch_sub(1);
    try {
        std::thread([fd, addr, received = std::move(w.received), root, key, limits]() mutable {
            bool answered = handle_connection(fd, addr, std::move(received), root, key, limits);
            // Counted out before the close, and out of the cap before out
            // of the answering count: a client that reconnects on reading
            // the answer finds the slot free or about to be.
            peer_leave(addr, answered);
            g_active.fetch_sub(1);
            if (answered) g_answering.fetch_sub(1);
            ::close(fd);
        }).detach();
    } catch (...) {
        peer_leave(addr, false);
        g_active.fetch_sub(1);
        reject_busy(fd);
    }
}

// Pushes out the oldest waiting head of `addr`, or when no address is given, the oldest of
// the address holding the most.
void push_out(std::vector<Waiting>& waiting, std::optional<std::uint32_t> addr) {
    if (waiting.empty()) return;
    if (!addr) {
        std::unordered_map<std::uint32_t, int> count;
        int most = 0;
        for (const auto& w : waiting)
            if (int n = ++count[w.addr]; n > most) {
                most = n;
                addr = w.addr;
            }
    }
    auto it = std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.addr == *addr; });
    if (it == waiting.end()) return;
    g_waiting.fetch_sub(1);
    reject_busy(it->fd);
    waiting.erase(it);
}

// Accepts what is queued; at the cap of waiting heads the oldest one makes room.
// False after an accept error other than "would block".
bool accept_new(int listen_fd, std::vector<Waiting>& waiting, Clock::time_point now,
                const ShareLimits& limits) {
    for (int i = 0; i < 64; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        std::uint32_t addr = peer.sin_addr.s_addr;
        g_waiting.fetch_add(1);
        auto same =
            std::count_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return w.addr == addr; });
        if (same >= limits.per_address_waiting)
            push_out(waiting, addr);
        else if (waiting.size() >= static_cast<std::size_t>(kMaxWaitingHeads))
            push_out(waiting, std::nullopt);
        waiting.push_back({fd, addr, std::string(), now + limits.head_deadline});
    }
    return true;
}

// Waits for heads in this thread, so connections that send nothing tie up no
// serving thread and are dropped at their deadline.
void accept_loop(int listen_fd, const std::string& root, const std::string& key,
                 const std::shared_ptr<std::atomic<bool>>& stop, ShareLimits limits) {
    // Writes to a vanished peer must fail with EPIPE, not kill the process (sendfile has no
    // MSG_NOSIGNAL). Connection threads inherit this mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::vector<Waiting> waiting; // oldest first, so also by deadline
    std::vector<pollfd> fds;
    while (!stop->load()) {
        fds.assign(1, pollfd{listen_fd, POLLIN, 0});
        for (const auto& w : waiting)
            fds.push_back({w.fd, POLLIN, 0});
        int timeout = 40;
        if (!waiting.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(waiting.front().deadline -
                                                                              Clock::now());
            timeout = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, timeout));
        }
        int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            continue;
        }
        auto now = Clock::now();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            HeadState state = r > 0 && fds[i + 1].revents ? read_head(w) : HeadState::Partial;
            if (state == HeadState::Partial && now >= w.deadline) state = HeadState::Dropped;
            if (state == HeadState::Complete) {
                serve(w, root, key, limits);
            } else if (state == HeadState::Dropped) {
                g_waiting.fetch_sub(1);
                ::close(w.fd); // no answer, as for a peer that closes early
            } else if (kept != i) {
                waiting[kept++] = std::move(w);
            } else {
                ++kept;
            }
        }
        waiting.resize(kept);
        if (r > 0 && (fds[0].revents & POLLIN) && !accept_new(listen_fd, waiting, now, limits))
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    for (const auto& w : waiting) {
        g_waiting.fetch_sub(1);
        ::close(w.fd);
    }
    ::close(listen_fd);
}

int open_listener(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

ShareServer::~ShareServer() {
    stop_share_server(*this);
}

std::expected<ShareServer, std::string> start_share_server(const std::string& shared_root,
                                                           std::uint16_t first_port, std::uint16_t last_port,
                                                           ShareLimits limits, ShareAccess access) {
    std::string key;
    if (access == ShareAccess::Keyed) {
        auto made = make_share_key();
        if (!made) return std::unexpected(made.error());
        key = std::move(*made);
    }
    int fd = -1;
    std::uint16_t port = first_port;
    for (unsigned p = first_port; p <= last_port; ++p) {
        fd = open_listener(static_cast<std::uint16_t>(p));
        if (fd >= 0) {
            port = static_cast<std::uint16_t>(p);
            break;
        }
    }
    if (fd < 0)
        return std::unexpected("no free port between " + std::to_string(first_port) + " and " +
                               std::to_string(last_port));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::string err = last_os_error();
        ::close(fd);
        return std::unexpected(err);
    }
    ShareServer s;
    s.shared_root = shared_root;
    s.key = key;
    s.port = port;
    s.stop_flag = std::make_shared<std::atomic<bool>>(false);
    try {
        s.accept_thread = std::thread(accept_loop, fd, shared_root, std::move(key), s.stop_flag, limits);
    } catch (const std::system_error& e) {
        ::close(fd);
        return std::unexpected(os_error(e.code().value()));
    }
    s.share_url = "http://" + discover_local_address().value_or("127.0.0.1") + ":" + std::to_string(port);
    return s;
}

std::expected<ShareServer, std::string> start_share_server(const std::string& shared_root,
                                                           ShareAccess access) {
    return start_share_server(shared_root, 8090, 8095, {}, access);
}

std::string share_link(const ShareServer& server) {
    if (server.key.empty()) return server.share_url;
    return server.share_url + "/?" + std::string(kShareKeyParam) + "=" + server.key;
}

void stop_share_server(ShareServer& server) {
    if (server.stop_flag) server.stop_flag->store(true);
    if (server.accept_thread.joinable()) server.accept_thread.join();
}

int active_share_connections() {
    // Waiting first: a connection moving to a serving thread is counted there before it
    // leaves the waiting count, so it is never missed.
    int waiting = g_waiting.load();
    return waiting + g_active.load();
}

namespace {
// A peer that is dropped midway is reset, so the kernel does not go on holding (and
// trying to deliver) what was queued for it after the close.
void reset_on_close(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool handle_connection(int fd, std::uint32_t addr, std::string received, const std::string& root,
                       const std::string& key, const ShareLimits& limits) {
    timeval tv{kShareIoTimeoutSeconds, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        return false;
    }
    std::size_t head_end = received.find(kHeadEnd);
    Request req = parse_request_head(std::string_view(received).substr(0, head_end));
    BodyReader body(fd, received.substr(head_end + kHeadEnd.size()), req.content_length, limits.rate);
    received = std::string();

    std::optional<Response> resp;
    AccessVerdict access = check_access(req, key);
    if (auto refused = request_refusal(req)) {
        resp = error_response(*refused); // before any byte of the body is read or written
    } else if (access != AccessVerdict::Allowed) {
        resp = access_response(req, key, access); // on every route, the body unread as well
    } else {
        if (req.expect_continue) body.send_continue_first();
        if (req.method == "POST" && req.path == "/up" && !is_form(req)) {
            resp = handle_upload(req, root, body);
        } else if (body.read_all(req.body, kFormBodyLimit)) {
            if (req.method == "POST" && req.path == "/up") {
                BodyReader none(fd, "", 0);
                resp = handle_upload(req, root, none);
            } else {
                resp = route(req, root);
            }
        }
    }
    if (!resp) {
        reset_on_close(fd);
        return false;
    }
    g_answering.fetch_add(1);
    peer_answers(addr);
    if (send_response(fd, *resp, limits.rate)) {
        // Read what the peer still sends so that closing does not reset the connection
        // before it has read the answer.
        ::shutdown(fd, SHUT_WR);
        body.drain();
    } else {
        reset_on_close(fd);
    }
    return true;
}
} // namespace
