/*
 * Turns screen size, scale and item counts into rectangles, row counts and scroll positions,
 * keeping no state between calls. The list functions build on each other: list_layout takes its
 * row count from rows_per_page, and its column widths then feed list_tag_x and list_name_width.
 * The menu functions share kMenuRows, so modal height, visible window and thumb must change
 * together.
 */
#include "ui/layout.h"

#include <algorithm>
#include <cmath>

float ui_scale_for(float w, float h) {
    // The tighter axis decides: 1280 x 720 gives min(2, 1.5) = 1.5.
    return std::clamp(std::min(w / 640.0f, h / 480.0f), 0.75f, 3.0f);
}

std::size_t rows_per_page(float h, float s) {
    double r = std::floor((h - 92 * s) / (30 * s));
    // A screen too short for a row still reports one, so callers can page and divide by it. At h =
    // 480 and s = 1, 388 / 30 floors to 12.
    return r < 1 ? 1 : static_cast<std::size_t>(r);
}

ListLayout list_layout(float w, float h, float s, bool detail) {
    ListLayout l;
    l.panel = {10 * s, 52 * s, w - 20 * s, h - 92 * s};
    l.row_h = 30 * s;
    l.rows = rows_per_page(h, s);
    // The 720 threshold is compared with the raw width, not scaled by s.
    l.date_col = (w >= 720 && detail) ? 118 * s : 0;
    l.size_col = detail ? 62 * s : 0;
    l.location_prefix = w >= 720;
    return l;
}

float list_tag_x(const ListLayout& l, float w, float s) {
    return w - 58 * s - l.size_col - l.date_col;
}

float list_name_width(const ListLayout& l, float w, float s, bool folder) {
    if (folder) return list_tag_x(l, w, s) - kTagGap * s - kNameX * s;
    return w - 54 * s - l.size_col - l.date_col;
}

// The cursor moves the window only when it leaves it: with 12 rows and top 0, cursor 15 gives top
// 4.
std::size_t repaired_top(std::size_t cursor, std::size_t top, std::size_t count, std::size_t rows) {
    if (cursor < top)
        top = cursor;
    else if (cursor >= top + rows)
        top = cursor + 1 - rows;
    // Pulls the window back when the list has shrunk, so no blank rows follow the last item; the
    // test keeps the unsigned subtraction from wrapping.
    std::size_t last = count > rows ? count - rows : 0;
    return std::min(top, last);
}

std::optional<RectF> list_thumb(float w, float h, float s, std::size_t count, std::size_t rows,
                                std::size_t top) {
    // This return also keeps the divisor count - rows below from being zero.
    if (count <= rows) return std::nullopt;
    float len = (h - 92 * s) - 8 * s;
    float t = std::max(len * static_cast<float>(rows) / static_cast<float>(count), 20 * s);
    float frac = static_cast<float>(std::min(top, count - rows)) / static_cast<float>(count - rows);
    // The thumb travels len - t, so it ends exactly at the track's bottom. With h = 480, s = 1, 12
    // rows of 120 and top 54, t is 38 and y is 56 + 0.5 * 342 = 227.
    return RectF{w - 16 * s, 56 * s + frac * (len - t), 3 * s, t};
}

std::vector<HintPlace> footer_hints(float w, float s, float cw, std::span<const HintWidths> pairs) {
    std::vector<HintPlace> out;
    float x = 12 * s;
    for (const HintWidths& p : pairs) {
        if (x + p.key + 12 * s + 5 * s + p.label > w - 28 * s - cw) break;
        float pw = std::max(p.key + 12 * s, 20 * s);
        out.push_back({x, pw});
        x += pw + 5 * s + p.label + 12 * s;
    }
    return out;
}

RectF centred(float sw, float sh, float w, float h) {
    return {(sw - w) / 2, (sh - h) / 2, w, h};
}

ModalSize theme_modal(float w, float, float s) {
    return {std::min(340 * s, w - 40 * s), 74 * s + 5 * 34 * s, 140};
}
ModalSize menu_modal(float w, float, float s, std::size_t items) {
    // Height stops growing at kMenuRows: 25 items at s = 1 give 44 + 300 = 344.
    float v = static_cast<float>(std::min(items, kMenuRows));
    return {std::min(300 * s, w - 40 * s), 44 * s + 30 * s * v, 140};
}
ModalSize sort_modal(float w, float, float s) {
    return {std::min(320 * s, w - 40 * s), 74 * s + 4 * 32 * s, 140};
}
ModalSize confirm_modal(float w, float, float s) {
    return {std::min(420 * s, w - 40 * s), 156 * s, 165};
}
ModalSize properties_modal(float w, float h, float s) {
    return {std::min(470 * s, w - 36 * s), std::min(292 * s, h - 24 * s), 153};
}
ModalSize progress_modal(float w, float, float s) {
    return {std::min(420 * s, w - 40 * s), 140 * s, 153};
}
ModalSize busy_modal(float w, float, float s) {
    return {std::min(360 * s, w - 40 * s), 96 * s, 127};
}

ConfirmLayout confirm_layout(float w, float h, float s) {
    ModalSize m = confirm_modal(w, h, s);
    ConfirmLayout c;
    c.panel = centred(w, h, m.w, m.h);
    c.action = {c.panel.x + 18 * s, c.panel.y + 104 * s, 110 * s, 36 * s};
    // 128 is the 110 button width plus the 18 margin that the action button has on the left.
    c.cancel = {c.panel.x + c.panel.w - 128 * s, c.panel.y + 104 * s, 110 * s, 36 * s};
    return c;
}

RowHighlight row_highlight(const RectF& p, float s, float top, float row_h) {
    return {{p.x + 8 * s, top, p.w - 16 * s, row_h - 2 * s},
            {p.x + 8 * s, top + 3 * s, 3 * s, row_h - 8 * s}};
}

MenuWindow menu_window(std::size_t count, std::size_t cursor) {
    std::size_t v = std::min(count, kMenuRows);
    // The first row is derived from the cursor alone, which sits on the bottom row once past the
    // tenth: cursor 12 of 25 shows items 3 to 12.
    std::size_t first = (v > 0 && cursor >= v) ? cursor - v + 1 : 0;
    return {first, v};
}

std::optional<RectF> menu_thumb(const RectF& p, float s, std::size_t count, std::size_t cursor) {
    if (count <= kMenuRows) return std::nullopt;
    float v = static_cast<float>(kMenuRows);
    // Follows the cursor rather than the window's first row, so the thumb moves even while the
    // window stands still.
    float frac = static_cast<float>(std::min(cursor, count - 1)) / static_cast<float>(count - 1);
    return RectF{p.x + p.w - 7 * s, p.y + 42 * s + (30 * s * v - 26 * s) * frac, 2 * s, 22 * s};
}

RectF toast_box(float w, float h, float s, float tw) {
    float bw = 28 * s + tw;
    return {(w - bw) / 2, h - 74 * s, bw, 30 * s};
}

float toast_fade(double left) {
    if (left > 0.4) return 1.0f;
    // Opaque until the last 0.4 seconds, then linear: 0.2 left gives 0.5, and negative time gives
    // 0.
    return static_cast<float>(std::clamp(left / 0.4, 0.0, 1.0));
}
