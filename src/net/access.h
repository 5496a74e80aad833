// The share's key: drawn at each start, carried by the address in the QR code
// ("?k=KEY"), then kept by the browser in a cookie. Requests without it are refused.
#pragma once
#include "net/http.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

// Letters and digits that cannot be read as one another (no 0/o, 1/l/i).
inline constexpr std::string_view kShareKeyAlphabet = "23456789abcdefghjkmnpqrstuvwxyz";
inline constexpr std::size_t kShareKeyLength = 8;
// The query parameter of the address and the cookie the browser keeps it in.
inline constexpr std::string_view kShareKeyParam = "k";
inline constexpr std::string_view kShareKeyCookie = "vek_k";

// A fresh key from the kernel's random source.
std::expected<std::string, std::string> make_share_key();
// Compares without an early exit on the first differing byte.
bool keys_equal(std::string_view a, std::string_view b);
// True when a cookie `name` of a Cookie header value equals `key`.
bool cookie_has_key(std::string_view cookie_header, std::string_view name, std::string_view key);
// The query without its `name` pieces; the others keep their order and bytes.
std::string query_without(std::string_view query, std::string_view name);

enum class AccessVerdict : unsigned char {
    Allowed, // served as usual
    Admit,   // the address's key: 303 to the same page without it, setting the cookie
    Refused, // 403
};
// The key in the query decides when the query has one; otherwise the cookie. An empty
// key opens the share to every request.
AccessVerdict check_access(const Request& req, std::string_view key);
// The answer for a request that is not Allowed.
Response access_response(const Request& req, std::string_view key, AccessVerdict verdict);
// The body of the 403 page.
std::string key_needed_page();
