// Unicode lower-casing of UTF-8 names (the full mapping: one code point may
// become two).
#include "fsentry/fsentry.h"

#include <algorithm>
#include <cstdint>

namespace {
// Upper-case code points with a one-to-one lower-case mapping, as runs:
// `count` code points from `first` in steps of `stride`, each mapped to itself + `delta`.
struct LowerRun {
    char32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};
// Code points above U+007F, written by gen_lowercase.py.
constexpr LowerRun kRuns[] = {
#include "fsentry/lowercase_table.inc"
};

char32_t lower_cp(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    auto it = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                               [](char32_t v, const LowerRun& r) { return v < r.first; });
    if (it == std::begin(kRuns)) return c;
    const LowerRun& r = *--it;
    char32_t off = c - r.first;
    if (off % r.stride != 0 || off / r.stride >= r.count) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

// Decode one code point; invalid input yields U+FFFD and advances one byte.
char32_t decode(const std::string& s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < n; ++k)
        if (!cont(i + k)) {
            ++i;
            return 0xFFFD;
        }
    char32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n);
    return cp;
}

void encode(std::string& out, char32_t cp) {
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
} // namespace

std::string unicode_lower(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // Most names are ASCII: copy that prefix byte by byte.
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
        char c = s[i];
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    while (i < s.size()) {
        char32_t c = decode(s, i);
        if (c == 0x130) { // capital I with dot above: "i" + combining dot above
            out += 'i';
            encode(out, 0x307);
        } else {
            encode(out, lower_cp(c));
        }
    }
    return out;
}
