/*
 * Decodes, checks, repairs and encodes UTF-8, with a few plain text helpers beside it. The checks,
 * the repair, the trimming and the search for a character's start walk the string through
 * next_code_point, so they agree on where a character begins and which bytes are invalid. The
 * decoder moves the index by at least one byte even on malformed input, which is what makes those
 * loops end. The ASCII helpers look at single bytes, which works in UTF-8 because no byte of a
 * multi-byte character is below 0x80.
 */
#include "base/text.h"

#include <algorithm>

std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte gives the length and the range of the second byte, which
    // rules out overlong forms, surrogates and values above U+10FFFF.
    std::size_t n;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        ++i;
        return std::nullopt;
    }
    // The length test has to come first, as it guards the read at i + 1. With E2 82 at the end of
    // the string, i + 3 is past the size, so E2 alone is consumed and 82 is judged by the next
    // call.
    if (i + n > s.size() || b(i + 1) < lo || b(i + 1) > hi) {
        ++i;
        return std::nullopt;
    }
    // The shift keeps the payload bits of the lead byte, 0x0F for n = 3. E2 82 AC gives 0x2, then
    // 0x82, then 0x20AC.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (k >= 2 && (b(i + k) < 0x80 || b(i + k) > 0xBF)) {
            ++i;
            return std::nullopt;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += n;
    return cp;
}

std::size_t code_point_floor(std::string_view s, std::size_t at) {
    if (at >= s.size()) return s.size();
    std::size_t start = 0;
    // start trails i by one character, so it holds the beginning of the character that carries i
    // past at. For 61 C3 A9 and at = 2 it goes 0, 1 and stops there with i = 3.
    for (std::size_t i = 0; i <= at; next_code_point(s, i))
        start = i;
    return start;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!next_code_point(s, i)) return false;
    return true;
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        if (next_code_point(s, i))
            out.append(s.substr(at, i - at));
        else
            out += "\xEF\xBF\xBD"; // each invalid byte becomes one replacement character
    }
    return out;
}

namespace {
// The White_Space property of Unicode.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}
} // namespace

std::string trim(std::string_view s) {
    // Invalid bytes are never white space.
    std::size_t a = s.size(), b = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        std::optional<char32_t> cp = next_code_point(s, i);
        if (!cp || !is_white_space(*cp)) {
            // a stays at the first character kept and b follows the end of the latest, so inner
            // white space survives. If nothing is kept, a is not below b and the result is empty.
            a = std::min(a, at);
            b = i;
        }
    }
    return a < b ? std::string(s.substr(a, b - a)) : std::string();
}

std::string to_lower_ascii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::vector<std::string_view> split_ws(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && ws(s[i]))
            ++i;
        std::size_t j = i;
        while (j < s.size() && !ws(s[j]))
            ++j;
        // Trailing white space leaves j equal to i and adds no empty word. The views point into
        // the caller's text and must not outlive it.
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

void append_utf8(std::string& s, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string fill(std::string_view text, std::initializer_list<std::string> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "{}" with no argument left stays as it is, and spare arguments are dropped. Inserted
        // text is not scanned again.
        if (text.compare(i, 2, "{}") == 0 && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}
