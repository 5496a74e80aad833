/*
 * Checks the share key from its making to the answer a request gets. Random keys are counted for
 * even spread, then key comparison, cookie lookup and removal of the key from a query are run over
 * tables. The last test puts them together: a request head is parsed, check_access turns it into a
 * verdict for a given key, and access_response turns the verdict into a redirect with a cookie or
 * a refusal page.
 */
#include "net/access.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

TEST(ShareKey, EightCharactersOfTheAlphabetEachAsLikely) {
    // 40000 keys, only of alphabet characters, the first 1000 all different; every character
    // drawn about as often as the others: 320000 draws, about 10323 each (sd 100). A plain
    // byte % 31 would draw the first eight an eighth more often (11250).
    std::set<std::string> seen;
    std::map<char, int> count;
    // 256 is 8 * 31 + 8, so a plain remainder would give the first eight characters nine byte
    // values each and the rest eight. That is 11250 draws against 10000, and 11250 lies above the
    // upper bound below.
    for (int i = 0; i < 40000; ++i) {
        auto key = make_share_key();
        ASSERT_TRUE(key) << key.error();
        ASSERT_EQ(key->size(), kShareKeyLength);
        for (char c : *key) {
            ASSERT_NE(kShareKeyAlphabet.find(c), std::string_view::npos) << *key;
            ++count[c];
        }
        if (i < 1000) seen.insert(*key);
    }
    EXPECT_EQ(seen.size(), 1000u);
    // A character that was never drawn has no entry in the map, so the loop below would pass over
    // it. The size check catches that case.
    ASSERT_EQ(count.size(), kShareKeyAlphabet.size());
    // The bounds lie about five standard deviations either side of 10323, so a fair generator
    // practically never fails here.
    for (auto [c, n] : count) {
        EXPECT_GT(n, 9820) << c;
        EXPECT_LT(n, 10830) << c;
    }
    for (char c : std::string_view("01ilo"))
        EXPECT_EQ(kShareKeyAlphabet.find(c), std::string_view::npos) << c;
}

TEST(ShareKey, Comparisons) {
    struct Case {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"abcdefgh", "abcdefgh", true},   {"abcdefgh", "abcdefgj", false},
        {"abcdefgh", "bbcdefgh", false},  {"abcdefgh", "abcdefg", false},
        {"abcdefgh", "abcdefghh", false}, {"abcdefgh", "ABCDEFGH", false},
        {"abcdefgh", "", false},          {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys_equal(c.a, c.b), c.equal) << c.a << " " << c.b;

    // Spaces around the name and the value are ignored, the name must match whole, and one
    // matching value among several cookies of the same name is enough.
    struct CookieCase {
        std::string_view header;
        bool has;
    } cookies[] = {
        {"vek_k=abcdefgh", true},
        {"theme=dark; vek_k=abcdefgh; x=1", true},
        {"  vek_k = abcdefgh  ", true},
        {"vek_k=stale222; vek_k=abcdefgh", true}, // an older cookie of another path beside it
        {"vek_k=abcdefgj", false},
        {"vek_k=abcdefg", false},
        {"vek_k=abcdefgh2", false},
        {"vek_k=", false},
        {"vek_k", false},
        {"xvek_k=abcdefgh", false},
        {"k=abcdefgh", false},
        {"", false},
    };
    for (const auto& c : cookies)
        EXPECT_EQ(cookie_has_key(c.header, kShareKeyCookie, "abcdefgh"), c.has) << c.header;
}

// Both a bare k and an empty k= are dropped, wherever they stand, while names that merely contain
// a k stay. The rest is kept byte for byte, with its escapes and empty pieces.
TEST(ShareKey, QueryWithoutTheKey) {
    struct Case {
        std::string_view query, want;
    } cases[] = {
        {"k=abc", ""},
        {"", ""},
        {"p=a%2Bb&k=abc", "p=a%2Bb"},
        {"k=abc&p=x&op=rename&from=a", "p=x&op=rename&from=a"},
        {"k&p=x&k=", "p=x"},
        {"kk=1&k=2&ok=3", "kk=1&ok=3"},
        {"p=&&x", "p=&&x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(query_without(c.query, "k"), c.want) << c.query;
}

// A right key in the query of a GET gives Admit, which redirects, while on a POST it gives Allowed
// at once. A wrong key in the query is refused even beside a right cookie.
TEST(ShareKey, Verdicts) {
    using V = AccessVerdict;
    const std::string key = "abcdefgh";
    struct Case {
        std::string head;
        V verdict;
    } cases[] = {
        {"GET / HTTP/1.1", V::Refused},
        {"GET /?k=abcdefgh HTTP/1.1", V::Admit},
        {"GET /dl?p=x&k=abcdefgh HTTP/1.1", V::Admit},
        {"GET /?k=abcdefgj HTTP/1.1", V::Refused},
        {"GET /?k=abcdefg HTTP/1.1", V::Refused},
        {"GET /?k= HTTP/1.1", V::Refused},
        {"GET /?K=abcdefgh HTTP/1.1", V::Refused},
        {"GET /?p=abcdefgh HTTP/1.1", V::Refused},
        {"GET / HTTP/1.1\r\nCookie: vek_k=abcdefgh", V::Allowed},
        {"GET /b?p=x HTTP/1.1\r\nCookie: a=1\r\nCookie: vek_k=abcdefgh", V::Allowed},
        {"GET / HTTP/1.1\r\ncookie: vek_k=abcdefgj", V::Refused},
        {"GET /?k=abcdefgh HTTP/1.1\r\nCookie: vek_k=abcdefgh", V::Admit},
        {"GET /?k=abcdefgj HTTP/1.1\r\nCookie: vek_k=abcdefgh", V::Refused},
        {"POST /op?op=mkdir&k=abcdefgh HTTP/1.1", V::Allowed},
        {"POST /up HTTP/1.1\r\nCookie: vek_k=abcdefgh", V::Allowed},
        {"POST /up HTTP/1.1", V::Refused},
        {"HEAD / HTTP/1.1", V::Refused},
    };
    for (const auto& c : cases) {
        Request req = parse_request_head(c.head);
        EXPECT_EQ(check_access(req, key), c.verdict) << c.head;
        EXPECT_EQ(check_access(req, ""), V::Allowed) << c.head; // an open share
    }

    // The redirect drops only the key from the address and hands it over as a cookie, so the next
    // request is let in without it in the query.
    Request first = parse_request_head("GET /b?p=a%20b&k=abcdefgh HTTP/1.1");
    Response admit = access_response(first, key, V::Admit);
    EXPECT_EQ(admit.status, "303 See Other");
    EXPECT_EQ(admit.extra_headers,
              "Location: /b?p=a%20b\r\nSet-Cookie: vek_k=abcdefgh; Path=/; HttpOnly; SameSite=Strict\r\n");
    // Bytes a header cannot carry as they are leave the Location encoded.
    Request odd = parse_request_head("GET /\xE5\x90\x8D\x01?k=abcdefgh&q=\x7f HTTP/1.1");
    EXPECT_TRUE(
        access_response(odd, key, V::Admit).extra_headers.starts_with("Location: /%E5%90%8D%01?q=%7F\r\n"));

    Response refused = access_response(parse_request_head("GET / HTTP/1.1"), key, V::Refused);
    EXPECT_EQ(refused.status, "403 Forbidden");
    EXPECT_EQ(refused.extra_headers, "");
    EXPECT_EQ(refused.body, key_needed_page());
    EXPECT_NE(refused.body.find("<h3 style=\"color:#12c6c6\">扫描掌机上的二维码</h3>"), std::string::npos);
    EXPECT_NE(refused.body.find("<p>Scan the code shown on the handheld</p>"), std::string::npos);
}
