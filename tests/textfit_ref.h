// Character-by-character references for the shortening helpers: the longest
// prefix (or tail) that fits, tried one length at a time.
#pragma once
#include "ui/drawlist.h"

#include <string>
#include <string_view>
#include <vector>

// Splits at UTF-8 boundaries by gluing continuation bytes (10xxxxxx) to the byte before them: "a文"
// gives one piece of 1 byte and one of 3. Joined again, the pieces equal the input.
inline std::vector<std::string> chars_of(std::string_view s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
            ++n;
        out.emplace_back(s.substr(i, n));
        i += n;
    }
    return out;
}

inline std::string loop_end(TextMeasure& m, std::string_view t, float max_w, float size, float sp) {
    // A width limit of zero or less means no limit here, so the whole text comes back; loop_start
    // does not have this case.
    if (max_w <= 0 || m.width(t, size, sp) <= max_w) return std::string(t);
    auto cs = chars_of(t);
    for (std::size_t k = cs.size() - 1; k >= 1; --k) {
        std::string c;
        for (std::size_t i = 0; i < k; ++i)
            c += cs[i];
        c += "…";
        if (m.width(c, size, sp) <= max_w) return c;
    }
    return "…";
}

inline std::string loop_start(TextMeasure& m, std::string_view t, float max_w, float size, float sp) {
    if (t.empty() || m.width(t, size, sp) <= max_w) return std::string(t);
    auto cs = chars_of(t);
    // k counts the characters dropped from the front, so the first candidate that fits is the
    // longest tail.
    for (std::size_t k = 1; k < cs.size(); ++k) {
        std::string c = "…";
        for (std::size_t i = k; i < cs.size(); ++i)
            c += cs[i];
        if (m.width(c, size, sp) <= max_w) return c;
    }
    return "…";
}
