/*
 * Runs a file-sharing HTTP server inside the test process and talks to it over real loopback
 * sockets, checking its answers, the files on disk and the count of open connections. Fixture
 * tests get a prepared folder and a running server from SetUp; their requests go out as raw text
 * through ask, which adds the server's key cookie, or through curl run as a command. Separate
 * machines are imitated by connecting from different 127.x.x.x source addresses. The server works
 * alongside the test, so side effects are polled with wait_for rather than checked at once. The
 * connection count takes no server argument, so it has to drain before the next test can rely on
 * it.
 */
#include "net/access.h"
#include "net/server.h"
#include "net_fixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// Ports away from the real range, spread by process so parallel runs do not collide.
std::uint16_t base_port() {
    // Each process gets a block of 8 ports: pid 1234 gives 38000 + 334 * 8 = 40672, so 40672 to
    // 40679. Tests use offsets 0 to 7, and a larger offset would run into the next block. The
    // highest block starts at 45192, which still fits 16 bits. Pids that differ by a multiple of
    // 900 share a block.
    return static_cast<std::uint16_t>(38000 + (::getpid() % 900) * 8);
}

// Returns a listening socket that the caller must close, or -1 when the port cannot be bound. The
// port test accepts a -1, since a port that is already taken is just as unavailable to the server.
int listen_on(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Binding every local address makes the port count as taken whichever address the server
    // tries.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Polls cond every 10 ms and stops at the first true result, so the time limit costs nothing when
// things go well. The default of 10 s is 1000 tries; time spent inside cond comes on top of that.
template <class F> bool wait_for(F&& cond, int seconds = 10) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more check after the last sleep, so a condition met during that sleep still counts.
    return cond();
}

// Lists only the top level of the folder, names without paths and in no fixed order. Uploads into
// a subfolder would not show up here.
std::vector<std::string> part_files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().ends_with(".part")) out.push_back(e.path().filename().string());
    return out;
}

// Loops because send may take only part of a large buffer. False means the connection failed,
// possibly after some of the data went out.
bool send_str(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the whole test process.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Waits up to `seconds` for bytes; "" on time-out or close.
std::string recv_some(int fd, int seconds) {
    pollfd p{fd, POLLIN, 0};
    // poll gives 0 on time-out and -1 on error; both end up as the empty string.
    if (::poll(&p, 1, seconds * 1000) <= 0) return "";
    char buf[4096];
    // A single read of at most 4096 bytes, so the result can be just the start of a longer answer.
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// True when the peer closes within `seconds` without having sent anything.
bool closed_without_answer(int fd, int seconds) {
    pollfd p{fd, POLLIN, 0};
    // A time-out means the peer is still connected and silent, which is not the close being asked
    // about.
    if (::poll(&p, 1, seconds * 1000) <= 0) return false;
    char c;
    // Both an orderly close (0) and a reset (-1) count as closed. If a byte does arrive it is
    // consumed and the result is false.
    return ::recv(fd, &c, 1, 0) <= 0;
}

// The request with a Cookie header carrying `key` right after its request line.
std::string with_key_cookie(std::string request, const std::string& key) {
    // The first newline ends the request line, even an empty one: "\r\n\r\n" becomes "\r\n", the
    // cookie line, "\r\n".
    auto nl = request.find('\n');
    // Without a newline there is no place for a header, so the request goes out without a key.
    if (nl == std::string::npos) return request;
    return request.insert(nl + 1, "Cookie: " + std::string(kShareKeyCookie) + "=" + key + "\r\n");
}

std::string random_bytes(std::size_t n) {
    // The fixed seed makes each call return the same bytes for the same length, and a shorter
    // result is a prefix of a longer one. The resume test depends on this.
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Gives each test its own folder and a server with default limits that requires a key. TearDown
// stops the server and waits for the connections to end, so a test must close the sockets it
// opened or leave them to the server's time limits.
class ServerTest : public ::testing::Test {
  protected:
    // Declared before server, so it is destroyed after it and the folder outlives the server
    // object.
    TempDir dir;
    ShareServer server;
    // A copy of the server's port, which DownloadOutlivesStop still uses after the server has been
    // stopped.
    std::uint16_t port = 0;
    void SetUp() override {
        // The plus sign must be written as %2B in links, because an unescaped + can be read as a
        // space. That makes this folder a constant check on encoding and decoding.
        put_file(dir / "a+b/inside.txt", "in");
        put_file(dir / "file.txt", "hello");
        put_file(dir / ".hidden", "secret-but-served");
        // The range includes both ends, so the server has six ports to choose from. Offsets 6 and
        // 7 stay free for tests that need another one.
        auto s = start_share_server(dir.path, base_port(), static_cast<std::uint16_t>(base_port() + 5));
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
        port = server.port;
    }
    void TearDown() override {
        stop_share_server(server);
        // The count is shared by the servers in this process. A connection left over from this
        // test would upset the exact counts that other tests expect.
        EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }));
    }
    std::string url(const std::string& rest) const {
        return "http://127.0.0.1:" + std::to_string(port) + rest;
    }
    // The request as a browser sends it once it holds the key: the cookie after the request line.
    std::string keyed(std::string request) const { return with_key_cookie(std::move(request), server.key); }
    // Sends a request with the valid key and returns the raw reply, empty if there was none. Tests
    // of missing or wrong keys must call talk or use a socket directly, since this would add the
    // right cookie.
    std::string ask(const std::string& request, bool half_close = false, const char* from = nullptr) const {
        return talk(port, keyed(request), half_close, from);
    }
    // curl with the key cookie.
    std::string curl() const { return "curl -b '" + std::string(kShareKeyCookie) + "=" + server.key + "' "; }
};

} // namespace

// Takes the first five ports of a six-port range, so the server must fall back to the sixth, then
// asks for a second server when nothing is left.
TEST(ServerStart, PortFallbackAndExhaustion) {
    TempDir dir;
    std::uint16_t base = base_port();
    // These sockets must stay open until both starts have been tried; closing one early would give
    // the server a lower port.
    std::vector<int> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(listen_on(static_cast<std::uint16_t>(base + i)));
    {
        // Ports base to base + 4 are taken, so only base + 5 can succeed.
        auto s = start_share_server(dir.path, base, static_cast<std::uint16_t>(base + 5));
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->port, base + 5);
        EXPECT_TRUE(s->share_url.starts_with("http://")) << s->share_url;
        EXPECT_TRUE(s->share_url.ends_with(":" + std::to_string(base + 5))) << s->share_url;
        EXPECT_EQ(s->shared_root, dir.path);
        held.push_back(listen_on(static_cast<std::uint16_t>(base + 6)));
        // The first server is still running and holds base + 5 itself, which leaves none of the
        // six ports. It may be stopped only after this attempt.
        auto t = start_share_server(dir.path, base, static_cast<std::uint16_t>(base + 5));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(),
                  "no free port between " + std::to_string(base) + " and " + std::to_string(base + 5));
        stop_share_server(*s);
    }
    for (int fd : held)
        ::close(fd);

    // The default range may be in use on the machine that runs the tests, so both outcomes are
    // accepted: a port from 8090 to 8095, or the error that names this range.
    auto real = start_share_server(dir.path);
    if (real) {
        EXPECT_GE(real->port, 8090);
        EXPECT_LE(real->port, 8095);
        EXPECT_TRUE(real->share_url.ends_with(":" + std::to_string(real->port)));
    } else {
        EXPECT_EQ(real.error(), "no free port between 8090 and 8095");
    }
}

// Sends one request per row with the valid key, so what is checked is routing and path handling,
// not access. A refused path is 403, a path that does not exist 404, and a folder asked for as a
// download 500 with the system's message.
TEST_F(ServerTest, RoutesAndStatuses) {
    // The rows with %2E%2E and %5C..%5C.. expect 403, so the path must be decoded before it is
    // checked, and a backslash must not hide a step upwards. Methods and paths match exactly: /B,
    // /b/ and HEAD are unknown pages.
    struct Case {
        // status is compared whole, while needle need only occur somewhere in the body.
        std::string request, status, needle;
    } cases[] = {
        {"\r\n\r\n", "200 OK", "href=\"/b?p=a%2Bb\">a+b/</a>"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "200 OK", "href=\"/dl?p=file.txt\">file.txt</a>"},
        {"GET /b/ HTTP/1.1\r\n\r\n", "404 Not Found", "<p>no such page</p>"},
        {"GET /B HTTP/1.1\r\n\r\n", "404 Not Found", "<p>no such page</p>"},
        {"PUT /up HTTP/1.1\r\n\r\n", "404 Not Found", "<p>no such page</p>"},
        {"HEAD / HTTP/1.1\r\n\r\n", "404 Not Found", "<p>no such page</p>"},
        {"\x01\x02\xff garbage\r\n\r\n", "404 Not Found", "<p>no such page</p>"},
        {"GET /b?p=../etc HTTP/1.1\r\n\r\n", "403 Forbidden", "<p>forbidden path</p>"},
        {"GET /b?p=a%5C..%5C.. HTTP/1.1\r\n\r\n", "403 Forbidden", "<p>forbidden path</p>"},
        {"GET /dl?p=%2E%2E/etc/passwd HTTP/1.1\r\n\r\n", "403 Forbidden", "<p>forbidden path</p>"},
        {"GET /b?p=a%2Bb HTTP/1.1\r\n\r\n", "200 OK", "href=\"/dl?p=a%2Bb/inside.txt\""},
        {"GET /b?p=file.txt HTTP/1.1\r\n\r\n", "400 Bad Request", "<p>not a folder</p>"},
        {"GET /dl HTTP/1.1\r\n\r\n", "400 Bad Request", "<p>missing p</p>"},
        {"GET /dl?p=nope HTTP/1.1\r\n\r\n", "404 Not Found", "No such file or directory (os error 2)"},
        {"GET /dl?p=a%2Bb HTTP/1.1\r\n\r\n", "500 Internal Server Error", "Is a directory (os error 21)"},
        {"GET /dl?p=.hidden HTTP/1.1\r\n\r\n", "200 OK", "secret-but-served"},
        {"POST /up?p=a%2Bb HTTP/1.1\r\nContent-Type: multipart/form-data\r\n\r\n",
         "500 Internal Server Error", "<p>no boundary</p>"},
        {"POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 49\r\n\r\n"
         "--B\r\nContent-Disposition: form-data; name=p\r\n\r\nx\r\n--B--",
         "500 Internal Server Error", "<p>no files in the upload</p>"},
        {"POST /up?p=.. HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n", "403 Forbidden",
         "<p>forbidden path</p>"},
        // a non-numeric length counts as 0: the form body is ignored
        {"POST /op?op=mkdir&p= HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: abc\r\n\r\nname=x",
         "400 Bad Request", "<p>empty name</p>"},
    };
    for (const auto& c : cases) {
        // A fresh connection for each row, so one bad request cannot affect the next.
        auto r = split_reply(ask(c.request));
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->status, c.status) << c.request;
        EXPECT_NE(r->body.find(c.needle), std::string::npos) << c.request << "\n" << r->body;
        // The length is compared with the bytes that really arrived, which catches a truncated
        // body. The search text also fixes the order: Connection: close directly after
        // Content-Length.
        EXPECT_NE(
            r->head.find("Content-Length: " + std::to_string(r->body.size()) + "\r\nConnection: close\r\n"),
            std::string::npos)
            << r->head;
    }
    // The last row carried name=x in a body whose length was unreadable. A folder x would mean
    // that body had been used after all.
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// The first request is 70005 bytes, above the 65536 limit, and has no newline, so it also goes out
// without a cookie. An empty string from ask means that the connection ended without a single byte
// of answer.
TEST_F(ServerTest, BrokenRequestsGetNoAnswer) {
    // head over 64 KiB without a blank line
    EXPECT_EQ(ask("GET /" + std::string(70000, 'a')), "");
    // peer closes before the end of the head
    EXPECT_EQ(ask("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", true), "");
    // a body shorter than its Content-Length is processed with what arrived
    auto r =
        split_reply(ask("POST /op?op=mkdir HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 100\r\n\r\nname=short&p=a%2Bb",
                        true));
    // The form is 18 bytes where 100 were announced, and half_close ends it early. The target
    // folder comes from p in the form here, not from the address, and must reappear encoded in the
    // redirect.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "303 See Other");
    EXPECT_NE(r->head.find("Location: /b?p=a%2Bb\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a+b/short"));
    // a client that vanishes mid-upload leaves no .part behind
    int fd = connect_loopback(port);
    // The body stops far short of the announced 99999 bytes, so the server stays in the middle of
    // the upload until the socket is closed.
    std::string part = keyed(
        "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 99999\r\n"
        "\r\n--B\r\nContent-Disposition: form-data; name=f; filename=gone.bin\r\n\r\nsome bytes");
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    // Wait for the temporary file to appear before closing. Otherwise the later check for an empty
    // list could pass before the upload had even begun.
    EXPECT_TRUE(wait_for([&] { return part_files(dir.path).size() == 1; }));
    ::close(fd);
    EXPECT_TRUE(wait_for([&] { return part_files(dir.path).empty(); }));
    // The final name may appear only after a complete upload.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.bin"));
}

// Uses curl as an independent client, so that headers, redirects, multipart bodies and quoting are
// checked against something other than the raw requests in this test program.
TEST_F(ServerTest, CurlDownloadUploadAndOperations) {
    // 3 MiB, so the transfer needs many reads and writes and not one buffer.
    const std::string data = random_bytes(3 << 20);
    put_file(dir / "x y/my file+1.txt", data);
    put_file(dir / "名字\"q.bin", "n");
    TempDir out;

    // -D - prints the headers to standard output, which run returns, while -o sends the body to a
    // file. In the path expressions / binds tighter than +, so out / "got" is complete before the
    // quote is appended.
    std::string head =
        run(curl() + "-s -D - -o '" + out / "got" + "' '" + url("/dl?p=x%20y/my%20file%2B1.txt") + "'");
    EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(data.size()) + "\r\n"), std::string::npos);
    // A plain ASCII name gets the quoted form alone: the line must end right after the closing
    // quote.
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"my file+1.txt\"\r\n"),
              std::string::npos);
    EXPECT_EQ(get_file(out / "got"), data);

    head = run(curl() + "-s -D - -o /dev/null '" + url("/dl?p=%E5%90%8D%E5%AD%97%22q.bin") + "'");
    // A name with non-ASCII characters is sent twice: quoted, with the inner quote escaped by a
    // backslash, and percent-encoded as UTF-8 in filename*.
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"名字\\\"q.bin\"; "
                        "filename*=UTF-8''%E5%90%8D%E5%AD%97%22q.bin\r\n"),
              std::string::npos)
        << head;

    put_file(out / "one.txt", "first file");
    put_file(out / "big.bin", data);
    // Three files and a plain field in one form. -H 'Expect:' removes that header, so curl sends
    // the body without waiting. The -w text yields the status and the redirect target that curl
    // resolved to a full address.
    std::string up = run(curl() +
                         "-s -o /dev/null -H 'Expect:' -w '%{http_code} %{redirect_url}' "
                         "-F 'f=@" +
                         out / "one.txt" +
                         ";filename=\"my file+1.txt\"' "
                         "-F 'f=@" +
                         out / "big.bin" +
                         ";filename=\"名字.bin\"' "
                         "-F 'f=@" +
                         out / "one.txt" +
                         ";filename=\"..evil\"' "
                         "-F 'note=plain field' '" +
                         url("/up?p=x%20y") + "'");
    EXPECT_EQ(up, url("").insert(0, "303 ") + "/b?p=x%20y");
    // The folder already held 3 MiB under this name; the upload must replace it completely.
    EXPECT_EQ(get_file(dir / "x y/my file+1.txt"), "first file");
    EXPECT_EQ(get_file(dir / "x y/名字.bin"), data);
    // The leading dots of "..evil" are dropped from the stored name, so the file lands inside the
    // folder as evil.
    EXPECT_EQ(get_file(dir / "x y/evil"), "first file");
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/.名字.bin.part"));
    // A form part without a filename is a field and must not become a file.
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/note"));

    // Posts a form through curl and returns only the status code. The form is placed in single
    // quotes, so it must not contain one.
    auto post = [&](const std::string& query, const std::string& form) {
        return run(curl() + "-s -o /dev/null -w '%{http_code}' --data-raw '" + form + "' '" +
                   url("/op?" + query) + "'");
    };
    // In form data a plus means a space, so new+dir creates "new dir".
    EXPECT_EQ(post("op=mkdir&p=x%20y", "name=new+dir"), "303");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x y/new dir"));
    EXPECT_EQ(post("op=rename&p=x%20y&from=evil", "to=good.txt"), "303");
    EXPECT_EQ(get_file(dir / "x y/good.txt"), "first file");
    EXPECT_EQ(post("op=delete&p=x%20y&name=good.txt", ""), "303");
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/good.txt"));
    // A bad entry name is answered with 400, while a bad folder path in p or from is answered with
    // 403.
    EXPECT_EQ(post("op=delete&p=x%20y&name=..", ""), "400");
    EXPECT_EQ(post("op=delete&p=..&name=x", ""), "403");
    // Decoded, from is "x y/../../etc", which climbs out of the shared folder although it starts
    // inside it.
    EXPECT_EQ(post("op=rename&p=&from=x%20y/..%2F..%2Fetc&to=y", ""), "403");
    EXPECT_EQ(run(curl() + "-s --path-as-is -o /dev/null -w '%{http_code}' '" +
                  url("/dl?p=../../etc/passwd") + "'"),
              "403");
}

// Fills the serving slots to the limit and checks that further requests get a 503 at once, then
// that closing the stalled connections makes room again.
TEST_F(ServerTest, ConnectionCapAnswers503) {
    // Requests whose body does not come hold the serving slots; idle connections do not.
    // The stalled ones come from several machines, each within its own limit.
    std::vector<int> stalled, idle;
    for (int i = 0; i < 20; ++i)
        idle.push_back(connect_loopback(port));
    const std::string head = "POST /op HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 100\r\n\r\n";
    // Read from the default limits, so the spread of addresses below follows if the limit changes.
    const int per = ShareLimits{}.per_address;
    for (int i = 0; i < kMaxShareConnections; ++i) {
        std::string from = "127.0.1." + std::to_string(2 + i / per);
        stalled.push_back(connect_from(from.c_str(), port));
        ASSERT_GE(stalled.back(), 0);
        // The head announces 100 bytes that never come, so each of these keeps its slot while the
        // server waits.
        ASSERT_TRUE(send_str(stalled.back(), keyed(head)));
    }
    // The count includes idle connections too, hence the extra 20. Asking before the server has
    // accepted them all could find a free slot and get a 200.
    ASSERT_TRUE(wait_for([] { return active_share_connections() == kMaxShareConnections + 20; }));
    for (int i = 0; i < 40; ++i) {
        auto r = split_reply(ask("GET / HTTP/1.1\r\n\r\n"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "503 Service Unavailable");
    }
    // Refused requests must leave nothing behind: after 40 of them the count is the same as
    // before.
    EXPECT_EQ(active_share_connections(), kMaxShareConnections + 20);

    for (int fd : stalled)
        ::close(fd);
    // Only the idle 20 are left, and the next request must be served although they are still
    // connected.
    ASSERT_TRUE(wait_for([] { return active_share_connections() == 20; }));
    auto ok = split_reply(ask("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, "200 OK");
    for (int fd : idle)
        ::close(fd);
}

// This test runs in real time against the default limits and takes well over 15 s. It combines
// three kinds of slow client: trickled heads, a trickled body and a download that is never read.
TEST_F(ServerTest, SlowClientsDoNotLockOthersOut) {
    // With the real limits: 200 connections from one machine that send a head a byte at a
    // time are each dropped 15 s after their connect (or pushed out by that machine's newer
    // ones, with 503), and meanwhile curl from another gets its page.
    using Clock = std::chrono::steady_clock;
    // One slow connection: its socket, when it was opened, what the server sent to it, and how
    // long it lasted. An empty closed_after means that it is still open.
    struct Slow {
        int fd;
        Clock::time_point opened;
        std::string got;
        std::optional<Clock::duration> closed_after;
    };
    std::vector<Slow> slow;
    for (int i = 0; i < 200; ++i) {
        int fd = connect_from("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        slow.push_back({fd, Clock::now(), "", std::nullopt});
        // The result is ignored on purpose: the server may already be pushing older connections
        // out while these are being opened.
        send_str(fd, "GET / HTTP/1.1\r\n");
    }
    // A body that trickles a byte a second ends at the end of its first 15 s, and a download
    // that is not read after 15 s without progress.
    int body = connect_loopback(port);
    auto body_start = Clock::now();
    ASSERT_TRUE(
        send_str(body, keyed("POST /op HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 100000\r\n\r\nname=x")));
    std::optional<Clock::duration> body_closed_after;
    // Writes body_closed_after from this thread, so the test may read it only after the join.
    std::thread body_trickle([&] {
        // 40 tries at one a second run well past the 15 s limit. If the server never closes, the
        // thread still ends and the value stays unset.
        for (int i = 0; i < 40; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (::send(body, "x", 1, MSG_NOSIGNAL) < 0) {
                body_closed_after = Clock::now() - body_start;
                return;
            }
        }
    });
    put_file(dir / "big.bin", "");
    // Extending the file with truncate gives it a size of 256 MiB without writing any data.
    ASSERT_EQ(::truncate((dir / "big.bin").c_str(), 256 << 20), 0);
    int dl = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, so the window offered to the server is small from the start and
    // little of the download disappears into the receive buffer.
    int small = 4096;
    ::setsockopt(dl, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(dl, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(send_str(dl, keyed("GET /dl?p=big.bin HTTP/1.1\r\n\r\n")));

    std::atomic<bool> done{false};
    // Adds a byte to every slow head twice a second, so none of them is silent. The vector must
    // not grow or shrink while this runs; the main thread changes only got and closed_after, which
    // this loop does not touch.
    std::thread trickle([&] {
        while (!done.load()) {
            for (const auto& s : slow)
                (void)!::send(s.fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    std::string page = run(curl() + "-s --max-time 20 '" + url("/") + "'");
    EXPECT_NE(page.find("href=\"/dl?p=file.txt\">file.txt</a>"), std::string::npos) << page;

    // Every slow connection ends; those not pushed out last at least the head deadline.
    auto give_up = Clock::now() + std::chrono::seconds(60);
    for (bool open = true; open && Clock::now() < give_up;) {
        open = false;
        for (auto& s : slow) {
            if (s.closed_after) continue;
            pollfd p{s.fd, POLLIN, 0};
            // A zero time-out only asks whether something is waiting, so one quiet connection does
            // not delay the others.
            if (::poll(&p, 1, 0) > 0) {
                char buf[4096];
                ssize_t n = ::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
                // Data is the 503 of a connection being pushed out. It still counts as open until
                // a later read reports the close.
                if (n > 0) {
                    s.got.append(buf, static_cast<std::size_t>(n));
                    open = true;
                    continue;
                }
                s.closed_after = Clock::now() - s.opened;
            } else {
                open = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done.store(true);
    // Must come before the sockets are closed below: a closed descriptor number can be reused, and
    // the thread would then write into some other connection.
    trickle.join();
    int pushed_out = 0;
    for (auto& s : slow) {
        ASSERT_TRUE(s.closed_after) << "a slow connection was never closed";
        // What was received tells the two endings apart: pushed out with a 503, or dropped in
        // silence at the deadline. The silent ones must have lasted at least 14 s, a second of
        // slack below the limit of 15.
        if (!s.got.empty()) {
            ++pushed_out;
            EXPECT_TRUE(s.got.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << s.got;
        } else {
            EXPECT_GE(*s.closed_after, std::chrono::seconds(14));
        }
        ::close(s.fd);
    }
    // One address may keep only per_address_waiting connections without a request. With a limit of
    // 50, for example, at least 150 of the 200 must have been pushed out.
    EXPECT_GE(pushed_out, 200 - ShareLimits{}.per_address_waiting);

    // The trickling body got no answer and was dropped at the end of its first window (the
    // sender notices on its next byte or the one after); the unread download stopped well
    // short of its size.
    EXPECT_TRUE(closed_without_answer(body, 60));
    // The join makes the value written by the thread visible here; reading it earlier would be a
    // data race.
    body_trickle.join();
    // Unset would mean that all 40 bytes were accepted and the body was never cut off.
    ASSERT_TRUE(body_closed_after);
    EXPECT_GE(*body_closed_after, std::chrono::seconds(14));
    EXPECT_LE(*body_closed_after, std::chrono::seconds(20));
    ::close(body);
    // The download must be dropped before it is read. Reading it earlier would count as progress
    // and let it continue.
    EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }, 40));
    std::string got = read_all(dl);
    ::close(dl);
    // The answer had begun before it stalled, so the head is complete and only the content is cut
    // short.
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(got.size(), std::size_t(256) << 20);
}

// Starts uploads of the same name side by side and uses the number of .part files to see that they
// do not share one.
TEST_F(ServerTest, ConcurrentUploadsOfOneName) {
    // Each upload has a temporary file of its own: one that is reset mid-body removes only
    // its own, and of two finished ones each answer holds, the last rename winning.
    auto upload_head = [](std::size_t data_size) {
        std::string part = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"dbl.bin\"\r\n\r\n";
        // The 7 added to the length is the closing "\r\n--B--", two bytes and five, which finish
        // sends after the data.
        return "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
               "Content-Length: " +
               std::to_string(part.size() + data_size + 7) + "\r\n\r\n" + part;
    };
    const std::size_t n = 1 << 20;
    // Sends the head and the first half of the data, then leaves the upload hanging. The returned
    // socket belongs to the caller, and finish closes it.
    auto start = [&](char fill) {
        int fd = connect_loopback(port);
        EXPECT_TRUE(send_str(fd, keyed(upload_head(n)) + std::string(n / 2, fill)));
        return fd;
    };
    auto finish = [&](int fd, char fill) {
        // n - n / 2 instead of n / 2 keeps the total right for an odd n as well.
        EXPECT_TRUE(send_str(fd, std::string(n - n / 2, fill) + "\r\n--B--"));
        auto r = split_reply(read_all(fd));
        ::close(fd);
        return r ? r->status : std::string("(no answer)");
    };

    int a = start('A');
    // Wait until the first file exists, so that the later count of 2 shows the second upload made
    // its own.
    ASSERT_TRUE(wait_for([&] { return part_files(dir.path).size() == 1; }));
    int b = start('B');
    EXPECT_TRUE(wait_for([&] { return part_files(dir.path).size() == 2; }));
    // Lingering with a time of 0 makes close send a reset instead of an orderly end, as when a
    // client disappears.
    linger reset{1, 0};
    ::setsockopt(a, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(a);
    // Only the temporary file of the reset upload may go; the other is still being written.
    EXPECT_TRUE(wait_for([&] { return part_files(dir.path).size() == 1; }));
    EXPECT_EQ(finish(b, 'B'), "303 See Other");
    // Compared inside EXPECT_TRUE, so a failure prints a short text and not two megabytes. A
    // mixture of A and B would mean that the uploads shared a file.
    EXPECT_TRUE(get_file(dir / "dbl.bin") == std::string(n, 'B')) << "not all B";

    int c = start('C'), d = start('D');
    EXPECT_TRUE(wait_for([&] { return part_files(dir.path).size() == 2; }));
    // c finishes while d is still open, so the file must be all C first and all D only after d
    // ends. Each answer is checked against the disk before the next upload completes.
    EXPECT_EQ(finish(c, 'C'), "303 See Other");
    EXPECT_TRUE(get_file(dir / "dbl.bin") == std::string(n, 'C')) << "not all C";
    EXPECT_EQ(finish(d, 'D'), "303 See Other");
    EXPECT_TRUE(get_file(dir / "dbl.bin") == std::string(n, 'D')) << "not all D";
    EXPECT_EQ(part_files(dir.path), std::vector<std::string>{});
}

// All requests carry the valid key, so the refusals come from the Host and Origin checks alone.
// They imitate a foreign page that sends a form, and a foreign name that points to this address.
TEST_F(ServerTest, ForeignHostsAndOriginsRefused) {
    put_file(dir / "victim/content", "keep");
    const std::string p = std::to_string(port);
    // Returns the last headers, the blank line and the body in one piece, so any further header
    // has to be placed before it.
    auto form_for = [](const std::string& f) {
        return "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(f.size()) + "\r\n\r\n" + f;
    };
    const std::string form = form_for("name=victim");
    const std::string part = "--B\r\nContent-Disposition: form-data; filename=planted\r\n\r\nX\r\n--B--";
    const std::string upload =
        "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " + std::to_string(part.size()) +
        "\r\n\r\n" + part;
    struct Case {
        std::string request, status, needle;
    } cases[] = {
        {"POST /op?op=delete&p= HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:1\r\n" +
             form,
         "403 Forbidden", "<p>forbidden origin</p>"},
        {"POST /op?op=delete&p= HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: null\r\n" + form,
         "403 Forbidden", "<p>forbidden origin</p>"},
        {"POST /up?p= HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nOrigin: http://evil.example\r\n" + upload,
         "403 Forbidden", "<p>forbidden origin</p>"},
        {"POST /op?op=delete&p= HTTP/1.1\r\nHost: rebind.example:" + p + "\r\n" + form, "403 Forbidden",
         "<p>forbidden host</p>"},
        {"GET / HTTP/1.1\r\nHost: rebind.example:" + p + "\r\n\r\n", "403 Forbidden",
         "<p>forbidden host</p>"},
        {"GET /dl?p=victim/content HTTP/1.1\r\nHost: rebind.example\r\n\r\n", "403 Forbidden",
         "<p>forbidden host</p>"},
        // this server's own pages, by address or by localhost, and clients that send no Origin
        {"GET /dl?p=victim/content HTTP/1.1\r\nHost: localhost:" + p + "\r\nOrigin: http://evil\r\n\r\n",
         "200 OK", "keep"},
        {"POST /up?p= HTTP/1.1\r\nHost: localhost:" + p + "\r\nOrigin: http://localhost:" + p + "\r\n" +
             upload,
         "303 See Other", "<meta"},
        {"POST /op?op=mkdir&p= HTTP/1.1\r\nHost: [::1]:" + p + "\r\n" + form_for("name=v6"), "303 See Other",
         "<meta"},
    };
    for (const auto& c : cases) {
        auto r = split_reply(ask(c.request));
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->status, c.status) << c.request;
        EXPECT_NE(r->body.find(c.needle), std::string::npos) << c.request << "\n" << r->body;
    }
    // Checked after all rows: the refused deletes named this folder, so it must still have its
    // content.
    EXPECT_EQ(get_file(dir / "victim/content"), "keep");
    EXPECT_EQ(get_file(dir / "planted"), "X"); // from the page's own origin only
    EXPECT_TRUE(std::filesystem::is_directory(dir / "victim"));
    // Made through a Host with an IPv6 literal, which counts as an address like any other.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "v6"));
    // curl sends Host with the address and no Origin
    EXPECT_EQ(run(curl() + "-s -o /dev/null -w '%{http_code}' --data-raw name=made '" +
                  url("/op?op=mkdir&p=") + "'"),
              "303");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));
}

// Checks the order of messages when a client waits for permission before sending its body.
TEST_F(ServerTest, ExpectContinue) {
    // The interim answer comes before the body is sent; a refused request gets only its answer.
    const std::string body = "--B\r\nContent-Disposition: form-data; filename=cont.txt\r\n\r\nC\r\n--B--";
    // Ends after its last header without the blank line, so that the second request can add an
    // Origin before closing the head.
    const std::string head = "POST /up?p= HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                             "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n";
    int fd = connect_loopback(port);
    ASSERT_TRUE(send_str(fd, keyed(head + "\r\n")));
    // The body has not been sent yet. A server that waited for it first would leave this read to
    // time out with an empty string.
    EXPECT_EQ(recv_some(fd, 10), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(send_str(fd, body));
    auto r = split_reply(read_all(fd));
    ::close(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "303 See Other");
    EXPECT_EQ(get_file(dir / "cont.txt"), "C");

    fd = connect_loopback(port);
    ASSERT_TRUE(send_str(fd, keyed(head + "Origin: http://evil\r\n\r\n")));
    std::string first = recv_some(fd, 10);
    // The very first bytes must be the refusal. A 100 before it would invite the client to send a
    // body that is then thrown away.
    EXPECT_TRUE(first.starts_with("HTTP/1.1 403 Forbidden\r\n")) << first;
    ::close(fd);

    // curl waits for the interim answer by itself (for bodies over 1 MiB)
    TempDir out;
    put_file(out / "five.bin", std::string(5 << 20, 'f'));
    // -v prints the response headers on the error stream with "< " in front. 2>&1 passes them to
    // grep, which counts the interim answers: exactly one is expected.
    std::string up = run(curl() + "-s -v -o /dev/null -F 'f=@" + out / "five.bin" + "' '" + url("/up?p=") +
                         "' 2>&1 | grep -c '^< HTTP/1.1 100 Continue'");
    EXPECT_EQ(up, "1\n") << up;
    EXPECT_EQ(std::filesystem::file_size(dir / "five.bin"), std::size_t(5) << 20);
}

// File names on Linux are plain bytes. The test takes its links from the page and does not build
// them itself, so it follows the same way through the names as a browser.
TEST_F(ServerTest, NamesThatAreNotUtf8) {
    // Every listed entry is reachable through the links of the page.
    put_file(dir / "\xFF\xFE.bin", "raw name");
    // The lone byte E9 followed by a slash is not valid UTF-8; in a link it must appear as %E9,
    // not as a replacement character.
    put_file(dir / "d\xE9/inner.txt", "inner");
    auto page = split_reply(ask("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(page);
    // Cuts a link out of the page, from the prefix up to the closing quote. "(none)" makes the
    // following request fail with a readable text when the link is missing.
    auto link = [&](const std::string& body, const std::string& prefix) {
        auto at = body.find(prefix);
        if (at == std::string::npos) return std::string("(none)");
        return body.substr(at, body.find('"', at) - at);
    };
    std::string dl = link(page->body, "/dl?p=%FF");
    auto got = split_reply(ask("GET " + dl + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(got) << dl;
    EXPECT_EQ(got->status, "200 OK") << dl;
    EXPECT_EQ(got->body, "raw name");

    std::string folder = link(page->body, "/b?p=d%E9");
    auto sub = split_reply(ask("GET " + folder + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(sub) << folder;
    EXPECT_EQ(sub->status, "200 OK");
    EXPECT_NE(sub->body.find("href=\"/dl?p=d%E9/inner.txt\""), std::string::npos) << sub->body;

    auto post = [&](const std::string& action, const std::string& form) {
        auto r = split_reply(ask("POST " + action +
                                 " HTTP/1.1\r\nContent-Type: "
                                 "application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(form.size()) + "\r\n\r\n" + form));
        return r ? r->status : std::string("(no answer)");
    };
    // The action address already holds the old name in encoded form; only the new name is added by
    // the form.
    EXPECT_EQ(post(link(page->body, "/op?op=rename&p=&from=%FF"), "to=renamed.bin"), "303 See Other");
    EXPECT_EQ(get_file(dir / "renamed.bin"), "raw name");
    // The folder still contains inner.txt, so deleting it has to remove its content too.
    EXPECT_EQ(post(link(page->body, "/op?op=delete&p=&name=d%E9"), ""), "303 See Other");
    EXPECT_FALSE(std::filesystem::exists(dir / "d\xE9"));
}

// whole counts complete answers of either kind, ok only the 200s with the right content. They are
// atomic because 64 threads add to them, and they are checked after the join.
TEST_F(ServerTest, ParallelClientsAllAnswered) {
    // 64 clients at once from 8 machines, each a bounded run of page loads and downloads: every
    // connection gets a whole answer (the page, or 503 when it raced a thread still closing), and
    // the server is idle and answering afterwards.
    const std::string data = random_bytes(200000);
    put_file(dir / "x.bin", data);
    constexpr int kClients = 64, kRounds = 20;
    std::atomic<int> whole{0}, ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Pages and downloads alternate, and neighbouring clients are out of step, so both
                // kinds are in progress at the same time.
                bool dl = (t + i) % 2 == 0;
                std::string from = "127.0.2." + std::to_string(2 + t % 8);
                auto r = split_reply(ask(dl ? "GET /dl?p=x.bin HTTP/1.1\r\n\r\n" : "GET / HTTP/1.1\r\n\r\n",
                                         false, from.c_str()));
                // A missing or incomplete reply is simply not counted, which makes the total check
                // below fail.
                if (!r) continue;
                // The announced length must equal the bytes received, so an answer that was cut
                // off does not pass as whole.
                bool sized = r->head.find("Content-Length: " + std::to_string(r->body.size()) + "\r\n") !=
                             std::string::npos;
                if (sized && (r->status == "200 OK" || r->status == "503 Service Unavailable")) ++whole;
                if (r->status == "200 OK" &&
                    (dl ? r->body == data : r->body.find("x.bin") != std::string::npos))
                    ++ok;
            }
        });
    for (auto& c : clients)
        c.join();
    // 64 * 20 = 1280 answers must be whole, 503s included; more than 640 of them must also be
    // correct 200s.
    EXPECT_EQ(whole.load(), kClients * kRounds);
    EXPECT_GT(ok.load(), kClients * kRounds / 2);
    EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }));
    auto after = split_reply(ask("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, "200 OK");
}

// Stopping closes the listener but must let an answer that has begun run to its end. TearDown
// stops the same server again, so stop_share_server has to accept a second call.
TEST_F(ServerTest, DownloadOutlivesStop) {
    // 16 MiB is meant to exceed what the socket buffers hold, so the transfer is still going on
    // when the server is stopped.
    const std::string data = random_bytes(16 << 20);
    put_file(dir / "big.bin", data);
    int fd = connect_loopback(port);
    std::string req = keyed("GET /dl?p=big.bin HTTP/1.1\r\n\r\n");
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char first[16];
    // Receiving the first bytes proves that the answer has begun before the stop.
    ssize_t got = ::recv(fd, first, sizeof first, 0);
    ASSERT_GT(got, 0);
    stop_share_server(server);
    EXPECT_EQ(connect_loopback(port), -1); // listener gone
    // The bytes read earlier are put back in front, otherwise the reply could not be parsed.
    auto r = split_reply(std::string(first, static_cast<std::size_t>(got)) + read_all(fd));
    ::close(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "200 OK");
    EXPECT_TRUE(r->body == data);
}

TEST_F(ServerTest, GarbageNeverEscapesOrCrashes) {
    // Mutations of valid requests: random bytes flipped, cut or repeated. Whatever comes back,
    // nothing outside the shared folder is touched and the server keeps answering.
    TempDir outside;
    put_file(outside / "victim", "v");
    // Both temporary folders are assumed to have the same parent, so "../<name>" would reach the
    // victim if a path check failed.
    const std::string rel_out = "../" + std::filesystem::path(outside.path).filename().string();
    const std::string seeds[] = {
        "GET /b?p=a%2Bb HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        "GET /dl?p=" + rel_out + "/victim HTTP/1.1\r\n\r\n",
        "POST /op?op=delete&p=" + rel_out +
            " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 11\r\n\r\nname=victim",
        "POST /up?p=" + rel_out +
            " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 60\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; filename=victim\r\n\r\nX\r\n--B--",
    };
    // A fixed seed repeats the same mutations in each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        // The key is added before the mutation, so it can be damaged too; many requests still
        // carry it and get past the key check.
        std::string r = keyed(seeds[i % std::size(seeds)]);
        int edits = 1 + static_cast<int>(rng() % 4);
        // The test for an empty string protects the modulo below, because erasing can leave
        // nothing.
        for (int e = 0; e < edits && !r.empty(); ++e) {
            std::size_t at = rng() % r.size();
            switch (rng() % 3) {
            case 0:
                r[at] = static_cast<char>(rng());
                break;
            case 1:
                // Removes 0 to 7 bytes; a count that runs past the end is cut to what is left.
                r.erase(at, rng() % 8);
                break;
            default:
                // Repeats up to 15 bytes in place. substr makes a copy first, so inserting into
                // the same string is fine.
                r.insert(at, r.substr(at, rng() % 16));
                break;
            }
        }
        // half_close ends the body early, so a mutated length that promises too much does not
        // leave the server waiting for more.
        std::string out = ask(r, true);
        // No answer at all is acceptable for a broken head, but anything that is sent must be a
        // proper HTTP reply.
        if (!out.empty()) {
            EXPECT_TRUE(out.starts_with("HTTP/1.1 ")) << r;
        }
    }
    EXPECT_EQ(get_file(outside / "victim"), "v");
    auto ok = split_reply(ask("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, "200 OK");
}

namespace {

// A phone on another address: connects, waits as browsers that pre-connect do, then asks.
std::string phone_status(std::uint16_t port, const std::string& key, const std::string& target, int wait_ms) {
    int fd = connect_from("127.0.0.1", port);
    if (fd < 0) return "(connect failed)";
    // Each read gives up after 5 s, so a server that locks the phone out fails the test instead of
    // hanging it.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    send_str(fd, with_key_cookie("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", key));
    ::shutdown(fd, SHUT_WR);
    std::string raw = read_all(fd);
    ::close(fd);
    auto r = split_reply(raw);
    return r ? r->status : "(no answer)";
}

// True once the server closed every connection (after an answer or none), read as it comes.
bool all_closed(std::vector<int>& fds, int seconds) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<bool> gone(fds.size(), false);
    for (;;) {
        bool open = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (gone[i]) continue;
            char buf[65536];
            ssize_t n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
            // An orderly close gives 0 and a reset gives an error. EAGAIN only means that nothing
            // has arrived yet, so the connection is still open.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                gone[i] = true;
            else
                open = true;
        }
        if (!open) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

// Runs three attacks in turn against one server: trickled uploads, unread downloads and a flood of
// silent connections. Each must end by itself, and the phone must get a 200 for every request
// meanwhile.
TEST(ServerLimits, OneMachineCannotLockAnotherOut) {
    // Each attack comes from 127.0.0.2 while a phone at 127.0.0.1 keeps browsing; the time
    // limits are shortened (a 2 s window) so that every attack ends within the test.
    TempDir dir;
    put_file(dir / "file.txt", "hello");
    put_file(dir / "big.bin", "");
    ASSERT_EQ(::truncate((dir / "big.bin").c_str(), 64 << 20), 0);
    ShareLimits limits;
    // Head deadline and rate window are both 2 s here. The 10 s waits below leave room for several
    // windows.
    limits.head_deadline = std::chrono::milliseconds(2000);
    limits.rate.window = std::chrono::milliseconds(2000);
    auto s = start_share_server(dir.path, base_port(), static_cast<std::uint16_t>(base_port() + 5), limits);
    ASSERT_TRUE(s) << s.error();
    std::uint16_t port = s->port;
    // Each round loads the page and a file, both of which have to succeed. browse(10, 0) makes 20
    // requests; browse(6, 500) makes 12 with half a second before each, so it lasts at least 6 s,
    // or three windows.
    auto browse = [&](int times, int wait_ms) {
        for (int i = 0; i < times; ++i) {
            EXPECT_EQ(phone_status(port, s->key, "/", wait_ms), "200 OK");
            EXPECT_EQ(phone_status(port, s->key, "/dl?p=file.txt", wait_ms), "200 OK");
        }
    };

    {
        // 70 uploads trickling a byte a second.
        std::vector<int> up;
        for (int i = 0; i < 70; ++i) {
            up.push_back(connect_from("127.0.0.2", port));
            ASSERT_GE(up.back(), 0);
            send_str(
                up.back(),
                with_key_cookie("POST /up?p= HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
                                "Content-Length: 100000\r\n\r\n--B\r\n",
                                s->key));
        }
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            while (!done.load()) {
                for (int fd : up)
                    (void)!::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
        });
        browse(10, 0);
        // Called while the trickle is still running: the uploads must be dropped although bytes
        // keep arriving.
        EXPECT_TRUE(all_closed(up, 10)) << "a trickling upload was kept";
        done.store(true);
        // Join before closing, so the thread cannot write to a descriptor number that has been
        // given to another connection.
        trickle.join();
        for (int fd : up)
            ::close(fd);
    }
    {
        // 70 downloads of a large file that are never read.
        std::vector<int> dl;
        for (int i = 0; i < 70; ++i) {
            int small = 4096;
            dl.push_back(connect_from("127.0.0.2", port));
            ASSERT_GE(dl.back(), 0);
            ::setsockopt(dl.back(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            send_str(dl.back(), with_key_cookie("GET /dl?p=big.bin HTTP/1.1\r\n\r\n", s->key));
        }
        browse(10, 0);
        // Not reading, each of them holds its slot until a window ends without progress.
        EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }, 10))
            << "an unread download was kept";
        // Read only now that the server has given them up; reading earlier would count as progress
        // and keep them alive. What had been buffered must be less than the whole 64 MiB.
        for (int fd : dl) {
            EXPECT_LT(read_all(fd).size(), std::size_t(64) << 20);
            ::close(fd);
        }
    }
    {
        // 600 connections that send nothing, each reopened as soon as it is dropped; the
        // phone waits half a second between connecting and asking.
        std::atomic<bool> done{false};
        std::thread flood([&] {
            std::vector<int> open;
            for (int i = 0; i < 600; ++i)
                open.push_back(connect_from("127.0.0.2", port));
            while (!done.load()) {
                // Taken by reference, because a dropped connection is replaced in the same slot.
                for (int& fd : open) {
                    char c;
                    pollfd p{fd, POLLIN, 0};
                    if (fd >= 0 && ::poll(&p, 1, 0) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
                        ::close(fd);
                        // -1 marks a slot without a connection. If the next connect fails it stays
                        // -1 and is tried again in the following pass.
                        fd = -1;
                    }
                    if (fd < 0) fd = connect_from("127.0.0.2", port);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            for (int fd : open)
                if (fd >= 0) ::close(fd);
        });
        // Gives the flood half a second to build up before the phone starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        browse(6, 500);
        done.store(true);
        // The thread closes its own sockets before it ends, so the final count can reach 0 only
        // after this join.
        flood.join();
    }
    stop_share_server(*s);
    EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }, 10));
}

TEST_F(ServerTest, RangesAndLengthRequired) {
    // file.txt holds "hello".
    struct Case {
        // With 5 bytes, "bytes=-2" means the last two, 5 - 2 = 3 to 4, and "bytes=-9" is cut to
        // the whole file. An end of 99 is cut to 4. A start at 5 or a suffix of 0 leaves nothing
        // to send, hence 416. A range that is reversed or cannot be parsed is ignored and gives a
        // 200.
        std::string range, status, content_range, body;
    } cases[] = {
        {"bytes=1-3", "206 Partial Content", "bytes 1-3/5", "ell"},
        {"bytes=2-", "206 Partial Content", "bytes 2-4/5", "llo"},
        {"bytes=-2", "206 Partial Content", "bytes 3-4/5", "lo"},
        {"bytes=-9", "206 Partial Content", "bytes 0-4/5", "hello"},
        {"bytes=3-99", "206 Partial Content", "bytes 3-4/5", "lo"},
        {"bytes=5-", "416 Range Not Satisfiable", "bytes */5", ""},
        {"bytes=-0", "416 Range Not Satisfiable", "bytes */5", ""},
        {"bytes=0-1,3-4", "200 OK", "", "hello"}, // several ranges: the whole file
        {"bytes=3-1", "200 OK", "", "hello"},
        {"lines=1-2", "200 OK", "", "hello"},
        {"bytes=x-2", "200 OK", "", "hello"},
    };
    for (const auto& c : cases) {
        auto r = split_reply(ask("GET /dl?p=file.txt HTTP/1.1\r\nRange: " + c.range + "\r\n\r\n"));
        ASSERT_TRUE(r) << c.range;
        EXPECT_EQ(r->status, c.status) << c.range;
        // An empty content_range means that the header must be absent, as it belongs only to the
        // partial and unsatisfiable answers.
        if (c.content_range.empty())
            EXPECT_EQ(r->head.find("Content-Range"), std::string::npos) << c.range;
        else
            EXPECT_NE(r->head.find("Content-Range: " + c.content_range + "\r\n"), std::string::npos)
                << c.range << "\n"
                << r->head;
        // The body of a 416 is not file content, so it is left out of the comparison.
        if (c.status != "416 Range Not Satisfiable") {
            EXPECT_EQ(r->body, c.body) << c.range;
            EXPECT_NE(r->head.find("Accept-Ranges: bytes\r\n"), std::string::npos) << c.range;
        }
    }
    // curl resumes a cut-off download where it stopped.
    put_file(dir / "big.bin", random_bytes(300000));
    // Generating the same bytes again and cutting them at 120000 gives a true beginning of
    // big.bin, as an interrupted download would leave it.
    put_file(dir / "got.bin", random_bytes(300000).substr(0, 120000));
    // -C - makes curl continue from the size of the existing file, so it asks for bytes 120000
    // onwards and appends them.
    run(curl() + "-s -C - -o '" + (dir / "got.bin") + "' '" + url("/dl?p=big.bin") + "'");
    EXPECT_EQ(get_file(dir / "got.bin"), get_file(dir / "big.bin"));

    // A chunked body (no Content-Length) is refused before it is read; nothing is written.
    auto chunked = split_reply(ask("POST /op?op=mkdir&p= HTTP/1.1\r\nContent-Type: "
                                   "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   "9\r\nname=made\r\n0\r\n\r\n",
                                   true));
    // The body holds a well-formed mkdir form, so a server that read it would create the folder
    // made, which is checked below.
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, "411 Length Required");
    // The header makes curl send the upload in chunks and without a Content-Length.
    std::string up =
        run(curl() + "-s -o /dev/null -w '%{http_code}' -H 'Transfer-Encoding: chunked' -F 'f=@" +
            (dir / "file.txt") + ";filename=chunk.txt' '" + url("/up?p=") + "'");
    EXPECT_EQ(up, "411");
    EXPECT_FALSE(std::filesystem::exists(dir / "made"));
    EXPECT_FALSE(std::filesystem::exists(dir / "chunk.txt"));
}

// Combines each faulty key with each route. The answer must be the same everywhere, so it does not
// reveal whether a page or file exists.
TEST_F(ServerTest, WithoutTheKeyEveryRouteIsRefused) {
    // Nothing is read, written, listed or changed; each answer is the short page that points
    // to the code on the handheld. Wrong keys and keys of the wrong length, in the address or
    // in the cookie, are no better than none.
    put_file(dir / "victim/content", "keep");
    const std::string& key = server.key;
    ASSERT_EQ(key.size(), kShareKeyLength);
    std::string wrong = key;
    // Changes one character to another letter whatever it was, so the length is right and the key
    // is certainly different.
    wrong[3] = wrong[3] == 'a' ? 'b' : 'a';
    // The same key in capitals; it must be refused, so the comparison has to respect case.
    std::string upper = key;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
                             "name=victim";
    const std::string part = "--B\r\nContent-Disposition: form-data; filename=planted\r\n\r\nX\r\n--B--";
    const std::string upload =
        "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: " + std::to_string(part.size()) +
        "\r\n\r\n" + part;
    // Covers reading, listing, uploading, the three operations and unknown pages. The upload with
    // Expect must get its 403 straight away, not a 100 first.
    const std::string routes[] = {
        "GET / HTTP/1.1\r\n\r\n",
        "\r\n\r\n",
        "GET /b?p=victim HTTP/1.1\r\n\r\n",
        "GET /dl?p=victim/content HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n",
        "GET /dl?p=.hidden HTTP/1.1\r\n\r\n",
        "POST /up?p= HTTP/1.1\r\n" + upload,
        "POST /up?p= HTTP/1.1\r\nExpect: 100-continue\r\n" + upload,
        "POST /op?op=delete&p= HTTP/1.1\r\n" + form,
        "POST /op?op=mkdir&p= HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 9\r\n\r\nname=made",
        "POST /op?op=rename&p=&from=victim HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 7\r\n\r\nto=gone",
        "GET /nope HTTP/1.1\r\n\r\n",
        "HEAD / HTTP/1.1\r\n\r\n",
    };
    // (query key, cookie value); nothing means the piece is left out
    const std::pair<std::optional<std::string>, std::optional<std::string>> keys[] = {
        {std::nullopt, std::nullopt},
        {wrong, std::nullopt},
        {key.substr(0, 7), std::nullopt},
        {key + "2", std::nullopt},
        {"", std::nullopt},
        {upper, std::nullopt},
        {std::nullopt, wrong},
        {std::nullopt, key.substr(1)},
        {std::nullopt, ""},
        {wrong, key}, // the address's key decides when it has one
    };
    for (const auto& [query_key, cookie] : keys) {
        // Taken by value, because the key and the cookie are written into the request.
        for (std::string req : routes) {
            // the key goes to the end of the request target
            std::size_t sp = req.find(' '), end = req.find(' ', sp + 1);
            if (query_key) {
                // The empty request line has no target, so a key in the address cannot be tried
                // there. The comparison with the first carriage return makes sure that the space
                // found belongs to the request line.
                if (end == std::string::npos || end > req.find('\r')) continue; // no target to carry it
                bool has_query = req.substr(sp, end - sp).find('?') != std::string::npos;
                // "&k=" when the target already has a query, "?k=" when it does not: "/b?p=victim"
                // becomes "/b?p=victim&k=...".
                req.insert(end, (has_query ? "&k=" : "?k=") + *query_key);
            }
            if (cookie) req = with_key_cookie(req, *cookie);
            int fd = connect_loopback(port);
            ASSERT_TRUE(send_str(fd, req));
            auto r = split_reply(read_all(fd));
            ::close(fd);
            ASSERT_TRUE(r) << req;
            EXPECT_EQ(r->status, "403 Forbidden") << req;
            EXPECT_NE(r->body.find("扫描掌机上的二维码"), std::string::npos) << req;
            EXPECT_NE(r->body.find("Scan the code shown on the handheld"), std::string::npos) << req;
            // A refusal must not hand out the cookie, and its page must not contain the real key.
            EXPECT_EQ(r->head.find("Set-Cookie"), std::string::npos) << req;
            EXPECT_EQ(r->body.find(key), std::string::npos) << req;
            EXPECT_EQ(r->body.find("hello"), std::string::npos) << req;
        }
    }
    EXPECT_EQ(get_file(dir / "victim/content"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir / "planted"));
    EXPECT_FALSE(std::filesystem::exists(dir / "made"));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
    // Refused uploads must not have started a temporary file either.
    EXPECT_EQ(part_files(dir.path), std::vector<std::string>{});
    // curl as a second client on the network: the same for every route.
    for (const std::string& args : {url("/"), url("/dl?p=file.txt"), url("/b?p=a%2Bb"),
                                    "-F 'f=@" + (dir / "file.txt") + ";filename=up.txt' " + url("/up?p="),
                                    "--data-raw name=file.txt " + url("/op?op=delete&p=")})
        EXPECT_EQ(run("curl -s -o /dev/null -w '%{http_code}' " + args), "403") << args;
    // One of the requests above tried to delete this file.
    EXPECT_EQ(get_file(dir / "file.txt"), "hello");
    EXPECT_FALSE(std::filesystem::exists(dir / "up.txt"));
}

// Uses talk without a cookie for the key in the address, then compares keyed pages with those of a
// server that needs no key.
TEST_F(ServerTest, TheAddressKeyBecomesACookie) {
    // The first request brings the key in the address: 303 to the same page without it (other
    // parameters kept in their order), setting the cookie. With the cookie the pages are
    // byte for byte those of an open share.
    struct Case {
        // A repeated k is removed each time it occurs. A leading double slash is reduced to one,
        // because a browser reads "//name/" in a redirect as another host. A page that does not
        // exist is redirected as well and gets its 404 only afterwards.
        std::string target, location;
    } cases[] = {
        {"/?k=" + server.key, "/"},
        {"/b?p=a%2Bb&k=" + server.key, "/b?p=a%2Bb"},
        {"/dl?k=" + server.key + "&p=file.txt", "/dl?p=file.txt"},
        {"/b?x=1&k=" + server.key + "&p=a%2Bb&k=" + server.key, "/b?x=1&p=a%2Bb"},
        {"//evil.example/?k=" + server.key, "/evil.example/"}, // never another host
        {"/nope?k=" + server.key, "/nope"},
    };
    // The whole line is compared, attributes included. It has no expiry, so the cookie lasts only
    // as long as the browser session.
    const std::string set_cookie = "Set-Cookie: " + std::string(kShareKeyCookie) + "=" + server.key +
                                   "; Path=/; HttpOnly; SameSite=Strict\r\n";
    for (const auto& c : cases) {
        auto r = split_reply(talk(port, "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, "303 See Other") << c.target;
        // The line breaks on both sides force an exact match, so a location with something left
        // over at its end would fail.
        EXPECT_NE(r->head.find("\r\nLocation: " + c.location + "\r\n"), std::string::npos) << r->head;
        EXPECT_NE(r->head.find(set_cookie), std::string::npos) << r->head;
    }
    // A form sent with the key in its address is served at once (a redirect would lose it).
    auto made = split_reply(talk(port, "POST /op?op=mkdir&p=&k=" + server.key +
                                           " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                           "Content-Length: 9\r\n\r\nname=made"));
    ASSERT_TRUE(made);
    // A successful mkdir answers 303 just as the key redirect does, so only the folder shows that
    // the form was really carried out.
    EXPECT_EQ(made->status, "303 See Other");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "made"));

    // Uses offsets 6 and 7, since the fixture's server may hold any of the first six ports.
    auto open = start_share_server(dir.path, static_cast<std::uint16_t>(base_port() + 6),
                                   static_cast<std::uint16_t>(base_port() + 7), {}, ShareAccess::Open);
    ASSERT_TRUE(open) << open.error();
    EXPECT_EQ(open->key, "");
    // Without a key there is nothing to add, so the link is the plain address.
    EXPECT_EQ(share_link(*open), open->share_url);
    for (const std::string target : {"/", "/b?p=a%2Bb", "/dl?p=file.txt", "/nope"}) {
        std::string req = "GET " + target + " HTTP/1.1\r\n\r\n";
        auto plain = split_reply(talk(open->port, req));
        auto with_key = split_reply(ask(req));
        ASSERT_TRUE(plain && with_key) << target;
        // Checked on its own, because two identical refusals would satisfy the comparisons that
        // follow.
        EXPECT_NE(plain->status, "403 Forbidden");
        EXPECT_EQ(with_key->status, plain->status) << target;
        EXPECT_EQ(with_key->body, plain->body) << target;
    }
    stop_share_server(*open);

    // curl follows the address as a phone does, keeping the cookie it is given.
    TempDir jar;
    // -b switches on curl's cookie handling and -c writes the jar at the end; with both, the
    // cookie set by the redirect is sent again on the followed request.
    std::string page = run("curl -s -L -c '" + jar / "c" + "' -b '" + jar / "c" + "' '" +
                           url("/b?p=a%2Bb&k=" + server.key) + "'");
    EXPECT_NE(page.find("href=\"/dl?p=a%2Bb/inside.txt\""), std::string::npos) << page;
    std::string cookies = get_file(jar / "c").value_or("");
    // curl's cookie file separates its fields with tabs: host, subdomains, path, secure, expiry,
    // name, value. An expiry of 0 marks a session cookie, and the prefix marks HttpOnly.
    EXPECT_NE(cookies.find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tvek_k\t" + server.key),
              std::string::npos)
        << cookies;
}

// Runs two servers on the same folder at once, then restarts one on its old port, so keys are
// compared both between servers and over time.
TEST(ServerKey, FreshAtEveryStart) {
    TempDir dir;
    put_file(dir / "file.txt", "hello");
    auto first = start_share_server(dir.path, base_port(), static_cast<std::uint16_t>(base_port() + 5));
    ASSERT_TRUE(first) << first.error();
    std::string old_key = first->key;
    // The range is the same, but the first server still holds its port, so this one has to take
    // another.
    auto second = start_share_server(dir.path, base_port(), static_cast<std::uint16_t>(base_port() + 5));
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(second->key, old_key);
    EXPECT_EQ(share_link(*second), second->share_url + "/?k=" + second->key);
    // Each server knows only its own key.
    auto status = [](std::uint16_t port, const std::string& key) {
        auto r = split_reply(talk(port, with_key_cookie("GET / HTTP/1.1\r\n\r\n", key)));
        return r ? r->status : std::string("(no answer)");
    };
    EXPECT_EQ(status(first->port, old_key), "200 OK");
    // The folder is the same and the key was valid next door, yet only the server that issued it
    // may accept it.
    EXPECT_EQ(status(second->port, old_key), "403 Forbidden");
    EXPECT_EQ(status(second->port, second->key), "200 OK");
    stop_share_server(*first);
    stop_share_server(*second);
    // Restarted on the same port: the old key no longer opens it.
    auto again = start_share_server(dir.path, first->port, first->port);
    // The range was a single port, so this succeeds only if stopping the first server has released
    // it.
    ASSERT_TRUE(again) << again.error();
    EXPECT_NE(again->key, old_key);
    // A browser that kept its cookie from before the restart ends up here: same address, but the
    // key is no longer valid.
    EXPECT_EQ(status(again->port, old_key), "403 Forbidden");
    EXPECT_EQ(status(again->port, again->key), "200 OK");
    stop_share_server(*again);
    EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }));
}
