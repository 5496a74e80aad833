#include "net/server.h"
#include "net_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// Ports away from the real range, spread by process so parallel runs do not collide.
std::uint16_t base_port() { return static_cast<std::uint16_t>(38000 + (::getpid() % 900) * 8); }

int listen_on(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

template <class F> bool wait_for(F&& cond) {
    for (int i = 0; i < 1000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

std::string random_bytes(std::size_t n) {
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

class ServerTest : public ::testing::Test {
protected:
    TempDir dir;
    ShareServer server;
    std::uint16_t port = 0;
    void SetUp() override {
        put_file(dir / "a+b/inside.txt", "in");
        put_file(dir / "file.txt", "hello");
        put_file(dir / ".hidden", "secret-but-served");
        auto s = start_share_server(dir.path, base_port(), static_cast<std::uint16_t>(base_port() + 5));
        ASSERT_TRUE(s) << s.error();
        server = std::move(*s);
        port = server.port;
    }
    void TearDown() override {
        stop_share_server(server);
        EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }));
    }
    std::string url(const std::string& rest) const { return "http://127.0.0.1:" + std::to_string(port) + rest; }
};

} // namespace

TEST(ServerStart, PortFallbackAndExhaustion) {
    TempDir dir;
    std::uint16_t base = base_port();
    std::vector<int> held;
    for (int i = 0; i < 5; ++i) held.push_back(listen_on(static_cast<std::uint16_t>(base + i)));
    {
        auto s = start_share_server(dir.path, base, static_cast<std::uint16_t>(base + 5));
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->port, base + 5);
        EXPECT_TRUE(s->share_url.starts_with("http://")) << s->share_url;
        EXPECT_TRUE(s->share_url.ends_with(":" + std::to_string(base + 5))) << s->share_url;
        EXPECT_EQ(s->shared_root, dir.path);
        held.push_back(listen_on(static_cast<std::uint16_t>(base + 6)));
        auto t = start_share_server(dir.path, base, static_cast<std::uint16_t>(base + 5));
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), "no free port between " + std::to_string(base) + " and " + std::to_string(base + 5));
        stop_share_server(*s);
    }
    for (int fd : held) ::close(fd);

    auto real = start_share_server(dir.path);
    if (real) {
        EXPECT_GE(real->port, 8090);
        EXPECT_LE(real->port, 8095);
        EXPECT_TRUE(real->share_url.ends_with(":" + std::to_string(real->port)));
    } else {
        EXPECT_EQ(real.error(), "no free port between 8090 and 8095");
    }
}

TEST_F(ServerTest, RoutesAndStatuses) {
    struct Case {
        std::string request, status, needle;
    } cases[] = {
        {"\r\n\r\n", "200 OK", "href=\"/b?p=a%2Bb\">a+b/</a>"},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", "href=\"/dl?p=file.txt\">file.txt</a>"},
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
        {"POST /up?p=a%2Bb HTTP/1.1\r\nContent-Type: multipart/form-data\r\n\r\n", "500 Internal Server Error",
         "<p>no boundary</p>"},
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
        auto r = split_reply(talk(port, c.request));
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->status, c.status) << c.request;
        EXPECT_NE(r->body.find(c.needle), std::string::npos) << c.request << "\n" << r->body;
        EXPECT_NE(r->head.find("Content-Length: " + std::to_string(r->body.size()) + "\r\nConnection: close\r\n"),
                  std::string::npos)
            << r->head;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(ServerTest, BrokenRequestsGetNoAnswer) {
    // head over 64 KiB without a blank line
    EXPECT_EQ(talk(port, "GET /" + std::string(70000, 'a')), "");
    // peer closes before the end of the head
    EXPECT_EQ(talk(port, "GET / HTTP/1.1\r\nHost: x\r\n", true), "");
    // a body shorter than its Content-Length is processed with what arrived
    auto r = split_reply(talk(port,
                                  "POST /op?op=mkdir HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                  "Content-Length: 100\r\n\r\nname=short&p=a%2Bb",
                                  true));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "303 See Other");
    EXPECT_NE(r->head.find("Location: /b?p=a%2Bb\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a+b/short"));
    // a client that vanishes mid-upload leaves no .part behind
    int fd = connect_loopback(port);
    std::string part = "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 99999\r\n"
                       "\r\n--B\r\nContent-Disposition: form-data; name=f; filename=gone.bin\r\n\r\nsome bytes";
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(dir / ".gone.bin.part"); }));
    ::close(fd);
    EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(dir / ".gone.bin.part"); }));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.bin"));
}

TEST_F(ServerTest, CurlDownloadUploadAndOperations) {
    const std::string data = random_bytes(3 << 20);
    put_file(dir / "x y/my file+1.txt", data);
    put_file(dir / "名字\"q.bin", "n");
    TempDir out;

    std::string head = run("curl -s -D - -o '" + out / "got" + "' '" + url("/dl?p=x%20y/my%20file%2B1.txt") + "'");
    EXPECT_NE(head.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(data.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"my file+1.txt\"\r\n"), std::string::npos);
    EXPECT_EQ(get_file(out / "got"), data);

    head = run("curl -s -D - -o /dev/null '" + url("/dl?p=%E5%90%8D%E5%AD%97%22q.bin") + "'");
    EXPECT_NE(head.find("Content-Disposition: attachment; filename=\"名字\\\"q.bin\"; "
                        "filename*=UTF-8''%E5%90%8D%E5%AD%97%22q.bin\r\n"),
              std::string::npos)
        << head;

    put_file(out / "one.txt", "first file");
    put_file(out / "big.bin", data);
    std::string up = run("curl -s -o /dev/null -H 'Expect:' -w '%{http_code} %{redirect_url}' "
                         "-F 'f=@" + out / "one.txt" + ";filename=\"my file+1.txt\"' "
                         "-F 'f=@" + out / "big.bin" + ";filename=\"名字.bin\"' "
                         "-F 'f=@" + out / "one.txt" + ";filename=\"..evil\"' "
                         "-F 'note=plain field' '" + url("/up?p=x%20y") + "'");
    EXPECT_EQ(up, url("").insert(0, "303 ") + "/b?p=x%20y");
    EXPECT_EQ(get_file(dir / "x y/my file+1.txt"), "first file");
    EXPECT_EQ(get_file(dir / "x y/名字.bin"), data);
    EXPECT_EQ(get_file(dir / "x y/evil"), "first file");
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/.名字.bin.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/note"));

    auto post = [&](const std::string& query, const std::string& form) {
        return run("curl -s -o /dev/null -w '%{http_code}' --data-raw '" + form + "' '" + url("/op?" + query) + "'");
    };
    EXPECT_EQ(post("op=mkdir&p=x%20y", "name=new+dir"), "303");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "x y/new dir"));
    EXPECT_EQ(post("op=rename&p=x%20y&from=evil", "to=good.txt"), "303");
    EXPECT_EQ(get_file(dir / "x y/good.txt"), "first file");
    EXPECT_EQ(post("op=delete&p=x%20y&name=good.txt", ""), "303");
    EXPECT_FALSE(std::filesystem::exists(dir / "x y/good.txt"));
    EXPECT_EQ(post("op=delete&p=x%20y&name=..", ""), "400");
    EXPECT_EQ(post("op=delete&p=..&name=x", ""), "403");
    EXPECT_EQ(post("op=rename&p=&from=x%20y/..%2F..%2Fetc&to=y", ""), "403");
    EXPECT_EQ(run("curl -s --path-as-is -o /dev/null -w '%{http_code}' '" + url("/dl?p=../../etc/passwd") + "'"),
              "403");
}

TEST_F(ServerTest, ConnectionCapAnswers503) {
    std::vector<int> idle;
    for (int i = 0; i < kMaxShareConnections; ++i) idle.push_back(connect_loopback(port));
    ASSERT_TRUE(wait_for([] { return active_share_connections() == kMaxShareConnections; }));
    std::vector<int> extra;
    for (int i = 0; i < 136; ++i) extra.push_back(connect_loopback(port));
    for (int fd : extra) {
        auto r = split_reply(read_all(fd));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, "503 Service Unavailable");
        ::close(fd);
    }
    EXPECT_EQ(active_share_connections(), kMaxShareConnections);
    auto busy = split_reply(talk(port, "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, "503 Service Unavailable");

    for (int fd : idle) ::close(fd);
    ASSERT_TRUE(wait_for([] { return active_share_connections() == 0; }));
    auto ok = split_reply(talk(port, "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, "200 OK");
}

TEST_F(ServerTest, ParallelClientsAllAnswered) {
    // 64 clients at once, each a bounded run of page loads and downloads: every connection gets a
    // whole answer (the page, or 503 when it raced a thread still closing), and the server is
    // idle and answering afterwards.
    const std::string data = random_bytes(200000);
    put_file(dir / "x.bin", data);
    constexpr int kClients = 64, kRounds = 20;
    std::atomic<int> whole{0}, ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t)
        clients.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                bool dl = (t + i) % 2 == 0;
                auto r = split_reply(talk(port, dl ? "GET /dl?p=x.bin HTTP/1.1\r\n\r\n" : "GET / HTTP/1.1\r\n\r\n"));
                if (!r) continue;
                bool sized = r->head.find("Content-Length: " + std::to_string(r->body.size()) + "\r\n") !=
                             std::string::npos;
                if (sized && (r->status == "200 OK" || r->status == "503 Service Unavailable")) ++whole;
                if (r->status == "200 OK" && (dl ? r->body == data : r->body.find("x.bin") != std::string::npos)) ++ok;
            }
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(whole.load(), kClients * kRounds);
    EXPECT_GT(ok.load(), kClients * kRounds / 2);
    EXPECT_TRUE(wait_for([] { return active_share_connections() == 0; }));
    auto after = split_reply(talk(port, "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, "200 OK");
}

TEST_F(ServerTest, DownloadOutlivesStop) {
    const std::string data = random_bytes(16 << 20);
    put_file(dir / "big.bin", data);
    int fd = connect_loopback(port);
    std::string req = "GET /dl?p=big.bin HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    char first[16];
    ssize_t got = ::recv(fd, first, sizeof first, 0);
    ASSERT_GT(got, 0);
    stop_share_server(server);
    EXPECT_EQ(connect_loopback(port), -1); // listener gone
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
    const std::string rel_out = "../" + std::filesystem::path(outside.path).filename().string();
    const std::string seeds[] = {
        "GET /b?p=a%2Bb HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /dl?p=" + rel_out + "/victim HTTP/1.1\r\n\r\n",
        "POST /op?op=delete&p=" + rel_out + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 11\r\n\r\nname=victim",
        "POST /up?p=" + rel_out + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: 60\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; filename=victim\r\n\r\nX\r\n--B--",
    };
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        std::string r = seeds[i % std::size(seeds)];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !r.empty(); ++e) {
            std::size_t at = rng() % r.size();
            switch (rng() % 3) {
            case 0: r[at] = static_cast<char>(rng()); break;
            case 1: r.erase(at, rng() % 8); break;
            default: r.insert(at, r.substr(at, rng() % 16)); break;
            }
        }
        std::string out = talk(port, r, true);
        if (!out.empty()) {
            EXPECT_TRUE(out.starts_with("HTTP/1.1 ")) << r;
        }
    }
    EXPECT_EQ(get_file(outside / "victim"), "v");
    auto ok = split_reply(talk(port, "GET / HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, "200 OK");
}
