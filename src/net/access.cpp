#include "net/access.h"
#include "base/error.h"
#include "base/text.h"

#include "texts/texts.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

std::expected<std::string, std::string> make_share_key() {
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so
    // every character is equally likely.
    constexpr unsigned n = kShareKeyAlphabet.size();
    constexpr unsigned limit = 256 / n * n;
    std::string key;
    while (key.size() < kShareKeyLength) {
        unsigned char buf[32];
        ssize_t got = ::getrandom(buf, sizeof buf, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_os_error());
        }
        for (ssize_t i = 0; i < got && key.size() < kShareKeyLength; ++i)
            if (buf[i] < limit) key += kShareKeyAlphabet[buf[i] % n];
    }
    return key;
}

bool keys_equal(std::string_view a, std::string_view b) {
    // The length is no secret (every key has the same); the bytes are all compared.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool cookie_has_key(std::string_view header, std::string_view name, std::string_view key) {
    bool found = false;
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string piece = trim(header.substr(0, semi));
        auto eq = piece.find('=');
        if (eq != std::string::npos && trim(piece.substr(0, eq)) == name &&
            keys_equal(trim(piece.substr(eq + 1)), key))
            found = true;
        if (semi == std::string_view::npos) break;
        header.remove_prefix(semi + 1);
    }
    return found;
}

std::string query_without(std::string_view query, std::string_view name) {
    std::string out;
    while (true) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        if (piece.substr(0, piece.find('=')) != name) {
            if (!out.empty()) out += '&';
            out += piece;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

AccessVerdict check_access(const Request& req, std::string_view key) {
    if (key.empty()) return AccessVerdict::Allowed;
    if (auto given = query_lookup(req.query, kShareKeyParam)) {
        if (!keys_equal(*given, key)) return AccessVerdict::Refused;
        // A form sent with the key is served as it is: a redirect would drop its body.
        return req.method == "GET" ? AccessVerdict::Admit : AccessVerdict::Allowed;
    }
    if (req.cookie && cookie_has_key(*req.cookie, kShareKeyCookie, key)) return AccessVerdict::Allowed;
    return AccessVerdict::Refused;
}

namespace {

// Same-site path for a Location header: one leading "/" (never "//host"), and every byte
// outside printable ASCII percent-encoded.
std::string location_for(std::string_view path, std::string_view query) {
    std::string raw = "/";
    std::size_t from = path.find_first_not_of("/\\");
    if (path.starts_with('/') && from != std::string_view::npos) raw += path.substr(from);
    std::string rest = query_without(query, kShareKeyParam);
    if (!rest.empty()) raw += "?" + rest;
    std::string out;
    for (unsigned char c : raw) {
        if (c > 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

std::string key_needed_page() {
    return std::string(
               "<!doctype html><meta charset=utf-8><meta name=viewport content=\"width=device-width\">"
               "<title>VEK 传文件</title><body style=\"font:16px system-ui;background:#0e1719;"
               "color:#e8f6f6;padding:24px\"><h3 style=\"color:#12c6c6\">") +
           std::string(tr::web_key_needed.zh) + "</h3><p>" + std::string(tr::web_key_needed.en) + "</p>";
}

Response access_response(const Request& req, std::string_view key, AccessVerdict verdict) {
    Response r;
    if (verdict == AccessVerdict::Admit) {
        std::string to = location_for(req.path, req.query);
        r.status = "303 See Other";
        r.extra_headers = "Location: " + to + "\r\nSet-Cookie: " + std::string(kShareKeyCookie) + "=" +
                          std::string(key) + "; Path=/; HttpOnly; SameSite=Strict\r\n";
        r.body = "<meta http-equiv=refresh content=\"0;url=" + html_escape(to) + "\">";
        return r;
    }
    r.status = "403 Forbidden";
    r.body = key_needed_page();
    return r;
}
