// Unicode lower-casing of UTF-8 names (the full mapping: one code point may
// become two).
#include "base/text.h"
#include "fsentry/fsentry.h"

#include <algorithm>
#include <cstdint>

namespace {
// Upper-case code points with a one-to-one lower-case mapping, as runs:
// `count` code points from `first` in steps of `stride`, each mapped to itself + `delta`.
struct LowerRun {
    // lower_cp finds a run by binary search on `first`, so the table must stay in ascending order
    // of this field. A run reaches up to first + (count - 1) * stride, and that end has to lie
    // below the next run's `first`, because no run but the nearest one at or below a code point is
    // looked at.
    char32_t first;
    // Counts the mapped code points and leaves out those stepped over: {0x100, 24, 2, 1} covers
    // 0x100, 0x102 and so on up to 0x12E.
    std::uint16_t count;
    // 1 for a solid block of capitals, 2 where capitals and small letters alternate. It must not
    // be 0, since lower_cp divides by it.
    std::uint8_t stride;
    // Signed, because a small letter can lie below its capital: 0x178 with -121 gives 0xFF.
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
        // An invalid byte becomes U+FFFD.
        char32_t c = next_code_point(s, i).value_or(0xFFFD);
        if (c == 0x130) { // capital I with dot above: "i" + combining dot above
            out += 'i';
            append_utf8(out, 0x307);
        } else {
            append_utf8(out, lower_cp(c));
        }
    }
    return out;
}
