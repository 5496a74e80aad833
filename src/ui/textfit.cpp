#include "ui/textfit.h"
#include "base/text.h"

#include <algorithm>
#include <ranges>

namespace {
constexpr std::string_view kEllipsis = "…";

// Byte offsets of the characters of s, plus s.size() at the end.
std::vector<std::size_t> char_starts(std::string_view s) {
    std::vector<std::size_t> v;
    v.reserve(s.size() + 1);
    for (std::size_t i = 0; i < s.size(); next_code_point(s, i))
        v.push_back(i);
    v.push_back(s.size());
    return v;
}

// The first k in [lo, hi) for which `pred` is false, where it holds for all
// k before that one and for none after; hi when it holds for all.
template <class Pred> std::size_t partition_at(std::size_t lo, std::size_t hi, Pred pred) {
    return *std::ranges::partition_point(std::views::iota(lo, hi + 1),
                                         [&](std::size_t k) { return k < hi && pred(k); });
}
} // namespace

// Widths grow with every added character, so the first candidate that fits in
// the longest-first order is found by bisection.
std::string fit_end(TextMeasure& m, std::string_view text, float max_w, float size, float spacing) {
    if (max_w <= 0 || m.width(text, size, spacing) <= max_w) return std::string(text);
    std::vector<std::size_t> cs = char_starts(text);
    std::size_t n = cs.size() - 1;
    auto candidate = [&](std::size_t k) {
        return std::string(text.substr(0, cs[k])) + std::string(kEllipsis);
    };
    // The longest prefix in [1, n-1] characters that fits.
    std::size_t p =
        partition_at(1, n, [&](std::size_t k) { return m.width(candidate(k), size, spacing) <= max_w; });
    return p > 1 ? candidate(p - 1) : std::string(kEllipsis);
}

std::string fit_around(TextMeasure& m, std::string_view text, std::string_view name, float max_w, float size,
                       float spacing) {
    if (max_w <= 0 || m.width(text, size, spacing) <= max_w) return std::string(text);
    std::size_t at = name.empty() ? std::string_view::npos : text.find(name);
    if (at == std::string_view::npos) return fit_end(m, text, max_w, size, spacing);
    std::string_view before = text.substr(0, at), after = text.substr(at + name.size());
    std::vector<std::size_t> cs = char_starts(name);
    auto candidate = [&](std::size_t k) {
        return std::string(before) + std::string(name.substr(0, cs[k])) + std::string(kEllipsis) +
               std::string(after);
    };
    if (m.width(candidate(0), size, spacing) > max_w) return fit_end(m, candidate(0), max_w, size, spacing);
    // The largest k in [0, n-1] that fits (0 does).
    std::size_t p = partition_at(
        1, cs.size() - 1, [&](std::size_t k) { return m.width(candidate(k), size, spacing) <= max_w; });
    return candidate(p - 1);
}

std::string fit_start(TextMeasure& m, std::string_view text, float max_w, float size, float spacing) {
    if (text.empty() || m.width(text, size, spacing) <= max_w) return std::string(text);
    std::vector<std::size_t> cs = char_starts(text);
    std::size_t n = cs.size() - 1;
    auto candidate = [&](std::size_t k) { return std::string(kEllipsis) + std::string(text.substr(cs[k])); };
    // The smallest k in [1, n-1] that fits.
    std::size_t p =
        partition_at(1, n, [&](std::size_t k) { return m.width(candidate(k), size, spacing) > max_w; });
    return p < n ? candidate(p) : std::string(kEllipsis);
}

std::vector<std::string> wrap_text(TextMeasure& m, std::string_view text, float max_w, float size,
                                   float spacing, WrapAt at) {
    std::vector<std::string> out;
    auto emit = [&](std::string line) {
        out.push_back(std::move(line));
        return out.size() > kMaxWrapLines;
    };
    std::size_t pos = 0;
    for (;;) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw =
            text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        std::string src;
        src.reserve(raw.size());
        for (char c : raw) {
            if (c == '\t')
                src += "    ";
            else if (c != '\r')
                src += c;
        }
        if (src.empty()) {
            if (emit({})) return out;
        } else {
            std::vector<std::size_t> cs = char_starts(src);
            std::string cur;
            for (std::size_t k = 0; k + 1 < cs.size(); ++k) {
                std::string_view ch(src.data() + cs[k], cs[k + 1] - cs[k]);
                std::size_t before = cur.size();
                cur.append(ch);
                if (m.width(cur, size, spacing) <= max_w) continue;
                cur.resize(before);
                if (cur.empty()) {
                    if (emit(std::string(ch))) return out;
                    continue;
                }
                // A word carried over whole: the line ends before the last
                // space that has text in front of it.
                std::size_t sp = at == WrapAt::Spaces && ch != " " ? cur.rfind(' ') : std::string::npos;
                std::size_t text_end = sp == std::string::npos ? 0 : cur.find_last_not_of(' ', sp);
                if (sp != std::string::npos && text_end != std::string::npos) {
                    std::string word = cur.substr(sp + 1);
                    cur.resize(text_end + 1);
                    if (emit(std::move(cur))) return out;
                    cur = std::move(word);
                    cur.append(ch);
                    if (m.width(cur, size, spacing) <= max_w) continue;
                    cur.resize(cur.size() - ch.size());
                    if (!cur.empty() && emit(std::move(cur))) return out;
                    cur.clear();
                    --k; // the character again, on a line of its own
                    continue;
                }
                if (emit(std::move(cur))) return out;
                cur.clear();
                if (ch != " ") cur.assign(ch);
            }
            if (emit(std::move(cur))) return out;
        }
        // A newline ends its line; only one before more text starts another.
        if (nl == std::string_view::npos || nl + 1 == text.size()) break;
        pos = nl + 1;
    }
    return out;
}
