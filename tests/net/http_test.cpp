/*
 * Covers the text side of a small web server: reading a request head, looking up parameters,
 * mapping a web path into the shared folder, and building replies. A request passes from
 * parse_request_head() to request_refusal(), which checks where it came from, and to
 * request_param(), which decodes values from the query or form body. resolve_web_path() expects a
 * path that has already been decoded. Its error text is one of the messages that
 * status_for_message() turns into a status line.
 */
#include "net/http.h"

#include <gtest/gtest.h>

TEST(Http, PercentDecode) {
    // A sequence that is not valid is copied unchanged and reading goes on with the next
    // character. In "%%41" the first percent sign is therefore kept and "%41" still becomes "A". A
    // plus becomes a space, so a real plus has to arrive as %2B.
    const std::pair<const char*, const char*> cases[] = {
        {"a%2Bb", "a+b"},
        {"a+b", "a b"},
        {"%E4%B8%AD", "中"},
        {"%e4%b8%ad", "中"},
        {"%zz1", "%zz1"},
        {"%4", "%4"},
        {"%", "%"},
        {"100%", "100%"},
        {"%+9", "\t"},   // unsigned parse accepts a leading '+'
        {"%%41", "%A"},  // the first '%' is plain, the second decodes
        {"%ff", "\xff"}, // raw bytes: names need not be UTF-8
        {"%E4%B8", "\xE4\xB8"},
        {"%2F..%2F", "/../"},
        {"", ""},
    };
    for (auto [in, want] : cases)
        EXPECT_EQ(percent_decode(in), want) << in;
}

TEST(Http, QueryAndFormLookup) {
    // The query is searched first and its first match wins. The body is read only for a form
    // content type, whose case and charset suffix do not matter. An empty query value gives way to
    // the body, so "p=" with "p=from+body" gives "from body", but it remains the answer when the
    // body lacks the name. A bare "p" counts as present and empty, and nullopt means the name was
    // not found.
    struct Case {
        std::string query, type, body, name;
        std::optional<std::string> want;
    } cases[] = {
        {"p=a%20b&op=x", "", "", "p", "a b"},
        {"op=x&p=1&p=2", "", "", "p", "1"},
        {"p", "", "", "p", ""},
        {"pp=1", "", "", "p", std::nullopt},
        {"%70=1", "", "", "p", std::nullopt}, // keys are not decoded
        {"p=", "application/x-www-form-urlencoded", "p=from+body", "p", "from body"},
        {"p=q", "application/x-www-form-urlencoded", "p=body", "p", "q"},
        {"", "Application/X-WWW-Form-Urlencoded; charset=utf-8", "to=new+name%21", "to", "new name!"},
        {"", "text/plain", "to=x", "to", std::nullopt},
        {"to=", "application/x-www-form-urlencoded", "a=1", "to", ""},
        {"", "application/x-www-form-urlencoded", "a=1&to=a%2Bb", "to", "a+b"},
    };
    for (const auto& c : cases) {
        Request r;
        r.query = c.query;
        r.content_type = c.type;
        r.body = c.body;
        EXPECT_EQ(request_param(r, c.name), c.want) << c.query << " | " << c.body;
    }
}

TEST(Http, ResolveWebPath) {
    // Both slashes separate parts, and empty or "." parts are dropped. A part that is exactly ".."
    // is refused even where the path would stay inside, as in "a/../b", while "..." and "..evil"
    // are ordinary names. The views with a zero byte are given their length, because a plain
    // literal would be cut off at that byte.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"", "/srv/share"},
        {"/", "/srv/share"},
        {"a/b", "/srv/share/a/b"},
        {"./a//./b/", "/srv/share/a/b"},
        {"a\\b", "/srv/share/a/b"},
        {"..", std::nullopt},
        {"../etc", std::nullopt},
        {"a/../b", std::nullopt},
        {"a\\..\\..", std::nullopt},
        {"..\\x", std::nullopt},
        {"...", "/srv/share/..."},
        {"..evil", "/srv/share/..evil"},
        {"%2e%2e", "/srv/share/%2e%2e"}, // already decoded: not decoded again
        {std::string_view("\0/y", 3), std::nullopt},
        {std::string_view("sub\0", 4), std::nullopt},
        {std::string_view("a.txt\0.jpg", 10), std::nullopt},
    };
    for (auto [in, want] : cases) {
        auto got = resolve_web_path("/srv/share", in);
        if (want) {
            // value_or keeps a refused path from being dereferenced, so it shows up as a readable
            // mismatch.
            EXPECT_EQ(got.value_or("(error)"), *want) << in;
        } else {
            ASSERT_FALSE(got) << in;
            // The exact wording matters: status_for_message() looks for "forbidden" in it to
            // answer 403.
            EXPECT_EQ(got.error(), "forbidden path");
        }
    }
    // A root of "/" must not lead to a double slash.
    EXPECT_EQ(resolve_web_path("/", "a").value_or(""), "/a");
}

TEST(Http, EscapeAndStatus) {
    EXPECT_EQ(html_escape("<a href=\"x\">&'</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;'&lt;/a&gt;");
    // An existing entity is escaped again, so the page shows the text exactly as it was given.
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
    // The status is found by searching the message for known words, in a fixed order where the
    // first hit decides: "forbidden" comes before "empty", and "empty" before "not found". A
    // message without a known word gives 500. Rewording an error elsewhere can therefore change
    // the status sent.
    const std::pair<const char*, const char*> cases[] = {
        {"forbidden path", "403 Forbidden"},
        {"empty name", "400 Bad Request"},
        {"missing p", "400 Bad Request"},
        {"not a folder", "400 Bad Request"},
        {"No such file or directory (os error 2)", "404 Not Found"},
        {"not found", "404 Not Found"},
        {"no boundary", "500 Internal Server Error"},
        {"no files in the upload", "500 Internal Server Error"},
        {"unknown op", "500 Internal Server Error"},
        {"File exists (os error 17)", "500 Internal Server Error"},
        {"Forbidden", "500 Internal Server Error"}, // case-sensitive
        {"forbidden but empty", "403 Forbidden"},   // table order
        {"empty and not found", "400 Bad Request"},
    };
    for (auto [msg, want] : cases)
        EXPECT_EQ(status_for_message(msg), want) << msg;
}

TEST(Http, ErrorPageAndHead) {
    // The message is escaped before it goes into the page: "a<b" must come out as "a&lt;b".
    EXPECT_EQ(
        error_page_body("a<b"),
        "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\"><body "
        "style=\"font:16px system-ui;background:#0e1719;color:#e8f6f6;padding:24px\"><h3>出错了 / Something "
        "went wrong</h3><p>a&lt;b</p><p><a style=color:#12c6c6 href=/>返回</a></p>");
    // An extra header has to bring its own line end, because the blank line that closes the head
    // follows it directly. The length is the caller's number and is not measured here.
    EXPECT_EQ(response_head("303 See Other", kHtmlType, 43, "Location: /b?p=\r\n"),
              "HTTP/1.1 303 See Other\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 43\r\n"
              "Connection: close\r\nLocation: /b?p=\r\n\r\n");
}

TEST(Http, ParseRequestHead) {
    // Missing parts fall back to GET, "/" and a length of 0. The path ends at the first question
    // mark, so later ones belong to the query. Header names match in full and in either case, and
    // values are trimmed but keep their case. When a header is repeated the last one counts, so
    // lengths 5 and 7 give 7. A length that is not a number, or is negative, becomes 0, while "+9"
    // is read as 9.
    struct Case {
        std::string head, method, path, query, type;
        std::uint64_t length;
    } cases[] = {
        {"", "GET", "/", "", "", 0},
        {"POST", "POST", "/", "", "", 0},
        {"GET /b?p=a?b&x=1 HTTP/1.1\r\nHost: x", "GET", "/b", "p=a?b&x=1", "", 0},
        {"POST /up HTTP/1.1\r\ncontent-TYPE:  Multipart/Form-Data; boundary=X \r\nContent-Length: 12", "POST",
         "/up", "", "Multipart/Form-Data; boundary=X", 12},
        {"POST /op\r\nContent-Length: 5\r\nContent-Length: 7\r\nContent-Type: a\r\nContent-Type: b", "POST",
         "/op", "", "b", 7},
        {"POST /op\r\nContent-Length: abc", "POST", "/op", "", "", 0},
        {"POST /op\r\nContent-Length: -1", "POST", "/op", "", "", 0},
        {"POST /op\r\nContent-Length: +9", "POST", "/op", "", "", 9},
        {"GET  /x   extra words\nContent-Length: 3", "GET", "/x", "", "", 3}, // bare LF lines
        {"GET /\r\nX-Content-Length: 4", "GET", "/", "", "", 0},
    };
    for (const auto& c : cases) {
        Request r = parse_request_head(c.head);
        EXPECT_EQ(r.method, c.method) << c.head;
        EXPECT_EQ(r.path, c.path) << c.head;
        EXPECT_EQ(r.query, c.query) << c.head;
        EXPECT_EQ(r.content_type, c.type) << c.head;
        EXPECT_EQ(r.content_length, c.length) << c.head;
    }
}

TEST(Http, HostAndOriginChecks) {
    // Accepted are a four-part decimal IPv4 address, localhost in either case, and [::1] in
    // brackets, each with an optional port that may be empty. Other spellings of an address, such
    // as 127.1 or 0x7f.0.0.1, are refused, and so are names that merely begin like a local one.
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8090", true},
        {"192.168.1.23:8091", true},
        {"localhost", true},
        {"LocalHost:8090", true},
        {"[::1]:8090", true},
        {"[::1]", true},
        {"localhost:", true},
        {"evil.example", false},
        {"evil.example:8090", false},
        {"127.0.0.1.nip.io", false},
        {"localhost.evil", false},
        {"0x7f.0.0.1", false},
        {"127.1", false},
        {"::1", false},
        {"[::1]x", false},
        {"[evil]:80", false},
        {"127.0.0.1:80x", false},
        {"", false},
    };
    for (auto [h, want] : hosts)
        EXPECT_EQ(is_local_host_header(h), want) << h;

    struct Case {
        std::string head;
        std::optional<std::string> want;
    } cases[] = {
        {"GET / HTTP/1.1", std::nullopt}, // no Host: not a browser
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8090", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: rebind.example:8090", "forbidden host"},
        {"GET / HTTP/1.1\r\nhost: 127.0.0.1\r\nHOST: evil", "forbidden host"}, // the last one counts
        // GET is never refused for its Origin; a POST must come from this server's own page
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: http://evil.example", std::nullopt},
        {"POST /op HTTP/1.1\r\nHost: 127.0.0.1:8090", std::nullopt},
        {"POST /op HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: http://127.0.0.1:8090", std::nullopt},
        {"POST /op HTTP/1.1\r\nHost: LOCALHOST:8090\r\nOrigin: http://localhost:8090", std::nullopt},
        {"POST /op HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: http://127.0.0.1:8091", "forbidden origin"},
        {"POST /op HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: http://localhost:8090", "forbidden origin"},
        {"POST /up HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: https://127.0.0.1:8090", "forbidden origin"},
        {"POST /op HTTP/1.1\r\nHost: 127.0.0.1:8090\r\nOrigin: null", "forbidden origin"},
        {"POST /op HTTP/1.1\r\nOrigin: http://127.0.0.1:8090", "forbidden origin"},
        {"POST /op HTTP/1.1\r\nHost: evil\r\nOrigin: http://evil", "forbidden host"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_refusal(parse_request_head(c.head)), c.want) << c.head;

    // The value is trimmed and compared without regard to case. Other expectations, or none, leave
    // the flag false.
    EXPECT_TRUE(parse_request_head("POST / HTTP/1.1\r\nExpect:  100-Continue ").expect_continue);
    EXPECT_FALSE(parse_request_head("POST / HTTP/1.1\r\nExpect: 200-ok").expect_continue);
    EXPECT_FALSE(parse_request_head("POST / HTTP/1.1").expect_continue);
}
