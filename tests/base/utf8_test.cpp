/*
 * Checks how the UTF-8 helpers treat valid, malformed and out-of-range input. A table drives
 * next_code_point through byte strings and reuses the expected steps to judge valid_utf8, then a
 * round trip ties append_utf8 to the decoder. The last two tests apply the same rule, one step per
 * invalid byte, to the text from lossy_utf8 and the offsets from code_point_floor.
 */
#include "base/text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {
// What next_code_point makes of s from start to end: a code point, or 0xFFFFFFFF
// for an invalid byte, with the bytes each step took.
struct Step {
    char32_t c;
    std::size_t len;
    bool operator==(const Step&) const = default;
};
// Lies above U+10FFFF, so it can't be confused with a decoded code point.
constexpr char32_t kBad = 0xFFFFFFFF;
std::vector<Step> steps(std::string_view s) {
    std::vector<Step> out;
    // There is no increment because next_code_point advances i itself, by one byte even when it
    // fails. If it left i where it was, this loop would not end.
    for (std::size_t i = 0; i < s.size();) {
        std::size_t at = i;
        std::optional<char32_t> c = next_code_point(s, i);
        out.push_back({c.value_or(kBad), i - at});
    }
    return out;
}
} // namespace

TEST(Utf8, DecoderTable) {
    const struct {
        const char* what;
        // A std::string, not a char pointer, so that the NUL case keeps its one byte.
        std::string in;
        std::vector<Step> want;
    } cases[] = {
        {"ASCII", "A\x7F", {{U'A', 1}, {0x7F, 1}}},
        {"NUL", std::string(1, '\0'), {{0, 1}}},
        {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", {{0x80, 2}, {0xE9, 2}, {0x7FF, 2}}},
        {"three bytes",
         "\xE0\xA0\x80\xE7\xA7\x92\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         {{0x800, 3}, {U'秒', 3}, {0xD7FF, 3}, {0xE000, 3}, {0xFFFF, 3}}},
        {"four bytes",
         "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
         {{0x10000, 4}, {0x1F600, 4}, {0x10FFFF, 4}}},
        {"overlong '.' in two bytes", "\xC0\xAE", {{kBad, 1}, {kBad, 1}}},
        {"overlong in two bytes, C1", "\xC1\xBF", {{kBad, 1}, {kBad, 1}}},
        {"overlong '/' in three bytes", "\xE0\x80\xAF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"overlong '/' in four bytes", "\xF0\x80\x80\xAF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"high surrogate", "\xED\xA0\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"low surrogate", "\xED\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"lead F5", "\xF5\x80\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"FE and FF", "\xFE\xFF", {{kBad, 1}, {kBad, 1}}},
        {"truncated two bytes", "\xC3", {{kBad, 1}}},
        {"truncated three bytes", "\xE7\xA7", {{kBad, 1}, {kBad, 1}}},
        {"truncated four bytes", "\xF0\x9F\x98", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"truncated before ASCII", "\xE7\xA7z", {{kBad, 1}, {kBad, 1}, {U'z', 1}}},
        {"lone continuation", "\x80", {{kBad, 1}}},
        {"continuations after a whole character", "\xC3\xA9\xA9\xBF", {{0xE9, 2}, {kBad, 1}, {kBad, 1}}},
        {"bad third byte", "\xE7\xA7z\x92", {{kBad, 1}, {kBad, 1}, {U'z', 1}, {kBad, 1}}},
        {"bad fourth byte", "\xF0\x9F\x98z", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {U'z', 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(steps(c.in), c.want);
        // One bad step makes the whole string invalid, so valid_utf8 needs no column of its own in
        // the table.
        bool all_good = std::ranges::none_of(c.want, [](const Step& s) { return s.c == kBad; });
        EXPECT_EQ(valid_utf8(c.in), all_good);
    }
}

// Every scalar value makes the round trip; every other value encodes as U+FFFD.
TEST(Utf8, EncoderAndDecoderAgreeOnAllCodePoints) {
    // Goes two values past the limit: 0x110000 and 0x110001 must come back as U+FFFD, like the
    // surrogates.
    for (char32_t c = 0; c <= 0x10FFFF + 2; ++c) {
        std::string s;
        append_utf8(s, c);
        std::size_t i = 0;
        std::optional<char32_t> back = next_code_point(s, i);
        // One decode has to use up all the bytes written. ASSERT ends the test at the first
        // mismatch instead of reporting up to a million.
        ASSERT_EQ(i, s.size()) << std::hex << static_cast<unsigned>(c);
        bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        ASSERT_EQ(back, scalar ? c : U'\uFFFD') << std::hex << static_cast<unsigned>(c);
    }
}

TEST(Utf8, LossyReplacesEachInvalidByte) {
    EXPECT_EQ(lossy_utf8("a\xC0\xAEzip"), "a\uFFFD\uFFFDzip");
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(lossy_utf8("\xF4\x90\x80\x80"), "\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(lossy_utf8("秒\xE7\xA7"), "秒\uFFFD\uFFFD");
    EXPECT_EQ(lossy_utf8("ok 😀"), "ok 😀");
}

TEST(Utf8, FloorFindsTheStartOfTheCharacter) {
    const std::string s = "a秒\xC0\xAE😀"; // a, 3 bytes, 2 invalid bytes, 4 bytes
    // Offsets 1 to 3 fall back to 1 and 6 to 9 to 6, the starts of their characters. The invalid
    // bytes at 4 and 5 stand for themselves. The string ends at 10, and 11 is clamped to it.
    const std::size_t want[] = {0, 1, 1, 1, 4, 5, 6, 6, 6, 6, 10, 10};
    for (std::size_t at = 0; at < std::size(want); ++at)
        EXPECT_EQ(code_point_floor(s, at), want[at]) << at;
    EXPECT_EQ(code_point_floor("", 0), 0u);
}
