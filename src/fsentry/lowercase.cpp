// Unicode lower-casing of UTF-8 names (the full mapping: one code point may
// become two).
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
// Generated from the Unicode 14 character database (code points above U+007F).
constexpr LowerRun kRuns[] = {
    {0xC0, 23, 1, 32},      {0xD8, 7, 1, 32},       {0x100, 24, 2, 1},      {0x132, 3, 2, 1},
    {0x139, 8, 2, 1},       {0x14A, 23, 2, 1},      {0x178, 1, 1, -121},    {0x179, 3, 2, 1},
    {0x181, 1, 1, 210},     {0x182, 2, 2, 1},       {0x186, 1, 1, 206},     {0x187, 1, 1, 1},
    {0x189, 2, 1, 205},     {0x18B, 1, 1, 1},       {0x18E, 1, 1, 79},      {0x18F, 1, 1, 202},
    {0x190, 1, 1, 203},     {0x191, 1, 1, 1},       {0x193, 1, 1, 205},     {0x194, 1, 1, 207},
    {0x196, 1, 1, 211},     {0x197, 1, 1, 209},     {0x198, 1, 1, 1},       {0x19C, 1, 1, 211},
    {0x19D, 1, 1, 213},     {0x19F, 1, 1, 214},     {0x1A0, 3, 2, 1},       {0x1A6, 1, 1, 218},
    {0x1A7, 1, 1, 1},       {0x1A9, 1, 1, 218},     {0x1AC, 1, 1, 1},       {0x1AE, 1, 1, 218},
    {0x1AF, 1, 1, 1},       {0x1B1, 2, 1, 217},     {0x1B3, 2, 2, 1},       {0x1B7, 1, 1, 219},
    {0x1B8, 1, 1, 1},       {0x1BC, 1, 1, 1},       {0x1C4, 1, 1, 2},       {0x1C5, 1, 1, 1},
    {0x1C7, 1, 1, 2},       {0x1C8, 1, 1, 1},       {0x1CA, 1, 1, 2},       {0x1CB, 9, 2, 1},
    {0x1DE, 9, 2, 1},       {0x1F1, 1, 1, 2},       {0x1F2, 2, 2, 1},       {0x1F6, 1, 1, -97},
    {0x1F7, 1, 1, -56},     {0x1F8, 20, 2, 1},      {0x220, 1, 1, -130},    {0x222, 9, 2, 1},
    {0x23A, 1, 1, 10795},   {0x23B, 1, 1, 1},       {0x23D, 1, 1, -163},    {0x23E, 1, 1, 10792},
    {0x241, 1, 1, 1},       {0x243, 1, 1, -195},    {0x244, 1, 1, 69},      {0x245, 1, 1, 71},
    {0x246, 5, 2, 1},       {0x370, 2, 2, 1},       {0x376, 1, 1, 1},       {0x37F, 1, 1, 116},
    {0x386, 1, 1, 38},      {0x388, 3, 1, 37},      {0x38C, 1, 1, 64},      {0x38E, 2, 1, 63},
    {0x391, 17, 1, 32},     {0x3A3, 9, 1, 32},      {0x3CF, 1, 1, 8},       {0x3D8, 12, 2, 1},
    {0x3F4, 1, 1, -60},     {0x3F7, 1, 1, 1},       {0x3F9, 1, 1, -7},      {0x3FA, 1, 1, 1},
    {0x3FD, 3, 1, -130},    {0x400, 16, 1, 80},     {0x410, 32, 1, 32},     {0x460, 17, 2, 1},
    {0x48A, 27, 2, 1},      {0x4C0, 1, 1, 15},      {0x4C1, 7, 2, 1},       {0x4D0, 48, 2, 1},
    {0x531, 38, 1, 48},     {0x10A0, 38, 1, 7264},  {0x10C7, 1, 1, 7264},   {0x10CD, 1, 1, 7264},
    {0x13A0, 80, 1, 38864}, {0x13F0, 6, 1, 8},      {0x1C90, 43, 1, -3008}, {0x1CBD, 3, 1, -3008},
    {0x1E00, 75, 2, 1},     {0x1E9E, 1, 1, -7615},  {0x1EA0, 48, 2, 1},     {0x1F08, 8, 1, -8},
    {0x1F18, 6, 1, -8},     {0x1F28, 8, 1, -8},     {0x1F38, 8, 1, -8},     {0x1F48, 6, 1, -8},
    {0x1F59, 4, 2, -8},     {0x1F68, 8, 1, -8},     {0x1F88, 8, 1, -8},     {0x1F98, 8, 1, -8},
    {0x1FA8, 8, 1, -8},     {0x1FB8, 2, 1, -8},     {0x1FBA, 2, 1, -74},    {0x1FBC, 1, 1, -9},
    {0x1FC8, 4, 1, -86},    {0x1FCC, 1, 1, -9},     {0x1FD8, 2, 1, -8},     {0x1FDA, 2, 1, -100},
    {0x1FE8, 2, 1, -8},     {0x1FEA, 2, 1, -112},   {0x1FEC, 1, 1, -7},     {0x1FF8, 2, 1, -128},
    {0x1FFA, 2, 1, -126},   {0x1FFC, 1, 1, -9},     {0x2126, 1, 1, -7517},  {0x212A, 1, 1, -8383},
    {0x212B, 1, 1, -8262},  {0x2132, 1, 1, 28},     {0x2160, 16, 1, 16},    {0x2183, 1, 1, 1},
    {0x24B6, 26, 1, 26},    {0x2C00, 48, 1, 48},    {0x2C60, 1, 1, 1},      {0x2C62, 1, 1, -10743},
    {0x2C63, 1, 1, -3814},  {0x2C64, 1, 1, -10727}, {0x2C67, 3, 2, 1},      {0x2C6D, 1, 1, -10780},
    {0x2C6E, 1, 1, -10749}, {0x2C6F, 1, 1, -10783}, {0x2C70, 1, 1, -10782}, {0x2C72, 1, 1, 1},
    {0x2C75, 1, 1, 1},      {0x2C7E, 2, 1, -10815}, {0x2C80, 50, 2, 1},     {0x2CEB, 2, 2, 1},
    {0x2CF2, 1, 1, 1},      {0xA640, 23, 2, 1},     {0xA680, 14, 2, 1},     {0xA722, 7, 2, 1},
    {0xA732, 31, 2, 1},     {0xA779, 2, 2, 1},      {0xA77D, 1, 1, -35332}, {0xA77E, 5, 2, 1},
    {0xA78B, 1, 1, 1},      {0xA78D, 1, 1, -42280}, {0xA790, 2, 2, 1},      {0xA796, 10, 2, 1},
    {0xA7AA, 1, 1, -42308}, {0xA7AB, 1, 1, -42319}, {0xA7AC, 1, 1, -42315}, {0xA7AD, 1, 1, -42305},
    {0xA7AE, 1, 1, -42308}, {0xA7B0, 1, 1, -42258}, {0xA7B1, 1, 1, -42282}, {0xA7B2, 1, 1, -42261},
    {0xA7B3, 1, 1, 928},    {0xA7B4, 8, 2, 1},      {0xA7C4, 1, 1, -48},    {0xA7C5, 1, 1, -42307},
    {0xA7C6, 1, 1, -35384}, {0xA7C7, 2, 2, 1},      {0xA7D0, 1, 1, 1},      {0xA7D6, 2, 2, 1},
    {0xA7F5, 1, 1, 1},      {0xFF21, 26, 1, 32},    {0x10400, 40, 1, 40},   {0x104B0, 36, 1, 40},
    {0x10570, 11, 1, 39},   {0x1057C, 15, 1, 39},   {0x1058C, 7, 1, 39},    {0x10594, 2, 1, 39},
    {0x10C80, 51, 1, 64},   {0x118A0, 32, 1, 32},   {0x16E40, 32, 1, 32},   {0x1E900, 34, 1, 34},
};

// Maps one code point to one code point and returns it unchanged when no run covers it. For 0x102
// the search lands on {0x100, 24, 2, 1}: the offset 2 is a multiple of the stride and 2 / 2 = 1 is
// below 24, so the result is 0x103. For 0x103 the offset 3 is odd, so it stays as it is.
char32_t lower_cp(char32_t c) {
    // The table starts at 0xC0, so ASCII letters have to be mapped here. They still arrive after
    // the first non-ASCII character of a name.
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // upper_bound gives the first run that starts after c, which leaves the run before it as the
    // one candidate.
    auto it = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                               [](char32_t v, const LowerRun& r) { return v < r.first; });
    // Code points from 0x80 to 0xBF lie before the first run, and stepping back from begin would
    // leave the array.
    if (it == std::begin(kRuns)) return c;
    const LowerRun& r = *--it;
    char32_t off = c - r.first;
    // The first test drops the code points between two steps, the second those past the end of the
    // run. 0xDF has offset 7 from {0xD8, 7, 1, 32}, and 7 is not below 7, so it is kept.
    if (off % r.stride != 0 || off / r.stride >= r.count) return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

// Decode one code point; invalid input yields U+FFFD and advances one byte.
char32_t decode(const std::string& s, std::size_t& i) {
    // The caller must pass i < s.size(). Every path below advances i by at least one, so the
    // caller's loop ends.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the string counts as
    // invalid and nothing past the end is read.
    auto cont = [&](std::size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte gives the length of the sequence. A continuation byte in lead position (0x80
    // to 0xBF) and bytes from 0xF8 up get 0 and are treated as invalid.
    int n = c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0) {
        ++i;
        return 0xFFFD;
    }
    // The whole sequence is checked before any of it is consumed. After a bad one just the lead
    // byte is skipped, so a lead byte followed by 'A' yields U+FFFD and then 'A', and the letter
    // is not lost.
    for (int k = 1; k < n; ++k)
        if (!cont(i + k)) {
            ++i;
            return 0xFFFD;
        }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. The bytes C3 89 give 3, then (3 << 6) | 9 = 0xC9.
    char32_t cp = c & (0x7F >> n);
    for (int k = 1; k < n; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n);
    return cp;
}

// Appends cp in the shortest UTF-8 form for its range. 0xE9 takes the two-byte branch: 0xC0 | 3 =
// C3, then 0x80 | 0x29 = A9.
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
    // A starting size, not a limit: the result can be longer than the input. 0x23A takes two
    // bytes, while its small letter 0x2C65 takes three.
    out.reserve(s.size());
    std::size_t i = 0;
    // Most names are ASCII: copy that prefix byte by byte.
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) {
        char c = s[i];
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // From the first non-ASCII byte on, everything is decoded, mapped and encoded again. An
    // invalid byte therefore comes out as the three bytes of U+FFFD, and the result is valid
    // enough to compare even when the input was not.
    while (i < s.size()) {
        char32_t c = decode(s, i);
        // This has to be caught before lower_cp, which can return just one code point. The table
        // skips 0x130: its offset from 0x100 is 48, and 48 / 2 = 24 is not below the count 24.
        if (c == 0x130) { // capital I with dot above: "i" + combining dot above
            out += 'i';
            encode(out, 0x307);
        } else {
            encode(out, lower_cp(c));
        }
    }
    return out;
}
