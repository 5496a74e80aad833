// The on-screen keyboard's logic and geometry.
#pragma once
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kEntryMaxChars = 120;
// A path typed for Go to path may be as long as the system takes one.
constexpr std::size_t kEntryMaxPathBytes = PATH_MAX - 1;
constexpr int kOskKeys = 40;
constexpr int kOskPages = 3;
constexpr double kEraseFirstDelay = 0.3;
constexpr double kEraseRepeat = 0.05;
constexpr double kEraseFrameStep = 0.016;

// The character of key 0..39 on layout 0..2.
std::string_view osk_key_char(int page, int key);
// Key after a D-pad step; the grid wraps as one run of 40 keys (left/right)
// and within the column (up/down).
int osk_step(int key, int dx, int dy);

std::size_t code_points(std::string_view s);
// The byte offsets of the code point before and after i.
std::size_t prev_point(const std::string& s, std::size_t i);
std::size_t next_point(const std::string& s, std::size_t i);

// Panel and key positions in pixels for a W x H screen at scale S.
struct EntryLayout {
    float x = 0, y = 0, w = 0, h = 0;
    float key_w = 0, key_h = 0, gap = 0;
};
EntryLayout text_entry_layout(float screen_w, float screen_h, float s, bool osk);
struct KeyRect {
    float x, y, w, h;
};
KeyRect osk_key_rect(const EntryLayout& l, float s, int key);

// Whether the blinking caret shows at this clock (on for half a second, off for half).
int caret_shown(double clock);
