/*
 * Holds the arithmetic behind the on-screen keyboard: characters, cursor steps, code point
 * offsets, caret blinking and panel geometry. The functions keep no state, so the caller owns the
 * page, key and text offset and passes them in. Keys are numbered row by row, ten to a row, and
 * lookup, stepping and rectangles all rely on that numbering.
 */
#include "ui/textentry.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Ten keys per row, row by row; each entry is one ASCII character.
constexpr std::array<std::string_view, kOskPages> kLayouts = {
    "1234567890qwertyuiopasdfghjkl.zxcvbnm,?/",
    "!@#$%^&*()QWERTYUIOPASDFGHJKL:ZXCVBNM;'\"",
    "-_+=[]{}<>()#@&%$*!^\\|~`'\".,/:0123456789",
};

} // namespace

// The byte offsets of the code point before and after i.
std::size_t prev_point(const std::string& s, std::size_t i) {
    return i > 0 ? code_point_floor(s, i - 1) : 0;
}
std::size_t next_point(const std::string& s, std::size_t i) {
    if (i < s.size()) next_code_point(s, i);
    return i;
}

std::string_view osk_key_char(int page, int key) {
    // The second modulo lifts negative remainders, so page -1 becomes 2.
    page = ((page % kOskPages) + kOskPages) % kOskPages;
    key = ((key % kOskKeys) + kOskKeys) % kOskKeys;
    return kLayouts[static_cast<std::size_t>(page)].substr(static_cast<std::size_t>(key), 1);
}

int osk_step(int key, int dx, int dy) {
    // Right from key 39 gives 40 and wraps to 0; down from 35 gives 45 and lands on 5, the same
    // column.
    int k = key + dx + 10 * dy;
    return ((k % kOskKeys) + kOskKeys) % kOskKeys;
}

int caret_shown(double clock) {
    return static_cast<long long>(std::floor(clock * 2)) % 2 == 0 ? 1 : 0;
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); next_code_point(s, i))
        ++n;
    return n;
}

EntryLayout text_entry_layout(float screen_w, float screen_h, float s, bool osk) {
    EntryLayout l;
    l.w = osk ? std::min(540 * s, screen_w - 20 * s) : std::min(420 * s, screen_w - 40 * s);
    l.h = osk ? 150 * s + 142 * s : 150 * s;
    l.x = (screen_w - l.w) / 2;
    l.y = (screen_h - l.h) / 2;
    l.gap = 4 * s;
    // Ten keys and nine gaps fill the width left by 16 * s margins: 540 wide at scale 1 gives 47.2
    // per key.
    l.key_w = (l.w - 32 * s - 9 * l.gap) / 10;
    l.key_h = 30 * s;
    return l;
}

KeyRect osk_key_rect(const EntryLayout& l, float s, int key) {
    int r = key / 10, c = key % 10;
    return {l.x + 16 * s + static_cast<float>(c) * (l.key_w + l.gap),
            l.y + 100 * s + static_cast<float>(r) * 34 * s, l.key_w, l.key_h};
}
